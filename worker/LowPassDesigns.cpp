/*
 * Finds a low-pass design by its key, or makes and keeps it, with the lock released during make().
 */
#include "worker/LowPassDesigns.h"

#include <algorithm>

namespace worker {

std::shared_ptr<const LowPassDesign> LowPassDesigns::Get(const LowPassKey& key, const Maker& make) {
  const auto find = [&] {
    return std::find_if(held_.begin(), held_.end(), [&](const Entry& e) { return e.key == key; });
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = find(); found != held_.end()) return found->design;
  }
  std::shared_ptr<const LowPassDesign> made = make();
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have added this key meanwhile; its design is returned and `made` dropped.
  if (const auto found = find(); found != held_.end()) return found->design;
  // Evicts the entry added first, even if recently used; callers' shared_ptrs keep its design
  // alive.
  if (held_.size() >= kMostHeld) held_.pop_front();
  held_.push_back(Entry{key, made});
  return made;
}

}  // namespace worker
