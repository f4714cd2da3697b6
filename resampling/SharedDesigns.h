// Designs that depend only on the rates and the settings (the SINC path's
// low-pass, the FFT path's kernels and tables), made once per key and shared
// read-only by every file and worker that converts with the same ones.
// Owned by the program beside its pool and handed to its workers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace engine {

// Thread-safe. Designs are made outside the lock, so two workers that ask
// for a new one at once may both make it (the same design); the first kept
// serves every later request. Key: equality comparable.
template <class Key, class Design>
class SharedDesigns {
 public:
  using Maker = std::function<std::shared_ptr<const Design>()>;
  // Whether a made design may serve later requests (a design refused or cut
  // short by a failed allocation serves its own request only).
  using Keep = bool (*)(const Design&);

  // The design for `key`, made by `make` (which may throw; nothing is then
  // kept) when none is held.
  std::shared_ptr<const Design> Get(const Key& key, const Maker& make, Keep keep = nullptr) {
    const auto find = [&] {
      return std::find_if(held_.begin(), held_.end(), [&](const Entry& e) { return e.key == key; });
    };
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (const auto found = find(); found != held_.end()) return found->design;
    }
    std::shared_ptr<const Design> made = make();
    if (keep != nullptr && !keep(*made)) return made;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = find(); found != held_.end()) return found->design;
    if (held_.size() >= kMostHeld) held_.pop_front();
    held_.push_back(Entry{key, made});
    return made;
  }

  // Designs held at most; the oldest go first (a batch converts with one or
  // two). Each is held while a conversion still uses it.
  static constexpr size_t kMostHeld = 8;

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const Design> design;
  };
  std::mutex mutex_;
  std::deque<Entry> held_;  // oldest first
};

}  // namespace engine
