#include "resampling/WeightRowStore.h"

namespace engine {

namespace {
// Rows past the budget published since the last look for those nobody
// holds before the next: a binade has about 160 rows at the usual ratios,
// and a look goes over every row of the store.
constexpr int64_t kUnkeptRowsBeforeDrop = 128;
}  // namespace

WeightRowStore::FamilyRows WeightRowStore::Join(const Family& family) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& f : families_)
    if (f->family == family) return f.get();
  families_.push_back(std::make_unique<Rows>());
  families_.back()->family = family;
  return families_.back().get();
}

void WeightRowStore::FindOrClaim(FamilyRows family, std::span<const RowKey> keys,
                                 std::span<Lookup> found) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t i = 0;
  try {
    for (; i < keys.size(); ++i) {
      const auto [it, made] = family->rows.try_emplace(keys[i]);
      if (made)
        found[i] = {Look::Claimed, nullptr};
      else if (!it->second.row)
        found[i] = {Look::Pending, nullptr};
      else
        found[i] = {Look::Found, it->second.row};
    }
  } catch (...) {
    // No room for an entry: the claims made so far are dropped again (no
    // one else saw them, under the lock), or whoever came for those rows
    // would wait for them for good.
    for (size_t j = 0; j < i; ++j)
      if (found[j].look == Look::Claimed) family->rows.erase(keys[j]);
    throw;
  }
}

void WeightRowStore::Publish(FamilyRows family, std::span<const RowKey> keys,
                             std::span<const Row> rows, std::span<const size_t> taps) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < keys.size(); ++i) {
      Entry& entry = family->rows[keys[i]];
      entry.row = rows[i];
      const size_t bytes = taps[i] * sizeof(double);
      if (bytes <= kept_budget_bytes_ - kept_bytes_) {
        entry.kept = true;
        kept_bytes_ += bytes;
      } else {
        ++unkept_rows_;
      }
    }
    if (unkept_rows_ > unkept_after_drop_ + kUnkeptRowsBeforeDrop) DropUnheld();
  }
  published_.notify_all();
}

void WeightRowStore::Abandon(FamilyRows family, std::span<const RowKey> keys) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const RowKey& key : keys) {
      const auto it = family->rows.find(key);
      if (it != family->rows.end() && !it->second.row) family->rows.erase(it);
    }
  }
  published_.notify_all();
}

WeightRowStore::Row WeightRowStore::Await(FamilyRows family, const RowKey& key) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto it = family->rows.find(key);
    if (it == family->rows.end()) return nullptr;
    if (it->second.row) return it->second.row;
    published_.wait(lock);
  }
}

// A row's only holder is this store when its use count is 1: conversions
// get rows only from here, under the lock, so none can take it meanwhile.
void WeightRowStore::DropUnheld() {
  for (auto& f : families_)
    for (auto it = f->rows.begin(); it != f->rows.end();) {
      const Entry& e = it->second;
      if (e.row && !e.kept && e.row.use_count() == 1) {
        it = f->rows.erase(it);
        --unkept_rows_;
      } else {
        ++it;
      }
    }
  unkept_after_drop_ = unkept_rows_;
}

}  // namespace engine
