// The set-up of a conversion on its record: the choice of resampler (with
// the FFT object of the FFT rows), the checks of the volume and the memory
// budget, and the lookup tables of the SINC path.
#include "resampling/ConversionJob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "platform/Convert.h"
#include "resampling/BlockConverter.h"
#include "resampling/FftDesigns.h"
#include "resampling/SincKernels.h"
#include "resampling/SincKernelsFast.h"
#include "resampling/SincStream.h"
#include "wav/OutputQuantizer.h"
#include "wav/WaveReader.h"

namespace engine {

namespace {

using platform::IntToStr;

// sigma * numerator / (frac_pi - i * pi) and the same with + i * pi: the
// SINC weights of the frames i after and i before an instant `frac_pi`/pi of
// a frame past an input frame.
void FillSincTable(std::vector<double>& table, int32_t S, double numerator, double frac_pi) {
  for (int32_t i = 0; i < S; ++i) {
    const double sigma = (i & 1) ? -1.0 : 1.0;
    const double ipi = static_cast<double>(i) * kSincPi;
    table[static_cast<size_t>(i)] = sigma * numerator / (frac_pi - ipi);
    table[static_cast<size_t>(S + i)] = sigma * numerator / (frac_pi + ipi);
  }
}

// The SINC path (with its 2x/4x factor) or an FFT row, from the rates and
// the path choice (64-bit products: rates up to 2^31 - 1); an FFT row's
// object arguments. The FFT state of an earlier file is dropped first.
void ChoosePath(ConversionJob& job, const PathChoice& path) {
  ConversionSettings& s = job.settings;
  job.FftFilter.reset();
  job.fft_rate_factor = 4;
  job.FftMode = -1;
  const int64_t f1 = job.source.rate_hz;
  const int64_t f2 = s.target_rate_hz;
  job.exact_upsample_factor = 0;
  if (2 * f1 == f2) {
    job.exact_upsample_factor = 2;
  } else if (4 * f1 == f2 && path.fft_at_4x) {
    job.exact_upsample_factor = 4;
    job.FftMode = static_cast<int32_t>(*path.fft_at_4x);
  } else if (4 * f1 == f2) {
    job.exact_upsample_factor = 4;
  } else if (path.fft_low_pass_same_rate && f2 == f1) {
    job.FftMode = static_cast<int32_t>(dsp::FftMode::kLowPassOnly);
    job.fft_rate_factor = 1;
  }
  if (job.FftMode == 1 || job.FftMode == 2) {
    s.FftCutoff = static_cast<float>(path.fft_cutoff.Value());
    s.Typed.fft_attenuation_db = path.fft_attenuation_text;
    s.Typed.fft_width = path.fft_width_text;
    s.FftAttenuationDb = static_cast<float>(path.fft_attenuation_db.Value());
    s.FftWidth = static_cast<float>(path.fft_width.Value());
  } else if (job.FftMode >= 0) {
    s.FftCutoff = static_cast<float>(path.passband * 0.5);
    s.FftAttenuationDb = s.AttenuationDb;
    s.FftWidth = static_cast<float>((1 - path.passband) * 0.5);
  }
  s.FftSumRangeRequest = s.SumRange;
}

// The sizes of everything this file's conversion holds, before any of it is
// allocated. The channel count and the output width are not known yet in a
// single-file job (`channels`): the sizes of one channel and 16-bit output refuse only
// what can never fit; the resampler checks again with the file's own facts.
// False (SetupRefusal set, nothing to allocate) when they don't fit.
bool FitsBudget(ConversionJob& job, int channels) {
  const int64_t budget = job.MemoryBudgetBytes;
  const TypedSettings& typed = job.settings.Typed;
  job.SetupRefusal = job.FftMode >= 0
                         ? FftBudgetRefusal(job.FftPlanFor(channels, 2), typed, budget)
                         : SincBudgetRefusal(job.SincPlanFor(channels, 2), typed, budget);
  if (job.SetupRefusal.empty()) return true;
  job.settings.UseSinTable = false;
  job.FftMode = -1;
  return false;
}

// False (SetupRefusal set, nothing to allocate) when the volume setting's
// gain could carry a sample past what the output can hold.
bool VolumeFits(ConversionJob& job) {
  if (VolumeDbFits(job.settings.VolumeDb)) return true;
  job.SetupRefusal = VolumeRefusal("volume " + job.settings.Typed.volume_db + " dB");
  job.settings.UseSinTable = false;
  job.FftMode = -1;
  return false;
}

// The SINC weights have a window or a cut-off of their own.
bool ShapedSum(const ConversionSettings& s) {
  return s.SincWindowBeta != 0 || s.SincCutoffRatio != 1;
}

void MakeSinTable(ConversionJob& job) {
  const ConversionSettings& s = job.settings;
  if (!s.UseSinTable) return;
  job.tables.sin_table.assign(static_cast<size_t>(s.SinTableSize) + 2, 0.0);
  job.tables.sin_step = kSincPi / s.SinTableSize;
  for (int32_t i = 0; i <= s.SinTableSize; ++i)
    job.tables.sin_table[static_cast<size_t>(i)] = std::sin(i * job.tables.sin_step);
}

// The FFT object of an FFT row over its design, shared with the files and
// workers of the same settings (its lines logged for each file); SumRange
// becomes the object's.
void MakeFftFilter(ConversionJob& job) {
  if (job.FftMode < 0) return;
  ConversionSettings& s = job.settings;
  const FftDesignKey key{s.SumRange, s.FftCutoff, s.FftAttenuationDb, s.FftWidth, job.FftMode};
  const auto make = [&key] { return std::make_shared<const FftDesign>(key); };
  // A refused design (or one cut short by memory) serves its own file only.
  const auto keep = [](const FftDesign& d) { return d.filter.Ok(); };
  const std::shared_ptr<const FftDesign> design =
      job.engine.fft_designs ? job.engine.fft_designs->Get(key, make, keep) : make();
  for (const std::string& line : design->log_lines) job.log->LogLine(line);
  job.FftFilter = std::make_unique<dsp::FftOverlapAdd>(
      std::shared_ptr<const dsp::FftFilterDesign>(design, &design->filter),
      [&job](const std::string& line) { job.log->LogLine(line); });
  s.SumRange = job.FftFilter->SumRange();
  const std::string head = " (fft_overlap_add:mode " + IntToStr(job.FftMode) +
                           ") len0_half= " + IntToStr(job.FftFilter->BlockFrames());
  job.log->LogLine(job.FftMode == 4 ? head : head + " 4 times");
}

// The SINC weights of the 2x and 4x table path.
// A shaped sum (window or cut-off) takes the general path instead.
void MakeSincTables(ConversionJob& job) {
  if (job.exact_upsample_factor <= 0 || job.FftMode != -1 || ShapedSum(job.settings)) return;
  job.log->LogLine(" Speed= " + IntToStr(job.exact_upsample_factor) + " times");
  SincTables& tables = job.tables;
  tables.quarter.clear();
  tables.half.clear();
  tables.three_quarter.clear();
  const int32_t S = job.settings.SumRange > 0 ? job.settings.SumRange : 0;
  const size_t n = 2 * static_cast<size_t>(S) + 2;
  tables.quarter.assign(n, 0.0);
  tables.three_quarter.assign(n, 0.0);
  tables.half.assign(n, 0.0);
  const double D = std::sin(kSincPi / 4);
  FillSincTable(tables.quarter, S, D, kSincPi / 4);
  FillSincTable(tables.three_quarter, S, D, 3 * kSincPi / 4);
  FillSincTable(tables.half, S, 1.0, kSincPi / 2);
}

}  // namespace

double OptionalNumber::Value() const {
  if (!value) throw platform::EConvertError(error);
  return *value;
}

void SetUpConversion(ConversionJob& job, const PathChoice& path, int budget_channels) {
  try {
    ChoosePath(job, path);
    if (!VolumeFits(job) || !FitsBudget(job, budget_channels)) return;
    MakeSinTable(job);
    MakeFftFilter(job);
    MakeSincTables(job);
  } catch (const std::bad_alloc&) {
    // Never go on with a missing table: the resampler refuses the file.
    ReleaseConversionTables(job);
    job.SetupFailed = true;
    job.log->LogLine(" --- error: out of memory for the conversion tables ");
  }
}

SincPlan ConversionJob::SincPlanFor(int channels, int out_sample_bytes) const {
  SincPlan plan;
  plan.input_rate_hz = source.rate_hz > 0 ? source.rate_hz : 1;
  plan.target_rate_hz = settings.target_rate_hz > 0 ? settings.target_rate_hz : 1;
  plan.channels = channels;
  plan.out_channels = settings.ToMono ? 1 : channels;
  plan.in_sample_bytes = SampleBytesForBits(source.bits_per_sample);
  plan.out_sample_bytes = out_sample_bytes;
  plan.filter = !settings.LowPassOff;
  plan.attenuation_db = settings.AttenuationDb;
  plan.transition_ratio = settings.TransitionRatio;
  plan.min_phase = settings.PseudoMinPhase;
  plan.taps_per_side = SincTapsPerSide();
  plan.sinc_tables = exact_upsample_factor > 0 && FftMode == -1 && !ShapedSum(settings);
  plan.sum_range = settings.SumRange;
  plan.sin_table_entries = settings.UseSinTable ? settings.SinTableSize : 0;
  plan.paired_slots = WideTilesFor(engine.Isa()) ? 4 : 2;  // at most, as the shape allows
  return plan;
}

int32_t ConversionJob::SincTapsPerSide() const {
  if (settings.SkipSincSameRate && settings.target_rate_hz == source.rate_hz) return 1;
  const int32_t sum_range = std::max(settings.SumRange, 1);
  if (!ShapedSum(settings) || settings.target_rate_hz >= source.rate_hz ||
      settings.target_rate_hz < 1)
    return sum_range;
  const double taps = std::ceil(static_cast<double>(sum_range) * source.rate_hz /
                                static_cast<double>(settings.target_rate_hz));
  // Beyond any budget; the budget refuses it.
  return taps < static_cast<double>(INT32_MAX) ? static_cast<int32_t>(taps) : INT32_MAX;
}

FftPlan ConversionJob::FftPlanFor(int channels, int out_sample_bytes) const {
  FftPlan plan;
  plan.mode = FftMode;
  plan.sum_range = settings.FftSumRangeRequest;
  plan.cutoff = settings.FftCutoff;
  plan.attenuation_db = settings.FftAttenuationDb;
  plan.width = settings.FftWidth;
  plan.channels = channels;
  plan.in_sample_bytes = SampleBytesForBits(source.bits_per_sample);
  plan.out_sample_bytes = out_sample_bytes;
  plan.sin_table_entries = settings.UseSinTable ? settings.SinTableSize : 0;
  return plan;
}

std::unique_ptr<BlockConverter> MakeBlockConverter(ConversionJob& job) {
  return job.FftActive() ? MakeFftConverter(job) : MakeSincConverter(job);
}

double ConversionJob::SincKernel(double x) const { return SincValue(x, SinTableOf(*this)); }

void ReleaseConversionTables(ConversionJob& job) {
  if (job.settings.UseSinTable) {
    job.tables.sin_table.clear();
    job.tables.sin_table.shrink_to_fit();
    job.settings.UseSinTable = false;
  }
  if (job.SincTablesHeld()) {
    job.tables.quarter = {};
    job.tables.half = {};
    job.tables.three_quarter = {};
  }
  if (job.FftActive()) job.FftFilter.reset();
}

}  // namespace engine
