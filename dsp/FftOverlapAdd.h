// The FFT overlap-add engine of the FFT resampling path: the filter design
// per mode, its phase kernels and tables (FftFilterDesign, read-only once
// made, so that files and workers with the same settings can share one),
// and the block step over a design (FftOverlapAdd, one per file).
//
// Complex arrays are interleaved doubles, real part first. Frequencies given
// to the constructor are fractions of the sampling rate the filter runs at
// (0.5 = Nyquist): the output rate in modes 1 and 2, the input rate in 3, 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/KaiserLowPass.h"

namespace dsp {

// What the engine computes; the numbers are the job's FFT mode setting.
enum class FftMode : int32_t {
  kSincPhases = 0,        // SINC interpolation at 1/4, 1/2, 3/4 (no filter arguments used)
  kPolyphaseLowPass = 1,  // zero insertion + low-pass at the output rate, four branches
  kPolyphaseEighth = 2,   // as kPolyphaseLowPass, cut-off fixed at 1/8 of the output rate
  kSincWithLowPass = 3,   // kSincPhases' kernels convolved with a low-pass at the input rate
  kLowPassOnly = 4,       // the low-pass alone at an unchanged rate
};

// Where a block stands in its file: the first block also reads the frames
// that lead the kernel's centre (sum_range - 1 of them).
enum class BlockPosition { kFirstOfFile, kFollowing };

class FftFilterDesign {
 public:
  // sum_range_request: the job's SumRange a (taps per side, >= 1 in modes 0
  // and 3); cutoff_ratio: cut-off fc; width_ratio: transition width (> 0);
  // attenuation_db: stop-band attenuation in dB (>= 8); mode_number: the
  // FftMode, 0 .. 4 (others are refused). The design's log lines (and a
  // refusal line) go to `log` while it is made; it is not kept.
  FftFilterDesign(int32_t sum_range_request, float cutoff_ratio, float attenuation_db,
                  float width_ratio, int32_t mode_number, const LogFn& log);
  ~FftFilterDesign();
  FftFilterDesign(const FftFilterDesign&) = delete;
  FftFilterDesign& operator=(const FftFilterDesign&) = delete;

  // What a construction with these arguments builds, known before anything
  // is built. Sizes are doubles, so that any arguments are representable.
  struct Plan {
    double kernel_taps = 0;       // K
    double transform_points = 0;  // N
    double sum_range = 0;
    double bytes = 0;  // kernels, tables, block buffers and the low-pass
  };
  // Nothing when the constructor refuses the arguments for a reason other
  // than their size (it then builds nothing).
  static std::optional<Plan> PlanFor(int32_t sum_range_request, float cutoff_ratio,
                                     float attenuation_db, float width_ratio, int32_t mode_number);

  // False when construction was refused (bad mode or filter arguments) or an
  // allocation failed; no block step runs over it then. Error() holds the
  // line that was logged.
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

  // Index of the kernels' centre tap + 1, in input frames (the SumRange the
  // job runs with).
  int32_t SumRange() const { return sum_range; }
  // Input frames per block, N / 2.
  int32_t BlockFrames() const { return block_frames; }
  // Half order M of the designed low-pass (0 in mode 0).
  int32_t LowPassTapsPerSide() const { return lowpass_taps_per_side; }

  int32_t lowpass_taps = 0;              // length L of the designed low-pass (taps)
  int32_t lowpass_taps_per_side = 0;     // half order M: index of its centre tap
  int32_t branch_taps = 0;               // taps per polyphase branch, ceil(L / 4) (modes 1, 2)
  double lowpass_gain = 0;               // gain correction of the designed low-pass
  std::vector<double> lowpass;           // the low-pass, L + 1 doubles, taps 0 .. L-1 used
  bool has_lowpass = false;              // lowpass holds a design result (modes 1 .. 4)
  int32_t first_filtered_phase = 1;      // first phase filtered by FFT; 1: phase 0 = input
  int32_t phase_count = 4;               // output frames per input frame: 4, or 1 in mode 4
  int32_t transform_points = 0;          // transform size N, a power of two
  int32_t block_frames = 0;              // N / 2: block hop in input frames
  std::vector<double> forward_twiddles;  // N complex values
  std::vector<double> inverse_twiddles;  // N complex values
  std::vector<int32_t> bit_reversal;     // bit-reversal table, N entries
  double inverse_points = 0;             // 1 / N
  double branch_scale = 0;               // lowpass_gain / N (modes 1, 2)
  int32_t transform_bits = 0;            // log2 N
  int32_t stage_count = 0;               // butterfly stages, = transform_bits
  int32_t sum_range = 0;                 // kernel centre index + 1 (1 in mode 1)
  // Kernel spectra per output phase, N + 1 complex values each; phases
  // first_filtered_phase .. phase_count-1 hold the bit-reversed spectrum of
  // their kernel scaled by 1/N, the others the untransformed kernel.
  std::vector<double> phase_kernels[4];
  FftMode mode = FftMode::kSincPhases;

