// Sums and products of sizes, counts and rates taken from a file's header,
// which may hold any value: each result either fits in int64_t or is
// reported as not fitting, never wrapped.
#pragma once

#include <cstdint>
#include <optional>

namespace engine {

inline std::optional<int64_t> CheckedProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

inline std::optional<int64_t> CheckedSum(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

}  // namespace engine
