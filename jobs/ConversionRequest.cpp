#include "jobs/ConversionRequest.h"

#include "jobs/QualityPresets.h"

namespace engine {

namespace {

constexpr int32_t kTargetRateHz = 44100;
constexpr int32_t kSinTableEntries = 2000;
constexpr double kFftCutoffRatio = 0.125;  // fraction of fs
constexpr double kFftAttenuationDb = 100;
constexpr double kFftWidthRatio = 0.01;  // fraction of fs
constexpr char kOutputSuffix[] = "_b";

}  // namespace

ConversionRequest DefaultRequest() {
  const QualityPresetSettings& standard = PresetSettings(QualityPreset::Standard);
  ConversionRequest r;
  r.target_rate_hz = kTargetRateHz;
  r.volume_db = 0;
  r.attenuation_db = PresetAttenuationDb(standard, false);
  r.passband_ratio = standard.passband_ratio;
  r.sum_range_taps = standard.sum_range_taps;
  r.use_sin_table = false;
  r.sin_table_entries = kSinTableEntries;
  r.sinc_window_beta = standard.window_beta;
  r.sinc_cutoff_ratio = standard.sinc_cutoff_ratio;
  r.to_mono = false;
  r.skip_sinc_same_rate = true;
  r.low_pass_off = standard.low_pass_off;
  r.min_phase = false;
  r.keep_metadata = true;
  r.exact_length = standard.exact_length;
  r.dither = PresetDither(standard, false, false);
  r.fft_at_4x.reset();
  r.fft_low_pass_same_rate = false;
  r.fft_cutoff.value = kFftCutoffRatio;
  r.fft_attenuation_db.value = kFftAttenuationDb;
  r.fft_width.value = kFftWidthRatio;
  r.output_format = OutputFormat::Pcm16;
  r.existing_output = ExistingOutputPolicy::SkipComplete;
  r.output_suffix = kOutputSuffix;
  r.typed = TypedTextsOf(r);
  return r;
}

TypedSettings TypedTextsOf(const ConversionRequest& request) {
  TypedSettings typed;
  typed.attenuation_db = SettingText(request.attenuation_db);
  typed.passband = SettingText(request.passband_ratio);
  typed.sum_range = SettingText(request.sum_range_taps);
  typed.sin_table_size = SettingText(request.sin_table_entries);
  typed.fft_attenuation_db =
      request.fft_attenuation_db.value ? SettingText(*request.fft_attenuation_db.value) : "";
  typed.fft_width = request.fft_width.value ? SettingText(*request.fft_width.value) : "";
  typed.volume_db = SettingText(request.volume_db);
  return typed;
}

}  // namespace engine
