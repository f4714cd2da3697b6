#include "dsp/FftOverlapAdd.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>

#include "dsp/Bessel.h"
#include "dsp/Radix2.h"
#include "text/FloatText.h"

namespace dsp {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// 2.285 * 2pi: Kaiser's length estimate for a width given as a fraction of
// the sampling rate.
constexpr double kKaiserLength = 14.357078426905355;
// 2pi * 1000 / 176400: 1 kHz at the output rate of 44.1 kHz x 4.
constexpr double kOmega1k = kTwoPi * 0.005668934240362812;
// pi / 4 radians per sample: the cut-off of kPolyphaseEighth, one eighth of
// the output rate.
constexpr double kEighthBandCutoffRad = 0.7853981633974483;
// Longest kernel accepted: N = 2^24 points at most, which keeps every
// buffer addressable with int32 indices and the memory bounded (~1.6 GB).
constexpr int64_t kMaxKernelTaps = int64_t{1} << 23;
// Highest mode number the job's setting may hold.
constexpr int32_t kLastModeNumber = static_cast<int32_t>(FftMode::kLowPassOnly);

constexpr const char* kErrorMemory = " --- error: FFT filter memory could not be allocated";

// Half order M of the Kaiser estimate, as a double before truncation.
double HalfOrderEstimate(float attenuation_db, float width_ratio) {
  return (attenuation_db - 8) / (kKaiserLength * width_ratio) + 1.0;
}

// kPolyphaseEighth rounds the half order up to a multiple of 4.
int64_t RoundUpToFour(int64_t taps_per_side) { return 4 * ((taps_per_side + 3) / 4); }

// kPolyphaseEighth drops the last tap of these lengths: it sits at distance M
// (a multiple of 4), where the pi/4 sinc is zero.
bool DropsLastTap(double lowpass_taps) {
  return lowpass_taps == 65 || lowpass_taps == 129 || lowpass_taps == 257 || lowpass_taps == 513;
}

// Kernel length K for a design of half order M in the given mode, a = SumRange.
int64_t KernelLength(FftMode mode, int64_t a, int64_t m) {
  if (mode == FftMode::kPolyphaseEighth) m = RoundUpToFour(m);
  const int64_t l = 2 * m + 1;
  switch (mode) {
    case FftMode::kSincPhases: return 2 * a - 1;
    case FftMode::kPolyphaseLowPass:
    case FftMode::kPolyphaseEighth: return (l + 3) / 4;
    case FftMode::kSincWithLowPass: return l + 2 * a - 2;
    case FftMode::kLowPassOnly: break;
  }
  return l;
}

// Keeps `line` as the refusal and logs it; out of memory even for the
// message, `error` may stay empty (Ok() false still tells the caller).
void RecordRefusal(const std::string& line, std::string& error, const LogFn* log) {
  try {
    error = line;
    if (log != nullptr && *log) (*log)(line);
  } catch (const std::bad_alloc&) {
  }
}

// Stores one output frame of `channels` values (1 or 2) from an interleaved
// complex value: channel 0 in its real, channel 1 in its imaginary part.
void StoreFrame(double* output, size_t frame, size_t channels, const double* value) {
  double* out = output + frame * channels;
  out[0] = value[0];
  if (channels == 2) out[1] = value[1];
}
}  // namespace

FftFilterDesign::FftFilterDesign(int32_t sum_range_request, float cutoff_ratio,
                                 float attenuation_db, float width_ratio, int32_t mode_number,
                                 const LogFn& log)
    : mode(static_cast<FftMode>(mode_number)), log_(&log) {
  first_filtered_phase = 1;
  phase_count = 4;
  const std::string refusal =
      CheckArguments(sum_range_request, cutoff_ratio, attenuation_db, width_ratio);
  if (!refusal.empty()) {
    Refuse(refusal);
    return;
  }
  try {
    Build(sum_range_request, cutoff_ratio, attenuation_db, width_ratio);
  } catch (const std::bad_alloc&) {
    Refuse(kErrorMemory);
  }
  log_ = nullptr;
}

