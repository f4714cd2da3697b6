// Files of more than two channels, and files whose channels are picked:
// the output channels are converted in parts of two (the last alone where
// their count is odd), each part with the job of a file of those two
// input channels' samples alone. The engine computes each channel of a
// stereo file exactly as it computes the mono file of that channel (the
// same sums, rounding and clip; the dither keyed as the mono file's here),
// so every output channel holds the bytes of the conversion of the mono
// file of its input channel. A read of the interleaved input hands every
// part its channels' samples; each part converts the reads of its own
// file from them; what all parts have converted is interleaved into the
// output. The parts share the pool: on the SINC path each part's read
// fills the pool with its ranges, on the FFT path (one thread a
// conversion) the parts run side by side. Memory stays that of a read
// per part, whatever the file's length.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Convert.h"
#include "resampling/BlockConverter.h"
#include "resampling/ConversionJob.h"
#include "resampling/ConversionPool.h"
#include "resampling/LowPassDesigns.h"
#include "resampling/WeightRowStore.h"

namespace engine {

namespace {

using platform::IntToStr;

// A channel conversion's log lines, kept until the file's own thread hands
// them on (an FFT channel converts on a pool thread). Only the first
// channel's lines are kept: the others would repeat them.
class HeldLog final : public ConversionLog {
 public:
  explicit HeldLog(bool keeps) : keeps_(keeps) {}

  void LogLine(const std::string& line) override { Keep(Kind::Line, line); }
  void LogDesignLine(const std::string& line) override { Keep(Kind::Design, line); }
  void ShowCutoffRatio(float ratio) override {
    if (!keeps_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    cutoff_ratio_ = ratio;
  }

  // On the file's own thread.
  void HandOn(ConversionLog& to) {
    std::vector<std::pair<Kind, std::string>> lines;
    std::optional<float> ratio;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines.swap(lines_);
      ratio.swap(cutoff_ratio_);
    }
    for (const auto& [kind, line] : lines) {
      if (kind == Kind::Line)
        to.LogLine(line);
      else
        to.LogDesignLine(line);
    }
    if (ratio) to.ShowCutoffRatio(*ratio);
  }

 private:
  enum class Kind { Line, Design };

  void Keep(Kind kind, const std::string& line) {
    if (!keeps_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(kind, line);
  }

  const bool keeps_;
  std::mutex mutex_;
  std::vector<std::pair<Kind, std::string>> lines_;
  std::optional<float> cutoff_ratio_;
};

// Copies `kBytes`-byte samples: the samples of `channels` (indices of
// samples in a frame) of `frames` frames of `from_frame` bytes, into frames
// of `to_frame` bytes at `to`, behind each other from its start. Constant
// sizes make each copy a plain load and store.
template <size_t kBytes>
void CopySamples(const uint8_t* from, size_t from_frame, const int32_t* channels, size_t width,
                 int64_t frames, uint8_t* to, size_t to_frame) {
  for (int64_t f = 0; f < frames; ++f, from += from_frame, to += to_frame)
    for (size_t k = 0; k < width; ++k)
      std::memcpy(to + k * kBytes, from + static_cast<size_t>(channels[k]) * kBytes, kBytes);
}

void CopySamplesOf(size_t sample_bytes, const uint8_t* from, size_t from_frame,
                   const int32_t* channels, size_t width, int64_t frames, uint8_t* to,
                   size_t to_frame) {
  switch (sample_bytes) {
    case 1: return CopySamples<1>(from, from_frame, channels, width, frames, to, to_frame);
    case 2: return CopySamples<2>(from, from_frame, channels, width, frames, to, to_frame);
    case 3: return CopySamples<3>(from, from_frame, channels, width, frames, to, to_frame);
    case 4: return CopySamples<4>(from, from_frame, channels, width, frames, to, to_frame);
    case 8: return CopySamples<8>(from, from_frame, channels, width, frames, to, to_frame);
    default:
      for (int64_t f = 0; f < frames; ++f, from += from_frame, to += to_frame)
        for (size_t k = 0; k < width; ++k)
          std::memcpy(to + k * sample_bytes, from + static_cast<size_t>(channels[k]) * sample_bytes,
                      sample_bytes);
  }
}

// One or two output channels: the job and converter of the file of those
// input channels' samples alone, the samples picked for it until its
// converter reads them, and its encoded output until the file's output
// takes it. Its reads are those of that file, whatever the reads of the
// whole input: a read is converted once the samples it asks for are all
// picked, or the input has ended.
class ChannelPart final : public BlockOutput {
 public:
  ChannelPart(std::vector<int32_t> input_channels, size_t first_output_channel, bool keeps_log)
      : input_channels(std::move(input_channels)),
        first_output_channel(first_output_channel),
        log(keeps_log) {}

