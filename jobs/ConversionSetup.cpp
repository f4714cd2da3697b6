// PrepareConversion and ReleaseConversion of a worker: the request's
// settings into the job's record, then the set-up on it (SetUpConversion).
#include "jobs/ConversionWorker.h"
#include "platform/Convert.h"

namespace engine {

namespace {

using platform::IntToStr;

// The record's settings from the request. A table from an earlier file is
// dropped before the record's UseSinTable changes, so that the record and
// the table stay in step.
void TakeSettings(ConversionWorker& job, const ConversionRequest& request) {
  job.tables.sin_table.clear();
  job.tables.sin_table.shrink_to_fit();
  job.settings = SettingsOf(request);
}

// The rates and bit depth (a batch worker's own header read, else the
// inspection's), the gain shown and the target rate's line.
void TakeRatesAndGain(ConversionWorker& job, const ConversionRequest& request) {
  if (job.kind != JobKind::ConvertList) {
    job.wave.rate_hz = request.inspected_rate_hz.value_or(0);
    job.wave.bits_per_sample = static_cast<int16_t>(request.inspected_bits.value_or(0));
  }
  job.ShowVolumeGain(job.settings.VolumeGain);
  job.LogLine("freq2= " + IntToStr(job.settings.target_rate_hz));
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
  request = ResolvedRequest(file_request);
  TakeSettings(*this, request);
  TakeRatesAndGain(*this, request);
  const PathChoice path = PathChoiceOf(request);
  TakeSourceFacts();
  SetUpConversion(*this, path, wave.channels == 2 && kind == JobKind::ConvertList ? 2 : 1);
}

void ConversionWorker::ReleaseConversion() {
  // A claim on an output name never outlives the conversion that took it.
  output_.GiveUpClaim();
  ReleaseConversionTables(*this);
}

}  // namespace engine
