// The FFT overlap-save resampler as a block converter: 4x up-sampling (modes
// 0 .. 3) or low-pass filtering at an unchanged rate (mode 4).
//
// Symbols of one file: n channels; G = len0_half of FftFilter (the block hop
// in input frames); p = settings.SumRange (the object's sum_range: the first block
// takes p - 1 frames of lookahead ahead of its G new frames); P =
// fft_rate_factor output frames per input frame; S input samples per regular
// read.
//
// A pass reads S samples (S + n(p - 1) in the first), decodes them and runs
// the blocks of G frames through FilterBlock, which yields G x P output
// frames per block. The pass that meets the end of the data zero-fills
// behind it and runs blocks until the kernels' tail is out, then drops the
// frames of the last block that lie past that tail. With the exact length
// the last pass instead runs blocks until the output holds P frames per
// input frame (after the mode-1 delay), the kernels' response to the input
// continued by zeros, and drops what lies past that.
#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>

#include "platform/Convert.h"
#include "resampling/BlockConverter.h"
#include "resampling/ConversionErrors.h"
#include "resampling/ConversionJob.h"
#include "resampling/OutputLength.h"
#include "wav/OutputQuantizer.h"
#include "wav/SampleCodec.h"

namespace engine {

namespace {

using platform::IntToStr;

// Input samples a regular read may hold at most.
constexpr int64_t kReadSamples = 32768;

const char kBlockFailed[] = " --- error: FFT block step refused ";

class FftBlockConverter final : public BlockConverter {
 public:
  explicit FftBlockConverter(ConversionJob& job) : job_(job) {}

  ConverterKind Kind() const override { return ConverterKind::Fft; }
  const char* WidthLabel() const override { return " +bits are "; }

  // The object fitted the budget with one channel; the file's own facts
  // must fit it too.
  std::string BudgetRefusal() const override {
    return FftBudgetRefusal(job_.FftPlanFor(job_.source.channels, job_.output_format.sample_bytes),
                            job_.settings.Typed, job_.MemoryBudgetBytes);
  }

  // ToMono does not apply to this path.
  int OutputChannels() const override { return job_.source.channels; }

  // From the frames the file holds: fft_rate_factor output frames per input
  // frame, the kernels' tail and one block as margin.
  double ExpectedOutputFrames() override {
    return (static_cast<double>(job_.source.frames_present) + std::max(job_.settings.SumRange, 1) +
            std::max(job_.FftFilter->BlockFrames(), 0)) *
           job_.fft_rate_factor;
  }

  // From the reads as ConvertBlock sees them: its reads may run past the
  // data chunk (into the chunks behind it), and a data size larger than the
  // file ends the passes where the file ends.
  int64_t OutputFrames() const override {
    const int64_t n = std::max<int64_t>(job_.source.channels, 1);
    const int64_t G = std::max(job_.FftFilter->BlockFrames(), 1);
    const int64_t p = std::max(job_.settings.SumRange, 1);
    const int64_t frame_bytes = n * job_.source.sample_bytes;
    const int64_t S = n * G * ((kReadSamples / G) / n);  // as AllocateBuffers reads
    FftLengthFacts facts;
    facts.frame_bytes = frame_bytes;
    facts.regular_read_frames = S / n;
    facts.first_read_bytes = job_.source.sample_bytes * (S + n * (p - 1));
    facts.data_bytes = job_.source.data_bytes;
    facts.file_bytes_from_data = job_.source.bytes_from_first_sample;
    facts.sum_range = p;
    facts.rate_factor = job_.fft_rate_factor;
    facts.delay_frames_dropped =
        job_.FftMode == 1 ? std::max(job_.FftFilter->LowPassTapsPerSide(), 0) : 0;
    facts.exact_length = job_.settings.ExactLength;
    return FftOutputFrames(facts);
  }

  // The FFT path never scales the cut-off. The provisional header came with
  // the output's creation, before the plan checks: a refused plan leaves a
  // file of the header alone, with zero sizes.
  bool Prepare() override {
    job_.log->ShowCutoffRatio(1.0f);
    TakeFileFacts();
    if (!PlanFits()) return false;
    AllocateBuffers();
    // Mode 1 keeps the filter's delay of M output frames: they are dropped
    // once, at the start of the file, over as many passes as it takes.
    delay_frames_left_ = job_.FftMode == 1 ? job_.FftFilter->LowPassTapsPerSide() : 0;
    if (delay_frames_left_ < 0) delay_frames_left_ = 0;
    delay_frames_ = delay_frames_left_;
    return true;
  }

  int64_t ReadRequestBytes(int64_t /*data_bytes_read*/) const override {
    return first_block_ ? B_ * (S_ + n_ * (p_ - 1)) : B_ * S_;
  }

  std::span<uint8_t> ReadBuffer() override { return in_block_; }

  bool NothingToConvert(int64_t got_bytes) const override { return got_bytes < 2; }