  bool AppendBlock(std::span<const uint8_t> bytes, int64_t) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool AppendTail(std::span<const uint8_t> bytes) override { return AppendBlock(bytes, 0); }
  void Fail(const std::string& line) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty()) failure_ = line;
  }

  // Appends this part's samples of `frames` interleaved frames of
  // `frame_bytes` at `from`.
  void Pick(const uint8_t* from, int64_t frames, int64_t frame_bytes) {
    const auto sample_bytes = static_cast<size_t>(job.source.sample_bytes);
    const size_t width = input_channels.size();
    const size_t at = input_.size();
    input_.resize(at + static_cast<size_t>(frames) * width * sample_bytes);
    CopySamplesOf(sample_bytes, from, static_cast<size_t>(frame_bytes), input_channels.data(),
                  width, frames, input_.data() + at, width * sample_bytes);
  }

  // The reads of the file of this part's samples, as the conversion of a
  // file makes them: each as large as the converter asks (short at the
  // end), until the converter says it is done or the data is all read.
  void ConvertReads(bool ended) {
    while (!done_) {
      const int64_t request = converter->ReadRequestBytes(data_bytes_read_);
      const int64_t buffered = static_cast<int64_t>(input_.size() - input_taken_);
      if (buffered < request && !ended) return;
      const int64_t got = std::min(std::max<int64_t>(request, 0), buffered);
      if (converter->NothingToConvert(got)) {
        done_ = true;
        return;
      }
      if (got > 0)
        std::memcpy(converter->ReadBuffer().data(), input_.data() + input_taken_,
                    static_cast<size_t>(got));
      input_taken_ += static_cast<size_t>(got);
      data_bytes_read_ += got;
      step = converter->ConvertBlock(got, request, data_bytes_read_, *this);
      done_ = step != BlockStep::More || data_bytes_read_ >= job.source.data_bytes;
      DropTakenInput();
    }
  }

  // Output bytes not yet interleaved.
  size_t PendingBytes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size() - taken_;
  }
  // Copies pending frames first .. first + frames - 1 (counted from the
  // first not taken) into the frames of `frame_bytes` at `to`, at this
  // part's output channels. Only while no conversion of the part runs:
  // several threads copy their own frames at once.
  void CopyPending(size_t first, size_t frames, size_t frame_bytes, uint8_t* to) const {
    const auto sample_bytes = static_cast<size_t>(job.output_format.sample_bytes);
    const size_t width = input_channels.size();
    static constexpr int32_t kInOrder[2] = {0, 1};
    CopySamplesOf(sample_bytes, pending_.data() + taken_ + first * width * sample_bytes,
                  width * sample_bytes, kInOrder, width, static_cast<int64_t>(frames),
                  to + first * frame_bytes + first_output_channel * sample_bytes, frame_bytes);
  }
  // The first `frames` pending frames are taken.
  void Take(size_t frames) {
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_ += frames * input_channels.size() * static_cast<size_t>(job.output_format.sample_bytes);
    if (taken_ == pending_.size()) {
      pending_.clear();
      taken_ = 0;
    }
  }
  std::string Failure() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty() && step == BlockStep::Failed) return "conversion failed";
    return failure_;
  }

  const std::vector<int32_t> input_channels;  // zero-based, of the input's frames
  const size_t first_output_channel;
  HeldLog log;
  ConversionJob job;
  std::unique_ptr<BlockConverter> converter;
  BlockStep step = BlockStep::More;

 private:
  void DropTakenInput() {
    if (input_taken_ < input_.size() / 2) return;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(input_taken_));
    input_taken_ = 0;
  }

  std::vector<uint8_t> input_;  // picked samples, from input_taken_ on not yet read
  size_t input_taken_ = 0;
  int64_t data_bytes_read_ = 0;  // of this part's file
  bool done_ = false;            // no read is left

  std::mutex mutex_;  // the pool's threads append, one at a time
  std::vector<uint8_t> pending_;
  size_t taken_ = 0;
  std::string failure_;
};