FftFilterDesign::~FftFilterDesign() = default;

std::string FftFilterDesign::ArgumentRefusal(int32_t mode_number, int32_t a, float cutoff_ratio,
                                             float attenuation_db, float width_ratio) {
  if (mode_number < 0 || mode_number > kLastModeNumber)
    return " --- error: FFT mode must be 0 .. 4";
  const auto mode = static_cast<FftMode>(mode_number);
  const bool sinc_kernels = mode == FftMode::kSincPhases || mode == FftMode::kSincWithLowPass;
  if (sinc_kernels && a < 1) return " --- error: FFT sum range must be >= 1";
  if (mode != FftMode::kSincPhases) {
    if (!std::isfinite(width_ratio) || !(width_ratio > 0))
      return " --- error: FFT filter width must be > 0";
    if (mode != FftMode::kPolyphaseEighth && (!std::isfinite(cutoff_ratio) || !(cutoff_ratio > 0)))
      return " --- error: FFT filter cut-off must be > 0";
    if (!std::isfinite(attenuation_db))
      return " --- error: FFT filter attenuation must be a number";
    if (!(HalfOrderEstimate(attenuation_db, width_ratio) >= 1.0))
      return " --- error: FFT filter attenuation must be >= 8 dB (half order below 1)";
  }
  return {};
}

std::string FftFilterDesign::CheckArguments(int32_t a, float cutoff_ratio, float attenuation_db,
                                            float width_ratio) const {
  std::string refusal =
      ArgumentRefusal(static_cast<int32_t>(mode), a, cutoff_ratio, attenuation_db, width_ratio);
  if (!refusal.empty()) return refusal;
  int64_t m = 0;
  if (mode != FftMode::kSincPhases) {
    const double estimate = HalfOrderEstimate(attenuation_db, width_ratio);
    if (estimate > static_cast<double>(kMaxKernelTaps)) return " --- error: FFT filter too long";
    m = static_cast<int64_t>(estimate);
  }
  if (KernelLength(mode, a, m) > kMaxKernelTaps) return " --- error: FFT filter too long";
  return {};
}

std::optional<FftFilterDesign::Plan> FftFilterDesign::PlanFor(int32_t a, float cutoff_ratio,
                                                              float attenuation_db,
                                                              float width_ratio,
                                                              int32_t mode_number) {
  if (!ArgumentRefusal(mode_number, a, cutoff_ratio, attenuation_db, width_ratio).empty())
    return std::nullopt;
  const auto mode = static_cast<FftMode>(mode_number);
  // The same lengths as KernelLength and Build, in double.
  double m =
      mode != FftMode::kSincPhases ? std::floor(HalfOrderEstimate(attenuation_db, width_ratio)) : 0;
  if (mode == FftMode::kPolyphaseEighth) m = 4 * std::ceil(m / 4);
  const double designed = 2 * m + 1;  // taps of the design, before the trim of DropsLastTap
  Plan plan;
  PlanKernel(mode, a, m, designed, plan);
  PlanTransform(mode, a, designed, plan);
  return plan;
}

void FftFilterDesign::PlanKernel(FftMode mode, double a, double m, double designed, Plan& plan) {
  const double l =
      mode == FftMode::kPolyphaseEighth && DropsLastTap(designed) ? designed - 1 : designed;
  switch (mode) {
    case FftMode::kSincPhases:
      plan.kernel_taps = 2.0 * a - 1;
      plan.sum_range = a;
      break;
    case FftMode::kPolyphaseLowPass:
    case FftMode::kPolyphaseEighth:
      plan.kernel_taps = std::ceil(l / 4);
      plan.sum_range = mode == FftMode::kPolyphaseLowPass ? 1 : m / 4 + 1;
      break;
    case FftMode::kSincWithLowPass:
      plan.kernel_taps = l + 2.0 * a - 2;
      plan.sum_range = a + m;
      break;
    case FftMode::kLowPassOnly:
      plan.kernel_taps = l;
      plan.sum_range = m + 1;
      break;
  }
}