  BlockStep ConvertBlock(int64_t got_bytes, int64_t request_bytes, int64_t data_bytes_read,
                         BlockOutput& output) override {
    // Bytes past the data chunk are not used.
    int64_t r = got_bytes;
    if (data_bytes_read > job_.source.data_bytes) r -= data_bytes_read - job_.source.data_bytes;
    if (r < 0) r = 0;
    const int64_t frames_read = DecodeRead(r);
    input_frames_ += frames_read;
    // A read that is not full meets the end of the data: its blocks run the
    // kernels' tail out.
    const bool full = r == request_bytes && data_bytes_read < job_.source.data_bytes;
    // Blocks of the pass, and output frames of its end that are dropped.
    int64_t blocks, dropped_frames;
    if (full) {
      blocks = S_ / (n_ * G_);
      dropped_frames = 0;
    } else if (exact_length_) {
      // Output frames still wanted, counted before the mode-1 delay's drop.
      const int64_t made = out_frames_ + (delay_frames_ - delay_frames_left_);
      const int64_t wanted = std::max<int64_t>(input_frames_ * P_ + delay_frames_ - made, 0);
      blocks = (wanted + G_ * P_ - 1) / (G_ * P_);
      dropped_frames = blocks * G_ * P_ - wanted;
    } else {
      blocks = (frames_read + p_ - 1 + G_ - 1) / G_;
      dropped_frames = P_ * (blocks * G_ - frames_read - (p_ - 1));
    }
    if (!FilterBlocks(blocks, output)) return BlockStep::Failed;
    DropOutFrames(dropped_frames);
    if (!WritePass(output)) return BlockStep::Failed;
    return full ? BlockStep::More : BlockStep::Last;
  }

  bool Flush(BlockOutput& /*output*/) override {
    job_.log->LogLine("v1=" + IntToStr(out_frames_) + " n_count0=" + IntToStr(stream_samples_));
    return true;
  }

  int64_t OutputSamples() const override { return out_frames_ * n_; }

  std::string PrepareRefusal() const override { return refusal_; }

  ClipFigures Clipping() const override { return quantizer_.Figures(job_.settings.VolumeDb); }

  void ReleaseBuffers() override {
    in_block_ = {};
    out_block_ = {};
  }

 private:
  void TakeFileFacts() {
    n_ = job_.source.channels;
    B_ = job_.source.sample_bytes;
    encoding_ = job_.source.encoding;
    Q_ = job_.output_format.sample_bytes;
    G_ = job_.FftFilter->BlockFrames();
    p_ = job_.settings.SumRange;
    P_ = job_.fft_rate_factor;
    exact_length_ = job_.settings.ExactLength;
    quantizer_ =
        OutputQuantizer(job_.output_format.encoding, static_cast<int>(Q_), static_cast<int>(n_),
                        job_.settings.VolumeGain, job_.settings.Dither, job_.engine.Isa(),
                        Rounding24Of(job_.settings), job_.settings.DitherKeysOf);
  }

  // A refusal of Prepare: its line logged, its reason kept for the driver.
  bool Refuse(const std::string& line, const std::string& reason) {
    job_.log->LogLine(line);
    refusal_ = reason;
    return false;
  }

  bool PlanFits() {
    if (G_ < 2) return Refuse(" --- error: len0_half < 2 ", "FFT block too small for the kernel");
    if (p_ < 1 || G_ < (p_ - 1) * 2)
      return Refuse(" --- error: len0_half < ((nstep_default0-1) * 2) " + IntToStr(G_) + " vs " +
                        IntToStr(p_),
                    "FFT block too small for the kernel");
    if (job_.settings.target_rate_hz / job_.source.rate_hz != job_.fft_rate_factor ||
        job_.settings.target_rate_hz % job_.source.rate_hz != 0)
      return Refuse(" --- error: freq2/freq0 is not FFT_STE0 ",
                    "the rates do not fit the FFT plan");
    // A block of G frames must fit in one regular read (S > 0); otherwise no
    // read but the last would ever hold a whole block.
    if (n_ * G_ > kReadSamples)
      return Refuse(" --- error: len0_half too large for one read ",
                    "FFT block larger than one read");
    return true;
  }

  void AllocateBuffers() {
    // Samples per regular read: whole blocks only.
    S_ = n_ * G_ * ((kReadSamples / G_) / n_);
    frame_bytes_ = n_ * B_;
    // The exact length's last pass runs past the read by the mode-1 delay
    // (in input frames) and a block.
    const int64_t exact_frames =
        exact_length_ ? (job_.FftFilter->LowPassTapsPerSide() + P_ - 1) / P_ + G_ : 0;
    // in_block_: one read (at most S + n(p - 1) samples) with zeros behind.
    in_block_.assign(static_cast<size_t>((n_ * G_ + S_) * B_), 0);
    // in_samples_: the decoded read, then zeros. The blocks of a pass read
    // at most n(p - 1 + G) + S samples: a first pass that fills its request
    // and reaches the end of the data runs one block past the read.
    in_samples_.assign(static_cast<size_t>(n_ * (G_ + p_ - 1 + exact_frames) + S_), 0.0);
    decoded_samples_ = static_cast<size_t>(n_ * G_ + S_);
    block_out_.assign(static_cast<size_t>(n_ * G_ * P_), 0.0);
    // out_block_: a pass yields at most S / n + G frames per phase.
    out_block_.assign(static_cast<size_t>((n_ * (G_ + exact_frames) + S_) * Q_ * P_), 0);
    out_frame_bytes_ = n_ * Q_;
  }