// The job of the file of `width` channels of `whole` (set up, with the
// input's facts as last read): the same settings, tables and shared
// stores, those channels' share of the data, in and out, each channel
// dithered as the mono file of its samples. `budget_bytes` is the part's
// share of the budget (what its ranges may hold).
void SetUpPartJob(const ConversionJob& whole, int width, ConversionJob& part, ConversionLog& log,
                  const SincEngineOptions& engine, int64_t budget_bytes) {
  const SourceFormat& in = whole.source;
  const int64_t frame_bytes = int64_t{in.channels} * in.sample_bytes;
  const int64_t part_frame_bytes = int64_t{width} * in.sample_bytes;
  part.source = in;
  part.source.channels = width;
  part.source.data_bytes = in.data_bytes / frame_bytes * part_frame_bytes;
  part.source.frames_present = in.frames_present;
  // The part's file holds its samples and nothing behind them.
  part.source.bytes_from_first_sample =
      std::min(part.source.data_bytes, in.frames_present * part_frame_bytes);
  part.output_format = whole.output_format;
  part.output_format.channels = width;
  part.settings = whole.settings;
  part.settings.ToMono = false;
  part.settings.Channels.clear();
  part.settings.DitherKeysOf = DitherKeys::EachChannelAlone;
  part.tables = whole.tables;
  part.engine = engine;
  part.exact_upsample_factor = whole.exact_upsample_factor;
  part.FftMode = whole.FftMode;
  part.fft_rate_factor = whole.fft_rate_factor;
  if (whole.FftFilter)
    part.FftFilter = std::make_unique<dsp::FftOverlapAdd>(
        whole.FftFilter->SharedDesign(), [&log](const std::string& line) { log.LogLine(line); });
  part.MemoryBudgetBytes = budget_bytes;
  part.log = &log;
}

ClipFigures CombinedClipping(const std::vector<std::unique_ptr<ChannelPart>>& parts) {
  ClipFigures all;
  int64_t clipped = 0;
  for (const std::unique_ptr<ChannelPart>& part : parts) {
    const ClipFigures figures = part->converter->Clipping();
    clipped += figures.clipped_samples;
    if (figures.peak >= all.peak) all = figures;
  }
  all.clipped_samples = clipped;
  return all;
}

// Input frames the file's reads ask for at most.
constexpr int64_t kReadFrames = 65536;

class ChannelConverter final : public BlockConverter {
 public:
  ChannelConverter(ConversionJob& job, std::unique_ptr<BlockConverter> whole)
      : job_(job), whole_(std::move(whole)) {}

  ConverterKind Kind() const override { return whole_->Kind(); }
  const char* WidthLabel() const override { return whole_->WidthLabel(); }

