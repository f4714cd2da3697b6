// PrepareConversion and ReleaseConversion of a worker: the settings
// snapshot read from the window, then the set-up on the job's record
// (SetUpConversion).
#include <cmath>

#include "jobs/ConversionWorker.h"
#include "platform/Convert.h"

namespace engine {

namespace {

using platform::IntToStr;
using platform::StrToFloat;
using platform::StrToInt;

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
PathChoice ReadSettings(ConversionWorker& job) {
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
  PathChoice path;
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
  path.fft_cutoff = job.ReadText(TextField::FftCutoff);
  path.fft_attenuation_db = job.ReadText(TextField::FftAttenuationDb);
  path.fft_width = job.ReadText(TextField::FftTransitionWidth);
  if (s.UseSinTable && s.SinTableSize < 1) s.UseSinTable = false;
  return path;
}

}  // namespace

void ConversionWorker::PrepareConversion() {
  SetupFailed = false;
  SetupRefusal.clear();
  // The whole snapshot in one visit to the main thread: the reads there are
  // direct calls, and no change in the window can fall between two of them.
  PathChoice path;
  OnMain([&] {
    ReadRatesAndGain(*this);
    path = ReadSettings(*this);
  });
  TakeSourceFacts();
  SetUpConversion(*this, path, wave.channels == 2 && kind == JobKind::ConvertList ? 2 : 1);
}

void ConversionWorker::ReleaseConversion() {
  // A claim on an output name never outlives the conversion that took it.
  if (output.claim_lock.owns_lock()) output.claim_lock.unlock();
  ReleaseConversionTables(*this);
}

}  // namespace engine
