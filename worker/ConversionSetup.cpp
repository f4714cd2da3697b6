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
  target_rate_hz = StrToInt(ReadText(TextField::TargetRate));
  if (kind != JobKind::ConvertList) {
    wave.rate_hz = StrToInt(ReadText(TextField::InputRate));
    wave.bits_per_sample = static_cast<int16_t>(StrToInt(ReadText(TextField::InputBits)));
  }
  // 2. Gain.
  VolumeGain = std::pow(10.0, StrToFloat(ReadText(TextField::VolumeDb)) * 0.05);
  WriteText(TextField::VolumeGain, platform::FloatToStr(VolumeGain));
  // 3.
  LogLine("freq2= " + IntToStr(target_rate_hz));
  // 4. Settings snapshot.
  ToMono = ReadChecked(CheckField::ToMono);
  SkipSincSameRate = ReadChecked(CheckField::SkipSincSameRate);
  LowPassOff = ReadChecked(CheckField::LowPassOff);
  PseudoMinPhase = ReadChecked(CheckField::PseudoMinPhase);
  Typed = {};
  Typed.attenuation_db = ReadText(TextField::AttenuationDb);
  AttenuationDb = static_cast<float>(StrToFloat(Typed.attenuation_db));
  Typed.passband = ReadText(TextField::PassbandRatio);
  const double passband = StrToFloat(Typed.passband);
  TransitionRatio = static_cast<float>(1 - passband);
  Typed.sum_range = ReadText(TextField::SumRange);
  SumRange = StrToInt(Typed.sum_range);
  // A table from an earlier file is dropped before the copy of UseSinTable
  // changes, so that the copy and the table stay in step.
  SinTable.clear();
  SinTable.shrink_to_fit();
  UseSinTable = ReadChecked(CheckField::UseSinTable);
  Typed.sin_table_size = ReadText(TextField::SinTableSize);
  SinTableSize = StrToInt(Typed.sin_table_size);
  const bool fft_four_times = ReadChecked(CheckField::FftFourTimes);
  const bool zero_insert_fir = ReadChecked(CheckField::ZeroInsertFir4x);
  const bool zero_insert_fixed = ReadChecked(CheckField::ZeroInsertFixedFc4x);
  const bool fft_same_rate = ReadChecked(CheckField::FftLowPassSameRate);

  try {
    // A table without entries can't serve: sin(x)/x is then evaluated directly.
    if (UseSinTable && SinTableSize < 1) UseSinTable = false;

    // 6. Reset of the FFT state.
    FftFilter.reset();
    fft_rate_factor = 4;
    FftMode = -1;

    // 7. Path choice (64-bit products: rates up to 2^31 - 1).
    const int64_t f1 = wave.rate_hz;
    const int64_t f2 = target_rate_hz;
    exact_upsample_factor = 0;
    if (2 * f1 == f2) {
      exact_upsample_factor = 2;
    } else if (4 * f1 == f2 && fft_four_times) {
      exact_upsample_factor = 4;
      FftMode = LowPassOff ? 0 : 3;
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
      FftCutoff = static_cast<float>(StrToFloat(ReadText(TextField::FftCutoff)));
      Typed.fft_attenuation_db = ReadText(TextField::FftAttenuationDb);
      Typed.fft_width = ReadText(TextField::FftTransitionWidth);
      FftAttenuationDb = static_cast<float>(StrToFloat(Typed.fft_attenuation_db));
      FftWidth = static_cast<float>(StrToFloat(Typed.fft_width));
    } else if (FftMode >= 0) {
      FftCutoff = static_cast<float>(passband * 0.5);
      FftAttenuationDb = AttenuationDb;
      FftWidth = static_cast<float>((1 - passband) * 0.5);
    }
    FftSumRangeRequest = SumRange;

    // The sizes of everything this file's conversion holds, before any of
    // it is allocated. The channel count and the output width are not known
    // yet in a single-file job: the sizes of one channel and 16-bit output
    // refuse only what can never fit; the resampler checks again with the
    // file's own facts.
    const int channels = wave.channels == 2 && kind == JobKind::ConvertList ? 2 : 1;
    const int64_t budget = MemoryBudgetBytes;
    SetupRefusal = FftMode >= 0 ? FftBudgetRefusal(FftPlanFor(channels, 2), Typed, budget)
                                : SincBudgetRefusal(SincPlanFor(channels, 2), Typed, budget);
    if (!SetupRefusal.empty()) {
      UseSinTable = false;
      FftMode = -1;
      return;
    }

    // 5. Sin table.
    if (UseSinTable) {
      SinTable.assign(static_cast<size_t>(SinTableSize) + 2, 0.0);
      SinStep = kSincPi / SinTableSize;
      for (int32_t i = 0; i <= SinTableSize; ++i) SinTable[static_cast<size_t>(i)] = std::sin(i * SinStep);
    }

    // 7. The FFT object of an FFT row.
    if (FftMode >= 0) {
      FftFilter = std::make_unique<dsp::TFFT4_class>(
          SumRange, FftCutoff, FftAttenuationDb, FftWidth, FftMode, static_cast<int32_t>(slot),
          [this](const std::string& line) { LogLine(line); });
      SumRange = FftFilter->GetSumRange();
      const std::string head =
          " (fft_overlap_add:mode " + IntToStr(FftMode) + ") len0_half= " +
          IntToStr(FftFilter->GetLen0Half());
      LogLine(FftMode == 4 ? head : head + " 4 times");
    }

    // 8. SINC tables of the 2x and 4x table path.
    if (exact_upsample_factor > 0 && FftMode == -1) {
      LogLine(" Speed= " + IntToStr(exact_upsample_factor) + " times");
      SincQuarter.clear();
      SincHalf.clear();
      SincThreeQuarter.clear();
      const int32_t S = SumRange > 0 ? SumRange : 0;
      const size_t n = 2 * static_cast<size_t>(S) + 2;
      SincQuarter.assign(n, 0.0);
      SincThreeQuarter.assign(n, 0.0);
      SincHalf.assign(n, 0.0);
      const double D = std::sin(kSincPi / 4);
      FillSincTable(SincQuarter, S, D, kSincPi / 4);
      FillSincTable(SincThreeQuarter, S, D, 3 * kSincPi / 4);
      FillSincTable(SincHalf, S, 1.0, kSincPi / 2);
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
  plan.target_rate_hz = target_rate_hz > 0 ? target_rate_hz : 1;
  plan.channels = channels;
  plan.out_channels = ToMono ? 1 : channels;
  plan.in_sample_bytes = wave.bits_per_sample == 24 ? 3 : 2;
  plan.out_sample_bytes = out_sample_bytes;
  plan.filter = !LowPassOff;
  plan.attenuation_db = AttenuationDb;
  plan.transition_ratio = TransitionRatio;
  plan.min_phase = PseudoMinPhase;
  // As ConvertBySinc chooses its taps per side.
  plan.taps_per_side =
      SkipSincSameRate && target_rate_hz == wave.rate_hz ? 1 : std::max(SumRange, 1);
  plan.sinc_tables = exact_upsample_factor > 0 && FftMode == -1;
  plan.sum_range = SumRange;
  plan.sin_table_entries = UseSinTable ? SinTableSize : 0;
  return plan;
}

FftPlan ConversionWorker::FftPlanFor(int channels, int out_sample_bytes) const {
  FftPlan plan;
  plan.mode = FftMode;
  plan.sum_range = FftSumRangeRequest;
  plan.cutoff = FftCutoff;
  plan.attenuation_db = FftAttenuationDb;
  plan.width = FftWidth;
  plan.channels = channels;
  plan.in_sample_bytes = wave.bits_per_sample == 24 ? 3 : 2;
  plan.out_sample_bytes = out_sample_bytes;
  plan.sin_table_entries = UseSinTable ? SinTableSize : 0;
  return plan;
}

void ConversionWorker::ReleaseConversion() {
  // A claim on an output name never outlives the conversion that took it.
  if (ClaimLock.owns_lock()) ClaimLock.unlock();
  if (UseSinTable) {
    SinTable.clear();
    SinTable.shrink_to_fit();
    UseSinTable = false;
  }
  if (SincTablesHeld()) {
    SincQuarter = {};
    SincHalf = {};
    SincThreeQuarter = {};
  }
  if (FftActive()) FftFilter.reset();
}

}  // namespace worker
