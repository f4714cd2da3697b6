#include "python/FrameStream.h"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace pelvane_python {

namespace {

pelvane::SampleFormat FormatOf(SampleType type) {
  switch (type) {
    case SampleType::Int16: return pelvane::SampleFormat::Int16;
    case SampleType::Float32: return pelvane::SampleFormat::Float32;
    case SampleType::Float64: return pelvane::SampleFormat::Float64;
  }
  throw std::logic_error("unknown sample type");
}

pelvane::StreamSettings LibrarySettings(const StreamSettings& s) {
  pelvane::StreamSettings library;
  library.input_rate_hz = s.input_rate_hz;
  library.output_rate_hz = s.output_rate_hz;
  library.channels = s.channels;
  library.format = FormatOf(s.type);
  library.quality = s.quality;
  library.exact_length = s.exact_length;
  library.dither = s.dither;
  return library;
}

// Frames the output reserves for a call beyond those it expects: the
// library delivers the rest on the next call.
constexpr int64_t kDrainFrames = 8192;

// The samples of `frames` frames of `channels` at `at`, as the span type of
// sample type T.
template <typename T>
std::span<T> SamplesAt(void* at, int64_t frames, int channels) {
  return std::span<T>(static_cast<T*>(at), static_cast<size_t>(frames) * channels);
}

// Input frames handed to the library per call: its per-channel copies of
// a call's samples stay within this many frames however long the array is
// (a million frames, 4 MiB per float32 channel), while each call still
// gives the engine's pool many blocks at once (much smaller calls cost
// twice the time). The output does not depend on the split.
constexpr int64_t kSliceFrames = 1 << 20;

template <typename T>
void ProcessAs(pelvane::StreamConverter& converter, const void* samples, int64_t frames,
               double ratio, int channels, OutputFrames& out) {
  const T* at = static_cast<const T*>(samples);
  // Room for the whole output at once: the buffer then grows no more.
  out.Reserve(static_cast<int64_t>(static_cast<double>(frames) * ratio) + 64);
  for (int64_t done = 0; done < frames || converter.PendingFrames() > 0;) {
    const int64_t slice = std::min(frames - done, kSliceFrames);
    const int64_t room = std::max(static_cast<int64_t>(static_cast<double>(slice) * ratio) + 64,
                                  std::max<int64_t>(converter.PendingFrames(), kDrainFrames));
    std::span<const T> input(at + done * channels, static_cast<size_t>(slice) * channels);
    const pelvane::StreamProgress progress =
        converter.Process(input, SamplesAt<T>(out.Reserve(room), room, channels));
    out.Commit(progress.frames_produced);
    done += progress.frames_consumed;
    if (slice == 0 && progress.frames_produced == 0) return;
  }
}

template <typename T>
void FlushAs(pelvane::StreamConverter& converter, int channels, OutputFrames& out) {
  for (;;) {
    const int64_t room = std::max<int64_t>(converter.PendingFrames(), kDrainFrames);
    void* at = out.Reserve(room);
    const int64_t produced = converter.Flush(SamplesAt<T>(at, room, channels));
    out.Commit(produced);
    if (produced == 0) return;
  }
}

}  // namespace

struct FrameStream::Impl {
  explicit Impl(const pelvane::StreamSettings& settings) : converter(settings) {}
  pelvane::StreamConverter converter;
};

FrameStream::FrameStream(const StreamSettings& settings)
    : impl_(std::make_unique<Impl>(LibrarySettings(settings))), settings_(settings) {}

FrameStream::~FrameStream() = default;

void FrameStream::Process(const void* samples, int64_t frames, OutputFrames& out) {
  const double ratio = static_cast<double>(settings_.output_rate_hz) / settings_.input_rate_hz;
  const int channels = settings_.channels;
  pelvane::StreamConverter& c = impl_->converter;
  switch (settings_.type) {
    case SampleType::Int16: return ProcessAs<int16_t>(c, samples, frames, ratio, channels, out);
    case SampleType::Float32: return ProcessAs<float>(c, samples, frames, ratio, channels, out);
    case SampleType::Float64: return ProcessAs<double>(c, samples, frames, ratio, channels, out);
  }
}

void FrameStream::Flush(OutputFrames& out) {
  pelvane::StreamConverter& c = impl_->converter;
  switch (settings_.type) {
    case SampleType::Int16: return FlushAs<int16_t>(c, settings_.channels, out);
    case SampleType::Float32: return FlushAs<float>(c, settings_.channels, out);
    case SampleType::Float64: return FlushAs<double>(c, settings_.channels, out);
  }
}

}  // namespace pelvane_python
