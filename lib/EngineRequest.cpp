/*
 * Turns a public request into the engine's typed one by laying the caller's settings over the
 * engine's defaults, with both paths made absolute and the replace answer and thread count carried
 * beside it.
 */
#include "lib/EngineRequest.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "lib/Presets.h"

namespace pelvane {

namespace {

engine::OutputFormat EngineFormat(OutputFormat format) {
  switch (format) {
    case OutputFormat::Int16: return engine::OutputFormat::Pcm16;
    case OutputFormat::Int24: return engine::OutputFormat::Pcm24;
    case OutputFormat::Float32: return engine::OutputFormat::Float32;
  }
  // Reached only by a value outside the three enumerators, such as a cast integer.
  return engine::OutputFormat::Pcm16;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  // With an error code a failed lookup does not throw; the path as given is then normalized and
  // may stay relative. From /work, "a/../b.wav" becomes "/work/b.wav", symlinks unresolved.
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
  // Both are 0 when FileRun builds its request; its FormatRead fills them in later.
  r.inspected_rate_hz = inspected.rate_hz;
  r.inspected_bits = inspected.bits;
  r.volume_db = file.volume_db;
  r.typed.volume_db = engine::SettingText(file.volume_db);
  r.to_mono = file.mono_mix;
  r.keep_metadata = file.keep_metadata;
  r.output_format = EngineFormat(file.output_format);
  // The engine takes the preset's values from its table (ResolvedRequest).
  r.quality = engine::QualityChoice{EnginePreset(file.quality), file.exact_length, file.dither};
  // Replace and Keep both become AskToReplace; replace_answer tells them apart.
  r.existing_output = file.existing_output == ExistingOutput::SkipComplete
                          ? engine::ExistingOutputPolicy::SkipComplete
                          : engine::ExistingOutputPolicy::AskToReplace;
  engine_request.replace_answer = file.existing_output == ExistingOutput::Replace
                                      ? ReplaceAnswer::Replace
                                      : ReplaceAnswer::Keep;
  // FileRun matches reported paths against this exact text.
  r.input_path = AbsolutePath(file.input_path);
  r.output_path = AbsolutePath(file.output_path);
  engine_request.threads = file.threads;
  return engine_request;
}

}  // namespace pelvane
