// Weight rows of the fast SINC engine shared between conversions, and
// between the pieces of one conversion that run at once: a row is a pure
// function of its key (the bits of d, exactness) and of how weights are
// made (the rates, the taps per side, the sine source, any shaping), so the
// files of a batch with the same rates and settings share the rows of the
// first binades of w every file passes through, and the pieces of one file
// in flight share the rows of the binade they are in, instead of each
// making them again. Thread-safe.
//
// A row nobody holds yet is made once: the first to ask claims it, makes it
// and publishes it; who asks meanwhile waits for it (or, when the maker
// gives up, makes it itself). Rows up to a budget are kept for good (the
// first binades, which every file of a batch meets again); rows past it are
// kept only while some conversion holds them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "resampling/WeightRowKey.h"

namespace engine {

class WeightRowStore {
 public:
  // Rows kept for good by a program's store, in bytes of weights over every
  // family.
  static constexpr size_t kBudgetBytes = size_t{24} << 20;

  // kept_budget_bytes: rows kept for good at most (0: a row goes once no
  // conversion holds it).
  explicit WeightRowStore(size_t kept_budget_bytes = kBudgetBytes)
      : kept_budget_bytes_(kept_budget_bytes) {}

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
  using Row = std::shared_ptr<const double[]>;

  enum class Look {
    Found,    // the row is held: `row`
    Claimed,  // nobody makes it: the caller makes it, then Publish or Abandon
    Pending,  // another makes it: Await
  };
  struct Lookup {
    Look look = Look::Claimed;
    Row row;
  };

  struct Rows;
  // A family's rows, valid as long as the store: found once by a conversion
  // and used for each of its lookups.
  using FamilyRows = Rows*;
  FamilyRows Join(const Family& family);

  // The rows of `keys` (one lookup each in `found`), under one lock. When it
  // throws (std::bad_alloc), it has claimed nothing.
  void FindOrClaim(FamilyRows family, std::span<const RowKey> keys, std::span<Lookup> found);
  // The rows claims made, rows[i] of taps[i] weights for keys[i]; wakes who
  // awaits them.
  void Publish(FamilyRows family, std::span<const RowKey> keys, std::span<const Row> rows,
               std::span<const size_t> taps);
  // Drops claims whose rows were not made.
  void Abandon(FamilyRows family, std::span<const RowKey> keys);
  // The row another claimed, once published; null when it was abandoned
  // (the caller then makes it for itself).
  Row Await(FamilyRows family, const RowKey& key);

  struct Entry {
    Row row;            // null while pending
    bool kept = false;  // within the budget: never dropped
  };
  struct Rows {
    Family family;
    std::unordered_map<RowKey, Entry, RowKeyHash> rows;
  };

 private:
  // Drops the rows past the budget that no conversion holds. Needs mutex_.
  void DropUnheld();

  const size_t kept_budget_bytes_;
  std::mutex mutex_;
  std::condition_variable published_;
  std::vector<std::unique_ptr<Rows>> families_;
  size_t kept_bytes_ = 0;
  int64_t unkept_rows_ = 0;        // rows held past the budget
  int64_t unkept_after_drop_ = 0;  // of them, left by the last DropUnheld
};

}  // namespace engine
