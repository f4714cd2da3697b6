// The key of a weight row of the fast SINC engine's general path, and its
// hash: a row is a pure function of it, given how weights are made.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

struct RowKey {
  uint64_t d_bits = 0;  // the bits of d = w - centre frame
  bool exact = false;   // the instant falls on an input frame
  bool operator==(const RowKey&) const = default;
};

struct RowKeyHash {
  size_t operator()(const RowKey& k) const {
    return static_cast<size_t>((k.d_bits ^ (k.d_bits >> 29)) * 0x9E3779B97F4A7C15ull) ^ k.exact;
  }
};

}  // namespace engine
