// The SINC path's low-pass filters, designed once per rates and settings and
// shared read-only by every file and worker that converts with the same
// ones (SharedDesigns.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resampling/SharedDesigns.h"

namespace engine {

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

class LowPassDesigns : public SharedDesigns<LowPassKey, LowPassDesign> {};

}  // namespace engine