  std::string BudgetRefusal() const override {
    if (!Apart()) return whole_->BudgetRefusal();
    if (std::string refusal = SelectionRefusal(); !refusal.empty()) return refusal;
    const int out_bytes = job_.output_format.sample_bytes;
    const int parts = (OutputChannels() + 1) / 2;
    if (job_.FftActive()) {
      const FftPlan pair = job_.FftPlanFor(2, out_bytes);
      if (std::string refusal = FftBudgetRefusal(pair, job_.settings.Typed, job_.MemoryBudgetBytes);
          !refusal.empty())
        return refusal;
      return ChannelsBudgetRefusal(OutputChannels(), parts,
                                   FftPlanBytes(pair) + SplitBytesPerPart(), 0,
                                   job_.MemoryBudgetBytes);
    }
    const SincPlan pair = job_.SincPlanFor(2, out_bytes);
    if (std::string refusal = SincBudgetRefusal(pair, job_.settings.Typed, job_.MemoryBudgetBytes);
        !refusal.empty())
      return refusal;
    return ChannelsBudgetRefusal(OutputChannels(), parts,
                                 SincPlanBytes(pair) - SincSharedBytes() + SplitBytesPerPart(),
                                 SincSharedBytes(), job_.MemoryBudgetBytes);
  }

  int OutputChannels() const override {
    if (!Apart()) return whole_->OutputChannels();
    return job_.settings.Channels.empty() ? job_.source.channels
                                          : static_cast<int>(job_.settings.Channels.size());
  }

  double ExpectedOutputFrames() override {
    if (!Apart()) return whole_->ExpectedOutputFrames();
    return ModelPart()->converter->ExpectedOutputFrames();
  }

  int64_t OutputFrames() const override {
    if (!Apart()) return whole_->OutputFrames();
    return ModelPart()->converter->OutputFrames();
  }

  bool Prepare() override {
    apart_ = Apart();
    if (!apart_) return whole_->Prepare();
    ShareStores();
    const std::vector<int32_t> channels = InputChannels();
    parts_.clear();
    for (size_t k = 0; k < channels.size(); k += 2) {
      const size_t end = std::min(k + 2, channels.size());
      parts_.push_back(
          MakePart(std::vector<int32_t>(channels.begin() + static_cast<ptrdiff_t>(k),
                                        channels.begin() + static_cast<ptrdiff_t>(end)),
                   k, k == 0));
    }
    for (const std::unique_ptr<ChannelPart>& part : parts_) {
      const bool prepared = part->converter->Prepare();
      part->log.HandOn(*job_.log);
      if (!prepared) {
        refusal_ = part->converter->PrepareRefusal();
        return false;
      }
    }
    return true;
  }

  std::string PrepareRefusal() const override {
    return apart_ ? refusal_ : whole_->PrepareRefusal();
  }

  int64_t ReadRequestBytes(int64_t data_bytes_read) const override {
    if (!apart_) return whole_->ReadRequestBytes(data_bytes_read);
    const int64_t remaining = std::max<int64_t>(job_.source.data_bytes - data_bytes_read, 0);
    return std::min(kReadFrames * FrameBytes(), remaining);
  }

  std::span<uint8_t> ReadBuffer() override {
    if (!apart_) return whole_->ReadBuffer();
    read_.resize(static_cast<size_t>(kReadFrames * FrameBytes()));
    return read_;
  }

  bool NothingToConvert(int64_t got_bytes) const override {
    if (!apart_) return whole_->NothingToConvert(got_bytes);
    return got_bytes < 1;
  }

  BlockStep ConvertBlock(int64_t got_bytes, int64_t request_bytes, int64_t data_bytes_read,
                         BlockOutput& output) override {
    if (!apart_) return whole_->ConvertBlock(got_bytes, request_bytes, data_bytes_read, output);
    const int64_t frames = got_bytes / FrameBytes();  // an incomplete last frame is dropped
    const bool ended = got_bytes < request_bytes || data_bytes_read >= job_.source.data_bytes;
    ended_ = ended;
    const auto pick = [&](ChannelPart& part) { part.Pick(read_.data(), frames, FrameBytes()); };
    const auto convert = [&](ChannelPart& part) { part.ConvertReads(ended); };
    if (shared_.pool && !job_.FftActive()) {
      // The picking side by side, the conversions each on the whole pool.
      ForEveryPartOnThePool(pick);
      ConvertEveryPart(convert);
    } else {
      ConvertEveryPart([&](ChannelPart& part) {
        pick(part);
        convert(part);
      });
    }
    if (!Interleave(output, false)) return BlockStep::Failed;
    return ended ? BlockStep::Last : BlockStep::More;
  }

