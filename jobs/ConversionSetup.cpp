// PrepareConversion and ReleaseConversion: the settings snapshot, the linear
// gain, the choice of resampler (with the FFT object of the FFT rows) and
// the lookup tables of the SINC path.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "jobs/ConversionWorker.h"
#include "platform/Convert.h"
#include "resampling/FftDesigns.h"
#include "resampling/SincKernels.h"
#include "resampling/SincKernelsFast.h"
#include "wav/OutputQuantizer.h"

namespace engine {

namespace {

using platform::IntToStr;
using platform::StrToFloat;
using platform::StrToInt;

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

// The check boxes of the hidden FFT rows, and the pass band as read.
struct PathSettings {
  bool fft_four_times = false;
  bool zero_insert_fir = false;
  bool zero_insert_fixed = false;
  bool fft_same_rate = false;
  double passband = 0;  // fraction of fs/2
};

// The rates and bit depth (a batch worker's own header read, else the
// inspection's hidden fields), the gain and the target rate's line.
void ReadRatesAndGain(ConversionWorker& job) {
  ConversionSettings& s = job.settings;
  s.target_rate_hz = StrToInt(job.ReadText(TextField::TargetRate));
  if (job.kind != JobKind::ConvertList) {
    job.wave.rate_hz = StrToInt(job.ReadText(TextField::InputRate));
    job.wave.bits_per_sample = static_cast<int16_t>(StrToInt(job.ReadText(TextField::InputBits)));
  }
  s.VolumeDb = StrToFloat(job.ReadText(TextField::VolumeDb));
  s.VolumeGain = std::pow(10.0, s.VolumeDb * 0.05);
  job.WriteText(TextField::VolumeGain, platform::FloatToStr(s.VolumeGain));
  job.LogLine("freq2= " + IntToStr(s.target_rate_hz));
}

// The settings snapshot. A table from an earlier file is dropped before the
// copy of UseSinTable changes, so that the copy and the table stay in step;
// a table without entries can't serve: sin(x)/x is then evaluated directly.
PathSettings ReadSettings(ConversionWorker& job) {
  ConversionSettings& s = job.settings;
  s.ToMono = job.ReadChecked(CheckField::ToMono);
  s.SkipSincSameRate = job.ReadChecked(CheckField::SkipSincSameRate);
  s.LowPassOff = job.ReadChecked(CheckField::LowPassOff);
  s.PseudoMinPhase = job.ReadChecked(CheckField::PseudoMinPhase);
  s.KeepMetadata = job.ReadChecked(CheckField::KeepMetadata);
  s.ExactLength = job.ReadChecked(CheckField::ExactLength);
  s.Dither = job.ReadChecked(CheckField::Dither);
  s.Typed = {};
  s.Typed.volume_db = job.ReadText(TextField::VolumeDb);
  s.Typed.attenuation_db = job.ReadText(TextField::AttenuationDb);
  s.AttenuationDb = static_cast<float>(StrToFloat(s.Typed.attenuation_db));
  s.Typed.passband = job.ReadText(TextField::PassbandRatio);
  PathSettings path;
  path.passband = StrToFloat(s.Typed.passband);
  s.TransitionRatio = static_cast<float>(1 - path.passband);
  s.Typed.sum_range = job.ReadText(TextField::SumRange);
  s.SumRange = StrToInt(s.Typed.sum_range);
  job.tables.sin_table.clear();
  job.tables.sin_table.shrink_to_fit();
  s.UseSinTable = job.ReadChecked(CheckField::UseSinTable);
  s.Typed.sin_table_size = job.ReadText(TextField::SinTableSize);
  s.SinTableSize = StrToInt(s.Typed.sin_table_size);
  s.SincWindowBeta = StrToFloat(job.ReadText(TextField::SincWindowBeta));
  s.SincCutoffRatio = StrToFloat(job.ReadText(TextField::SincCutoffRatio));
  path.fft_four_times = job.ReadChecked(CheckField::FftFourTimes);
  path.zero_insert_fir = job.ReadChecked(CheckField::ZeroInsertFir4x);
  path.zero_insert_fixed = job.ReadChecked(CheckField::ZeroInsertFixedFc4x);
  path.fft_same_rate = job.ReadChecked(CheckField::FftLowPassSameRate);
  if (s.UseSinTable && s.SinTableSize < 1) s.UseSinTable = false;
  return path;
}

// The SINC path (with its 2x/4x factor) or an FFT row, from the rates and
// the rows' check boxes (64-bit products: rates up to 2^31 - 1); an FFT row's
// object arguments. The FFT state of an earlier file is dropped first.
void ChoosePath(ConversionWorker& job, const PathSettings& path) {
  ConversionSettings& s = job.settings;
  job.FftFilter.reset();
  job.fft_rate_factor = 4;
  job.FftMode = -1;
  const int64_t f1 = job.wave.rate_hz;
  const int64_t f2 = s.target_rate_hz;
  job.exact_upsample_factor = 0;
  if (2 * f1 == f2) {
    job.exact_upsample_factor = 2;
  } else if (4 * f1 == f2 && path.fft_four_times) {
    job.exact_upsample_factor = 4;
    job.FftMode = s.LowPassOff ? 0 : 3;
  } else if (4 * f1 == f2 && path.zero_insert_fir) {
    job.exact_upsample_factor = 4;
    job.FftMode = 1;
  } else if (4 * f1 == f2 && path.zero_insert_fixed) {
    job.exact_upsample_factor = 4;
    job.FftMode = 2;
  } else if (4 * f1 == f2) {
    job.exact_upsample_factor = 4;
  } else if (path.fft_same_rate && f2 == f1) {
    job.FftMode = 4;
    job.fft_rate_factor = 1;
  }
  if (job.FftMode == 1 || job.FftMode == 2) {
    s.FftCutoff = static_cast<float>(StrToFloat(job.ReadText(TextField::FftCutoff)));
    s.Typed.fft_attenuation_db = job.ReadText(TextField::FftAttenuationDb);
    s.Typed.fft_width = job.ReadText(TextField::FftTransitionWidth);
    s.FftAttenuationDb = static_cast<float>(StrToFloat(s.Typed.fft_attenuation_db));
    s.FftWidth = static_cast<float>(StrToFloat(s.Typed.fft_width));
  } else if (job.FftMode >= 0) {
    s.FftCutoff = static_cast<float>(path.passband * 0.5);
    s.FftAttenuationDb = s.AttenuationDb;
    s.FftWidth = static_cast<float>((1 - path.passband) * 0.5);
  }
  s.FftSumRangeRequest = s.SumRange;
}

// The sizes of everything this file's conversion holds, before any of it is
// allocated. The channel count and the output width are not known yet in a
// single-file job: the sizes of one channel and 16-bit output refuse only
// what can never fit; the resampler checks again with the file's own facts.
// False (SetupRefusal set, nothing to allocate) when they don't fit.
bool FitsBudget(ConversionWorker& job) {
  const int channels = job.wave.channels == 2 && job.kind == JobKind::ConvertList ? 2 : 1;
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
bool VolumeFits(ConversionWorker& job) {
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

void MakeSinTable(ConversionWorker& job) {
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
void MakeFftFilter(ConversionWorker& job) {
  if (job.FftMode < 0) return;
  ConversionSettings& s = job.settings;
  const FftDesignKey key{s.SumRange, s.FftCutoff, s.FftAttenuationDb, s.FftWidth, job.FftMode};
  const auto make = [&key] { return std::make_shared<const FftDesign>(key); };
  // A refused design (or one cut short by memory) serves its own file only.
  const auto keep = [](const FftDesign& d) { return d.filter.Ok(); };
  const std::shared_ptr<const FftDesign> design =
      job.engine.fft_designs ? job.engine.fft_designs->Get(key, make, keep) : make();
  for (const std::string& line : design->log_lines) job.LogLine(line);
  job.FftFilter = std::make_unique<dsp::FftOverlapAdd>(
      std::shared_ptr<const dsp::FftFilterDesign>(design, &design->filter),
      [&job](const std::string& line) { job.LogLine(line); });
  s.SumRange = job.FftFilter->SumRange();
  const std::string head = " (fft_overlap_add:mode " + IntToStr(job.FftMode) +
                           ") len0_half= " + IntToStr(job.FftFilter->BlockFrames());
  job.LogLine(job.FftMode == 4 ? head : head + " 4 times");
}

// The SINC weights of the 2x and 4x table path.
// A shaped sum (window or cut-off) takes the general path instead.
void MakeSincTables(ConversionWorker& job) {
  if (job.exact_upsample_factor <= 0 || job.FftMode != -1 || ShapedSum(job.settings)) return;
  job.LogLine(" Speed= " + IntToStr(job.exact_upsample_factor) + " times");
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

void ConversionWorker::PrepareConversion() {
  SetupFailed = false;
  SetupRefusal.clear();
  // The whole snapshot in one visit to the main thread: the reads there are
  // direct calls, and no change in the window can fall between two of them.
  PathSettings path;
  OnMain([&] {
    ReadRatesAndGain(*this);
    path = ReadSettings(*this);
  });
  try {
    ChoosePath(*this, path);
    if (!VolumeFits(*this) || !FitsBudget(*this)) return;
    MakeSinTable(*this);
    MakeFftFilter(*this);
    MakeSincTables(*this);
  } catch (const std::bad_alloc&) {
    // Never go on with a missing table: the resampler refuses the file.
    ReleaseConversion();
    SetupFailed = true;
    LogLine(" --- error: out of memory for the conversion tables ");
  }
}

SincPlan ConversionWorker::SincPlanFor(int channels, int out_sample_bytes) const {
  SincPlan plan;
  plan.input_rate_hz = wave.rate_hz > 0 ? wave.rate_hz : 1;
  plan.target_rate_hz = settings.target_rate_hz > 0 ? settings.target_rate_hz : 1;
  plan.channels = channels;
  plan.out_channels = settings.ToMono ? 1 : channels;
  plan.in_sample_bytes = SampleBytesForBits(wave.bits_per_sample);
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

int32_t ConversionWorker::SincTapsPerSide() const {
  if (settings.SkipSincSameRate && settings.target_rate_hz == wave.rate_hz) return 1;
  const int32_t sum_range = std::max(settings.SumRange, 1);
  if (!ShapedSum(settings) || settings.target_rate_hz >= wave.rate_hz ||
      settings.target_rate_hz < 1)
    return sum_range;
  const double taps = std::ceil(static_cast<double>(sum_range) * wave.rate_hz /
                                static_cast<double>(settings.target_rate_hz));
  // Beyond any budget; the budget refuses it.
  return taps < static_cast<double>(INT32_MAX) ? static_cast<int32_t>(taps) : INT32_MAX;
}

FftPlan ConversionWorker::FftPlanFor(int channels, int out_sample_bytes) const {
  FftPlan plan;
  plan.mode = FftMode;
  plan.sum_range = settings.FftSumRangeRequest;
  plan.cutoff = settings.FftCutoff;
  plan.attenuation_db = settings.FftAttenuationDb;
  plan.width = settings.FftWidth;
  plan.channels = channels;
  plan.in_sample_bytes = SampleBytesForBits(wave.bits_per_sample);
  plan.out_sample_bytes = out_sample_bytes;
  plan.sin_table_entries = settings.UseSinTable ? settings.SinTableSize : 0;
  return plan;
}

void ConversionWorker::ReleaseConversion() {
  // A claim on an output name never outlives the conversion that took it.
  if (output.claim_lock.owns_lock()) output.claim_lock.unlock();
  if (settings.UseSinTable) {
    tables.sin_table.clear();
    tables.sin_table.shrink_to_fit();
    settings.UseSinTable = false;
  }
  if (SincTablesHeld()) {
    tables.quarter = {};
    tables.half = {};
    tables.three_quarter = {};
  }
  if (FftActive()) FftFilter.reset();
}

}  // namespace engine
