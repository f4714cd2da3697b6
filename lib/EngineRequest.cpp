#include "lib/EngineRequest.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "jobs/QualityPresets.h"
#include "lib/Presets.h"

namespace pelvane {

namespace {

engine::OutputFormat EngineFormat(OutputFormat format) {
  switch (format) {
    case OutputFormat::Int16: return engine::OutputFormat::Pcm16;
    case OutputFormat::Int24: return engine::OutputFormat::Pcm24;
    case OutputFormat::Float32: return engine::OutputFormat::Float32;
  }
  return engine::OutputFormat::Pcm16;
}

// The preset's settings, the output's format deciding the attenuation and
// the dither as the 24-bit and float check boxes do, then what the request
// sets itself.
void SetPresetSettings(const FileRequest& file, engine::ConversionRequest& r) {
  const engine::QualityPresetSettings& preset = PresetSettings(file.quality);
  const bool output_24bit = file.output_format == OutputFormat::Int24;
  const bool output_float = file.output_format == OutputFormat::Float32;
  r.attenuation_db = engine::PresetAttenuationDb(preset, output_24bit);
  r.typed.attenuation_db = engine::SettingText(r.attenuation_db);
  r.passband_ratio = preset.passband_ratio;
  r.typed.passband = engine::SettingText(r.passband_ratio);
  r.sum_range_taps = preset.sum_range_taps;
  r.typed.sum_range = engine::SettingText(r.sum_range_taps);
  r.low_pass_off = preset.low_pass_off;
  r.sinc_window_beta = preset.window_beta;
  r.sinc_cutoff_ratio = preset.sinc_cutoff_ratio;
  r.exact_length = file.exact_length.value_or(preset.exact_length);
  r.dither = file.dither.value_or(engine::PresetDither(preset, output_24bit, output_float));
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

EngineRequest EngineRequestOf(const FileRequest& file, const InspectedInput& inspected) {
  EngineRequest engine_request;
  engine::ConversionRequest& r = engine_request.request;
  // The program's own values of the settings no public request sets.
  r = engine::DefaultRequest();
  r.target_rate_hz = file.output_rate_hz;
  r.inspected_rate_hz = inspected.rate_hz;
  r.inspected_bits = inspected.bits;
  r.volume_db = file.volume_db;
  r.typed.volume_db = engine::SettingText(file.volume_db);
  r.to_mono = file.mono_mix;
  r.keep_metadata = file.keep_metadata;
  r.output_format = EngineFormat(file.output_format);
  SetPresetSettings(file, r);
  r.existing_output = file.existing_output == ExistingOutput::SkipComplete
                          ? engine::ExistingOutputPolicy::SkipComplete
                          : engine::ExistingOutputPolicy::AskToReplace;
  engine_request.replace_answer = file.existing_output == ExistingOutput::Replace
                                      ? ReplaceAnswer::Replace
                                      : ReplaceAnswer::Keep;
  r.input_path = AbsolutePath(file.input_path);
  r.output_path = AbsolutePath(file.output_path);
  engine_request.threads = file.threads;
  return engine_request;
}

}  // namespace pelvane
