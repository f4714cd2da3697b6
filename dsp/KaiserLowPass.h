// Kaiser-window linear-phase FIR low-pass design for the direct SINC path.
//
// Frequencies are fractions of the input Nyquist frequency (1.0 = fs/2).
// One object serves one design.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace dsp {

// Receives the design's log lines (the slot-1 log of the window).
using LogFn = std::function<void(const std::string&)>;

class KaiserLowPass {
 public:
  explicit KaiserLowPass(LogFn log = {});
  virtual ~KaiserLowPass();

  // Most taps per side designed: tap_count + 4 entries must fit int32.
  static constexpr int32_t kMaxTapsPerSide = (std::numeric_limits<int32_t>::max() - 5) / 2;

  // attenuation_db: stop-band attenuation in dB (>= 50); transition_ratio:
  // transition width as a fraction of fs/2, 0 < width < 1; cutoff_ratio:
  // cut-off scale (1, or target rate / input rate when down-sampling).
  // Fills window and taps; returns the filter length in taps (odd).
  // Returns 0, with nothing allocated or logged, when the taps per side are
  // not known (see KaiserTapsPerSide) or above kMaxTapsPerSide.
  int32_t DesignLowPass(float attenuation_db, float transition_ratio, float cutoff_ratio);
  // Sets tap_count, taps_per_side and window; returns tap_count (0 as above).
  int32_t MakeKaiserWindow(float attenuation_db, float transition_ratio);
  // Taps on each side of the centre tap (the half order M) for a design of
  // these arguments, trunc((A - 8) / (2.285 pi width) + 1), formed in
  // double: any float arguments give either the exact value or nothing (not
  // a finite number, negative, or above 2^53).
  static std::optional<int64_t> KaiserTapsPerSide(float attenuation_db, float transition_ratio);
  // Zeroth-order modified Bessel function of the first kind, fixed 40-term series.
  static double BesselI0(double x);
  // sin(x)/x, 1 at exactly 0.
  static double Sinc(double x);

  // tap_count + 4 entries each, 0 .. tap_count - 1 used.
  std::vector<double> window;  // the Kaiser window, 1 at the centre tap
  std::vector<double> taps;    // the windowed low-pass, symmetric about the centre tap
  bool has_window = false;     // window has been allocated by the design
  bool has_taps = false;       // taps has been allocated by the design
  int32_t tap_count = 0;       // filter length, 2 * taps_per_side + 1 taps
  int32_t taps_per_side = 0;   // half order M: index of the centre tap

 private:
  LogFn log_;
};

}  // namespace dsp
