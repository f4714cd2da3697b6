/*
 * Builds the default conversion request and turns a request into the records a conversion runs on.
 * A preset has to be resolved first: SettingsOf and PathChoiceOf read the plain fields and pay no
 * attention to a preset still set, so ResolvedRequest comes before them. Numbers that have a typed
 * text are carried beside it, and whatever replaces such a number here renews its text too.
 */
#include "jobs/ConversionRequest.h"

#include <cmath>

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
  // The false here, and the two passed for the dither, mean 16-bit integer output; they have to
  // agree with output_format below.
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
  // Has to follow the numbers above: the texts are made from the fields as they stand, and a
  // number changed later would keep its old text.
  r.typed = TypedTextsOf(r);
  return r;
}

// Works on its own copy, so the caller's request keeps its preset. Fields the preset doesn't
// cover, such as the volume and the FFT filter, pass through unchanged.
ConversionRequest ResolvedRequest(ConversionRequest r) {
  if (!r.quality) return r;
  const QualityChoice choice = *r.quality;
  const QualityPresetSettings& preset = PresetSettings(choice.preset);
  // The output's format decides the attenuation and the dither as the
  // window's 24-bit and float check boxes do.
  const bool output_24bit = r.output_format == OutputFormat::Pcm24;
  const bool output_float = r.output_format == OutputFormat::Float32;
  r.attenuation_db = PresetAttenuationDb(preset, output_24bit);
  // Without this the text would still quote the number that the preset has just replaced.
  r.typed.attenuation_db = SettingText(r.attenuation_db);
  r.passband_ratio = preset.passband_ratio;
  r.typed.passband = SettingText(r.passband_ratio);
  r.sum_range_taps = preset.sum_range_taps;
  r.typed.sum_range = SettingText(r.sum_range_taps);
  r.low_pass_off = preset.low_pass_off;
  r.sinc_window_beta = preset.window_beta;
  r.sinc_cutoff_ratio = preset.sinc_cutoff_ratio;
  // The asker's explicit false counts as well: the preset's value is used only when the choice is
  // unset.
  r.exact_length = choice.exact_length.value_or(preset.exact_length);
  r.dither = choice.dither.value_or(PresetDither(preset, output_24bit, output_float));
  // With the preset gone, a second call returns the request as it is and can't overwrite fields
  // changed since.
  r.quality.reset();
  return r;
}

ConversionSettings SettingsOf(const ConversionRequest& request) {
  ConversionSettings s;
  s.target_rate_hz = request.target_rate_hz;
  s.VolumeDb = request.volume_db;
  // Decibels to an amplitude factor: 0 dB gives 1, 20 dB gives 10, -6 dB about 0.501.
  s.VolumeGain = std::pow(10.0, s.VolumeDb * 0.05);
  s.ToMono = request.to_mono;
  s.Channels = request.selected_channels;
  s.SkipSincSameRate = request.skip_sinc_same_rate;
  s.LowPassOff = request.low_pass_off;
  s.PseudoMinPhase = request.min_phase;
  s.KeepMetadata = request.keep_metadata;
  s.ExactLength = request.exact_length;
  s.Dither = request.dither;
  s.Typed.volume_db = request.typed.volume_db;
  s.Typed.attenuation_db = request.typed.attenuation_db;
  s.AttenuationDb = static_cast<float>(request.attenuation_db);
  s.Typed.passband = request.typed.passband;
  // What the pass band leaves of the band: a pass band of 0.9 gives 0.1. The subtraction is done
  // in double, and only its result is rounded to float.
  s.TransitionRatio = static_cast<float>(1 - request.passband_ratio);
  s.Typed.sum_range = request.typed.sum_range;
  s.SumRange = request.sum_range_taps;
  // A table without entries can't serve: sin(x)/x is then evaluated directly.
  s.UseSinTable = request.use_sin_table && request.sin_table_entries >= 1;
  s.Typed.sin_table_size = request.typed.sin_table_size;
  s.SinTableSize = request.sin_table_entries;
  s.SincWindowBeta = request.sinc_window_beta;
  s.SincCutoffRatio = request.sinc_cutoff_ratio;
  return s;
}

PathChoice PathChoiceOf(const ConversionRequest& request) {
  PathChoice path;
  path.passband = request.passband_ratio;
  path.fft_at_4x = request.fft_at_4x;
  path.fft_low_pass_same_rate = request.fft_low_pass_same_rate;
  path.fft_cutoff = request.fft_cutoff;
  path.fft_attenuation_db = request.fft_attenuation_db;
  path.fft_width = request.fft_width;
  // Taken from the request's typed texts, not made anew from the numbers, so a user's own spelling
  // survives.
  path.fft_attenuation_text = request.typed.fft_attenuation_db;
  path.fft_width_text = request.typed.fft_width;
  return path;
}

TypedSettings TypedTextsOf(const ConversionRequest& request) {
  TypedSettings typed;
  typed.attenuation_db = SettingText(request.attenuation_db);
  typed.passband = SettingText(request.passband_ratio);
  typed.sum_range = SettingText(request.sum_range_taps);
  typed.sin_table_size = SettingText(request.sin_table_entries);
  // An unset number has no value to read, so its text stays empty; the transition width below is
  // handled alike.
  typed.fft_attenuation_db =
      request.fft_attenuation_db.value ? SettingText(*request.fft_attenuation_db.value) : "";
  typed.fft_width = request.fft_width.value ? SettingText(*request.fft_width.value) : "";
  typed.volume_db = SettingText(request.volume_db);
  return typed;
}

}  // namespace engine