  // Zeros behind the `r` bytes' whole frames (an incomplete last frame is
  // dropped, not decoded), then the whole buffer decoded. The frames read.
  int64_t DecodeRead(int64_t r) {
    const int64_t frames_read = r / frame_bytes_;
    std::fill(in_block_.begin() + frames_read * frame_bytes_, in_block_.end(), uint8_t{0});
    const std::span<const uint8_t> in_bytes(in_block_.data(),
                                            decoded_samples_ * static_cast<size_t>(B_));
    const std::span<double> in_samples(in_samples_.data(), decoded_samples_);
    DecodeBlock(encoding_, in_bytes, in_samples);
    return frames_read;
  }

  // `blocks` block steps, encoded behind each other into out_block_.
  bool FilterBlocks(int64_t blocks, BlockOutput& output) {
    const double* x = in_samples_.data();
    pass_frames_ = 0;
    const std::span<const double> block_out(block_out_);
    for (int64_t u = 0; u < blocks; ++u) {
      const dsp::BlockPosition position =
          first_block_ ? dsp::BlockPosition::kFirstOfFile : dsp::BlockPosition::kFollowing;
      if (!job_.FftFilter->FilterBlock(x, block_out_.data(), static_cast<int32_t>(n_), position)) {
        output.Fail(kBlockFailed);
        return false;
      }
      x += first_block_ ? n_ * (G_ + p_ - 1) : n_ * G_;
      first_block_ = false;
      const std::span<uint8_t> out(out_block_.data() + pass_frames_ * out_frame_bytes_,
                                   static_cast<size_t>(G_ * P_ * out_frame_bytes_));
      // Frames are numbered as made, before the mode-1 delay's drop.
      quantizer_.EncodeFrames(block_out, out_frames_ + (delay_frames_ - delay_frames_left_), out);
      out_frames_ += P_ * G_;
      pass_frames_ += P_ * G_;
      stream_samples_ += 2 * n_ * G_;
    }
    return true;
  }

  // The last `frames` output frames of the pass lie past the kernels' tail
  // (or past the exact length).
  void DropOutFrames(int64_t frames) {
    out_frames_ -= frames;
    pass_frames_ -= frames;
    stream_samples_ -= 2 * n_ * frames / P_;
  }

  // The pass's frames, without what remains of the mode-1 delay.
  bool WritePass(BlockOutput& output) {
    const int64_t skip = std::min(delay_frames_left_, pass_frames_);
    delay_frames_left_ -= skip;
    out_frames_ -= skip;
    const std::span<const uint8_t> bytes(
        out_block_.data() + skip * out_frame_bytes_,
        static_cast<size_t>((pass_frames_ - skip) * out_frame_bytes_));
    return output.AppendBlock(bytes, out_frames_ * n_);
  }

  ConversionJob& job_;
  std::string refusal_;  // why Prepare refused the file; empty while it did not

  // Symbols of the file (see the top of the file).
  int64_t n_ = 1;
  int64_t B_ = 2;            // input bytes per sample
  SampleDecoding encoding_;  // of the input samples
  int64_t Q_ = 2;            // output bytes per sample
  int64_t G_ = 0;
  int64_t p_ = 0;
  int64_t P_ = 4;
  int64_t S_ = 0;
  int64_t frame_bytes_ = 2;      // of the input
  int64_t out_frame_bytes_ = 2;  // of the output

  // Block buffers.
  std::vector<uint8_t> in_block_;
  std::vector<double> in_samples_;
  size_t decoded_samples_ = 0;      // samples of in_samples_ each read decodes
  std::vector<double> block_out_;   // one block step's output frames
  std::vector<uint8_t> out_block_;  // encoded output of one pass

  // Position in the streams.
  bool first_block_ = true;
  int64_t delay_frames_left_ = 0;  // mode 1: output frames still to drop
  int64_t delay_frames_ = 0;       // mode 1: output frames dropped in all
  int64_t input_frames_ = 0;       // input frames decoded so far
  bool exact_length_ = false;      // the output holds P frames per input frame
  OutputQuantizer quantizer_;      // dither and clip tally of the encoded samples
  int64_t pass_frames_ = 0;        // output frames of the current pass
  int64_t out_frames_ = 0;         // output frames written
  int64_t stream_samples_ = 0;     // the count logged as n_count0
};

}  // namespace

std::unique_ptr<BlockConverter> MakeFftConverter(ConversionJob& job) {
  return std::make_unique<FftBlockConverter>(job);
}

}  // namespace engine
