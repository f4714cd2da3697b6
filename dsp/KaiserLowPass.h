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

  // Longest half order designed: norder + 4 entries must fit int32.
  static constexpr int32_t kMaxHalfOrder = (std::numeric_limits<int32_t>::max() - 5) / 2;

  // A: stop-band attenuation in dB (>= 50); B: transition width as a fraction
  // of fs/2, 0 < B < 1; r: cut-off scale (1, or freq2/freq when
  // down-sampling). Fills kaiser_win and lpf_coef; returns norder (odd).
  // Returns 0, with nothing allocated or logged, when the half order is not
  // known (see KaiserHalfOrder) or above kMaxHalfOrder.
  int32_t DesignLowPass(float A, float B, float r);
  // Sets norder, com_order2 and kaiser_win; returns norder (0 as above).
  int32_t MakeKaiserWindow(float A, float B);
  // Half order M of the design for A and B, trunc((A - 8) / (2.285 pi B) + 1),
  // formed in double: any float arguments give either the exact value or
  // nothing (not a finite number, negative, or above 2^53).
  static std::optional<int64_t> KaiserHalfOrder(float A, float B);
  // Zeroth-order modified Bessel function of the first kind, fixed 40-term series.
  static double BesselI0(double x);
  // sin(x)/x, 1 at exactly 0.
  static double Sinc(double x);

  // norder + 4 entries each, 0 .. norder - 1 used.
  std::vector<double> kaiser_win;
  std::vector<double> lpf_coef;
  bool owns_win = false;   // kaiser_win has been allocated by the design
  bool owns_coef = false;  // lpf_coef has been allocated by the design
  int32_t norder = 0;      // filter length, 2 * com_order2 + 1 taps
  int32_t com_order2 = 0;  // half order M: index of the centre tap

 private:
  LogFn log_;
};

}  // namespace dsp
