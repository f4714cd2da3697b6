// PrepareConversion and ReleaseConversion: the settings snapshot, the linear
// gain, the choice of resampler (with the FFT object of the FFT rows) and
// the lookup tables of the SINC path.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/Convert.h"
#include "worker/ConversionWorker.h"
#include "worker/SincKernels.h"

namespace worker {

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

}  // namespace

void ConversionWorker::PrepareConversion() {
  SetupFailed = false;
  SetupRefusal.clear();
  // 1. Rates and bit depth: a batch worker's own header read, else the
  // inspection's hidden fields.
  settings.target_rate_hz = StrToInt(ReadText(TextField::TargetRate));
  if (kind != JobKind::ConvertList) {
    wave.rate_hz = StrToInt(ReadText(TextField::InputRate));
    wave.bits_per_sample = static_cast<int16_t>(StrToInt(ReadText(TextField::InputBits)));
  }
  // 2. Gain.
  settings.VolumeGain = std::pow(10.0, StrToFloat(ReadText(TextField::VolumeDb)) * 0.05);
  WriteText(TextField::VolumeGain, platform::FloatToStr(settings.VolumeGain));
  // 3.
  LogLine("freq2= " + IntToStr(settings.target_rate_hz));
  // 4. Settings snapshot.
  settings.ToMono = ReadChecked(CheckField::ToMono);
  settings.SkipSincSameRate = ReadChecked(CheckField::SkipSincSameRate);
  settings.LowPassOff = ReadChecked(CheckField::LowPassOff);
  settings.PseudoMinPhase = ReadChecked(CheckField::PseudoMinPhase);
  settings.Typed = {};
  settings.Typed.attenuation_db = ReadText(TextField::AttenuationDb);
  settings.AttenuationDb = static_cast<float>(StrToFloat(settings.Typed.attenuation_db));
  settings.Typed.passband = ReadText(TextField::PassbandRatio);
  const double passband = StrToFloat(settings.Typed.passband);
  settings.TransitionRatio = static_cast<float>(1 - passband);
  settings.Typed.sum_range = ReadText(TextField::SumRange);
  settings.SumRange = StrToInt(settings.Typed.sum_range);
  // A table from an earlier file is dropped before the copy of UseSinTable
  // changes, so that the copy and the table stay in step.
  tables.sin_table.clear();
  tables.sin_table.shrink_to_fit();
  settings.UseSinTable = ReadChecked(CheckField::UseSinTable);
  settings.Typed.sin_table_size = ReadText(TextField::SinTableSize);
  settings.SinTableSize = StrToInt(settings.Typed.sin_table_size);
  const bool fft_four_times = ReadChecked(CheckField::FftFourTimes);
  const bool zero_insert_fir = ReadChecked(CheckField::ZeroInsertFir4x);
  const bool zero_insert_fixed = ReadChecked(CheckField::ZeroInsertFixedFc4x);
  const bool fft_same_rate = ReadChecked(CheckField::FftLowPassSameRate);

  try {
    // A table without entries can't serve: sin(x)/x is then evaluated directly.
    if (settings.UseSinTable && settings.SinTableSize < 1) settings.UseSinTable = false;

    // 6. Reset of the FFT state.
    FftFilter.reset();
    fft_rate_factor = 4;
    FftMode = -1;

    // 7. Path choice (64-bit products: rates up to 2^31 - 1).
    const int64_t f1 = wave.rate_hz;
    const int64_t f2 = settings.target_rate_hz;
    exact_upsample_factor = 0;
    if (2 * f1 == f2) {
      exact_upsample_factor = 2;
    } else if (4 * f1 == f2 && fft_four_times) {
      exact_upsample_factor = 4;
      FftMode = settings.LowPassOff ? 0 : 3;
    } else if (4 * f1 == f2 && zero_insert_fir) {
      exact_upsample_factor = 4;
      FftMode = 1;
    } else if (4 * f1 == f2 && zero_insert_fixed) {
      exact_upsample_factor = 4;
      FftMode = 2;
    } else if (4 * f1 == f2) {
      exact_upsample_factor = 4;
    } else if (fft_same_rate && f2 == f1) {
      FftMode = 4;
      fft_rate_factor = 1;
    }
    if (FftMode == 1 || FftMode == 2) {
      settings.FftCutoff = static_cast<float>(StrToFloat(ReadText(TextField::FftCutoff)));
      settings.Typed.fft_attenuation_db = ReadText(TextField::FftAttenuationDb);
      settings.Typed.fft_width = ReadText(TextField::FftTransitionWidth);
      settings.FftAttenuationDb = static_cast<float>(StrToFloat(settings.Typed.fft_attenuation_db));
      settings.FftWidth = static_cast<float>(StrToFloat(settings.Typed.fft_width));
    } else if (FftMode >= 0) {
      settings.FftCutoff = static_cast<float>(passband * 0.5);
      settings.FftAttenuationDb = settings.AttenuationDb;
      settings.FftWidth = static_cast<float>((1 - passband) * 0.5);
    }
    settings.FftSumRangeRequest = settings.SumRange;

    // The sizes of everything this file's conversion holds, before any of
    // it is allocated. The channel count and the output width are not known
    // yet in a single-file job: the sizes of one channel and 16-bit output
    // refuse only what can never fit; the resampler checks again with the
    // file's own facts.
    const int channels = wave.channels == 2 && kind == JobKind::ConvertList ? 2 : 1;
    const int64_t budget = MemoryBudgetBytes;
    SetupRefusal = FftMode >= 0
                       ? FftBudgetRefusal(FftPlanFor(channels, 2), settings.Typed, budget)
                       : SincBudgetRefusal(SincPlanFor(channels, 2), settings.Typed, budget);
    if (!SetupRefusal.empty()) {
      settings.UseSinTable = false;
      FftMode = -1;
      return;
    }

    // 5. Sin table.
    if (settings.UseSinTable) {
      tables.sin_table.assign(static_cast<size_t>(settings.SinTableSize) + 2, 0.0);
      tables.sin_step = kSincPi / settings.SinTableSize;
      for (int32_t i = 0; i <= settings.SinTableSize; ++i)
        tables.sin_table[static_cast<size_t>(i)] = std::sin(i * tables.sin_step);
    }

    // 7. The FFT object of an FFT row.
    if (FftMode >= 0) {
      FftFilter = std::make_unique<dsp::TFFT4_class>(
          settings.SumRange, settings.FftCutoff, settings.FftAttenuationDb, settings.FftWidth,
          FftMode, static_cast<int32_t>(slot), [this](const std::string& line) { LogLine(line); });
      settings.SumRange = FftFilter->GetSumRange();
      const std::string head =
          " (fft_overlap_add:mode " + IntToStr(FftMode) + ") len0_half= " +
          IntToStr(FftFilter->GetLen0Half());
      LogLine(FftMode == 4 ? head : head + " 4 times");
    }

    // 8. SINC tables of the 2x and 4x table path.
    if (exact_upsample_factor > 0 && FftMode == -1) {
      LogLine(" Speed= " + IntToStr(exact_upsample_factor) + " times");
      tables.quarter.clear();
      tables.half.clear();
      tables.three_quarter.clear();
      const int32_t S = settings.SumRange > 0 ? settings.SumRange : 0;
      const size_t n = 2 * static_cast<size_t>(S) + 2;
      tables.quarter.assign(n, 0.0);
      tables.three_quarter.assign(n, 0.0);
      tables.half.assign(n, 0.0);
      const double D = std::sin(kSincPi / 4);
      FillSincTable(tables.quarter, S, D, kSincPi / 4);
      FillSincTable(tables.three_quarter, S, D, 3 * kSincPi / 4);
      FillSincTable(tables.half, S, 1.0, kSincPi / 2);
    }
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
  plan.in_sample_bytes = wave.bits_per_sample == 24 ? 3 : 2;
  plan.out_sample_bytes = out_sample_bytes;
  plan.filter = !settings.LowPassOff;
  plan.attenuation_db = settings.AttenuationDb;
  plan.transition_ratio = settings.TransitionRatio;
  plan.min_phase = settings.PseudoMinPhase;
  // As ConvertBySinc chooses its taps per side.
  plan.taps_per_side = settings.SkipSincSameRate && settings.target_rate_hz == wave.rate_hz
                           ? 1
                           : std::max(settings.SumRange, 1);
  plan.sinc_tables = exact_upsample_factor > 0 && FftMode == -1;
  plan.sum_range = settings.SumRange;
  plan.sin_table_entries = settings.UseSinTable ? settings.SinTableSize : 0;
  return plan;
}

FftPlan ConversionWorker::FftPlanFor(int channels, int out_sample_bytes) const {
  FftPlan plan;
  plan.mode = FftMode;
  plan.sum_range = settings.FftSumRangeRequest;
  plan.cutoff = settings.FftCutoff;
  plan.attenuation_db = settings.FftAttenuationDb;
  plan.width = settings.FftWidth;
  plan.channels = channels;
  plan.in_sample_bytes = wave.bits_per_sample == 24 ? 3 : 2;
  plan.out_sample_bytes = out_sample_bytes;
  plan.sin_table_entries = settings.UseSinTable ? settings.SinTableSize : 0;
  return plan;
}

void ConversionWorker::ReleaseConversion() {
  // A claim on an output name never outlives the conversion that took it.
  if (ClaimLock.owns_lock()) ClaimLock.unlock();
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

}  // namespace worker
