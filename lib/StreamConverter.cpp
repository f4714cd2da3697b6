// The streaming converter: one conversion of the engine per channel, each
// fed from a buffer of its own so that the engine's reads (and with them
// its blocks) are those of a file holding the same samples, whatever the
// caller's calls. A read is converted only once a byte beyond it has come:
// until then it could be the last one, which the engine converts with the
// end of the data. Flush ends the data where the input ended, then drives
// the reads that are left and the end pass as the conversion of a file does.
#include "pelvane/StreamConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "jobs/ConversionRequest.h"
#include "lib/Presets.h"
#include "resampling/BlockConverter.h"
#include "resampling/ConversionJob.h"
#include "resampling/ConversionPool.h"
#include "resampling/LowPassDesigns.h"
#include "resampling/WeightRowStore.h"

namespace pelvane {

namespace {

// Bytes of one sample of the input buffers, as the engine reads them.
int InputSampleBytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::Int16: return 2;
    case SampleFormat::Float32: return 4;
    case SampleFormat::Float64: return 8;
  }
  return 2;
}

// Bytes of one sample the engine writes: float output is 32-bit, widened
// to the double of Float64 buffers when delivered.
int OutputSampleBytes(SampleFormat format) { return format == SampleFormat::Int16 ? 2 : 4; }

template <class Sample>
bool IsBufferOf(SampleFormat format) {
  switch (format) {
    case SampleFormat::Int16: return std::is_same_v<Sample, int16_t>;
    case SampleFormat::Float32: return std::is_same_v<Sample, float>;
    case SampleFormat::Float64: return std::is_same_v<Sample, double>;
  }
  return false;
}

// The output sample at `bytes`, as the engine wrote it, in the buffer's type.
template <class Sample>
Sample OutputSample(const uint8_t* bytes) {
  if constexpr (std::is_same_v<Sample, double>) {
    float sample;
    std::memcpy(&sample, bytes, sizeof sample);
    return sample;
  } else {
    Sample sample;
    std::memcpy(&sample, bytes, sizeof sample);
    return sample;
  }
}

// The request of a conversion of one channel: the program's own settings
// with the preset chosen and nothing else changed but what the stream sets.
engine::ConversionRequest RequestOf(const StreamSettings& stream) {
  engine::ConversionRequest r = engine::DefaultRequest();
  r.target_rate_hz = stream.output_rate_hz;
  r.keep_metadata = false;
  // Never a 24-bit output: the standard preset's attenuation is its 16-bit one.
  r.output_format = stream.format == SampleFormat::Int16 ? engine::OutputFormat::Pcm16
                                                         : engine::OutputFormat::Float32;
  // Dither for 16-bit output only, as the preset sets it unless told.
  std::optional<bool> dither;
  if (stream.dither) dither = *stream.dither && stream.format == SampleFormat::Int16;
  r.quality = engine::QualityChoice{EnginePreset(stream.quality), stream.exact_length, dither};
  return engine::ResolvedRequest(r);
}

void CheckSettings(const StreamSettings& s) {
  if (s.input_rate_hz < kLowestRateHz)
    throw std::invalid_argument("the input rate is not a positive number of Hz");
  if (s.output_rate_hz < kLowestRateHz)
    throw std::invalid_argument("the output rate is not a positive number of Hz");
  if (s.channels < 1 || s.channels > kMostStreamChannels)
    throw std::invalid_argument("the channel count is not between 1 and " +
                                std::to_string(kMostStreamChannels));
  if (s.threads != kAllProcessors && (s.threads < 1 || s.threads > kMostThreads))
    throw std::invalid_argument("the thread count is not between 1 and " +
                                std::to_string(kMostThreads));
}

// What the channels' conversions share: the pool, the low-pass designs and
// the weight rows (every channel has the same).
struct SharedEngine {
  std::shared_ptr<engine::ConversionPool> pool;
  std::shared_ptr<engine::LowPassDesigns> low_pass_designs;
  std::shared_ptr<engine::WeightRowStore> row_store;
};

// The log of a stream goes nowhere: the set-up's and the blocks' lines
// tell a file's reader what was done, not a caller of Process.
class SilentLog final : public engine::ConversionLog {
 public:
  void LogLine(const std::string&) override {}
  void LogDesignLine(const std::string&) override {}
  void ShowCutoffRatio(float) override {}
};

