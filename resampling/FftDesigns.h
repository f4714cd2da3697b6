// The FFT path's filter designs (kernels, transform tables, the low-pass),
// made once per settings and shared read-only by every file and worker that
// converts with the same ones (SharedDesigns.h); each file runs its own
// block buffers over one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/FftOverlapAdd.h"
#include "resampling/SharedDesigns.h"

namespace engine {

// What a design depends on: the FFT object's arguments.
struct FftDesignKey {
  int32_t sum_range = 0;  // the SumRange asked for
  float cutoff_ratio = 0;
  float attenuation_db = 0;
  float width_ratio = 0;
  int32_t mode = 0;
  bool operator==(const FftDesignKey&) const = default;
};

// One design and the lines it logged while made, which every file that
// uses it logs again.
struct FftDesign {
  explicit FftDesign(const FftDesignKey& key)
      : filter(key.sum_range, key.cutoff_ratio, key.attenuation_db, key.width_ratio, key.mode,
               [this](const std::string& line) { log_lines.push_back(line); }) {}

  std::vector<std::string> log_lines;  // made before `filter`, which fills it
  dsp::FftFilterDesign filter;
};

class FftDesigns : public SharedDesigns<FftDesignKey, FftDesign> {};

}  // namespace engine
