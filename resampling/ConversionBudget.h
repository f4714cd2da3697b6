// The memory one conversion may hold, and the sizes of what it would hold.
// They are computed from the settings and the file's facts before anything
// is allocated, so that a setting or a header that would exhaust memory is
// refused with a line that says what to change. Sizes are doubles: any
// setting gives a finite, exact enough figure, never an overflow.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// All tables and buffers of one conversion together, in bytes.
inline constexpr int64_t kConversionBudgetBytes = int64_t{1} << 30;

// The settings as the user typed them, for the refusal lines.
struct TypedSettings {
  std::string attenuation_db;
  std::string passband;
  std::string sum_range;
  std::string sin_table_size;
  std::string fft_attenuation_db;
  std::string fft_width;
  std::string volume_db;
};

// What sizes the tables and buffers of a conversion on the direct SINC path.
struct SincPlan {
  int32_t input_rate_hz = 1;   // input rate
  int32_t target_rate_hz = 1;  // target rate
  int channels = 1;            // of the input
  int out_channels = 1;
  int in_sample_bytes = 2;
  int out_sample_bytes = 2;
  bool filter = true;  // the low-pass runs
  float attenuation_db = 0;
  float transition_ratio = 0;  // fraction of fs/2
  bool min_phase = false;
  int32_t taps_per_side = 1;  // taps per side of the sum
  int32_t sum_range = 0;      // entries per half of the 2x/4x tables
  bool sinc_tables = false;
  int64_t sin_table_entries = 0;  // 0: no sin table
  int64_t block_samples = 32768;
  int paired_slots = 2;  // frames an entry of the fast engine's paired input (4: wide tiles)
};

// What sizes the FFT object and the buffers of a conversion on the FFT path.
struct FftPlan {
  int32_t mode = 0;
  int32_t sum_range = 0;                            // the setting, as the object is asked for it
  float cutoff = 0, attenuation_db = 0, width = 0;  // as the object gets them
  int channels = 1;
  int in_sample_bytes = 2;
  int out_sample_bytes = 2;
  int64_t sin_table_entries = 0;  // 0: no sin table
};

// Empty when the plan fits `budget_bytes`, else the reason to refuse the
// file: what would be too large, the settings behind it as typed, and what
// to change.
std::string SincBudgetRefusal(const SincPlan& plan, const TypedSettings& typed,
                              int64_t budget_bytes);
std::string FftBudgetRefusal(const FftPlan& plan, const TypedSettings& typed, int64_t budget_bytes);

// Bytes a conversion of the plan holds at most; of a SINC plan's, the
// weight rows' (SincSharedBytes) serve every conversion of a file's
// channels at once. An FFT plan the object refuses by itself: 0.
double SincPlanBytes(const SincPlan& plan);
double SincSharedBytes();
double FftPlanBytes(const FftPlan& plan);
// Empty when `channels` converted in `parts` conversions, holding
// `bytes_per_part` apiece besides `shared_bytes` for all, fit
// `budget_bytes`; else the reason to refuse the file, with the channels
// that would fit.
std::string ChannelsBudgetRefusal(int channels, int parts, double bytes_per_part,
                                  double shared_bytes, int64_t budget_bytes);

}  // namespace engine
