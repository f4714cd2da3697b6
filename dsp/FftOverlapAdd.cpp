#include "dsp/FftOverlapAdd.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>

#include "dsp/Bessel.h"
#include "dsp/FloatText.h"
#include "dsp/Radix2.h"

namespace dsp {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// 2.285 * 2pi: Kaiser's length estimate for a width given as a fraction of
// the sampling rate.
constexpr double kKaiserLength = 14.357078426905355;
// 2pi * 1000 / 176400: 1 kHz at the output rate of 44.1 kHz x 4.
constexpr double kOmega1k = kTwoPi * 0.005668934240362812;
// Longest phase_kernels accepted: N = 2^24 points at most, which keeps every
// buffer addressable with int32 indices and the memory bounded (~1.6 GB).
constexpr int64_t kMaxKernel = int64_t{1} << 23;

constexpr const char* kErrorMemory = " --- error: FFT filter memory could not be allocated";

// Half order M of the Kaiser estimate, as a double before truncation.
double HalfOrderEstimate(float A, float width) { return (A - 8) / (kKaiserLength * width) + 1.0; }

// Kernel length K for a design of half order M in the given mode, a = SumRange.
int64_t KernelLength(int32_t mode, int64_t a, int64_t m) {
  if (mode == 2) m = 4 * ((m + 3) / 4);
  const int64_t l = 2 * m + 1;
  switch (mode) {
    case 0: return 2 * a - 1;
    case 1:
    case 2: return (l + 3) / 4;
    case 3: return l + 2 * a - 2;
    default: return l;
  }
}
}  // namespace

FftOverlapAdd::FftOverlapAdd(int32_t sum_range_request, float fc, float A, float width, int32_t m,
                         int32_t thread_no, LogFn log)
    : mode(m), slot(thread_no), log_(std::move(log)) {
  first_filtered_phase = 1;
  phase_count = 4;
  const std::string refusal = CheckArguments(sum_range_request, fc, A, width);
  if (!refusal.empty()) {
    Refuse(refusal);
    return;
  }
  try {
    Build(sum_range_request, fc, A, width);
  } catch (const std::bad_alloc&) {
    Refuse(kErrorMemory);
  }
}

FftOverlapAdd::~FftOverlapAdd() = default;

std::string FftOverlapAdd::ArgumentRefusal(int32_t mode, int32_t a, float fc, float A,
                                           float width) {
  if (mode < 0 || mode > 4) return " --- error: FFT mode must be 0 .. 4";
  if ((mode == 0 || mode == 3) && a < 1) return " --- error: FFT sum range must be >= 1";
  if (mode != 0) {
    if (!std::isfinite(width) || !(width > 0)) return " --- error: FFT filter width must be > 0";
    if (mode != 2 && (!std::isfinite(fc) || !(fc > 0)))
      return " --- error: FFT filter cut-off must be > 0";
    if (!std::isfinite(A)) return " --- error: FFT filter attenuation must be a number";
    if (!(HalfOrderEstimate(A, width) >= 1.0))
      return " --- error: FFT filter attenuation must be >= 8 dB (half order below 1)";
  }
  return {};
}

std::string FftOverlapAdd::CheckArguments(int32_t a, float fc, float A, float width) const {
  std::string refusal = ArgumentRefusal(mode, a, fc, A, width);
  if (!refusal.empty()) return refusal;
  int64_t m = 0;
  if (mode != 0) {
    const double estimate = HalfOrderEstimate(A, width);
    if (estimate > static_cast<double>(kMaxKernel)) return " --- error: FFT filter too long";
    m = static_cast<int64_t>(estimate);
  }
  if (KernelLength(mode, a, m) > kMaxKernel) return " --- error: FFT filter too long";
  return {};
}

std::optional<FftOverlapAdd::Plan> FftOverlapAdd::PlanFor(int32_t a, float fc, float A, float width,
                                                      int32_t mode) {
  if (!ArgumentRefusal(mode, a, fc, A, width).empty()) return std::nullopt;
  // The same lengths as KernelLength and Build, in double.
  double m = mode != 0 ? std::floor(HalfOrderEstimate(A, width)) : 0;
  if (mode == 2) m = 4 * std::ceil(m / 4);
  const double designed = 2 * m + 1;  // taps of the design, before mode 2's trim
  double l = designed;
  // Mode 2 drops the last tap of these lengths (see DesignLowPass).
  if (mode == 2 && (l == 65 || l == 129 || l == 257 || l == 513)) l -= 1;
  Plan plan;
  switch (mode) {
    case 0:
      plan.kernel_taps = 2.0 * a - 1;
      plan.sum_range = a;
      break;
    case 1:
    case 2:
      plan.kernel_taps = std::ceil(l / 4);
      plan.sum_range = mode == 1 ? 1 : m / 4 + 1;
      break;
    case 3:
      plan.kernel_taps = l + 2.0 * a - 2;
      plan.sum_range = a + m;
      break;
    default:
      plan.kernel_taps = l;
      plan.sum_range = m + 1;
      break;
  }
  constexpr double kExact = 9007199254740992.0;  // 2^53
  const int32_t bits = plan.kernel_taps <= kExact
                           ? radix2::CeilLog2(static_cast<int64_t>(plan.kernel_taps))
                           : static_cast<int32_t>(std::ceil(std::log2(plan.kernel_taps)));
  plan.transform_points = std::ldexp(1.0, bits + 1);
  const double n = plan.transform_points, d = sizeof(double);
  // Four kernels, block_buffer and block_spectrum (N + 1 complex values each), overlap;
  // the twiddle tables (N complex values each) and bit_reversal; the low-pass and,
  // in mode 3, the copy of a phase_kernels that its convolution reads.
  plan.bytes = 6 * 2 * (n + 1) * d + (n + 1) * d + 2 * 2 * n * d + n * sizeof(int32_t);
  if (mode != 0) plan.bytes += (designed + 1) * d;
  if (mode == 3) plan.bytes += (2.0 * a - 1) * d;
  return plan;
}

