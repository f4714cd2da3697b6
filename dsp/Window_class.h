// Kaiser-window linear-phase FIR low-pass design for the direct SINC path.
//
// Frequencies are fractions of the input Nyquist frequency (1.0 = fs/2).
// One object serves one design.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dsp {

// Receives the design's log lines (the slot-1 log of the window).
using LogFn = std::function<void(const std::string&)>;

class TWINDOWS_class {
 public:
  explicit TWINDOWS_class(LogFn log = {});
  virtual ~TWINDOWS_class();

  // A: stop-band attenuation in dB (>= 50); B: transition width as a fraction
  // of fs/2, 0 < B < 1; r: cut-off scale (1, or freq2/freq when
  // down-sampling). Fills kaiser_win and lpf_coef; returns norder (odd).
  int32_t DesignLowPass(float A, float B, float r);
  // Sets norder, com_order2 and kaiser_win; returns norder.
  int32_t MakeKaiserWindow(float A, float B);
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