// One channel converted as a mono file of its samples: the engine's reads
// served from `input_`, its encoded output kept in `output_` until taken.
class ChannelConversion final : public engine::BlockOutput {
 public:
  ChannelConversion(const StreamSettings& stream, const SharedEngine& shared) {
    const int sample_bytes = InputSampleBytes(stream.format);
    const bool is_float = stream.format != SampleFormat::Int16;
    engine::SourceFormat& source = job_.source;
    source.rate_hz = stream.input_rate_hz;
    source.channels = 1;
    source.bits_per_sample = 8 * sample_bytes;
    source.sample_bytes = sample_bytes;
    source.encoding = stream.format == SampleFormat::Float64   ? engine::SampleEncoding::Float64
                      : stream.format == SampleFormat::Float32 ? engine::SampleEncoding::Float32
                                                               : engine::SampleEncoding::Pcm16;
    // Unknown until Flush: as much as a stream may hold.
    source.data_bytes = kUnendedBytes;
    source.frames_present = kUnendedBytes / sample_bytes;
    source.bytes_from_first_sample = kUnendedBytes;
    job_.output_format.channels = 1;
    job_.output_format.sample_bytes = OutputSampleBytes(stream.format);
    job_.output_format.encoding =
        is_float ? engine::OutputEncoding::Float : engine::OutputEncoding::Pcm;
    const engine::ConversionRequest request = RequestOf(stream);
    job_.settings = engine::SettingsOf(request);
    job_.engine.threads = stream.threads;
    job_.engine.pool = shared.pool;
    job_.engine.low_pass_designs = shared.low_pass_designs;
    job_.engine.row_store = shared.row_store;
    job_.log = &log_;
    engine::SetUpConversion(job_, engine::PathChoiceOf(request), 1);
    if (job_.SetupFailed) throw std::bad_alloc();
    if (!job_.SetupRefusal.empty()) throw std::invalid_argument(job_.SetupRefusal);
    converter_ = engine::MakeBlockConverter(job_);
    if (const std::string refusal = converter_->BudgetRefusal(); !refusal.empty())
      throw std::invalid_argument(refusal);
    if (!converter_->Prepare()) throw std::invalid_argument("the conversion was refused");
  }
  ~ChannelConversion() override {
    if (converter_) converter_->ReleaseBuffers();
  }
  ChannelConversion(const ChannelConversion&) = delete;
  ChannelConversion& operator=(const ChannelConversion&) = delete;

  // Appends the channel's next samples (encoded bytes) and converts every
  // read that is surely not the last.
  void Feed(const uint8_t* bytes, size_t size) {
    input_.insert(input_.end(), bytes, bytes + size);
    total_input_bytes_ += static_cast<int64_t>(size);
    while (step_ == engine::BlockStep::More) {
      const int64_t request = converter_->ReadRequestBytes(data_bytes_read_);
      if (request <= 0 || Buffered() <= request) break;
      ConvertRead(request);
    }
  }

  // The end of the input: the data ends where it did, the reads left and
  // the end pass run as in a file's conversion.
  void End() {
    job_.source.data_bytes = total_input_bytes_;
    job_.source.frames_present = total_input_bytes_ / job_.source.sample_bytes;
    job_.source.bytes_from_first_sample = total_input_bytes_;
    while (step_ == engine::BlockStep::More && data_bytes_read_ < total_input_bytes_) {
      const int64_t request = converter_->ReadRequestBytes(data_bytes_read_);
      if (!ConvertRead(request)) break;
    }
    if (step_ != engine::BlockStep::Failed && !converter_->Flush(*this))
      step_ = engine::BlockStep::Failed;
    ThrowOnFailure();
    converter_->ReleaseBuffers();
  }

  // Encoded output bytes not yet taken.
  size_t PendingBytes() const { return output_.size() - output_taken_; }
  const uint8_t* PendingData() const { return output_.data() + output_taken_; }
  void Take(size_t bytes) {
    output_taken_ += bytes;
    if (output_taken_ == output_.size()) {
      output_.clear();
      output_taken_ = 0;
    }
  }

  bool AppendBlock(std::span<const uint8_t> bytes, int64_t) override {
    const std::lock_guard<std::mutex> lock(output_mutex_);
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool AppendTail(std::span<const uint8_t> bytes) override { return AppendBlock(bytes, 0); }
  void Fail(const std::string& line) override {
    const std::lock_guard<std::mutex> lock(output_mutex_);
    if (failure_.empty()) failure_ = line;
  }

 private:
  // The data size of a stream until its end is known: beyond any input,
  // so that no read is cut short by it, and small enough that the sizes
  // the engine derives from it stay far from overflow.
  static constexpr int64_t kUnendedBytes = std::numeric_limits<int64_t>::max() / 4;

  int64_t Buffered() const { return static_cast<int64_t>(input_.size() - input_taken_); }

  // One read of `request` bytes (fewer at the end) from the buffer into the
  // converter, converted. False when nothing was left to convert.
  bool ConvertRead(int64_t request) {
    const int64_t got = std::min(request, Buffered());
    if (got > 0)
      std::memcpy(converter_->ReadBuffer().data(), input_.data() + input_taken_,
                  static_cast<size_t>(got));
    if (converter_->NothingToConvert(got)) return false;
    input_taken_ += static_cast<size_t>(got);
    data_bytes_read_ += got;
    step_ = converter_->ConvertBlock(got, request, data_bytes_read_, *this);
    DropTakenInput();
    ThrowOnFailure();
    return true;
  }

  void DropTakenInput() {
    if (input_taken_ < input_.size() / 2) return;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(input_taken_));
    input_taken_ = 0;
  }

  void ThrowOnFailure() const {
    if (step_ != engine::BlockStep::Failed && failure_.empty()) return;
    throw std::runtime_error(failure_.empty() ? "the conversion failed" : failure_);
  }