void FftOverlapAdd::Build(int32_t a, float fc, float A, float width) {
  // Mode set-up: design, phases, first sum_range and the phase_kernels length K.
  int64_t k_len = 0;
  if (mode != 0) {
    has_lowpass = DesignLowPass(fc, A, width, mode);
    if (!has_lowpass) throw std::bad_alloc();
  }
  const int32_t L = lowpass_taps, M = lowpass_taps_per_side;
  switch (mode) {
    case 0:
      sum_range = a;
      k_len = 2 * int64_t{a} - 1;
      break;
    case 1:
    case 2:
      first_filtered_phase = mode == 1 ? 0 : 1;
      branch_taps = (L + 3) / 4;
      sum_range = mode == 1 ? 1 : M / 4 + 1;
      k_len = branch_taps;
      break;
    case 3:
      first_filtered_phase = 0;
      sum_range = a;
      k_len = int64_t{L} + 2 * int64_t{a} - 2;
      break;
    default:
      first_filtered_phase = 0;
      phase_count = 1;
      sum_range = M + 1;
      k_len = L;
      break;
  }

  transform_bits = stage_count = radix2::CeilLog2(k_len) + 1;
  transform_points = radix2::Pow2(transform_bits);
  block_frames = transform_points / 2;
  const size_t n = static_cast<size_t>(transform_points);
  for (std::vector<double>& k : phase_kernels) k.assign(2 * (n + 1), 0.0);

  inverse_points = 1.0 / transform_points;
  switch (mode) {
    case 0:
      FillSincKernels(a);
      break;
    case 3:
      FillSincKernels(a);
      // Also when 2a - 1 <= L: the block step's alignment (sum_range = a + M)
      // assumes the convolved kernels, centred at a - 1 + M.
      ConvolveKernelsWithLowPass(a);
      sum_range = a + M;
      break;
    case 4:
      for (int32_t j = 0; j < L; ++j) phase_kernels[0][2 * static_cast<size_t>(j)] = lowpass[j] * inverse_points;
      break;
    default:
      // Polyphase branches: branch p holds the taps landing on output phase p.
      branch_scale = inverse_points * lowpass_gain;
      for (int32_t p = 0; p < 4; ++p)
        for (int32_t k = 0; k < branch_taps && 4 * k + p < L; ++k)
          phase_kernels[p][2 * static_cast<size_t>(k)] = lowpass[4 * k + p] * branch_scale;
      break;
  }

  if (radix2::MakeInverseTable(transform_bits, inverse_twiddles) != 0 ||
      radix2::MakeForwardTable(transform_bits, forward_twiddles) != 0 ||
      radix2::MakeBitReverseTable(transform_bits, bit_reversal) != 0)
    throw std::bad_alloc();
  block_buffer.assign(2 * (n + 1), 0.0);
  block_spectrum.assign(2 * (n + 1), 0.0);
  for (int32_t j = first_filtered_phase; j < phase_count; ++j) Transform(phase_kernels[j].data(), 0, -1);
  overlap.assign(n + 1, 0.0);
  ok_ = true;
}

