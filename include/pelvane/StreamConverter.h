// A streaming converter over the caller's buffers: interleaved frames of
// any channel count in, frames at the output rate out, the end flushed, as
// in-memory resamplers' process calls work.
//
// Every channel is converted exactly as that channel alone would be by
// pelvane-cli from a mono WAV file of the same samples and options (a
// 16-bit file for SampleFormat::Int16 buffers, a 32-bit or 64-bit float one
// converted with --float for Float32 and Float64). The output does not
// depend on how the input is split into calls, nor on the thread count.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "pelvane/Export.h"
#include "pelvane/Formats.h"

namespace pelvane {

// The samples of the caller's buffers, in and out.
enum class SampleFormat {
  Int16,    // signed 16-bit integers, full scale -32768 .. 32767
  Float32,  // 32-bit floats, full scale -1 .. 1 (values beyond it are kept)
  // 64-bit floats in, read as a 64-bit float WAV file is; out, the 32-bit
  // float samples a --float conversion writes, widened to double.
  Float64,
};

// Fixed for the converter's life.
struct StreamSettings {
  int32_t input_rate_hz = 44100;   // kLowestRateHz .. kHighestRateHz
  int32_t output_rate_hz = 48000;  // kLowestRateHz .. kHighestRateHz
  int channels = 2;                // frames' samples, 1 .. kMostStreamChannels
  SampleFormat format = SampleFormat::Float32;
  // The preset's settings, as --quality sets them for the format's output:
  // High and Best end the output at round(input frames x output rate /
  // input rate) frames and dither Int16 output.
  Quality quality = Quality::Standard;
  // TPDF dither before the rounding of Int16 output (no effect on float),
  // and the output ended at round(input frames x output rate / input rate)
  // frames; unset: as the preset says (--dither, --exact-length).
  std::optional<bool> dither;
  std::optional<bool> exact_length;
  // Threads of the engine's pool, 1 .. kMostThreads, or kAllProcessors.
  int32_t threads = kAllProcessors;
};

// The most channels a stream may carry.
inline constexpr int kMostStreamChannels = 1024;

// What one call did, in frames (one sample per channel each).
struct StreamProgress {
  int64_t frames_consumed = 0;  // input frames taken
  int64_t frames_produced = 0;  // output frames written into the output buffer
};

class PELVANE_API StreamConverter {
 public:
  // Throws std::invalid_argument for settings out of their ranges, and
  // std::bad_alloc when the filters do not fit in memory.
  explicit StreamConverter(const StreamSettings& settings);
  ~StreamConverter();
  StreamConverter(StreamConverter&&) noexcept;
  StreamConverter& operator=(StreamConverter&&) noexcept;
  StreamConverter(const StreamConverter&) = delete;
  StreamConverter& operator=(const StreamConverter&) = delete;

  const StreamSettings& Settings() const;

  // Takes every frame of `input` (interleaved, a whole number of frames)
  // and writes into `output` as many converted frames as are ready and fit
  // (output.size() / channels of them). Frames that do not fit wait inside
  // for the next call. The span type must be the settings' format
  // (std::invalid_argument otherwise, or after Flush began).
  StreamProgress Process(std::span<const float> input, std::span<float> output);
  StreamProgress Process(std::span<const int16_t> input, std::span<int16_t> output);
  StreamProgress Process(std::span<const double> input, std::span<double> output);

  // Ends the input and writes the frames still to come, as many as fit;
  // call again until it returns 0 (every frame delivered).
  int64_t Flush(std::span<float> output);
  int64_t Flush(std::span<int16_t> output);
  int64_t Flush(std::span<double> output);

  // Output frames converted and not yet delivered.
  int64_t PendingFrames() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelvane
