// PrepareConversion and ReleaseConversion of a worker: the request's
// settings into the job's record, then the set-up on it (SetUpConversion).
#include <cmath>

#include "jobs/ConversionWorker.h"
#include "platform/Convert.h"

namespace engine {

namespace {

using platform::IntToStr;

// The rates and bit depth (a batch worker's own header read, else the
// inspection's), the gain and the target rate's line.
void TakeRatesAndGain(ConversionWorker& job, const ConversionRequest& request) {
  ConversionSettings& s = job.settings;
  s.target_rate_hz = request.target_rate_hz;
  if (job.kind != JobKind::ConvertList) {
    job.wave.rate_hz = request.inspected_rate_hz.value_or(0);
    job.wave.bits_per_sample = static_cast<int16_t>(request.inspected_bits.value_or(0));
  }
  s.VolumeDb = request.volume_db;
  s.VolumeGain = std::pow(10.0, s.VolumeDb * 0.05);
  job.ShowVolumeGain(s.VolumeGain);
  job.LogLine("freq2= " + IntToStr(s.target_rate_hz));
}

// The settings of the record. A table from an earlier file is dropped before
// the copy of UseSinTable changes, so that the copy and the table stay in
// step; a table without entries can't serve: sin(x)/x is then evaluated
// directly.
PathChoice TakeSettings(ConversionWorker& job, const ConversionRequest& request) {
  ConversionSettings& s = job.settings;
  s.ToMono = request.to_mono;
  s.SkipSincSameRate = request.skip_sinc_same_rate;
  s.LowPassOff = request.low_pass_off;
  s.PseudoMinPhase = request.min_phase;
  s.KeepMetadata = request.keep_metadata;
  s.ExactLength = request.exact_length;
  s.Dither = request.dither;
  s.Typed = {};
  s.Typed.volume_db = request.typed.volume_db;
  s.Typed.attenuation_db = request.typed.attenuation_db;
  s.AttenuationDb = static_cast<float>(request.attenuation_db);
  s.Typed.passband = request.typed.passband;
  PathChoice path;
  path.passband = request.passband_ratio;
  s.TransitionRatio = static_cast<float>(1 - path.passband);
  s.Typed.sum_range = request.typed.sum_range;
  s.SumRange = request.sum_range_taps;
  job.tables.sin_table.clear();
  job.tables.sin_table.shrink_to_fit();
  s.UseSinTable = request.use_sin_table;
  s.Typed.sin_table_size = request.typed.sin_table_size;
  s.SinTableSize = request.sin_table_entries;
  s.SincWindowBeta = request.sinc_window_beta;
  s.SincCutoffRatio = request.sinc_cutoff_ratio;
  path.fft_at_4x = request.fft_at_4x;
  path.fft_low_pass_same_rate = request.fft_low_pass_same_rate;
  path.fft_cutoff = request.fft_cutoff;
  path.fft_attenuation_db = request.fft_attenuation_db;
  path.fft_width = request.fft_width;
  path.fft_attenuation_text = request.typed.fft_attenuation_db;
  path.fft_width_text = request.typed.fft_width;
  if (s.UseSinTable && s.SinTableSize < 1) s.UseSinTable = false;
  return path;
}

}  // namespace

void ConversionWorker::PrepareConversion() {
  // The whole request in one visit to the main thread: no change in the
  // window can fall between two of its settings.
  ConversionRequest fresh;
  OnMain([&] { fresh = reporter_.Request(slot, kind); });
  PrepareConversion(fresh);
}

void ConversionWorker::PrepareConversion(const ConversionRequest& file_request) {
  SetupFailed = false;
  SetupRefusal.clear();
  request = file_request;
  TakeRatesAndGain(*this, request);
  const PathChoice path = TakeSettings(*this, request);
  TakeSourceFacts();
  SetUpConversion(*this, path, wave.channels == 2 && kind == JobKind::ConvertList ? 2 : 1);
}

void ConversionWorker::ReleaseConversion() {
  // A claim on an output name never outlives the conversion that took it.
  output_.GiveUpClaim();
  ReleaseConversionTables(*this);
}

}  // namespace engine