void FftFilterDesign::PlanTransform(FftMode mode, double a, double designed, Plan& plan) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  const int32_t bits = plan.kernel_taps <= kExact
                           ? radix2::CeilLog2(static_cast<int64_t>(plan.kernel_taps))
                           : static_cast<int32_t>(std::ceil(std::log2(plan.kernel_taps)));
  plan.transform_points = std::ldexp(1.0, bits + 1);
  const double n = plan.transform_points, d = sizeof(double);
  // Four kernels, block_buffer and block_spectrum (N + 1 complex values
  // each), overlap; the twiddle tables (N complex values each) and
  // bit_reversal; the low-pass and, in kSincWithLowPass, the copy of a kernel
  // that its convolution reads.
  plan.bytes = 6 * 2 * (n + 1) * d + (n + 1) * d + 2 * 2 * n * d + n * sizeof(int32_t);
  if (mode != FftMode::kSincPhases) plan.bytes += (designed + 1) * d;
  if (mode == FftMode::kSincWithLowPass) plan.bytes += (2.0 * a - 1) * d;
}

void FftFilterDesign::Build(int32_t a, float cutoff_ratio, float attenuation_db,
                            float width_ratio) {
  if (mode != FftMode::kSincPhases) {
    has_lowpass = DesignLowPass(cutoff_ratio, attenuation_db, width_ratio);
    if (!has_lowpass) throw std::bad_alloc();
  }
  SizeTransform(ChoosePhasesAndKernelLength(a));
  FillPhaseKernels(a);
  MakeTransformTables();
  for (int32_t j = first_filtered_phase; j < phase_count; ++j)
    TransformToBitReversedSpectrum(phase_kernels[j].data());
  ok_ = true;
}

int64_t FftFilterDesign::ChoosePhasesAndKernelLength(int32_t a) {
  const int32_t L = lowpass_taps, M = lowpass_taps_per_side;
  switch (mode) {
    case FftMode::kSincPhases: sum_range = a; return 2 * int64_t{a} - 1;
    case FftMode::kPolyphaseLowPass:
    case FftMode::kPolyphaseEighth:
      // kPolyphaseEighth's phase 0 is the input itself (its branch is a unit tap).
      first_filtered_phase = mode == FftMode::kPolyphaseLowPass ? 0 : 1;
      branch_taps = (L + 3) / 4;
      sum_range = mode == FftMode::kPolyphaseLowPass ? 1 : M / 4 + 1;
      return branch_taps;
    case FftMode::kSincWithLowPass:
      first_filtered_phase = 0;
      sum_range = a;
      return int64_t{L} + 2 * int64_t{a} - 2;
    case FftMode::kLowPassOnly: break;
  }
  first_filtered_phase = 0;
  phase_count = 1;
  sum_range = M + 1;
  return L;
}

void FftFilterDesign::SizeTransform(int64_t kernel_taps) {
  transform_bits = stage_count = radix2::CeilLog2(kernel_taps) + 1;
  transform_points = radix2::Pow2(transform_bits);
  block_frames = transform_points / 2;
  const size_t n = static_cast<size_t>(transform_points);
  for (std::vector<double>& k : phase_kernels) k.assign(2 * (n + 1), 0.0);
  inverse_points = 1.0 / transform_points;
}

