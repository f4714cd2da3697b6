/*
 * Evaluates windowed-sinc weights and applies them to interleaved frames. InterpolateGeneral asks
 * SincWeight for the weight of each tap it sums, and SincWeight combines SincValue with a ratio of
 * BesselI0 values; InterpolateTable reads ready-made weights instead. LowPassInPlace is
 * independent of both and filters a block within its own buffer. No state is kept between calls:
 * results go to the return value or the caller's span.
 */
#include "resampling/SincKernels.h"

#include <array>
#include <cmath>

namespace engine {

double SincValue(double x, const SinTableView& t) {
  if (t.use_table) {
    const double a = std::fabs(x);
    // sinc is even, so the magnitude is enough; adding 0.5 before truncation rounds to the nearest
    // table point.
    const auto k = static_cast<int64_t>(a / t.step + 0.5);
    if (k == 0) return 1.0;
    // The table covers half a period, and sin(r + q * pi) flips sign for odd q. With size 100, k =
    // 150 gives q = 1, r = 50, hence -table[50] / (150 * step).
    const int64_t q = k / t.size;
    const int64_t r = k % t.size;
    const double value = t.table[static_cast<size_t>(r)] / (static_cast<double>(k) * t.step);
    return (q & 1) ? -value : value;
  }
  if (x == 0.0) return 1.0;
  return std::sin(x) / x;
}

namespace {

// Terms of the series BesselI0 may take, and 1 / k^2 for each k below it
// (folded when compiled: a product instead of a division per term, whose
// latency chains the terms).
constexpr int kBesselTerms = 500;
constexpr auto kInverseSquares = [] {
  std::array<double, kBesselTerms> inverse{};
  // Starts at 1 to avoid dividing by zero; entry 0 stays 0 and is not read by BesselI0.
  for (int k = 1; k < kBesselTerms; ++k)
    inverse[static_cast<size_t>(k)] = 1.0 / (static_cast<double>(k) * static_cast<double>(k));
  return inverse;
}();

}  // namespace

double BesselI0(double x) {
  // Power series sum_k ((x/2)^k / k!)^2; its terms fall below the sum's
  // precision after a few dozen terms for x <= 50.
  const double half_squared = 0.25 * x * x;
  double term = 1;
  double sum = 1;
  // Stops once a term is too small to change the sum in double precision. For x = 2 the terms run
  // 1, 1, 0.25, 0.0278, ...; for x = 0 the first product is 0 and the result is 1.
  for (int k = 1; k < kBesselTerms && term > sum * 1e-17; ++k) {
    term *= half_squared * kInverseSquares[static_cast<size_t>(k)];
    sum += term;
  }
  return sum;
}

double SincScale(double cutoff_ratio, int32_t source_rate_hz, int32_t target_rate_hz) {
  if (cutoff_ratio == 1.0) return 1.0;
  // Going from 48000 to 24000 Hz gives down = 0.5, so a ratio of 0.9 yields 0.45; up-sampling
  // yields 0.9.
  const double down = target_rate_hz < source_rate_hz ? static_cast<double>(target_rate_hz) /
                                                            static_cast<double>(source_rate_hz)
                                                      : 1.0;
  return cutoff_ratio * down;
}

SincWindow MakeSincWindow(double beta, double scale, int32_t taps_per_side) {
  SincWindow window;
  window.beta = beta;
  window.scale = scale;
  // The floor of 1 keeps SincWeight from dividing by zero when there are no taps.
  window.half_width = taps_per_side > 0 ? static_cast<double>(taps_per_side) : 1.0;
  window.i0_of_beta = BesselI0(beta);
  return window;
}

double SincWeight(double distance_frames, const SincWindow& window, const SinTableView& sin_table) {
  const double x = distance_frames * kSincPi;
  if (window.Neutral()) return SincValue(x, sin_table);
  double weight = window.scale * SincValue(x * window.scale, sin_table);
  if (window.beta > 0) {
    const double r = distance_frames / window.half_width;
    // Also keeps the square root's argument from going negative. At r = 1 exactly the window is
    // still 1 / I0(beta), not zero.
    if (r > 1.0 || r < -1.0) return 0.0;
    weight *= BesselI0(window.beta * std::sqrt(1.0 - r * r)) / window.i0_of_beta;
  }
  return weight;
}

void InterpolateGeneral(const FrameWindow& frames, int64_t v1, int64_t m_center, int32_t freq,
                        int32_t freq2, int32_t nstep0, const SinTableView& sin_table,
                        std::span<double> acc, const SincWindow& window) {
  const int ch = frames.channels;
  for (int c = 0; c < ch; ++c) acc[c] = 0;
  const double step = static_cast<double>(freq) / static_cast<double>(freq2);
  const double w = static_cast<double>(v1) * step;
  // Tested in integers, since w is rounded. From 44100 to 48000 Hz, v1 = 160 falls exactly on
  // input frame 147.
  const bool exact = (v1 * freq) % freq2 == 0;
  int64_t left = m_center;
  if (exact) {
    const double* f = frames.Frame(m_center);
    if (window.Neutral()) {
      for (int c = 0; c < ch; ++c) acc[c] = acc[c] + f[c];
    } else {
      const double weight = SincWeight(0.0, window, sin_table);
      for (int c = 0; c < ch; ++c) acc[c] = acc[c] + weight * f[c];
    }
    // The centre frame is already summed, so the left side starts one frame earlier. With m_center
    // 10 and nstep0 3 the order is 10, 7, 8, 9, 11, 12, 13; off a frame it is 8, 9, 10, 11, 12,
    // 13.
    left = m_center - 1;
  }
  const int64_t right = m_center + 1;
  for (int64_t k = -nstep0 + 1; k <= 0; ++k) {
    const int64_t g = left + k;
    // Tests stream limits, not base_index: the caller's window must hold every tap that passes.
    if (g < 0 || g > frames.last_index) continue;
    const double weight = SincWeight(w - static_cast<double>(g), window, sin_table);
    const double* f = frames.Frame(g);
    for (int c = 0; c < ch; ++c) acc[c] = acc[c] + weight * f[c];
  }
  for (int64_t k = 0; k <= nstep0 - 1; ++k) {
    const int64_t g = right + k;
    if (g < 0 || g > frames.last_index) continue;
    const double weight = SincWeight(w - static_cast<double>(g), window, sin_table);
    const double* f = frames.Frame(g);
    for (int c = 0; c < ch; ++c) acc[c] = acc[c] + weight * f[c];
  }
}

void InterpolateTable(const FrameWindow& frames, int64_t m_center, int32_t phase, int32_t nstep0,
                      std::span<const double> table, int32_t sum_range, std::span<double> acc) {
  const int ch = frames.channels;
  if (phase == 0) {
    const double* f = frames.Frame(m_center);
    for (int c = 0; c < ch; ++c) acc[c] = f[c];
    return;
  }
  for (int c = 0; c < ch; ++c) acc[c] = 0;
  for (int32_t p = 0; p <= nstep0 - 1; ++p) {
    const int64_t g = m_center + p;
    if (g < 0 || g > frames.last_index) continue;
    const double weight = table[static_cast<size_t>(p)];
    const double* f = frames.Frame(g);
    for (int c = 0; c < ch; ++c) acc[c] = acc[c] + weight * f[c];
  }
  // Starts at 1 because the first loop has already weighed m_center, which makes 2 * nstep0 - 1
  // taps in all.
  for (int32_t p = 1; p <= nstep0 - 1; ++p) {
    const int64_t g = m_center - p;
    if (g < 0 || g > frames.last_index) continue;
    const double weight = table[static_cast<size_t>(sum_range + p)];
    const double* f = frames.Frame(g);
    for (int c = 0; c < ch; ++c) acc[c] = acc[c] + weight * f[c];
  }
}

void LowPassInPlace(std::span<double> work, int channels, std::span<const double> coef,
                    int64_t carried, int64_t count) {
  const auto L = static_cast<int64_t>(coef.size());
  const auto ch = static_cast<size_t>(channels);
  // Room for one frame's sums, so channels must not exceed 8.
  double acc[8];
  for (int64_t q = 0; q < count; ++q) {
    const int64_t t = L + carried + count - 1 - q;
    for (size_t c = 0; c < ch; ++c) acc[c] = 0;
    for (int64_t p = 0; p < L; ++p) {
      int64_t k = t - p;
      // Jumps over the carried frames into the history. With L = 4, carried = 2 and count = 3, t =
      // 6 reads positions 6, 3, 2, 1.
      if (k < L + carried) k -= carried;
      const double* f = work.data() + static_cast<size_t>(k) * ch;
      const double h = coef[static_cast<size_t>(p)];
      for (size_t c = 0; c < ch; ++c) acc[c] = acc[c] + h * f[c];
    }
    double* out = work.data() + static_cast<size_t>(t) * ch;
    // Stored only after the whole sum, because tap 0 reads this same frame unfiltered.
    for (size_t c = 0; c < ch; ++c) out[c] = acc[c];
  }
}

}  // namespace engine
