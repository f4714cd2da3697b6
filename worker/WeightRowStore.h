// Weight rows of the fast SINC engine kept across conversions: a row is a
// pure function of its key (the bits of d, exactness) and of how weights are
// made (the rates, the taps per side, the sine source, any shaping), so the
// files of a batch with the same rates and settings share the rows of the
// first binades of w every file passes through instead of each making them
// again. Owned by the program beside its pool; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace worker {

class WeightRowStore {
 public:
  // Rows held at most, in bytes of weights, over every family: past it new
  // rows are no longer kept (a long file's later binades serve no other).
  static constexpr size_t kBudgetBytes = size_t{24} << 20;

  // How weights are made, told apart by the rates and taps per side and by
  // a probe: the weights one conversion made for a fixed d, which differ
  // whenever the sine source or a shaping of the weights differs.
  struct Family {
    int32_t source_rate_hz = 0;
    int32_t target_rate_hz = 0;
    int32_t taps_per_side = 0;
    std::vector<double> probe;
    bool operator==(const Family&) const = default;
  };
  struct Key {
    uint64_t d_bits = 0;
    bool exact = false;
    bool operator==(const Key&) const = default;
  };
  using Row = std::shared_ptr<const std::vector<double>>;

  // The row of `key` in `family`, or null.
  Row Find(const Family& family, const Key& key);
  // Keeps `weights` as the row of `key` unless the budget is spent.
  void Keep(const Family& family, const Key& key, std::vector<double> weights);

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return static_cast<size_t>((k.d_bits ^ (k.d_bits >> 29)) * 0x9E3779B97F4A7C15ull) ^ k.exact;
    }
  };
  struct Rows {
    Family family;
    std::unordered_map<Key, Row, KeyHash> rows;
  };
  Rows* FamilyRows(const Family& family);  // needs mutex_

  std::mutex mutex_;
  std::vector<std::unique_ptr<Rows>> families_;
  size_t held_bytes_ = 0;
};

}  // namespace worker