void FftFilterDesign::FillPhaseKernels(int32_t a) {
  switch (mode) {
    case FftMode::kSincPhases: FillSincKernels(a); break;
    case FftMode::kSincWithLowPass:
      FillSincKernels(a);
      // Also when 2a - 1 <= L: the block step's alignment (sum_range = a + M)
      // assumes the convolved kernels, centred at a - 1 + M.
      ConvolveKernelsWithLowPass(a);
      sum_range = a + lowpass_taps_per_side;
      break;
    case FftMode::kLowPassOnly:
      for (int32_t j = 0; j < lowpass_taps; ++j)
        phase_kernels[0][2 * static_cast<size_t>(j)] = lowpass[j] * inverse_points;
      break;
    case FftMode::kPolyphaseLowPass:
    case FftMode::kPolyphaseEighth: FillPolyphaseBranches(); break;
  }
}

void FftFilterDesign::FillPolyphaseBranches() {
  // Branch p holds the taps landing on output phase p, with the gain correction.
  branch_scale = inverse_points * lowpass_gain;
  for (int32_t p = 0; p < 4; ++p)
    for (int32_t k = 0; k < branch_taps && 4 * k + p < lowpass_taps; ++k)
      phase_kernels[p][2 * static_cast<size_t>(k)] = lowpass[4 * k + p] * branch_scale;
}

void FftFilterDesign::MakeTransformTables() {
  if (radix2::MakeInverseTable(transform_bits, inverse_twiddles) != 0 ||
      radix2::MakeForwardTable(transform_bits, forward_twiddles) != 0 ||
      radix2::MakeBitReverseTable(transform_bits, bit_reversal) != 0)
    throw std::bad_alloc();
}

