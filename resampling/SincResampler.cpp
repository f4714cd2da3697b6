// The direct SINC resampler as a block converter: the stream's set-up
// (SincStream.h), then one of its two ways through the reads, one block at
// a time (SincBlocks.h) or, on a pool of several threads, output ranges in
// flight (SincRanges.h). Both write the same bytes.
#include <algorithm>
#include <memory>
#include <string>

#include "resampling/BlockConverter.h"
#include "resampling/ConversionJob.h"
#include "resampling/OutputLength.h"
#include "resampling/SincBlocks.h"
#include "resampling/SincRanges.h"
#include "resampling/SincStream.h"

namespace engine {

namespace {

class SincBlockConverter final : public BlockConverter {
 public:
  explicit SincBlockConverter(ConversionJob& job) : job_(job), stream_(job) {}

  ConverterKind Kind() const override { return ConverterKind::Sinc; }
  const char* WidthLabel() const override { return " +outbits are "; }

  // Everything the conversion holds must fit the budget, with the file's
  // own facts (a header rate of a few Hz converted to a normal rate would
  // need gigabytes per block).
  std::string BudgetRefusal() const override {
    return SincBudgetRefusal(
        job_.SincPlanFor(job_.source.channels, job_.output_format.sample_bytes),
        job_.settings.Typed, job_.MemoryBudgetBytes);
  }

  int OutputChannels() const override { return job_.settings.ToMono ? 1 : job_.source.channels; }

  // From the frames the file holds at the two rates; the end pass (at most a
  // sum's taps per side and one more) as margin.
  double ExpectedOutputFrames() override {
    return static_cast<double>(job_.source.frames_present) * job_.settings.target_rate_hz /
               job_.source.rate_hz +
           std::max(std::max(job_.settings.SumRange, 1), job_.SincTapsPerSide()) + 2.0;
  }

  // The reads never pass the data chunk: the frames the file holds of it.
  int64_t OutputFrames() const override {
    return SincOutputFrames(job_.source.frames_present, job_.source.rate_hz,
                            job_.settings.target_rate_hz, job_.SincTapsPerSide(),
                            job_.settings.ExactLength);
  }

  bool Prepare() override {
    stream_.Prepare();
    if (std::unique_ptr<SincRanges> ranges = SincRanges::IfTheyServe(stream_)) {
      job_.log->LogLine(" +output ranges in flight on " + std::to_string(stream_.pool->Threads()) +
                        " threads");
      pass_ = std::move(ranges);
    } else {
      pass_ = std::make_unique<SincBlocks>(stream_);
    }
    return true;
  }

  // Never past the data chunk.
  int64_t ReadRequestBytes(int64_t data_bytes_read) const override {
    const SincStream& s = stream_;
    int64_t request = (s.filling_history ? s.in_channels * s.filter_delay_frames + s.block_samples
                                         : s.block_samples * pass_->BlocksOfNextRead()) *
                      s.in_sample_bytes;
    const int64_t remaining = job_.source.data_bytes - data_bytes_read;
    if (request > remaining) request = remaining > 0 ? remaining : 0;
    return request;
  }

  std::span<uint8_t> ReadBuffer() override { return pass_->ReadBuffer(); }

  bool NothingToConvert(int64_t got_bytes) const override {
    return got_bytes < 1 && (!stream_.filter_active || stream_.decoded_frames == 0);
  }

  BlockStep ConvertBlock(int64_t got_bytes, int64_t request_bytes, int64_t data_bytes_read,
                         BlockOutput& output) override {
    // A short read is the end of the file: a data chunk longer than the file
    // ends there, with the filter flushed as at the regular end.
    const bool at_end = got_bytes < request_bytes || data_bytes_read >= job_.source.data_bytes;
    return pass_->Convert(got_bytes, at_end, output);
  }

  // The end pass: it makes taps_per_side + 1 frames at most, or, with the
  // exact length, every frame up to the limit.
  bool Flush(BlockOutput& output) override {
    stream_.FixOutFrameLimit();
    return pass_->Flush(output);
  }

  int64_t OutputSamples() const override { return stream_.next_out_frame * stream_.out_channels; }

  ClipFigures Clipping() const override {
    return stream_.quantizer.Figures(job_.settings.VolumeDb);
  }

  void ReleaseBuffers() override {
    pass_.reset();
    stream_.low_pass.reset();
  }

 private:
  ConversionJob& job_;
  SincStream stream_;
  std::unique_ptr<SincPass> pass_;  // made by Prepare
};

}  // namespace

std::unique_ptr<BlockConverter> MakeSincConverter(ConversionJob& job) {
  return std::make_unique<SincBlockConverter>(job);
}

}  // namespace engine
