#include "worker/WeightRowStore.h"

namespace worker {

namespace {
// Rows past the budget held before a look for those nobody holds: a binade
// has about 160 rows at the usual ratios.
constexpr int64_t kUnkeptRowsBeforeDrop = 512;
}  // namespace

WeightRowStore::Rows& WeightRowStore::FamilyRows(const Family& family) {
  for (auto& f : families_)
    if (f->family == family) return *f;
  families_.push_back(std::make_unique<Rows>());
  families_.back()->family = family;
  return *families_.back();
}

WeightRowStore::Lookup WeightRowStore::FindOrClaim(const Family& family, const RowKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto [it, made] = FamilyRows(family).rows.try_emplace(key);
  if (made) return {Look::Claimed, nullptr};
  if (!it->second.row) return {Look::Pending, nullptr};
  return {Look::Found, it->second.row};
}

void WeightRowStore::Publish(const Family& family, const RowKey& key, Row row, size_t taps) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = FamilyRows(family).rows[key];
    entry.row = std::move(row);
    const size_t bytes = taps * sizeof(double);
    if (bytes <= kept_budget_bytes_ - kept_bytes_) {
      entry.kept = true;
      kept_bytes_ += bytes;
    } else if (++unkept_rows_ > unkept_after_drop_ * 2 + kUnkeptRowsBeforeDrop) {
      DropUnheld();
    }
  }
  published_.notify_all();
}

void WeightRowStore::Abandon(const Family& family, const RowKey& key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& rows = FamilyRows(family).rows;
    const auto it = rows.find(key);
    if (it != rows.end() && !it->second.row) rows.erase(it);
  }
  published_.notify_all();
}

WeightRowStore::Row WeightRowStore::Await(const Family& family, const RowKey& key) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto& rows = FamilyRows(family).rows;
  for (;;) {
    const auto it = rows.find(key);
    if (it == rows.end()) return nullptr;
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

}  // namespace worker
