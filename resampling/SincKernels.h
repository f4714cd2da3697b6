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

namespace engine {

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

// The shape of the SINC weights: a cut-off below the input's Nyquist and a
// Kaiser window over the taps. The neutral shape (beta 0, scale 1) is the
// plain sin(x)/x cut off at the last tap.
struct SincWindow {
  double beta = 0;        // Kaiser window's beta; 0: no window
  double scale = 1;       // cut-off as a fraction of the input's Nyquist, in (0, 1]
  double half_width = 1;  // input frames from the instant to the window's edge (> 0)
  double i0_of_beta = 1;  // I0(beta), the window's value at its centre before normalising
  bool Neutral() const { return beta == 0 && scale == 1; }
};

// A shape of the given beta (0 .. 50) and scale over taps_per_side taps on
// each side of the instant; the window's edge lies taps_per_side input
// frames from the instant.
SincWindow MakeSincWindow(double beta, double scale, int32_t taps_per_side);

// The scale of the sinc's argument for a cut-off ratio of the SINC sum.
// The ratio is a fraction of the lower Nyquist frequency of the two rates
// (min(source, target) / 2), in (0, 1]. Exactly 1 leaves the sinc at the
// input's Nyquist whatever the direction (scale 1: the plain sum, which
// leaves the band limit of a down-sampling to the low-pass); below 1 the
// scale is ratio * min(1, target / source), so that a down-sampling's sum
// cuts off below the output's Nyquist by itself.
double SincScale(double cutoff_ratio, int32_t source_rate_hz, int32_t target_rate_hz);

// The zeroth-order modified Bessel function of the first kind.
double BesselI0(double x);

// The weight of the input frame distance_frames input frames before the
// instant (w - g): sin(x)/x at x = distance_frames * pi for the neutral
// shape; else scale * sin(scale x)/(scale x) times the Kaiser window
// I0(beta sqrt(1 - (distance / half_width)^2)) / I0(beta), zero past the
// window's edge. A pure function of the distance, so the fast engine's rows
// hold the reference's doubles.
double SincWeight(double distance_frames, const SincWindow& window, const SinTableView& sin_table);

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
// The weights follow `window` (the neutral shape: sin(x)/x).
void InterpolateGeneral(const FrameWindow& frames, int64_t v1, int64_t m_center, int32_t freq,
                        int32_t freq2, int32_t nstep0, const SinTableView& sin_table,
                        std::span<double> acc, const SincWindow& window = {});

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

}  // namespace engine