bool FftFilterDesign::DesignLowPass(float cutoff_ratio, float attenuation_db, float width_ratio) {
  int32_t M = static_cast<int32_t>(HalfOrderEstimate(attenuation_db, width_ratio));
  if (mode == FftMode::kPolyphaseEighth) M = static_cast<int32_t>(RoundUpToFour(M));
  lowpass_taps_per_side = M;
  lowpass_taps = 2 * M + 1;
  const double beta = (attenuation_db - 8.7) * 0.1102;
  // Cut-off in radians per sample.
  const double cutoff_rad =
      mode == FftMode::kPolyphaseEighth ? kEighthBandCutoffRad : kTwoPi * cutoff_ratio;
  try {
    lowpass.assign(static_cast<size_t>(lowpass_taps) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    lowpass = {};
    return false;
  }
  DesignKaiserTaps(cutoff_rad, beta);
  switch (mode) {
    case FftMode::kPolyphaseEighth: lowpass_gain = 1 / lowpass[M]; break;
    case FftMode::kPolyphaseLowPass: lowpass_gain = PolyphaseGainAtOneKilohertz(); break;
    default: lowpass_gain = 1; break;
  }
  if (mode == FftMode::kPolyphaseEighth && DropsLastTap(lowpass_taps)) lowpass_taps -= 1;
  LogDesign(beta, cutoff_rad);
  return true;
}

void FftFilterDesign::DesignKaiserTaps(double cutoff_rad, double beta) {
  const int32_t M = lowpass_taps_per_side, L = lowpass_taps;
  const double i0 = BesselI0Series(beta, false);
  for (int32_t i = 0; i < M; ++i) {
    const int32_t k = M - i;  // distance from the centre tap
    const double e = static_cast<double>(k) / M;
    const double h = std::sin(k * cutoff_rad) / (k * kPi) *
                     BesselI0Series(beta * std::sqrt(1 - e * e), false) / i0;
    lowpass[i] = h;
    lowpass[L - 1 - i] = h;
  }
  lowpass[M] = cutoff_rad * (1.0 / kPi);
}

double FftFilterDesign::PolyphaseGainAtOneKilohertz() const {
  // Response of the phase-0 taps (distances 4, 8, ...) at 1 kHz. The pair
  // at distance d = i + 1 is weighted with cos(i * w0), one step below d.
  const int32_t M = lowpass_taps_per_side;
  double s = lowpass[M];
  for (int32_t d = 4; d <= M; d += 4) {
    const int32_t i = d - 1;
    s += std::sin(i * kOmega1k + kPi / 2) * lowpass[M - d] +
         std::sin(kPi / 2 - i * kOmega1k) * lowpass[M + d];
  }
  return 1 / s;
}

void FftFilterDesign::LogDesign(double beta, double cutoff_rad) const {
  Log(" mode0= " + std::to_string(static_cast<int32_t>(mode)));
  Log(" alfa0= " + text::FloatText(beta) + " wc0= " + text::FloatText(cutoff_rad));
  Log(" com_order= " + std::to_string(lowpass_taps) +
      " com_order2= " + std::to_string(lowpass_taps_per_side));
  Log(" gain_hosei1= " + text::FloatText(lowpass_gain));
}

void FftFilterDesign::FillSincKernels(int32_t a) {
  // sinc(n - r + p/4) / N for phase p at index n, r = a - 1, in closed form.
  const double inv = inverse_points;
  const double s = std::sin(kPi / 4);
  const size_t r = static_cast<size_t>(a) - 1;
  phase_kernels[0][2 * r] = inv;
  phase_kernels[1][2 * r] = 4 / kPi * s * inv;
  phase_kernels[2][2 * r] = 2 / kPi * inv;
  phase_kernels[3][2 * r] = 4 / (3 * kPi) * s * inv;
  for (int32_t j = 1; j <= a - 1; ++j) {
    const double sigma = (j % 2 != 0) ? -1.0 : 1.0;
    const double jpi = j * kPi;
    const size_t up = 2 * (r + j), down = 2 * (r - j);
    phase_kernels[1][up] = sigma * s / (jpi + kPi / 4) * inv;
    phase_kernels[1][down] = sigma * s / (kPi / 4 - jpi) * inv;
    phase_kernels[2][up] = sigma / (jpi + kPi / 2) * inv;
    phase_kernels[2][down] = sigma / (kPi / 2 - jpi) * inv;
    phase_kernels[3][up] = sigma * s / (jpi + 3 * kPi / 4) * inv;
    phase_kernels[3][down] = sigma * s / (3 * kPi / 4 - jpi) * inv;
  }
}

void FftFilterDesign::ConvolveKernelsWithLowPass(int32_t a) {
  const int32_t taps = 2 * a - 1;  // SINC kernel length
  const int32_t L = lowpass_taps;
  const int32_t out_len = taps + L - 1;
  std::vector<double> old(static_cast<size_t>(taps));
  for (std::vector<double>& k : phase_kernels) {
    for (int32_t l = 0; l < taps; ++l) old[l] = k[2 * static_cast<size_t>(l)];
    for (int32_t n = 0; n < out_len; ++n) {
      double acc = 0;
      const int32_t lo = std::max(0, n - L + 1), hi = std::min(taps - 1, n);
      for (int32_t l = lo; l <= hi; ++l) acc += lowpass[n - l] * old[l];
      k[2 * static_cast<size_t>(n)] = acc;
    }
  }
}

void FftFilterDesign::TransformToBitReversedSpectrum(double* data) {
  std::span<double> values(data, 2 * static_cast<size_t>(transform_points));
  radix2::TransformDif(values, stage_count, forward_twiddles, 1.0, std::span<const int32_t>());
}

void FftFilterDesign::Refuse(const std::string& line) {
  ok_ = false;
  // Free whatever was built; no block step runs over the design from here on.
  for (std::vector<double>& k : phase_kernels) k = {};
  lowpass = {};
  forward_twiddles = {};
  inverse_twiddles = {};
  bit_reversal = {};
  has_lowpass = false;
  RecordRefusal(line, error_, log_);
}

void FftFilterDesign::Log(const std::string& line) const {
  if (log_ != nullptr && *log_) (*log_)(line);
}

FftOverlapAdd::FftOverlapAdd(std::shared_ptr<const FftFilterDesign> design, const LogFn& log)
    : design_(std::move(design)) {
  if (!design_->Ok()) return;
  try {
    const size_t n = static_cast<size_t>(design_->transform_points);
    block_buffer.assign(2 * (n + 1), 0.0);
    block_spectrum.assign(2 * (n + 1), 0.0);
    overlap.assign(n + 1, 0.0);
    ok_ = true;
  } catch (const std::bad_alloc&) {
    block_buffer = {};
    block_spectrum = {};
    overlap = {};
    RecordRefusal(kErrorMemory, error_, &log);
  }
}

bool FftOverlapAdd::FilterBlock(const double* input, double* output, int32_t channels,
                                BlockPosition position) {
  const FftFilterDesign& d = *design_;
  if (!ok_ || input == nullptr || output == nullptr || (channels != 1 && channels != 2))
    return false;
  const size_t ch = static_cast<size_t>(channels);
  LoadBlock(input, ch, position);
  if (d.first_filtered_phase == 1) CopyInputPhase(output, ch);
  FilterPhases(output, ch);
  return true;
}

void FftOverlapAdd::LoadBlock(const double* input, size_t channels, BlockPosition position) {
  const FftFilterDesign& d = *design_;
  // The block is the previous block's second half (zeros and the leading
  // frames for the first block of a file) followed by G new frames; its
  // second half is kept for the next block.
  const size_t N = static_cast<size_t>(d.transform_points), G = static_cast<size_t>(d.block_frames);
  const size_t lead = static_cast<size_t>(d.sum_range) - 1;  // < G by construction
  double* w = block_buffer.data();
  auto enter = [&](size_t index) {
    w[2 * index] = input[0];
    w[2 * index + 1] = channels == 2 ? input[1] : 0.0;
    input += channels;
  };
  if (position == BlockPosition::kFirstOfFile) {
    std::fill(w, w + 2 * G, 0.0);
    for (size_t i = G - lead; i < G; ++i) enter(i);
  } else {
    std::copy(overlap.begin(), overlap.begin() + 2 * G, w);
  }
  for (size_t i = G; i < N; ++i) enter(i);
  std::copy(w + 2 * G, w + 2 * N, overlap.begin());
}

void FftOverlapAdd::CopyInputPhase(double* output, size_t channels) const {
  const FftFilterDesign& d = *design_;
  // Phase 0 of input frame k is the input frame itself, at the kernels' centre.
  const size_t G = static_cast<size_t>(d.block_frames), P = static_cast<size_t>(d.phase_count);
  const size_t lead = static_cast<size_t>(d.sum_range) - 1;
  const double* w = block_buffer.data();
  for (size_t k = 0; k < G; ++k) StoreFrame(output, k * P, channels, w + 2 * (G - lead + k));
}

void FftOverlapAdd::FilterPhases(double* output, size_t channels) {
  const FftFilterDesign& d = *design_;
  // One forward transform of the block; per phase, its product with the
  // phase's kernel spectrum transformed back, whose second half is the output.
  const size_t N = static_cast<size_t>(d.transform_points), G = static_cast<size_t>(d.block_frames);
  const size_t P = static_cast<size_t>(d.phase_count);
  const size_t F = static_cast<size_t>(d.first_filtered_phase);
  double* w = block_buffer.data();
  const std::span<double> block(w, 2 * N);
  radix2::TransformDif(block, d.stage_count, d.forward_twiddles, 1.0, {});
  std::copy(w, w + 2 * N, block_spectrum.begin());
  for (size_t j = F; j < P; ++j) {
    if (j > F) std::copy(block_spectrum.begin(), block_spectrum.begin() + 2 * N, w);
    radix2::MultiplySpectra(block, d.phase_kernels[j], N);
    radix2::InverseDit(block, d.stage_count, d.forward_twiddles);
    for (size_t k = 0; k < G; ++k) StoreFrame(output, k * P + j, channels, w + 2 * (G + k));
  }
}

}  // namespace dsp