  SilentLog log_;
  engine::ConversionJob job_;
  std::unique_ptr<engine::BlockConverter> converter_;
  std::vector<uint8_t> input_;
  size_t input_taken_ = 0;
  int64_t total_input_bytes_ = 0;
  int64_t data_bytes_read_ = 0;
  engine::BlockStep step_ = engine::BlockStep::More;
  std::mutex output_mutex_;  // the pool's threads append, one at a time
  std::vector<uint8_t> output_;
  size_t output_taken_ = 0;
  std::string failure_;
};

}  // namespace

class StreamConverter::Impl {
 public:
  explicit Impl(const StreamSettings& settings) : settings_(settings) {
    CheckSettings(settings);
    SharedEngine shared;
    shared.pool = std::make_shared<engine::ConversionPool>(
        engine::ConversionPool::DefaultThreads(settings.threads));
    shared.low_pass_designs = std::make_shared<engine::LowPassDesigns>();
    shared.row_store = std::make_shared<engine::WeightRowStore>();
    for (int c = 0; c < settings.channels; ++c)
      channels_.push_back(std::make_unique<ChannelConversion>(settings, shared));
    channel_bytes_.resize(static_cast<size_t>(settings.channels));
  }

  const StreamSettings& Settings() const { return settings_; }

  template <class Sample>
  StreamProgress Process(std::span<const Sample> input, std::span<Sample> output) {
    CheckBuffers<Sample>(input.size());
    if (ended_) throw std::invalid_argument("Process after Flush: the stream has ended");
    const size_t channels = channels_.size();
    const size_t frames = input.size() / channels;
    // Each channel's samples, as the bytes of its mono file.
    for (size_t c = 0; c < channels; ++c) {
      std::vector<uint8_t>& bytes = channel_bytes_[c];
      bytes.resize(frames * sizeof(Sample));
      for (size_t f = 0; f < frames; ++f)
        std::memcpy(bytes.data() + f * sizeof(Sample), &input[f * channels + c], sizeof(Sample));
      channels_[c]->Feed(bytes.data(), bytes.size());
    }
    return {static_cast<int64_t>(frames), Deliver(output)};
  }

  template <class Sample>
  int64_t Flush(std::span<Sample> output) {
    CheckBuffers<Sample>(0);
    if (!ended_) {
      ended_ = true;
      for (const std::unique_ptr<ChannelConversion>& channel : channels_) channel->End();
    }
    return Deliver(output);
  }

  int64_t PendingFrames() const {
    return static_cast<int64_t>(channels_.front()->PendingBytes()) /
           OutputSampleBytes(settings_.format);
  }

 private:
  template <class Sample>
  void CheckBuffers(size_t input_samples) const {
    if (!IsBufferOf<Sample>(settings_.format))
      throw std::invalid_argument("the buffers' samples are not the stream's format");
    if (input_samples % channels_.size() != 0)
      throw std::invalid_argument("the input is not a whole number of frames");
  }

  // The frames every channel has ready, interleaved into `output` as far as
  // it has room.
  template <class Sample>
  int64_t Deliver(std::span<Sample> output) {
    const size_t channels = channels_.size();
    const size_t frames = std::min(static_cast<size_t>(PendingFrames()), output.size() / channels);
    const size_t sample_bytes = static_cast<size_t>(OutputSampleBytes(settings_.format));
    for (size_t c = 0; c < channels; ++c) {
      const uint8_t* bytes = channels_[c]->PendingData();
      for (size_t f = 0; f < frames; ++f)
        output[f * channels + c] = OutputSample<Sample>(bytes + f * sample_bytes);
      channels_[c]->Take(frames * sample_bytes);
    }
    return static_cast<int64_t>(frames);
  }

  const StreamSettings settings_;
  std::vector<std::unique_ptr<ChannelConversion>> channels_;
  std::vector<std::vector<uint8_t>> channel_bytes_;  // one call's samples of each channel
  bool ended_ = false;
};

StreamConverter::StreamConverter(const StreamSettings& settings)
    : impl_(std::make_unique<Impl>(settings)) {}
StreamConverter::~StreamConverter() = default;
StreamConverter::StreamConverter(StreamConverter&&) noexcept = default;
StreamConverter& StreamConverter::operator=(StreamConverter&&) noexcept = default;

const StreamSettings& StreamConverter::Settings() const { return impl_->Settings(); }

StreamProgress StreamConverter::Process(std::span<const float> input, std::span<float> output) {
  return impl_->Process(input, output);
}
StreamProgress StreamConverter::Process(std::span<const int16_t> input, std::span<int16_t> output) {
  return impl_->Process(input, output);
}
int64_t StreamConverter::Flush(std::span<float> output) { return impl_->Flush(output); }
int64_t StreamConverter::Flush(std::span<int16_t> output) { return impl_->Flush(output); }
StreamProgress StreamConverter::Process(std::span<const double> input, std::span<double> output) {
  return impl_->Process(input, output);
}
int64_t StreamConverter::Flush(std::span<double> output) { return impl_->Flush(output); }
int64_t StreamConverter::PendingFrames() const { return impl_->PendingFrames(); }

}  // namespace pelvane
