/*
 * Turns an attenuation, a transition width and a cut-off scale into the taps of a symmetric
 * low-pass filter. The length estimate comes first, then the Kaiser window of that length, then
 * each sinc value times its window value. The window step leaves its length and centre in members
 * that the tap step reads, so it must run first. A refused length ends the design with 0.
 */
#include "dsp/KaiserLowPass.h"

#include <cmath>

#include "dsp/Bessel.h"
#include "text/FloatText.h"

namespace dsp {

namespace {
constexpr double kPi = 3.141592653589793;
// 2.285 * pi: Kaiser's length estimate for a width given as a fraction of fs/2.
constexpr double kKaiserLength = 7.1785392134526775;
}  // namespace

KaiserLowPass::KaiserLowPass(LogFn log) : log_(std::move(log)) {}
KaiserLowPass::~KaiserLowPass() = default;

std::optional<int64_t> KaiserLowPass::KaiserTapsPerSide(float attenuation_db,
                                                        float transition_ratio) {
  // (A - 8) stays a float, as in the design's original arithmetic.
  const double estimate = (attenuation_db - 8) / (kKaiserLength * transition_ratio) + 1.0;
  // Above 2^53 a double no longer holds every integer, so truncation could not be exact. Example:
  // 80 dB and width 0.1 give 72 / 0.71785 + 1 = 101.3, so 101 taps per side.
  constexpr double kMaxExact = 9007199254740992.0;                       // 2^53
  if (!(estimate >= 0.0 && estimate <= kMaxExact)) return std::nullopt;  // NaN fails too
  return static_cast<int64_t>(estimate);
}

int32_t KaiserLowPass::MakeKaiserWindow(float attenuation_db, float transition_ratio) {
  const std::optional<int64_t> per_side = KaiserTapsPerSide(attenuation_db, transition_ratio);
  // Checked while still 64-bit, so the narrowing below and 2 * centre + 1 cannot overflow.
  if (!per_side || *per_side > kMaxTapsPerSide) {
    tap_count = 0;
    taps_per_side = 0;
    return 0;
  }
  const auto centre = static_cast<int32_t>(*per_side);
  taps_per_side = centre;
  tap_count = 2 * centre + 1;
  const double beta = (attenuation_db - 8.7) * 0.1102;
  if (log_) log_("norder=" + std::to_string(tap_count) + " alfa0=" + text::FloatText(beta));

  window.assign(static_cast<size_t>(tap_count) + 4, 0.0);
  has_window = true;
  const double i0_beta = BesselI0(beta);
  // Set outside the loop, so a centre of 0 gives a single tap and never divides by zero.
  window[centre] = 1.0;
  for (int32_t i = 0; i < centre; ++i) {
    const double e = static_cast<double>(centre - i) / centre;  // distance from the centre, 0 .. 1
    window[i] = BesselI0(beta * std::sqrt(1 - e * e)) / i0_beta;
    window[2 * centre - i] = window[i];
  }
  return tap_count;
}

int32_t KaiserLowPass::DesignLowPass(float attenuation_db, float transition_ratio,
                                     float cutoff_ratio) {
  tap_count = MakeKaiserWindow(attenuation_db, transition_ratio);
  if (tap_count == 0) return 0;
  const int32_t centre = taps_per_side;
  taps.assign(static_cast<size_t>(tap_count) + 4, 0.0);
  has_taps = true;
  if (log_) {
    log_("com_order=" + std::to_string(tap_count) + " com_order2=" + std::to_string(centre));
  }
  // Cut-off as a fraction of fs/2: the pass band's edge, scaled for down-sampling.
  const double cutoff = (1.0 - transition_ratio) * cutoff_ratio;
  if (log_) log_("wc0=" + text::FloatText(cutoff));
  for (int32_t i = 0; i < centre; ++i) {
    // Width 0.1 and cut-off scale 0.5 give cutoff 0.45, so the tap beside the centre has x = 0.45
    // pi.
    const double x = (centre - i) * kPi * cutoff;
    const double tap = Sinc(x) * cutoff * window[i];
    taps[i] = tap;
    taps[tap_count - 1 - i] = tap;
  }
  // Sinc and window are both 1 here, leaving just the cut-off.
  taps[centre] = cutoff;
  return tap_count;
}

double KaiserLowPass::BesselI0(double x) { return BesselI0Series(x, true); }

double KaiserLowPass::Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; }

}  // namespace dsp
