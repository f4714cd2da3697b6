#include "resampling/ConversionBudget.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "dsp/FftOverlapAdd.h"
#include "dsp/KaiserLowPass.h"
#include "dsp/MinimumPhase.h"
#include "platform/Convert.h"

namespace engine {

namespace {

using platform::FloatToStr;
using platform::IntToStr;

constexpr double kDouble = sizeof(double);
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kExact = 9007199254740992.0;  // 2^53: integers up to it are exact doubles
// Weight rows the fast SINC engine holds at most (FastSinc::Options).
constexpr double kRowBudgetBytes = 64.0 * kMiB;
// Bytes per output frame of a block in the fast engine's bookkeeping: its
// row, centre and key, its place in the order and in the rest lists.
constexpr double kFrameKeyBytes = 40;
// Input samples a regular read of the FFT path holds at most.
constexpr double kFftReadSamples = 32768;

// A count as plain decimal digits (or in exponent form past 2^53).
std::string CountText(double value) {
  if (value <= kExact) return IntToStr(static_cast<int64_t>(value));
  return FloatToStr(value);
}

std::string MiBText(double bytes) { return CountText(std::ceil(bytes / kMiB)); }

// "..., over the 1024 MiB one conversion may use"
std::string OverBudget(double bytes, int64_t budget_bytes) {
  return " would need " + MiBText(bytes) + " MiB, over the " +
         MiBText(static_cast<double>(budget_bytes)) + " MiB one conversion may use";
}

std::string AttenuationText(const TypedSettings& t) {
  return "減衰量 (attenuation) " + t.attenuation_db + " dB";
}
std::string PassbandText(const TypedSettings& t) { return "通過域 (pass band) " + t.passband; }
std::string SumRangeText(const TypedSettings& t) {
  return "積和計算する指数の範囲 (sum range) " + t.sum_range;
}

// The sizes a SINC plan varies in the search for what would fit.
struct SincSizes {
  double taps = 0;           // low-pass taps, 0 without the filter
  double taps_per_side = 1;  // taps per side of the sum
  double sum_range = 0;
  double sin_entries = 0;
};

// Bytes of a SINC conversion by what causes them.
struct SincBytes {
  double sin_table = 0;
  double sum = 0;     // grows with the sum range
  double filter = 0;  // grows with the low-pass taps
  double block = 0;   // grows with the rate ratio
  double fixed = 0;
  double Total() const { return sin_table + sum + filter + block + fixed; }
};

// Taps of the plan's low-pass; beyond 2^53 when they cannot be counted.
double FilterTaps(const SincPlan& p) {
  if (!p.filter) return 0;
  const std::optional<int64_t> half =
      dsp::KaiserLowPass::KaiserTapsPerSide(p.attenuation_db, p.transition_ratio);
  return half ? 2.0 * static_cast<double>(*half) + 1 : 2 * kExact;
}

double OutBlockCapacitySamples(const SincPlan& p) {
  return std::floor(static_cast<double>(p.target_rate_hz) * static_cast<double>(p.block_samples) /
                    static_cast<double>(p.input_rate_hz)) +
         16;
}

// The tables and buffers of PrepareConversion, ConvertBySinc and its fast
// engine, each at the largest size a file can make it reach.
SincBytes Measure(const SincPlan& p, const SincSizes& z) {
  const double och = p.out_channels, nch = p.channels;
  const double isb = p.in_sample_bytes, osb = p.out_sample_bytes;
  const double blk = static_cast<double>(p.block_samples);
  const bool pairs = p.out_channels == 2;  // the fast engine's paired input
  const double paired_entry = 2.0 * p.paired_slots * kDouble;
  const double L = z.taps, FH = std::floor(L / 2), n = z.taps_per_side, S = z.sum_range;
  const double cap = OutBlockCapacitySamples(p);
  SincBytes b;
  if (z.sin_entries > 0) b.sin_table = (z.sin_entries + 2) * kDouble;

  // The 2x/4x tables and the engine's rows made of them; the working
  // region's room for the carried frames; the end pass.
  if (p.sinc_tables) b.sum += 3 * (2 * S + 2) * kDouble + 3 * (2 * n - 1) * kDouble;
  b.sum += 8 * n * kDouble;
  if (pairs) b.sum += paired_entry * 2 * (n + 1);
  b.sum += (n + 1) * (och * kDouble + kFrameKeyBytes + och * osb);

  if (L > 0) {
    // The design's window and taps, the copy of the taps, the history save.
    b.filter += 2 * (L + 4) * kDouble + (L + 2) * kDouble + (L + 2) * och * kDouble;
    if (p.min_phase) {
      const int32_t bits =
          L <= kExact ? dsp::MinimumPhase::TransformBits(p.input_rate_hz, static_cast<int64_t>(L))
                      : static_cast<int32_t>(std::ceil(std::log2(L)));
      b.filter += dsp::MinimumPhase::WorkingBytes(bits) + (L + 2) * kDouble;
    }
    // The first read's history, the working region's history, the
    // engine's low-pass input.
    b.filter += nch * FH * isb + 2 * och * L * kDouble + (L + FH) * och * kDouble;
    if (pairs) b.filter += paired_entry * FH;
  }

  // One block's output: encoded, its sums, the engine's bookkeeping.
  b.block = cap * osb + cap * kDouble + cap / och * kFrameKeyBytes;

  b.fixed = blk * isb + (blk + 20) * kDouble + blk * kDouble + kRowBudgetBytes;
  if (pairs) b.fixed += paired_entry * (blk / nch);
  return b;
}

// Largest v in [lo, hi] with fits(v), by bisection (fits falls from true to
// false once as v grows); lo - 1 when none fits.
template <class Fits>
double LargestFitting(double lo, double hi, Fits fits) {
  if (!fits(lo)) return lo - 1;
  while (hi - lo > 0.5) {
    const double mid = std::floor(lo + (hi - lo + 1) / 2);
    if (fits(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

std::string FilterRefusal(const SincPlan& p, const SincSizes& z, const SincBytes& b,
                          const TypedSettings& typed, int64_t budget_bytes) {
  const double budget = static_cast<double>(budget_bytes);
  auto fits_half = [&](double half) {
    SincSizes t = z;
    t.taps = 2 * half + 1;
    return Measure(p, t).Total() <= budget;
  };
  const double max_half =
      LargestFitting(0, std::floor((std::min(z.taps, 2 * kExact) - 1) / 2), fits_half);
  auto half_of = [&](float A, float B) {
    const std::optional<int64_t> half = dsp::KaiserLowPass::KaiserTapsPerSide(A, B);
    return half ? static_cast<double>(*half) : 2 * kExact;
  };

  std::string line = "the low-pass filter of " + CountText(z.taps) + " taps (" +
                     AttenuationText(typed) + ", " + PassbandText(typed) +
                     (p.min_phase ? ", pseudo minimum phase" : "") + ")" +
                     OverBudget(b.Total(), budget_bytes) + "; ";
  if (max_half < 0)
    return line + (p.min_phase ? "turn the pseudo minimum-phase filter off"
                               : "turn the low-pass filter off");

  std::vector<std::string> advice;
  // Attenuations are whole dB from 50 on; the length grows with them.
  const float B = p.transition_ratio;
  const double a_now = std::min<double>(p.attenuation_db, 4294967296.0);
  const double a_max = LargestFitting(50, std::max(50.0, std::floor(a_now)), [&](double A) {
    return half_of(static_cast<float>(A), B) <= max_half;
  });
  if (a_max >= 50 && a_max < a_now)
    advice.push_back("an attenuation of at most " + CountText(a_max) + " dB");
  // The widest transition that fits, rounded up to two significant digits,
  // shown as the pass band 1 - B.
  const double a = p.attenuation_db;
  double b_min = (a - 8) / (7.1785392134526775 * std::max(max_half, 1.0));
  if (b_min > 0 && b_min < 1) {
    const double scale = std::pow(10.0, std::floor(std::log10(b_min)) - 1);
    double b_shown = std::ceil(b_min / scale) * scale;
    // The worker's transition is 1 - pass band in single precision.
    auto fits = [&](double b) {
      return half_of(p.attenuation_db, static_cast<float>(1 - (1 - b))) <= max_half;
    };
    for (int i = 0; i < 100 && !fits(b_shown); ++i) b_shown += scale;
    const double passband = 1 - b_shown;
    if (passband > 0 && fits(b_shown) && b_shown > p.transition_ratio)
      advice.push_back("a pass band of at most " + FloatToStr(passband));
  }
  if (advice.empty()) return line + "use a smaller attenuation or pass band";
  line += "use " + advice[0];
  if (advice.size() > 1) line += " or " + advice[1];
  return line;
}

std::string SumRefusal(const SincPlan& p, const SincSizes& z, const SincBytes& b,
                       const TypedSettings& typed, int64_t budget_bytes) {
  const double budget = static_cast<double>(budget_bytes);
  const double now = std::max(z.taps_per_side, z.sum_range);
  const double max_range = LargestFitting(1, now, [&](double v) {
    SincSizes t = z;
    t.taps_per_side = std::min(z.taps_per_side, v);
    t.sum_range = std::min(z.sum_range, v);
    return Measure(p, t).Total() <= budget;
  });
  std::string line =
      "the SINC sum (" + SumRangeText(typed) + ")" + OverBudget(b.Total(), budget_bytes);
  if (max_range < 1) return line;
  return line + "; use a sum range of at most " + CountText(max_range);
}

std::string SinTableRefusal(double bytes_total, double bytes_without_table,
                            const TypedSettings& typed, int64_t budget_bytes) {
  std::string line = "the sin table (sin テーブルの大きさ (sin table size) " +
                     typed.sin_table_size + ")" + OverBudget(bytes_total, budget_bytes);
  const double entries =
      std::floor((static_cast<double>(budget_bytes) - bytes_without_table) / kDouble) - 2;
  if (entries < 1) return line + "; turn the sin table off";
  return line + "; use a table of at most " + CountText(entries) + " entries";
}

// The sizes of the plan as it stands.
SincSizes SizesOf(const SincPlan& p) {
  SincSizes z;
  z.taps = FilterTaps(p);
  z.taps_per_side = std::max(p.taps_per_side, 1);
  z.sum_range = p.sinc_tables ? std::max(p.sum_range, 0) : 0;
  z.sin_entries = static_cast<double>(p.sin_table_entries);
  return z;
}

double FftSinTableBytes(const FftPlan& p) {
  return p.sin_table_entries > 0 ? (static_cast<double>(p.sin_table_entries) + 2) * kDouble : 0;
}

// ConvertByFft's buffers: one read and its decoded samples, one block
// step's output, one read's encoded output.
double FftBufferBytes(const FftPlan& p, const dsp::FftFilterDesign::Plan& object) {
  const double n = p.channels, B = p.in_sample_bytes, Q = p.out_sample_bytes;
  const double G = object.transform_points / 2, sum_range = object.sum_range;
  const double P = p.mode == 4 ? 1 : 4;
  const double S =
      n * G <= kFftReadSamples ? n * G * std::floor(std::floor(kFftReadSamples / G) / n) : 0;
  return (n * G + S) * B + (n * (G + sum_range - 1) + S) * kDouble + n * G * P * kDouble +
         (n * G + S) * Q * P;
}

}  // namespace

double FftPlanBytes(const FftPlan& p) {
  const std::optional<dsp::FftFilterDesign::Plan> object =
      dsp::FftFilterDesign::PlanFor(p.sum_range, p.cutoff, p.attenuation_db, p.width, p.mode);
  if (!object) return 0;
  return FftSinTableBytes(p) + object->bytes + FftBufferBytes(p, *object);
}

double SincPlanBytes(const SincPlan& plan) { return Measure(plan, SizesOf(plan)).Total(); }

double SincSharedBytes() { return kRowBudgetBytes; }

std::string ChannelsBudgetRefusal(int channels, int parts, double bytes_per_part,
                                  double shared_bytes, int64_t budget_bytes) {
  const double budget = static_cast<double>(budget_bytes);
  const double total = shared_bytes + parts * bytes_per_part;
  if (total <= budget) return {};
  const double fitting =
      bytes_per_part > 0 ? 2 * std::floor((budget - shared_bytes) / bytes_per_part) : 0;
  std::string line = IntToStr(channels) + " channels" + OverBudget(total, budget_bytes);
  if (fitting < 1) return line;
  return line + "; convert at most " + CountText(fitting) + " channels at a time";
}

std::string SincBudgetRefusal(const SincPlan& p, const TypedSettings& typed, int64_t budget_bytes) {
  const SincSizes z = SizesOf(p);
  const SincBytes b = Measure(p, z);
  if (b.Total() <= static_cast<double>(budget_bytes)) return {};

  const double biggest = std::max({b.filter, b.sum, b.sin_table, b.block});
  if (biggest == b.filter) return FilterRefusal(p, z, b, typed, budget_bytes);
  if (biggest == b.sum) return SumRefusal(p, z, b, typed, budget_bytes);
  if (biggest == b.sin_table)
    return SinTableRefusal(b.Total(), b.Total() - b.sin_table, typed, budget_bytes);
  return "input rate " + IntToStr(p.input_rate_hz) + " Hz to " + IntToStr(p.target_rate_hz) +
         " Hz needs " + MiBText(b.block) + " MiB per block, over the " +
         MiBText(static_cast<double>(budget_bytes)) + " MiB one conversion may use";
}

std::string FftBudgetRefusal(const FftPlan& p, const TypedSettings& typed, int64_t budget_bytes) {
  const std::optional<dsp::FftFilterDesign::Plan> object =
      dsp::FftFilterDesign::PlanFor(p.sum_range, p.cutoff, p.attenuation_db, p.width, p.mode);
  // Arguments the object refuses by itself, before it allocates anything.
  if (!object) return {};
  const double sin_table = FftSinTableBytes(p);
  const double buffers = FftBufferBytes(p, *object);
  const double total = sin_table + object->bytes + buffers;
  if (total <= static_cast<double>(budget_bytes)) return {};
  if (sin_table > object->bytes + buffers)
    return SinTableRefusal(total, total - sin_table, typed, budget_bytes);

  std::string settings, advice;
  switch (p.mode) {
    case 0:
      settings = SumRangeText(typed);
      advice = "use a smaller sum range";
      break;
    case 3:
      settings = SumRangeText(typed) + ", " + AttenuationText(typed) + ", " + PassbandText(typed);
      advice = "use a smaller sum range or attenuation, or a smaller pass band";
      break;
    case 4:
      settings = AttenuationText(typed) + ", " + PassbandText(typed);
      advice = "use a smaller attenuation or pass band";
      break;
    default:
      settings = "減衰量 (FFT attenuation) " + typed.fft_attenuation_db +
                 " dB, 減衰幅 vs fs (FFT transition width) " + typed.fft_width;
      advice = "use a smaller FFT attenuation or a wider FFT transition width";
      break;
  }
  return "the FFT filter of mode " + IntToStr(p.mode) + ", a kernel of " +
         CountText(object->kernel_taps) + " taps in a transform of " +
         CountText(object->transform_points) + " points (" + settings + ")" +
         OverBudget(total, budget_bytes) + "; " + advice;
}

}  // namespace engine