  bool Flush(BlockOutput& output) override {
    if (!apart_) return whole_->Flush(output);
    // Reads that ended early (a file shorter than its header says) end
    // the parts' data here.
    if (!ended_) ConvertEveryPart([](ChannelPart& part) { part.ConvertReads(true); });
    bool flushed = true;
    for (const std::unique_ptr<ChannelPart>& part : parts_) {
      if (!part->Failure().empty()) continue;
      flushed = part->converter->Flush(*part) && flushed;
      part->log.HandOn(*job_.log);
    }
    if (!Failure(output).empty() || !flushed) return false;
    return Interleave(output, true);
  }

  int64_t OutputSamples() const override {
    if (!apart_) return whole_->OutputSamples();
    return out_frames_ * OutputChannels();
  }

  void ReleaseBuffers() override {
    whole_->ReleaseBuffers();
    for (const std::unique_ptr<ChannelPart>& part : parts_) part->converter->ReleaseBuffers();
    read_ = {};
    interleaved_ = {};
  }

  ClipFigures Clipping() const override {
    return apart_ ? CombinedClipping(parts_) : whole_->Clipping();
  }

 private:
  // More than two channels, or channels picked: converted apart.
  bool Apart() const { return job_.source.channels > 2 || !job_.settings.Channels.empty(); }

  std::vector<int32_t> InputChannels() const {
    if (!job_.settings.Channels.empty()) return job_.settings.Channels;
    std::vector<int32_t> all(static_cast<size_t>(std::max(job_.source.channels, 0)));
    for (size_t c = 0; c < all.size(); ++c) all[c] = static_cast<int32_t>(c);
    return all;
  }

  std::string SelectionRefusal() const {
    const int channels = job_.source.channels;
    if (job_.settings.ToMono)
      return "a mono mix is made of stereo files only, not of " + IntToStr(channels) + " channels";
    for (const int32_t c : job_.settings.Channels)
      if (c < 0 || c >= channels)
        return "channel " + IntToStr(int64_t{c} + 1) + " asked for, the file has " +
               IntToStr(channels) + (channels == 1 ? " channel" : " channels");
    return {};
  }

  int64_t FrameBytes() const { return int64_t{job_.source.channels} * job_.source.sample_bytes; }

  // What the split holds per part besides the part's own conversion: its
  // share of a read of the whole input, its picked samples (up to its own
  // read, as long as a read of the input again) and its share of the
  // interleaved output.
  double SplitBytesPerPart() const {
    const double parts = std::max((OutputChannels() + 1) / 2, 1);
    return static_cast<double>(kReadFrames) *
           (static_cast<double>(FrameBytes()) / parts + 4.0 * 2 * job_.source.sample_bytes +
            4.0 * 2 * job_.output_format.sample_bytes);
  }

  // The pool, the low-pass designs and the weight rows, one for all the
  // parts where the front end gave none.
  void ShareStores() {
    shared_ = job_.engine;
    if (shared_.plain) return;
    if (!shared_.pool)
      shared_.pool =
          std::make_shared<ConversionPool>(ConversionPool::DefaultThreads(shared_.threads));
    if (!shared_.low_pass_designs) shared_.low_pass_designs = std::make_shared<LowPassDesigns>();
    if (!shared_.row_store) shared_.row_store = std::make_shared<WeightRowStore>();
  }

  std::unique_ptr<ChannelPart> MakePart(std::vector<int32_t> input_channels,
                                        size_t first_output_channel, bool keeps_log) const {
    const int width = static_cast<int>(input_channels.size());
    auto part =
        std::make_unique<ChannelPart>(std::move(input_channels), first_output_channel, keeps_log);
    SetUpPartJob(job_, width, part->job, part->log, shared_,
                 job_.MemoryBudgetBytes / std::max((OutputChannels() + 1) / 2, 1));
    part->converter = job_.FftActive() ? MakeFftConverter(part->job) : MakeSincConverter(part->job);
    return part;
  }

