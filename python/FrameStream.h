// One stream of interleaved frames through the library's streaming
// converter, its output gathered into OutputFrames. Runs without the GIL:
// it touches no Python object.
#pragma once

#include <cstdint>
#include <memory>

#include "pelvane/pelvane.h"
#include "python/SampleArrays.h"

namespace pelvane_python {

struct StreamSettings {
  int32_t input_rate_hz = 44100;   // 1 .. 2^31 - 1
  int32_t output_rate_hz = 48000;  // 1 .. 2^31 - 1
  int channels = 1;                // samples per frame, 1 .. 65535
  SampleType type = SampleType::Float32;
  pelvane::Quality quality = pelvane::Quality::Best;
  bool exact_length = true;  // round(input frames x output rate / input rate) frames
  bool dither = false;       // TPDF dither before the rounding of int16 output
};

class FrameStream {
 public:
  // std::invalid_argument with the reason when the library refuses the
  // settings.
  explicit FrameStream(const StreamSettings& settings);
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Converts `frames` frames at `samples` (settings.channels interleaved
  // samples of settings.type each), appending what they complete to `out`.
  void Process(const void* samples, int64_t frames, OutputFrames& out);
  // The end of the stream: appends the frames still held to `out`.
  void Flush(OutputFrames& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  StreamSettings settings_;
};

}  // namespace pelvane_python
