// The FFT overlap-add engine: filter design per mode, phase kernels, tables
// and the block step of the FFT resampling path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/Window_class.h"

namespace dsp {

class TFFT4_class {
 public:
  // sum_range_request: the job's SumRange (taps per side); fc, width:
  // fractions of the rate the filter runs at; A: stop-band attenuation in dB;
  // mode 0 .. 4; thread_no selects the log (through `log`).
  TFFT4_class(int32_t sum_range_request, float fc, float A, float width, int32_t mode,
              int32_t thread_no, LogFn log);
  ~TFFT4_class();
  TFFT4_class(const TFFT4_class&) = delete;
  TFFT4_class& operator=(const TFFT4_class&) = delete;

  // False when construction was refused (bad filter arguments) or an
  // allocation failed; FilterBlock must not run then. Error() says why.
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

  int32_t GetSumRange() const { return sum_range; }
  int32_t GetLen0Half() const { return len0_half; }
  int32_t GetComOrder2() const { return com_order2; }

  // x: interleaved input samples; y: G * phase_count output frames of
  // `channels` values; first < 0 for the first block of a file. Returns 0.
  int32_t FilterBlock(const double* x, double* y, int32_t channels, int32_t first);

  int32_t com_order = 0;
  int32_t com_order2 = 0;
  int32_t poly_len = 0;
  double gain_hosei1 = 0;
  std::vector<double> coef;
  int32_t phase_first = 1;
  int32_t phase_count = 4;
  int32_t len0 = 0;
  int32_t len0_half = 0;
  int32_t len0_bits = 0;
  int32_t stage_count = 0;
  int32_t sum_range = 0;
  int32_t mode = 0;
  int32_t ThreadNo = 1;

 private:
  bool ok_ = false;
  std::string error_;
};

}  // namespace dsp