  // A part for the facts known before Prepare (the output's length), with
  // the input's facts as they are now.
  std::unique_ptr<ChannelPart> ModelPart() const {
    const std::vector<int32_t> channels = InputChannels();
    return MakePart({channels.empty() ? 0 : channels.front()}, 0, false);
  }

  // `convert` for every part: one after the other on this thread where
  // each conversion fills the pool itself (SINC), side by side on the pool
  // where each takes one thread (FFT). Then their lines logged.
  template <class Convert>
  void ConvertEveryPart(Convert&& convert) {
    if (job_.FftActive() && shared_.pool && parts_.size() > 1) {
      ForEveryPartOnThePool(convert);
    } else {
      for (const std::unique_ptr<ChannelPart>& part : parts_) convert(*part);
    }
    for (const std::unique_ptr<ChannelPart>& part : parts_) part->log.HandOn(*job_.log);
  }

  // `body` for every part, the parts shared among the pool's threads.
  template <class Body>
  void ForEveryPartOnThePool(Body&& body) {
    std::atomic<size_t> next{0};
    const bool ran = shared_.pool->RunOn(static_cast<int>(parts_.size()), [&](int, int) {
      for (size_t k; (k = next.fetch_add(1)) < parts_.size();) body(*parts_[k]);
    });
    if (!ran) throw std::bad_alloc();
  }

  // The first failure of a part, recorded in `output` too.
  std::string Failure(BlockOutput& output) {
    for (const std::unique_ptr<ChannelPart>& part : parts_) {
      std::string failure = part->Failure();
      if (failure.empty()) continue;
      output.Fail(failure);
      return failure;
    }
    return {};
  }

  // The frames every part has converted, interleaved into the output: as a
  // block, or as the end pass's tail.
  bool Interleave(BlockOutput& output, bool tail) {
    if (!Failure(output).empty()) return false;
    const size_t sample_bytes = static_cast<size_t>(job_.output_format.sample_bytes);
    size_t frames = SIZE_MAX;
    for (const std::unique_ptr<ChannelPart>& part : parts_)
      frames =
          std::min(frames, part->PendingBytes() / (sample_bytes * part->input_channels.size()));
    if (frames == 0 && !tail) return true;
    const size_t frame_bytes = static_cast<size_t>(OutputChannels()) * sample_bytes;
    interleaved_.resize(frames * frame_bytes);
    const auto copy = [&](int64_t begin, int64_t end) {
      for (const std::unique_ptr<ChannelPart>& part : parts_)
        part->CopyPending(static_cast<size_t>(begin), static_cast<size_t>(end - begin), frame_bytes,
                          interleaved_.data());
    };
    if (shared_.pool) {
      if (!shared_.pool->ForRanges(static_cast<int64_t>(frames), copy)) throw std::bad_alloc();
    } else {
      copy(0, static_cast<int64_t>(frames));
    }
    for (const std::unique_ptr<ChannelPart>& part : parts_) part->Take(frames);
    out_frames_ += static_cast<int64_t>(frames);
    const std::span<const uint8_t> bytes(interleaved_);
    return tail ? output.AppendTail(bytes) : output.AppendBlock(bytes, OutputSamples());
  }

  ConversionJob& job_;
  std::unique_ptr<BlockConverter> whole_;  // the file's own converter, for one or two channels
  bool apart_ = false;                     // decided by Prepare
  SincEngineOptions shared_;               // the parts' engine: the stores they share
  std::vector<std::unique_ptr<ChannelPart>> parts_;  // two output channels each, in their order
  std::vector<uint8_t> read_;                        // one read of the interleaved input
  std::vector<uint8_t> interleaved_;                 // one write of the output
  bool ended_ = false;                               // the input's last read was converted
  int64_t out_frames_ = 0;                           // frames interleaved into the output
  std::string refusal_;                              // a part's Prepare refusal
};

}  // namespace

std::unique_ptr<BlockConverter> MakeChannelConverter(ConversionJob& job,
                                                     std::unique_ptr<BlockConverter> whole) {
  return std::make_unique<ChannelConverter>(job, std::move(whole));
}

}  // namespace engine
