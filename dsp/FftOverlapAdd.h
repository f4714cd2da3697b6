// The FFT overlap-add engine: filter design per mode, phase kernels, tables
// and the block step of the FFT resampling path.
//
// Complex arrays are interleaved doubles, real part first. Frequencies given
// to the constructor are fractions of the sampling rate the filter runs at
// (0.5 = Nyquist): the output rate in modes 1 and 2, the input rate in 3, 4.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dsp/KaiserLowPass.h"

namespace dsp {

class FftOverlapAdd {
 public:
  // sum_range_request: the job's SumRange a (taps per side, >= 1 in modes 0
  // and 3); fc: cut-off; width: transition width Δ (> 0); A: stop-band
  // attenuation in dB (>= 8); mode 0 .. 4:
  //   0  SINC interpolation at 1/4, 1/2, 3/4 (no filter arguments used)
  //   1  zero insertion + low-pass at the output rate, four polyphase branches
  //   2  as 1 with the cut-off fixed at 1/8 of the output rate
  //   3  mode 0's kernels convolved with a low-pass at the input rate
  //   4  the low-pass alone at an unchanged rate
  // thread_no: the job's slot; the design's log lines (and a refusal line)
  // go to `log`, which the caller routes to that slot's log window.
  FftOverlapAdd(int32_t sum_range_request, float fc, float A, float width, int32_t mode,
              int32_t thread_no, LogFn log);
  ~FftOverlapAdd();
  FftOverlapAdd(const FftOverlapAdd&) = delete;
  FftOverlapAdd& operator=(const FftOverlapAdd&) = delete;

  // What a construction with these arguments builds, known before anything
  // is built. Sizes are doubles, so that any arguments are representable.
  struct Plan {
    double kernel_taps = 0;  // K
    double transform_points = 0;         // N
    double sum_range = 0;
    double bytes = 0;  // kernels, tables, block buffers and the low-pass
  };
  // Nothing when the constructor refuses the arguments for a reason other
  // than their size (it then builds nothing).
  static std::optional<Plan> PlanFor(int32_t sum_range_request, float fc, float A, float width,
                                     int32_t mode);

  // False when construction was refused (bad mode or filter arguments) or an
  // allocation failed; FilterBlock must not run then. Error() holds the line
  // that was logged.
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

  int32_t SumRange() const { return sum_range; }
  int32_t BlockFrames() const { return block_frames; }
  int32_t LowPassTapsPerSide() const { return lowpass_taps_per_side; }

  // One block of the overlap-save convolution. x: interleaved input samples
  // (16-bit units, `channels` per frame); it reads sum_range - 1 + block_frames
  // frames when first < 0 (the first block of a file), block_frames frames
  // otherwise. y: block_frames * phase_count output frames of `channels`
  // values, frame k * phase_count + j being output phase j of input frame k.
  // channels: 1 or 2 (two channels share one complex transform). Returns 0;
  // -1 (nothing touched) when !Ok(), a pointer is null or channels is not 1/2.
  int32_t FilterBlock(const double* x, double* y, int32_t channels, int32_t first);

  int32_t lowpass_taps = 0;     // length L of the designed low-pass (taps)
  int32_t lowpass_taps_per_side = 0;    // half order M: index of its centre tap
  int32_t branch_taps = 0;      // taps per polyphase branch, ceil(L / 4) (modes 1, 2)
  double lowpass_gain = 0;    // gain correction of the designed low-pass
  std::vector<double> lowpass;  // the low-pass, L + 1 doubles, taps 0 .. L-1 used
  bool has_lowpass = false;   // lowpass holds a design result (modes 1 .. 4)
  int32_t first_filtered_phase = 1;   // first phase filtered by FFT; 1: phase 0 = input
  int32_t phase_count = 4;   // output frames per input frame: 4, or 1 in mode 4
  int32_t transform_points = 0;          // transform size N, a power of two
  int32_t block_frames = 0;     // N / 2: block hop in input frames
  std::vector<double> forward_twiddles;     // forward twiddles, N complex values
  std::vector<double> inverse_twiddles;     // inverse twiddles, N complex values
  std::vector<int32_t> bit_reversal;  // bit-reversal table, N entries
  std::vector<double> block_buffer;      // block buffer, N + 1 complex values
  std::vector<double> block_spectrum; // the block's spectrum, N + 1 complex values
  std::vector<double> overlap;   // second half of the previous block, N + 1 doubles
  double inverse_points = 0;       // 1 / N
  double branch_scale = 0;      // lowpass_gain / N (modes 1, 2)
  int32_t transform_bits = 0;     // log2 N
  int32_t stage_count = 0;   // butterfly stages, = transform_bits
  int32_t sum_range = 0;     // phase_kernels centre index + 1 (1 in mode 1)
  // Kernel spectra per output phase, N + 1 complex values each; phases
  // first_filtered_phase .. phase_count-1 hold the bit-reversed spectrum of the
  // phase_kernels scaled by 1/N, the others the untransformed phase_kernels.
  std::vector<double> phase_kernels[4];
  int32_t mode = 0;
  int32_t slot = 1;

 private:
  // Everything of the constructor after the argument checks; may throw
  // std::bad_alloc, which the constructor turns into a refusal.
  void Build(int32_t a, float fc, float A, float width);
  // Kaiser low-pass for modes 1 .. 4 with its gain correction and log lines.
  // False (nothing logged) when lowpass cannot be allocated.
  bool DesignLowPass(float fc, float A, float width, int32_t design_mode);
  // The refusal line for bad arguments, or empty when they are usable.
  std::string CheckArguments(int32_t a, float fc, float A, float width) const;
  // The same without the checks of the resulting length.
  static std::string ArgumentRefusal(int32_t mode, int32_t a, float fc, float A, float width);
  void FillSincKernels(int32_t a);
  void ConvolveKernelsWithLowPass(int32_t a);
  // radix2::TransformDif on the N values of data: direction 3 = inverse (with
  // 1/N), else forward; reorder < 0 leaves bit-reversed order.
  int32_t Transform(double* data, int32_t direction, int32_t reorder);
  void Refuse(const std::string& line);
  void Log(const std::string& line) const;

  LogFn log_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace dsp
