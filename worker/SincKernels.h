// The arithmetic kernels of the direct SINC resampler, as pure functions over
// spans. These are the plain reference forms: straight loops in the order of
// summation the resampler is defined by. A faster form added later must give
// the same doubles, bit for bit, as these on the same inputs
// (SincKernelsTest holds oracles for them).
//
// Frames are interleaved: a frame of `channels` doubles (left first), samples
// in 16-bit units. Logical frame indices count the frames of the filtered
// input stream from 0; the frame of logical index g lies at frame position
// g - base_index of the frame span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace worker {

// pi as the resampler uses it.
inline constexpr double kSincPi = 3.141592653589793;

// How sin(x)/x is evaluated: directly, or through a table of
// sin(i * step) for i = 0 .. size (step = pi / size).
struct SinTableView {
  bool use_table = false;
  std::span<const double> table;  // size + 1 entries used
  int32_t size = 0;               // entries per half period
  double step = 0;                // radians per entry
};

// sin(x)/x, x in radians. With the table the argument is quantised to the
// nearest table point k * step, for the sine and the divisor alike.
double SincValue(double x, const SinTableView& sin_table);

// The frames the interpolation reads.
struct FrameWindow {
  std::span<const double> data;  // interleaved frames
  int channels = 1;              // doubles per frame
  int64_t base_index = 0;        // logical index of the frame at position 0
  int64_t last_index = 0;        // taps above this logical index are left out
  const double* Frame(int64_t g) const {
    return data.data() + static_cast<size_t>(g - base_index) * static_cast<size_t>(channels);
  }
};

// Interpolation sum of output frame v1 on the general path (any ratio).
// m_center = floor(v1 * freq / freq2); nstep0 taps per side (>= 1); freq,
// freq2 in Hz. acc receives one sum per channel. Taps at logical indices
// below 0 or above frames.last_index are left out.
void InterpolateGeneral(const FrameWindow& frames, int64_t v1, int64_t m_center, int32_t freq,
                        int32_t freq2, int32_t nstep0, const SinTableView& sin_table,
                        std::span<double> acc);

// Interpolation sum on the table path (exact 2x and 4x up-sampling).
// phase = v1 mod (freq2 / freq); phase 0 copies frame m_center. table: the
// fixed weights of the phase, sum_range the index of its second half
// (table[p] weighs frame m_center + p, table[sum_range + p] frame
// m_center - p).
void InterpolateTable(const FrameWindow& frames, int64_t m_center, int32_t phase, int32_t nstep0,
                      std::span<const double> table, int32_t sum_range, std::span<double> acc);

// The in-place FIR low-pass of one block. work: frames of `channels`
// doubles: positions 0 .. L-1 hold the unfiltered past (history), then
// `carried` frames already filtered, then `count` new unfiltered frames;
// L = coef.size(). Each new frame t becomes sum_p coef[p] * frame(t - p),
// where the frames before the new ones are the history (the carried frames
// are skipped); the frames are filtered from the last one backwards so that
// every read sees unfiltered input.
void LowPassInPlace(std::span<double> work, int channels, std::span<const double> coef,
                    int64_t carried, int64_t count);

}  // namespace worker
