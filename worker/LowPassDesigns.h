// The SINC path's low-pass filters, designed once per rates and settings and
// shared read-only by every file and worker that converts with the same
// ones. Owned by the program beside its pool and handed to its workers.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace worker {

// One design as a conversion uses it.
struct LowPassDesign {
  std::vector<double> coefficients;  // taps + 2 entries, the last two 0
  int32_t taps = 0;
  std::vector<std::string> log_lines;  // the design's lines for slot 1, in order
};

// What a design depends on.
struct LowPassKey {
  int32_t input_rate_hz = 0;
  int32_t target_rate_hz = 0;
  float attenuation_db = 0;
  float transition_ratio = 0;
  bool minimum_phase = false;
  bool operator==(const LowPassKey&) const = default;
};

// Thread-safe. Designs are made outside the lock, so two workers that ask
// for a new one at once may both make it (the same taps); the first kept
// serves every later request.
class LowPassDesigns {
 public:
  using Maker = std::function<std::shared_ptr<const LowPassDesign>()>;

  // The design for `key`, made by `make` (which may throw; nothing is then
  // kept) when none is held.
  std::shared_ptr<const LowPassDesign> Get(const LowPassKey& key, const Maker& make);

  // Designs held at most; the oldest go first (a batch converts with one or
  // two). Each is held while a conversion still uses it.
  static constexpr size_t kMostHeld = 8;

 private:
  struct Entry {
    LowPassKey key;
    std::shared_ptr<const LowPassDesign> design;
  };
  std::mutex mutex_;
  std::deque<Entry> held_;  // oldest first
};

}  // namespace worker