 private:
  // Everything of the constructor after the argument checks; may throw
  // std::bad_alloc, which the constructor turns into a refusal.
  void Build(int32_t a, float cutoff_ratio, float attenuation_db, float width_ratio);
  // Phases, sum range and kernel length K of the mode, from the low-pass.
  int64_t ChoosePhasesAndKernelLength(int32_t a);
  // N = 2^(ceil(log2 K) + 1): a block of N / 2 frames and a kernel fit.
  void SizeTransform(int64_t kernel_taps);
  // The time-domain kernel of each phase, scaled by 1/N.
  void FillPhaseKernels(int32_t a);
  void FillPolyphaseBranches();
  void MakeTransformTables();
  // Kaiser low-pass for modes 1 .. 4 with its gain correction and log lines.
  // False (nothing logged) when lowpass cannot be allocated.
  bool DesignLowPass(float cutoff_ratio, float attenuation_db, float width_ratio);
  void DesignKaiserTaps(double cutoff_rad, double beta);
  // Mode 1: the inverse of the phase-0 taps' response at 1 kHz.
  double PolyphaseGainAtOneKilohertz() const;
  void LogDesign(double beta, double cutoff_rad) const;
  // The refusal line for bad arguments, or empty when they are usable.
  std::string CheckArguments(int32_t a, float cutoff_ratio, float attenuation_db,
                             float width_ratio) const;
  // The same without the checks of the resulting length.
  static std::string ArgumentRefusal(int32_t mode_number, int32_t a, float cutoff_ratio,
                                     float attenuation_db, float width_ratio);
  // The parts of PlanFor: kernel length and sum range from the half order m
  // and the designed length; transform size and bytes from those.
  static void PlanKernel(FftMode mode, double a, double m, double designed, Plan& plan);
  static void PlanTransform(FftMode mode, double a, double designed, Plan& plan);
  void FillSincKernels(int32_t a);
  void ConvolveKernelsWithLowPass(int32_t a);
  // Forward transform of N complex values in place, left in bit-reversed order.
  void TransformToBitReversedSpectrum(double* data);
  void Refuse(const std::string& line);
  void Log(const std::string& line) const;

  const LogFn* log_ = nullptr;  // during construction only
  bool ok_ = false;
  std::string error_;
};

// The block step of one file over a shared design.
class FftOverlapAdd {
 public:
  // The block buffers for `design`. Not Ok() when the design is not, or
  // when the buffers cannot be allocated (that line then goes to `log`).
  FftOverlapAdd(std::shared_ptr<const FftFilterDesign> design, const LogFn& log);

  bool Ok() const { return ok_; }
  // The design's refusal, or this object's own.
  const std::string& Error() const { return design_->Ok() ? error_ : design_->Error(); }
  const FftFilterDesign& Design() const { return *design_; }
  // The design, for another object over it (another channel's).
  const std::shared_ptr<const FftFilterDesign>& SharedDesign() const { return design_; }
  int32_t SumRange() const { return design_->SumRange(); }
  int32_t BlockFrames() const { return design_->BlockFrames(); }
  int32_t LowPassTapsPerSide() const { return design_->LowPassTapsPerSide(); }

  // One block of the overlap-save convolution. input: interleaved samples
  // (16-bit units, `channels` per frame); it reads sum_range - 1 +
  // block_frames frames for the first block of a file, block_frames frames
  // otherwise. output: block_frames * phase_count frames of `channels`
  // values, frame k * phase_count + j being output phase j of input frame k.
  // channels: 1 or 2 (two channels share one complex transform). False, with
  // nothing touched, when !Ok(), a pointer is null or channels is not 1 or 2.
  bool FilterBlock(const double* input, double* output, int32_t channels, BlockPosition position);

  std::vector<double> block_buffer;    // the block being filtered, N + 1 complex values
  std::vector<double> block_spectrum;  // the block's spectrum, N + 1 complex values
  std::vector<double> overlap;         // second half of the previous block, N + 1 doubles

 private:
  // The block step's parts: the block's input, phase 0 copied from the
  // input, and the filtered phases.
  void LoadBlock(const double* input, size_t channels, BlockPosition position);
  void CopyInputPhase(double* output, size_t channels) const;
  void FilterPhases(double* output, size_t channels);

  std::shared_ptr<const FftFilterDesign> design_;
  bool ok_ = false;
  std::string error_;  // when the buffers could not be allocated
};

}  // namespace dsp
