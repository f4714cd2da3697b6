#include "worker/WeightRowStore.h"

namespace worker {

WeightRowStore::Rows* WeightRowStore::FamilyRows(const Family& family) {
  for (auto& f : families_)
    if (f->family == family) return f.get();
  return nullptr;
}

WeightRowStore::Row WeightRowStore::Find(const Family& family, const Key& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  Rows* f = FamilyRows(family);
  if (f == nullptr) return nullptr;
  const auto found = f->rows.find(key);
  return found == f->rows.end() ? nullptr : found->second;
}

void WeightRowStore::Keep(const Family& family, const Key& key, std::vector<double> weights) {
  const size_t bytes = weights.size() * sizeof(double);
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > kBudgetBytes - held_bytes_) return;
  Rows* f = FamilyRows(family);
  if (f == nullptr) {
    families_.push_back(std::make_unique<Rows>());
    f = families_.back().get();
    f->family = family;
  }
  if (f->rows.emplace(key, std::make_shared<const std::vector<double>>(std::move(weights))).second)
    held_bytes_ += bytes;
}

}  // namespace worker