bool FftOverlapAdd::DesignLowPass(float fc, float A, float width, int32_t design_mode) {
  int32_t M = static_cast<int32_t>(HalfOrderEstimate(A, width));
  lowpass_taps_per_side = M;
  const double beta = (A - 8.7) * 0.1102;
  int32_t L = 2 * M + 1;
  lowpass_taps = L;
  double wc = 0;
  if (design_mode == 2) {
    M = 4 * ((M + 3) / 4);
    L = 2 * M + 1;
    lowpass_taps_per_side = M;
    lowpass_taps = L;
    wc = 0.7853981633974483;  // pi / 4: one eighth of the output rate
  } else {
    wc = kTwoPi * fc;
  }
  try {
    lowpass.assign(static_cast<size_t>(L) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    lowpass = {};
    return false;
  }
  const double i0 = BesselI0Series(beta, false);
  for (int32_t i = 0; i < M; ++i) {
    const int32_t k = M - i;  // distance from the centre tap
    const double e = static_cast<double>(k) / M;
    const double h =
        std::sin(k * wc) / (k * kPi) * BesselI0Series(beta * std::sqrt(1 - e * e), false) / i0;
    lowpass[i] = h;
    lowpass[L - 1 - i] = h;
  }
  lowpass[M] = wc * (1.0 / kPi);

  if (design_mode == 2) {
    lowpass_gain = 1 / lowpass[M];
  } else if (design_mode == 1) {
    // Response of the phase-0 taps (distances 4, 8, ...) at 1 kHz. The pair
    // at distance d = i + 1 is weighted with cos(i * w0), one step below d.
    double s = lowpass[M];
    for (int32_t d = 4; d <= M; d += 4) {
      const int32_t i = d - 1;
      s += std::sin(i * kOmega1k + kPi / 2) * lowpass[M - d] +
           std::sin(kPi / 2 - i * kOmega1k) * lowpass[M + d];
    }
    lowpass_gain = 1 / s;
  } else {
    lowpass_gain = 1;
  }
  // Mode 2: the last tap of these lengths sits at distance M (a multiple of
  // 4), where the pi/4 sinc is zero; drop it.
  if (design_mode == 2 && (L == 65 || L == 129 || L == 257 || L == 513)) lowpass_taps = L - 1;

  Log(" mode0= " + std::to_string(design_mode));
  Log(" alfa0= " + FloatText(beta) + " wc0= " + FloatText(wc));
  Log(" com_order= " + std::to_string(lowpass_taps) + " com_order2= " + std::to_string(lowpass_taps_per_side));
  Log(" gain_hosei1= " + FloatText(lowpass_gain));
  return true;
}

void FftOverlapAdd::FillSincKernels(int32_t a) {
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

void FftOverlapAdd::ConvolveKernelsWithLowPass(int32_t a) {
  const int32_t taps = 2 * a - 1;  // SINC phase_kernels length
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

int32_t FftOverlapAdd::Transform(double* data, int32_t direction, int32_t reorder) {
  std::span<double> values(data, 2 * static_cast<size_t>(transform_points));
  const bool inverse = direction == 3;
  radix2::TransformDif(values, stage_count, inverse ? inverse_twiddles : forward_twiddles, inverse ? inverse_points : 1.0,
                       reorder >= 0 ? std::span<const int32_t>(bit_reversal)
                                    : std::span<const int32_t>());
  return 0;
}

int32_t FftOverlapAdd::FilterBlock(const double* x, double* y, int32_t channels, int32_t first) {
  if (!ok_ || x == nullptr || y == nullptr || (channels != 1 && channels != 2)) return -1;
  const size_t N = static_cast<size_t>(transform_points), G = static_cast<size_t>(block_frames);
  const size_t lead = static_cast<size_t>(sum_range) - 1;  // < G by construction
  const size_t P = static_cast<size_t>(phase_count), F = static_cast<size_t>(first_filtered_phase);
  const size_t ch = static_cast<size_t>(channels);
  double* w = block_buffer.data();

  auto enter = [&](size_t index) {
    w[2 * index] = x[0];
    w[2 * index + 1] = ch == 2 ? x[1] : 0.0;
    x += ch;
  };
  auto emit = [&](size_t frame, const double* value) {
    double* out = y + frame * ch;
    out[0] = value[0];
    if (ch == 2) out[1] = value[1];
  };

  if (first < 0) {
    std::fill(w, w + 2 * G, 0.0);
    for (size_t i = G - lead; i < G; ++i) enter(i);
  } else {
    std::copy(overlap.begin(), overlap.begin() + 2 * G, w);
  }
  for (size_t i = G; i < N; ++i) enter(i);
  std::copy(w + 2 * G, w + 2 * N, overlap.begin());

  if (F == 1)
    for (size_t k = 0; k < G; ++k) emit(k * P, w + 2 * (G - lead + k));

  const std::span<double> block(w, 2 * N);
  radix2::TransformDif(block, stage_count, forward_twiddles, 1.0, {});
  std::copy(w, w + 2 * N, block_spectrum.begin());
  for (size_t j = F; j < P; ++j) {
    if (j > F) std::copy(block_spectrum.begin(), block_spectrum.begin() + 2 * N, w);
    radix2::MultiplySpectra(block, phase_kernels[j], N);
    radix2::InverseDit(block, stage_count, forward_twiddles);
    for (size_t k = 0; k < G; ++k) emit(k * P + j, w + 2 * (G + k));
  }
  return 0;
}

void FftOverlapAdd::Refuse(const std::string& line) {
  ok_ = false;
  // Free whatever was built; FilterBlock refuses to run from here on.
  for (std::vector<double>& k : phase_kernels) k = {};
  lowpass = {};
  forward_twiddles = {};
  inverse_twiddles = {};
  bit_reversal = {};
  block_buffer = {};
  block_spectrum = {};
  overlap = {};
  has_lowpass = false;
  try {
    error_ = line;
    Log(line);
  } catch (const std::bad_alloc&) {
    // Out of memory even for the message: Ok() false still tells the caller.
  }
}

void FftOverlapAdd::Log(const std::string& line) const {
  if (log_) log_(line);
}

}  // namespace dsp
