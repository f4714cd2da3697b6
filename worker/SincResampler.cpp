// The direct SINC resampler as a block converter. Blocks of 32768 input
// samples are read, decoded, low-pass filtered in place, interpolated and
// written; the frames later output frames still need are carried to the
// front of the working region, and an end pass makes the last output frames.
//
// Working data: work_ holds filter_taps_ history frames, then the region. A
// frame is out_channels_ doubles in 16-bit units. The frame of logical
// index g (an index of the filtered input stream, which is input instant g)
// lies at region frame position g - region_base_index_.
//
// With a pool of several threads the fast engine instead reads many blocks
// at a time and converts output ranges of them at once (SincFlight): each
// range decodes, filters and sums the input it needs by itself, on one
// thread with an engine of its own, so the threads never wait on each other
// within a read. Filtered stream frame g is the sum over p = 0 .. L - 1 of
// coef[p] x[g + FH - p] (x: the decoded frames, zero outside the file; FH:
// the filter's delay), whichever block or range computes it, so a range's
// frames are the blocks' frames, and every output frame the same sums.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "dsp/KaiserLowPass.h"
#include "dsp/MinimumPhase.h"
#include "platform/Convert.h"
#include "worker/BlockConverter.h"
#include "worker/ConversionErrors.h"
#include "worker/ConversionWorker.h"
#include "worker/LowPassDesigns.h"
#include "worker/OutputQuantizer.h"
#include "worker/SampleCodec.h"
#include "worker/SincKernels.h"
#include "worker/SincKernelsFast.h"

namespace worker {

namespace {

using platform::IntToStr;

constexpr int64_t kBlockSamples = 32768;
// Input frames an output range spans, about (a range is a whole number of
// tiles), and ranges per pool thread a read holds: enough for the threads
// to stay busy to the end of the read, few enough for the ranges' buffers
// to stay in the caches. A range filters the reach of its taps again (2 x
// SumRange + the low-pass's length): the longer the range, the less of
// that, and the more memory per thread (at 44100 -> 48000 Hz, stereo,
// about 0.7 MiB for 4608 frames). So the ranges of the pool's threads
// together span about kRangesInputFrames, each from kLongRangeInputFrames
// to kMaxRangeInputFrames; a read's last ranges, and a short read's, take
// fewer frames, down to kMinRangeInputFrames (half as much low-pass work
// again at the defaults), so that the threads end a read together and a
// short read goes to more threads.
constexpr int64_t kRangesInputFrames = 65536;
constexpr int64_t kMinRangeInputFrames = 4096;
constexpr int64_t kLongRangeInputFrames = 4608;  // at least, but for short reads
constexpr int64_t kMaxRangeInputFrames = 16384;
constexpr int64_t kRangesPerThread = 3;
// What the ranges may hold at once (else the blocks serve the file).
constexpr double kMaxRangesBytes = 64.0 * (1 << 20);
// Samples one block's output may hold at most (8 GiB of 24-bit output).
constexpr double kMaxOutBlockSamples = 1 << 30;

SinTableView SinTableOf(const ConversionWorker& job) {
  SinTableView view;
  view.use_table = job.settings.UseSinTable && !job.tables.sin_table.empty();
  view.table = job.tables.sin_table;
  view.size = job.settings.SinTableSize;
  view.step = job.tables.sin_step;
  return view;
}

class SincBlockConverter final : public BlockConverter {
 public:
  explicit SincBlockConverter(ConversionWorker& job) : job_(job) {}

  ConverterKind Kind() const override { return ConverterKind::Sinc; }
  const char* WidthLabel() const override { return " +outbits are "; }

  bool SetupUsable() override {
    if (job_.SetupFailed) {
      job_.LogLine(kOutOfMemory);
      job_.ReportResult(FileResult::Failed, "out of memory for the conversion tables");
      return false;
    }
    if (!job_.SetupRefusal.empty()) return job_.RefuseBeforeOutput(job_.SetupRefusal);
    return true;
  }

  // Everything the conversion holds must fit the budget, with the file's
  // own facts (a header rate of a few Hz converted to a normal rate would
  // need gigabytes per block).
  std::string BudgetRefusal() const override {
    return SincBudgetRefusal(job_.SincPlanFor(job_.wave.channels, job_.output.sample_bytes),
                             job_.settings.Typed, job_.MemoryBudgetBytes);
  }

  int OutputChannels() const override { return job_.settings.ToMono ? 1 : job_.wave.channels; }

  // From the frames the file holds at the two rates; the end pass (at most a
  // sum's taps per side and one more) as margin.
  double ExpectedOutputFrames() override {
    return static_cast<double>(job_.InputFramesPresent()) * job_.settings.target_rate_hz /
               job_.wave.rate_hz +
           std::max(std::max(job_.settings.SumRange, 1), job_.SincTapsPerSide()) + 2.0;
  }

  bool Prepare() override {
    TakeFileFacts();
    DesignLowPass();
    ChooseBlockSize();
    ChooseTapsPerSide();
    ChooseEngine();
    AllocateBlockBuffers();
    AllocateWorkingRegion();
    if (ranges_) AllocateRanges();
    return true;
  }

  // Never past the data chunk.
  int64_t ReadRequestBytes(int64_t data_bytes_read) const override {
    int64_t request = (filling_history_ ? in_channels_ * filter_delay_frames_ + block_samples_
                                        : block_samples_ * BlocksOfNextRead()) *
                      in_sample_bytes_;
    const int64_t remaining = job_.DataBytes() - data_bytes_read;
    if (request > remaining) request = remaining > 0 ? remaining : 0;
    return request;
  }

  std::span<uint8_t> ReadBuffer() override {
    if (ranges_)
      return std::span<uint8_t>(raw_).subspan(static_cast<size_t>(raw_frames_ * frame_bytes_));
    return in_block_;
  }

  bool NothingToConvert(int64_t got_bytes) const override {
    return got_bytes < 1 && (!filter_active_ || decoded_frames_ == 0);
  }

  BlockStep ConvertBlock(int64_t got_bytes, int64_t request_bytes, int64_t data_bytes_read,
                         BlockOutput& output) override {
    // A short read is the end of the file: a data chunk longer than the file
    // ends there, with the filter flushed as at the regular end.
    const bool at_end = got_bytes < request_bytes || data_bytes_read >= job_.DataBytes();
    if (ranges_) return ConvertRead(got_bytes, at_end, output);
    DecodeAndPlace(got_bytes);
    if (at_end) FixOutFrameLimit();
    if (filter_active_) LowPassBlock(at_end);
    if (!InterpolateAndWrite(at_end, output)) return BlockStep::Failed;
    CarryFrames();
    return at_end ? BlockStep::Last : BlockStep::More;
  }

  // The end pass: taps past the last frame are left out. It makes
  // taps_per_side_ + 1 frames at most, or, with the exact length, every
  // frame up to the limit.
  bool Flush(BlockOutput& output) override {
    FixOutFrameLimit();
    if (ranges_) return FlushRanges(output);
    const FrameWindow frames = RegionFrames(stream_frames_ - 1);
    const int64_t v_first = next_out_frame_;
    const int64_t t = EndPassFrames();
    EnsureOutBlockFrames(t);
    if (fast_) {
      FastFrames(frames, v_first, t);
    } else {
      double acc[2];
      for (int64_t i = 0; i < t; ++i) {
        FrameSums(frames, v_first + i, CentreOf(v_first + i), acc);
        Encode(acc, i, v_first + i);
      }
    }
    next_out_frame_ = v_first + t;
    if (!output.AppendTail(OutBlockBytes(t))) return false;
    job_.LogLine("v1=" + IntToStr(next_out_frame_) + " n_count0=" + IntToStr(stream_frames_));
    return true;
  }

  // The end pass's frames from next_out_frame_: taps_per_side_ + 1, or with
  // the exact length those up to the limit, ending before the first whose
  // centre lies past the stream (logged).
  int64_t EndPassFrames() {
    const int64_t v_first = next_out_frame_;
    const int64_t end_frames = out_frame_limit_ ? std::max<int64_t>(*out_frame_limit_ - v_first, 0)
                                                : static_cast<int64_t>(taps_per_side_) + 1;
    for (int64_t t = 0; t < end_frames; ++t) {
      window_center_ = CentreOf(v_first + t);
      if (window_center_ > stream_frames_ - 1) {
        job_.LogLine("(last)v1=" + IntToStr(v_first + t) + " m_center=" + IntToStr(window_center_) +
                     " n_count0=" + IntToStr(stream_frames_));
        return t;
      }
    }
    return end_frames;
  }

  int64_t OutputSamples() const override { return next_out_frame_ * out_channels_; }

  ClipFigures Clipping() const override { return quantizer_.Figures(job_.settings.VolumeDb); }

  void ReleaseBuffers() override {
    in_block_ = {};
    out_block_ = {};
    work_ = {};
    low_pass_.reset();
    history_save_ = {};
    raw_ = {};
    waiting_ = {};
    computed_ = {};
    std::vector<RangePart>().swap(range_parts_);
  }

 private:
  // One pool thread's engine and buffers for output ranges, made by its
  // first range.
  struct RangePart {
    std::optional<FastSinc> fast;
    OutputQuantizer quantizer;  // this part's tally, taken after each read
    std::vector<double> work;   // history and unfiltered frames, then the filtered ones
    std::vector<double> sums;   // out_channels_ per output frame of the range
  };

  void TakeFileFacts() {
    input_rate_hz_ = job_.wave.rate_hz;
    target_rate_hz_ = job_.settings.target_rate_hz;
    out_channels_ = job_.output.channels;
    in_channels_ = job_.wave.channels;
    in_sample_bytes_ = job_.input.sample_bytes;
    in_encoding_ = job_.input.encoding;
    out_sample_bytes_ = job_.output.sample_bytes;
    frame_bytes_ = static_cast<int64_t>(in_channels_) * in_sample_bytes_;
    out_frame_bytes_ = static_cast<int64_t>(out_channels_) * out_sample_bytes_;
    mono_mix_ = job_.settings.ToMono && in_channels_ == 2;
    quantizer_ = OutputQuantizer(job_.output.encoding, out_sample_bytes_, out_channels_,
                                 job_.settings.VolumeGain, job_.settings.Dither, job_.engine.Isa());
    exact_length_ = job_.settings.ExactLength;
  }

  // The cut-off scales with a lower target rate. The design's lines go to
  // slot 1, also when the design was made before for another file.
  void DesignLowPass() {
    const float cutoff_ratio =
        target_rate_hz_ < input_rate_hz_
            ? static_cast<float>(target_rate_hz_) / static_cast<float>(input_rate_hz_)
            : 1.0f;
    job_.WriteText(TextField::CutoffRatio, platform::FloatToStr(cutoff_ratio));
    filter_active_ = !job_.settings.LowPassOff;
    if (!filter_active_) return;
    const LowPassKey key{input_rate_hz_, target_rate_hz_, job_.settings.AttenuationDb,
                         job_.settings.TransitionRatio, job_.settings.PseudoMinPhase};
    const auto make = [&] { return MakeLowPass(key, cutoff_ratio); };
    low_pass_ =
        job_.engine.low_pass_designs ? job_.engine.low_pass_designs->Get(key, make) : make();
    for (const std::string& line : low_pass_->log_lines) job_.LogLineSlot1(line);
    const int32_t taps = low_pass_->taps;
    history_save_.assign((static_cast<size_t>(taps) + 2) * out_channels_, 0.0);
    filter_taps_ = taps;
    filter_delay_frames_ = taps / 2;
    // The filter's response past the file's last frame, which only the
    // exact length keeps.
    if (exact_length_) filter_tail_frames_ = taps - 1 - filter_delay_frames_;
  }

  // A new design, linear phase or made approximately minimum phase.
  static std::shared_ptr<const LowPassDesign> MakeLowPass(const LowPassKey& key,
                                                          float cutoff_ratio) {
    auto made = std::make_shared<LowPassDesign>();
    std::vector<double>& coefficients = made->coefficients;
    int32_t taps = 0;
    {
      dsp::KaiserLowPass design(
          [&made](const std::string& line) { made->log_lines.push_back(line); });
      taps = design.DesignLowPass(key.attenuation_db, key.transition_ratio, cutoff_ratio);
      // No design: a length the budget refuses long before (unless lifted).
      if (taps < 1) throw std::length_error("low-pass filter too long");
      coefficients.assign(static_cast<size_t>(taps) + 2, 0.0);
      std::copy_n(design.taps.begin(), taps, coefficients.begin());
    }
    if (key.minimum_phase) {
      auto hilbert = std::make_unique<dsp::MinimumPhase>();
      if (!hilbert->MakeMinimumPhase(key.input_rate_hz, taps, coefficients.data()))
        throw std::bad_alloc();
      std::vector<double> min_phase_taps(static_cast<size_t>(taps) + 2, 0.0);
      for (int32_t i = 0; i < taps; ++i) min_phase_taps[static_cast<size_t>(i)] = hilbert->Tap(i);
      coefficients = std::move(min_phase_taps);
      made->log_lines.push_back("LPF change to approximately min phase FIR by FFT");
    }
    made->taps = taps;
    return made;
  }

  // Samples per block read: a whole number of frames. The output does not
  // depend on it (every output frame is summed once its window is complete,
  // from the same filtered stream); only tests shorten it.
  void ChooseBlockSize() {
    block_samples_ =
        job_.engine.block_samples > 0 && job_.engine.block_samples < kBlockSamples
            ? std::max<int64_t>(job_.engine.block_samples / in_channels_, 1) * in_channels_
            : kBlockSamples;
  }

  // Decided before the buffers, which depend on it.
  void ChooseTapsPerSide() {
    skip_sinc_ = job_.settings.SkipSincSameRate && target_rate_hz_ == input_rate_hz_;
    taps_per_side_ = job_.SincTapsPerSide();
  }

  // The output block holds a full block or the end pass, whichever is larger.
  void AllocateBlockBuffers() {
    in_block_.assign(static_cast<size_t>((in_channels_ * filter_delay_frames_ + block_samples_) *
                                         in_sample_bytes_),
                     0);
    const double capacity =
        static_cast<double>(target_rate_hz_) * static_cast<double>(block_samples_) / input_rate_hz_;
    if (capacity > kMaxOutBlockSamples) throw std::bad_alloc();  // refused by the budget
    out_block_capacity_samples_ = static_cast<int32_t>(capacity) + 16;
    if (skip_sinc_) job_.LogLine("set as sinc calculation omitted, set nstep0 as 1. ");
    if (ranges_) return;
    const int64_t out_samples = std::max<int64_t>(
        out_block_capacity_samples_, (static_cast<int64_t>(taps_per_side_) + 1) * out_channels_);
    out_block_.assign(static_cast<size_t>(out_samples * out_sample_bytes_), 0);
  }

  void AllocateWorkingRegion() {
    if (ranges_) return;
    const int64_t work_doubles = 2 * out_channels_ * filter_taps_ +
                                 8 * static_cast<int64_t>(taps_per_side_) + block_samples_ + 20;
    work_.assign(static_cast<size_t>(work_doubles), 0.0);
    region_offset_doubles_ = static_cast<size_t>(out_channels_ * filter_taps_);
    filling_history_ = filter_active_;
  }

  // The table path only where the tables fit this file's ratio; the fast
  // engine (same bytes as the reference kernels, see SincKernelsFast.h)
  // unless the plain path is asked for.
  void ChooseEngine() {
    sin_view_ = SinTableOf(job_);
    window_ = skip_sinc_ ? SincWindow{}
                         : MakeSincWindow(job_.settings.SincWindowBeta,
                                          SincScale(job_.settings.SincCutoffRatio, input_rate_hz_,
                                                    target_rate_hz_),
                                          taps_per_side_);
    // The tables hold unshaped weights only.
    table_path_ =
        window_.Neutral() && job_.exact_upsample_factor > 0 && job_.SincTablesHeld() &&
        static_cast<int64_t>(job_.exact_upsample_factor) * input_rate_hz_ == target_rate_hz_ &&
        taps_per_side_ <= job_.settings.SumRange;
    rate_factor_ = target_rate_hz_ / input_rate_hz_;
    if (job_.engine.plain) return;
    pool_ =
        job_.engine.pool
            ? job_.engine.pool
            : std::make_shared<ConversionPool>(ConversionPool::DefaultThreads(job_.engine.threads));
    ranges_ = PlanRanges();
    if (!ranges_) MakeFastEngine(fast_, pool_, job_.engine.row_store);
  }

  // A fast engine on `pool`, its weight rows shared through `rows` (null:
  // its own).
  void MakeFastEngine(std::optional<FastSinc>& engine, std::shared_ptr<ConversionPool> pool,
                      std::shared_ptr<WeightRowStore> rows, bool zeros_below_start = false,
                      std::shared_ptr<ConversionPool> row_pool = nullptr) const {
    FastSinc::Options options;
    options.zeros_below_start = zeros_below_start;
    options.row_pool = std::move(row_pool);
    options.allow_avx2 = job_.engine.allow_avx2;
    options.work_floors = job_.engine.work_floors;
    options.pool = std::move(pool);
    options.row_store = std::move(rows);
    engine.emplace(out_channels_, input_rate_hz_, target_rate_hz_, taps_per_side_, sin_view_,
                   options);
    if (!window_.Neutral()) engine->UseWindow(window_);
    if (table_path_)
      engine->UseTables(job_.exact_upsample_factor, job_.tables.quarter, job_.tables.half,
                        job_.tables.three_quarter, job_.settings.SumRange);
  }

  // --- output ranges in flight ------------------------------------------------

  // Sizes the ranges, the reads and what a read keeps; true when the ranges
  // serve the file: the pool has threads to share them (or a test asks),
  // the fast kernels take the frames, and their buffers fit.
  bool PlanRanges() {
    const SincFlight flight = job_.engine.flight;
    if (flight == SincFlight::Blocks) return false;
    if (flight == SincFlight::Auto && pool_->Threads() < 2) return false;
    if (out_channels_ < 1 || out_channels_ > 2) return false;
    range_input_frames_ = std::clamp<int64_t>(kRangesInputFrames / pool_->Threads(),
                                              kLongRangeInputFrames, kMaxRangeInputFrames);
    if (job_.engine.block_samples > 0)
      range_input_frames_ =
          std::clamp<int64_t>(job_.engine.block_samples / in_channels_, 1, range_input_frames_);
    const auto output_frames = [&](int64_t input_frames) {
      return std::max<int64_t>(input_frames * target_rate_hz_ / input_rate_hz_, 1);
    };
    range_output_frames_ = output_frames(range_input_frames_);
    min_range_output_frames_ = output_frames(std::min(range_input_frames_, kMinRangeInputFrames));
    // Ranges of whole tiles (the frames whose sums share each load): the
    // frames past a range's last whole tile take the slower kernels.
    SincShape shape(out_channels_, input_rate_hz_, target_rate_hz_, taps_per_side_);
    range_tile_frames_ = !table_path_ && shape.SharesLoads() ? shape.TileFrames() : 1;
    if (range_tile_frames_ > min_range_output_frames_) range_tile_frames_ = 1;
    const auto whole_tiles = [&](int64_t frames) {
      return std::max<int64_t>((frames + range_tile_frames_ / 2) / range_tile_frames_, 1) *
             range_tile_frames_;
    };
    range_output_frames_ = whole_tiles(range_output_frames_);
    min_range_output_frames_ = whole_tiles(min_range_output_frames_);
    const int64_t block_frames = block_samples_ / in_channels_;
    read_blocks_ = std::max<int64_t>(
        (range_input_frames_ * kRangesPerThread * pool_->Threads() + block_frames - 1) /
            block_frames,
        1);
    read_frames_ = std::max(read_blocks_ * block_frames, filter_delay_frames_ + block_frames);
    // The input a read leaves for the next: at most the reach of a range's
    // taps and its filter on either side of its first frame.
    keep_frames_ = 2 * static_cast<int64_t>(taps_per_side_) + filter_taps_ + 8;
    return RangesBytes() <= std::min(kMaxRangesBytes, static_cast<double>(job_.MemoryBudgetBytes));
  }

  // Bytes the ranges hold at most: the raw input of a read and what it
  // keeps, the encoded output of two reads (one waiting to be written), and
  // each thread's working frames (history, filtered frames, the low-pass's
  // copy, the paired input, the sums).
  double RangesBytes() const {
    const double ratio = static_cast<double>(target_rate_hz_) / input_rate_hz_;
    const double raw = static_cast<double>(keep_frames_ + read_frames_) * frame_bytes_;
    const double out =
        2 * (static_cast<double>(read_frames_) * ratio + 16) * out_channels_ * out_sample_bytes_;
    const double span_frames =
        static_cast<double>(filter_taps_) + range_input_frames_ + 2.0 * taps_per_side_ + 8;
    const double per_thread =
        span_frames * out_channels_ * 8.0 * 4 +
        static_cast<double>(range_output_frames_) * out_channels_ * (8.0 + out_sample_bytes_);
    return raw + out + per_thread * pool_->Threads();
  }

  void AllocateRanges() {
    raw_.assign(static_cast<size_t>((keep_frames_ + read_frames_) * frame_bytes_), 0);
    range_parts_ = std::vector<RangePart>(static_cast<size_t>(pool_->Threads()));
    range_rows_ =
        job_.engine.row_store ? job_.engine.row_store : std::make_shared<WeightRowStore>(0);
    filling_history_ = filter_active_;
  }

  // Blocks the next read asks for: one for each of the first two reads,
  // then twice as many as the read before up to read_blocks_, so that the
  // start of a file is written, and a stop heard, as soon as with the blocks
  // one at a time.
  int64_t BlocksOfNextRead() const {
    if (!ranges_ || reads_ < 2) return 1;
    return reads_ - 1 >= 62 ? read_blocks_ : std::min(int64_t{1} << (reads_ - 1), read_blocks_);
  }

  // The centre input frame of output frame v.
  int64_t CentreOf(int64_t v) const { return v * input_rate_hz_ / target_rate_hz_; }

  // One read: the frames read join the raw input; every output frame whose
  // input is all read is converted, in ranges on the pool, and written as
  // the blocks would write it (the first read is the blocks' first, the
  // others whole blocks), so a failed conversion leaves the same file, and
  // a stopped one a prefix of it. From the third read on, but for the last,
  // a read's output is written while the next read's ranges are summed (a
  // stop leaves it out).
  BlockStep ConvertRead(int64_t got_bytes, bool at_end, BlockOutput& output) {
    const int64_t frames_before = decoded_frames_;
    const int64_t frames_read = got_bytes / frame_bytes_;  // an incomplete last frame is dropped
    raw_frames_ += frames_read;
    decoded_frames_ += frames_read;
    filling_history_ = false;
    ++reads_;
    std::vector<int64_t> writes = BlockWrites(frames_before, at_end);
    // Stream frames whose input is all read: the whole stream at the end.
    const int64_t ready = at_end ? stream_frames_ : decoded_frames_ - filter_delay_frames_;
    const bool defer = reads_ > 2 && !at_end;
    if (!ConvertRanges(ready, std::move(writes), defer, output)) return BlockStep::Failed;
    DropUsedInput();
    return at_end ? BlockStep::Last : BlockStep::More;
  }

  // The output frame after each write the blocks would make of this read's
  // frames: one a block (the first read's first block holds the filter's
  // delay too), the last block in writes of at most a block's capacity.
  std::vector<int64_t> BlockWrites(int64_t frames_before, bool at_end) {
    const int64_t block_frames = block_samples_ / in_channels_;
    const int64_t cap_frames = out_block_capacity_samples_ / out_channels_;
    std::vector<int64_t> writes;
    int64_t v = next_out_frame_;
    for (int64_t d = frames_before;;) {
      const int64_t block = d == 0 ? filter_delay_frames_ + block_frames : block_frames;
      const int64_t d_next = std::min(d + block, decoded_frames_);
      const bool last = d_next == decoded_frames_;
      if (last && at_end) {
        EndStream();
        for (int64_t t = cap_frames; t == cap_frames && t > 0;) {
          t = BlockFrames(v, stream_frames_, cap_frames);
          v += t;
          writes.push_back(v);
        }
        return writes;
      }
      v += BlockFrames(v, d_next - filter_delay_frames_, cap_frames);
      writes.push_back(v);
      if (last) return writes;
      d = d_next;
    }
  }

  // The stream's length once the file's end is read: the file's frames, and
  // the filter's tail with the exact length.
  void EndStream() {
    FixOutFrameLimit();
    stream_frames_ = decoded_frames_ + (filter_active_ ? filter_tail_frames_ : 0);
    stream_ended_ = true;
  }

  // Output frames next_out_frame_ .. writes.back() - 1 (see ComputeRanges),
  // written in writes that end before the frames `writes` gives: now, or
  // with `defer` during the next read's ranges. The output waiting from the
  // read before goes out first, on this thread while the others sum.
  bool ConvertRanges(int64_t stream_end, std::vector<int64_t> writes, bool defer,
                     BlockOutput& output) {
    const int64_t v_first = next_out_frame_;
    const int64_t v_end = writes.back();
    bool written = true;
    ComputeRanges(v_first, v_end, stream_end, [&] { written = WriteWaiting(output); });
    if (!written) return false;
    next_out_frame_ = v_end;
    std::swap(waiting_, computed_);
    waiting_.first_frame = v_first;
    waiting_.writes = std::move(writes);
    return defer || WriteWaiting(output);
  }

  // Writes the output waiting, if any.
  bool WriteWaiting(BlockOutput& output) {
    int64_t written_end = waiting_.first_frame;
    for (const int64_t end : waiting_.writes) {
      const auto bytes =
          std::span<const uint8_t>(waiting_.bytes)
              .subspan(static_cast<size_t>((written_end - waiting_.first_frame) * out_frame_bytes_),
                       static_cast<size_t>((end - written_end) * out_frame_bytes_));
      written_end = end;
      if (!output.AppendBlock(bytes, end * out_channels_)) return false;
    }
    waiting_.writes.clear();
    return true;
  }

  // Output frames v_first .. v_end - 1, encoded into computed_, in ranges
  // over the pool's threads, from the stream frames below stream_end; the
  // caller's thread calls `first` before it takes ranges.
  template <class First>
  void ComputeRanges(int64_t v_first, int64_t v_end, int64_t stream_end, First&& first) {
    const int64_t count = std::max<int64_t>(v_end - v_first, 0);
    computed_.bytes.resize(static_cast<size_t>(count * out_frame_bytes_));
    if (count == 0) {
      first();
      return;
    }
    const std::vector<int64_t> starts = RangeStarts(count);
    const auto ranges = static_cast<int64_t>(starts.size()) - 1;
    std::atomic<int64_t> next_range{0};
    const int parts = static_cast<int>(std::min<int64_t>(ranges, pool_->Threads()));
    uint8_t* const out = computed_.bytes.data();
    const bool ok = pool_->RunOn(parts, [&](int part, int) {
      if (part == 0) first();
      RangePart& to = range_parts_[static_cast<size_t>(part)];
      for (int64_t k; (k = next_range.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
        const int64_t begin = starts[static_cast<size_t>(k)];
        const int64_t n = starts[static_cast<size_t>(k) + 1] - begin;
        ConvertRange(to, v_first + begin, n, stream_end, out + begin * out_frame_bytes_);
      }
    });
    if (!ok) throw std::bad_alloc();
    for (RangePart& part : range_parts_) quantizer_.TakeTally(part.quantizer);
  }

  // The first output frame of each range of a read of `count` frames
  // (relative to the read's first), then `count`. Each range takes
  // 1 / (2 x threads) of the frames still left, in whole tiles, from
  // min_range_output_frames_ to range_output_frames_ (the last may be
  // shorter): the ranges shrink toward the read's end, so the threads
  // finish it at about the same time, and a short read's ranges go to more
  // threads.
  std::vector<int64_t> RangeStarts(int64_t count) const {
    const int64_t shares = 2 * static_cast<int64_t>(pool_->Threads());
    const int64_t tile = range_tile_frames_;
    std::vector<int64_t> starts;
    for (int64_t at = 0; at < count;) {
      starts.push_back(at);
      const int64_t share = ((count - at + shares - 1) / shares + tile - 1) / tile * tile;
      at += std::min(std::clamp(share, min_range_output_frames_, range_output_frames_), count - at);
    }
    starts.push_back(count);
    return starts;
  }

  // Output frames v0 .. v0 + count - 1 into `out`, encoded. The range's
  // window spans their taps' reach and one frame more on either side; where
  // it passes the stream's start or stream_end (the end pass) it holds
  // zeros, which sum as the reference's left-out taps do.
  void ConvertRange(RangePart& part, int64_t v0, int64_t count, int64_t stream_end, uint8_t* out) {
    if (!part.fast) {
      // Its sums on its own thread, the rows it makes on the conversion's
      // pool: a file's first range meets the rows of a dozen binades.
      MakeFastEngine(part.fast, std::make_shared<ConversionPool>(1), range_rows_, true, pool_);
      part.quantizer = quantizer_.EmptyCopy();
    }
    const int64_t T = taps_per_side_;
    const int64_t g0 = CentreOf(v0) - T - 1;
    const int64_t g_end = CentreOf(v0 + count - 1) + T + 2;
    const int64_t n = g_end - g0;
    const bool padded = g0 < 0 || g_end > stream_end;
    const int och = out_channels_;
    FrameWindow frames;
    frames.channels = och;
    frames.base_index = g0;
    frames.last_index = g_end - 1;
    double* window = nullptr;
    if (filter_active_) {
      const int64_t L = filter_taps_;
      part.work.resize(static_cast<size_t>((L + n) * och));
      DecodeInput(g0 + filter_delay_frames_ - L, L + n, part.work.data());
      const std::span<const double> coef(low_pass_->coefficients.data(), static_cast<size_t>(L));
      // A padded window's zeros are written after the filter: its frames'
      // instants and paired input are found by Interpolate.
      if (!part.fast->LowPass(part.work, coef, 0, n, v0, padded ? 0 : count, frames.last_index))
        throw std::bad_alloc();
      window = part.work.data() + L * och;
    } else {
      part.work.resize(static_cast<size_t>(n * och));
      DecodeInput(g0, n, part.work.data());
      window = part.work.data();
    }
    if (padded) {
      std::fill(window, window + std::clamp<int64_t>(-g0, 0, n) * och, 0.0);
      std::fill(window + std::clamp<int64_t>(stream_end - g0, 0, n) * och, window + n * och, 0.0);
    }
    frames.data = std::span<const double>(window, static_cast<size_t>(n * och));
    part.sums.resize(static_cast<size_t>(count * och));
    if (!part.fast->Interpolate(frames, v0, count, part.sums)) throw std::bad_alloc();
    part.quantizer.EncodeFrames(
        part.sums, v0, std::span<uint8_t>(out, static_cast<size_t>(count * out_frame_bytes_)));
  }

  // One input frame at `src` decoded into dst[0 .. out_channels_ - 1], the
  // two channels mixed when the output is the mono mix of a stereo input.
  void DecodeFrame(const uint8_t* src, double* dst) const {
    if (mono_mix_) {
      dst[0] =
          (DecodeSample(in_encoding_, src) + DecodeSample(in_encoding_, src + in_sample_bytes_)) *
          0.5;
      return;
    }
    for (int c = 0; c < in_channels_; ++c)
      dst[c] = DecodeSample(in_encoding_, src + in_sample_bytes_ * c);
  }

  // Decoded frames x[first] .. x[first + frames - 1] into `to`, zeros
  // outside the file; all of them held by the raw input when inside it.
  void DecodeInput(int64_t first, int64_t frames, double* to) const {
    const int och = out_channels_;
    const int64_t raw_end = raw_first_ + raw_frames_;
    const int64_t b = std::clamp(first, raw_first_, raw_end);
    const int64_t e = std::clamp(first + frames, b, raw_end);
    assert(first >= 0 || b == raw_first_);
    assert(e == first + frames || stream_ended_);
    std::fill(to, to + (b - first) * och, 0.0);
    std::fill(to + (e - first) * och, to + frames * och, 0.0);
    const uint8_t* src = raw_.data() + (b - raw_first_) * frame_bytes_;
    double* dst = to + (b - first) * och;
    if (mono_mix_) {
      for (int64_t j = b; j < e; ++j, src += frame_bytes_, dst += och) DecodeFrame(src, dst);
    } else {
      DecodeBlock(in_encoding_,
                  std::span<const uint8_t>(src, static_cast<size_t>((e - b) * frame_bytes_)),
                  std::span<double>(dst, static_cast<size_t>((e - b) * och)));
    }
  }

  // Keeps the raw input the next output frame's range reaches back to.
  void DropUsedInput() {
    const int64_t g0 = std::max<int64_t>(CentreOf(next_out_frame_) - taps_per_side_ - 1, 0);
    const int64_t first = filter_active_ ? g0 + filter_delay_frames_ - filter_taps_ : g0;
    const int64_t raw_end = raw_first_ + raw_frames_;
    const int64_t keep_from = std::clamp(first, raw_first_, raw_end);
    const int64_t kept = raw_end - keep_from;
    if (kept > keep_frames_) throw std::logic_error("raw input kept past its bound");
    std::memmove(raw_.data(), raw_.data() + (keep_from - raw_first_) * frame_bytes_,
                 static_cast<size_t>(kept * frame_bytes_));
    raw_first_ = keep_from;
    raw_frames_ = kept;
  }

  // The end pass as the blocks' (see Flush), its frames summed in ranges.
  // The reads may end without a last block (no frame read, or no low-pass
  // and the file ending on a whole read): every frame before the end pass
  // is then written already.
  bool FlushRanges(BlockOutput& output) {
    if (!stream_ended_) {
      // As the blocks: the filter's delay and tail are flushed by a last
      // block only.
      stream_frames_ = filter_active_ ? 0 : decoded_frames_;
      stream_ended_ = true;
    }
    const int64_t v_first = next_out_frame_;
    next_out_frame_ += EndPassFrames();
    bool written = true;
    ComputeRanges(v_first, next_out_frame_, stream_frames_,
                  [&] { written = WriteWaiting(output); });
    if (!written || !output.AppendTail(computed_.bytes)) return false;
    job_.LogLine("v1=" + IntToStr(next_out_frame_) + " n_count0=" + IntToStr(stream_frames_));
    return true;
  }

  // Grows the region (keeping its contents) when it must hold `frames`
  // frames after the history.
  void EnsureRegionFrames(int64_t frames) {
    const auto need = static_cast<size_t>((filter_taps_ + frames) * out_channels_);
    if (work_.size() < need) work_.resize(need, 0.0);
  }

  FrameWindow RegionFrames(int64_t last_index) const {
    FrameWindow w;
    w.data = std::span<const double>(work_).subspan(region_offset_doubles_);
    w.channels = out_channels_;
    w.base_index = region_base_index_;
    w.last_index = last_index;
    return w;
  }

  // The reference kernels' sums of one output frame into acc.
  void FrameSums(const FrameWindow& frames, int64_t out_frame, int64_t center, double* acc) const {
    std::span<double> sums(acc, static_cast<size_t>(out_channels_));
    if (table_path_) {
      const int32_t phase = static_cast<int32_t>(out_frame % rate_factor_);
      const std::vector<double>* table = &job_.tables.half;
      if (job_.exact_upsample_factor == 4 && phase == 1) table = &job_.tables.quarter;
      if (job_.exact_upsample_factor == 4 && phase == 3) table = &job_.tables.three_quarter;
      InterpolateTable(frames, center, phase, taps_per_side_, *table, job_.settings.SumRange, sums);
    } else {
      InterpolateGeneral(frames, out_frame, center, input_rate_hz_, target_rate_hz_, taps_per_side_,
                         sin_view_, sums, window_);
    }
  }

  // The sums of `frames` output frames from acc, the first of them output
  // frame `out_frame` of the file, encoded at output block frame position t
  // on.
  void Encode(const double* acc, int64_t t, int64_t out_frame, int64_t frames = 1) {
    std::span<const double> in(acc, static_cast<size_t>(frames * out_channels_));
    std::span<uint8_t> out(out_block_.data() + t * out_frame_bytes_,
                           static_cast<size_t>(frames * out_frame_bytes_));
    quantizer_.EncodeFrames(in, out_frame, out);
  }

  // Room in the output block for `frames` frames.
  void EnsureOutBlockFrames(int64_t frames) {
    const auto need = static_cast<size_t>(frames * out_frame_bytes_);
    if (out_block_.size() < need) out_block_.resize(need, 0);
  }

  // With the exact length, once the input's frames are all decoded: the
  // output ends at round(frames x target rate / input rate) frames (the
  // quotient and remainder keep the products inside 64 bits).
  void FixOutFrameLimit() {
    if (!exact_length_ || out_frame_limit_) return;
    const int64_t f1 = input_rate_hz_;
    const int64_t f2 = target_rate_hz_;
    const int64_t whole = decoded_frames_ / f1;
    const int64_t rest = decoded_frames_ % f1;
    out_frame_limit_ = whole * f2 + (2 * rest * f2 + f1) / (2 * f1);
  }

  // The first `frames` encoded output frames of the output block.
  std::span<const uint8_t> OutBlockBytes(int64_t frames) const {
    return std::span<const uint8_t>(out_block_.data(),
                                    static_cast<size_t>(frames * out_frame_bytes_));
  }

  // Fast engine: sums and encodings of output frames v_first .. v_first +
  // count - 1 at output block frame positions 0 .. count - 1. The block is
  // encoded in one run here (tens of microseconds): encoded on the pool's
  // threads as the sums come, the threads' neighbouring bytes would share
  // cache lines.
  void FastFrames(const FrameWindow& frames, int64_t v_first, int64_t count) {
    sums_.resize(static_cast<size_t>(count * out_channels_));
    if (!fast_->Interpolate(frames, v_first, count, sums_)) throw std::bad_alloc();
    if (count > 0) Encode(sums_.data(), 0, v_first, count);
  }

  // The frames the block's interpolation takes, counted in one step: from
  // v_first, those with floor(v * input rate / target rate) <= stream_frames
  // - taps_per_side_ - 2 and below the output's limit, at most `cap` of them.
  int64_t BlockFrames(int64_t v_first, int64_t stream_frames, int64_t cap) const {
    const int64_t last_center = stream_frames - taps_per_side_ - 2;
    int64_t v_last =
        last_center < 0 ? -1 : ((last_center + 1) * target_rate_hz_ - 1) / input_rate_hz_;
    if (out_frame_limit_) v_last = std::min(v_last, *out_frame_limit_ - 1);
    return std::clamp<int64_t>(v_last - v_first + 1, 0, std::max<int64_t>(cap, 0));
  }

  // Decodes the frames read and places them: while the first block's
  // history fills, frame j goes to history frame filter_taps_ -
  // filter_delay_frames_ + j, else to the next place of the region. An
  // incomplete last frame is dropped.
  void DecodeAndPlace(int64_t got_bytes) {
    const int64_t frames_read = got_bytes / frame_bytes_;
    const int64_t L = filter_taps_;
    const int64_t FH = filter_delay_frames_;
    const int och = out_channels_;
    EnsureRegionFrames(carried_frames_ + frames_read + FH + filter_tail_frames_ + 1);
    double* work = work_.data();
    double* region = work + region_offset_doubles_;
    const int64_t history = filling_history_ ? std::min<int64_t>(frames_read, FH) : 0;
    // Fast path: the new frames go to the low-pass input too.
    double* staged =
        fast_ && filter_active_ ? fast_->StageInput(L, frames_read - history).data() : nullptr;
    auto place = [&](int64_t j0, int64_t j1) {
      for (int64_t j = j0; j < j1; ++j) {
        double s[2] = {0, 0};
        DecodeFrame(in_block_.data() + j * frame_bytes_, s);
        double* dst = j < history ? work + (L - FH + j) * och
                                  : region + (carried_frames_ + j - history) * och;
        // (och is 1 or 2: plain stores, not a copy call per frame)
        dst[0] = s[0];
        if (och == 2) dst[1] = s[1];
        if (staged != nullptr && j >= history) {
          double* in = staged + (j - history) * och;
          in[0] = s[0];
          if (och == 2) in[1] = s[1];
        }
      }
    };
    if (fast_ && !mono_mix_) {
      // The frames after the history in one run of the block decoder (the
      // same doubles as the per-sample decoder), then copied to the
      // low-pass input: a few tens of microseconds a block, less than
      // waking the pool would cost.
      place(0, history);
      const std::span<const uint8_t> bytes(
          in_block_.data() + history * frame_bytes_,
          static_cast<size_t>((frames_read - history) * frame_bytes_));
      const std::span<double> dst(region + carried_frames_ * och,
                                  static_cast<size_t>((frames_read - history) * och));
      DecodeBlock(in_encoding_, bytes, dst);
      if (staged != nullptr) std::copy(dst.begin(), dst.end(), staged);
    } else {
      place(0, frames_read);
    }
    new_frames_ = frames_read - history;
    stream_frames_ += new_frames_;
    decoded_frames_ += frames_read;
    filling_history_ = false;
  }

  // The low-pass over the block's new frames, in place. At the end the
  // filter's delay is flushed with zeros (and, with the exact length, its
  // tail too).
  void LowPassBlock(bool at_end) {
    const int64_t L = filter_taps_;
    const int64_t FH = filter_delay_frames_;
    const int och = out_channels_;
    double* work = work_.data();
    double* region = work + region_offset_doubles_;
    if (at_end) {
      const int64_t flush = FH + filter_tail_frames_;
      std::fill_n(region + (carried_frames_ + new_frames_) * och, flush * och, 0.0);
      new_frames_ += flush;
      stream_frames_ += flush;
      // A file shorter than the filter delay: the stream keeps the file's
      // own length (and the tail) instead of growing by the filter's delay.
      const int64_t excess = stream_frames_ - decoded_frames_ - filter_tail_frames_;
      if (excess > 0) {
        new_frames_ -= excess;
        stream_frames_ -= excess;
      }
    }
    for (int64_t q = 0; q < L; ++q)
      for (int c = 0; c < och; ++c)
        history_save_[static_cast<size_t>(q * och + c)] =
            work[(carried_frames_ + new_frames_ + q) * och + c];
    const std::span<const double> coef(low_pass_->coefficients.data(), static_cast<size_t>(L));
    if (fast_) {
      // With the instants of the frames the interpolation will take.
      const int64_t next =
          BlockFrames(next_out_frame_, stream_frames_, out_block_capacity_samples_ / och);
      if (!fast_->LowPass(std::span<double>(work_), coef, carried_frames_, new_frames_,
                          next_out_frame_, next, stream_frames_ - 1))
        throw std::bad_alloc();
    } else {
      LowPassInPlace(std::span<double>(work_), och, coef, carried_frames_, new_frames_);
    }
    std::copy_n(history_save_.begin(), L * och, work_.begin());
  }

  // Interpolation of every frame whose window is complete, and the write. A
  // full output block leaves the rest of the frames to the next block,
  // except in the last one: with the filter's flush its frames can
  // outnumber the block's, and the end pass would take only taps_per_side_
  // + 1 of those left, so the block is written and filled again.
  bool InterpolateAndWrite(bool at_end, BlockOutput& output) {
    const FrameWindow frames = RegionFrames(stream_frames_ - 1);
    const int64_t cap_frames = out_block_capacity_samples_ / out_channels_;
    for (bool full = true; full;) {
      int64_t t = 0;
      double acc[2];
      if (fast_) {
        // The frames the loop below would take; window_center_ ends as the
        // loop leaves it.
        const int64_t v_first = next_out_frame_;
        t = BlockFrames(v_first, stream_frames_, cap_frames);
        next_out_frame_ = v_first + t;
        window_center_ = CentreOf(t == cap_frames && t > 0 ? next_out_frame_ - 1 : next_out_frame_);
        FastFrames(frames, v_first, t);
      } else {
        while (t < cap_frames) {
          window_center_ = CentreOf(next_out_frame_);
          if (window_center_ + taps_per_side_ + 1 > stream_frames_ - 1) break;
          if (out_frame_limit_ && next_out_frame_ >= *out_frame_limit_) break;
          FrameSums(frames, next_out_frame_, window_center_, acc);
          Encode(acc, t, next_out_frame_);
          ++next_out_frame_;
          ++t;
        }
      }
      if (!output.AppendBlock(OutBlockBytes(t), next_out_frame_ * out_channels_)) return false;
      full = at_end && t == cap_frames && t > 0;
    }
    return true;
  }

  // Carries the frames later windows need to the front (a move: the ranges
  // may overlap in either direction). Logical indices below 0 are zeros;
  // when every frame read lies before the next window, nothing is carried.
  void CarryFrames() {
    const int och = out_channels_;
    const int64_t kept_before_center = static_cast<int64_t>(taps_per_side_) + 1;
    const int64_t new_base = window_center_ - kept_before_center;
    if (new_base > stream_frames_ - 1) {
      region_base_index_ = stream_frames_;
      carried_frames_ = 0;
      return;
    }
    const int64_t first = std::max<int64_t>(new_base, 0);  // first real frame kept
    const int64_t count = stream_frames_ - first;
    const int64_t lead = first - new_base;  // zero frames before it
    EnsureRegionFrames(lead + count + 1);
    double* region = work_.data() + region_offset_doubles_;
    std::memmove(region + lead * och, region + (first - region_base_index_) * och,
                 static_cast<size_t>(count * och) * sizeof(double));
    std::fill_n(region, lead * och, 0.0);
    region_base_index_ = new_base;
    carried_frames_ = stream_frames_ - region_base_index_;
  }

  ConversionWorker& job_;

  // Facts of the file and the job.
  int32_t input_rate_hz_ = 1;
  int32_t target_rate_hz_ = 1;
  int out_channels_ = 1;
  int in_channels_ = 1;
  int in_sample_bytes_ = 2;
  SampleEncoding in_encoding_ = SampleEncoding::Pcm16;
  int out_sample_bytes_ = 2;
  int64_t frame_bytes_ = 2;      // of the input
  int64_t out_frame_bytes_ = 2;  // of the output
  bool mono_mix_ = false;        // the output is the mono mix of a stereo input

  // The low-pass.
  bool filter_active_ = false;
  int64_t filter_taps_ = 0;
  int64_t filter_delay_frames_ = 0;
  std::shared_ptr<const LowPassDesign>
      low_pass_;                      // shared with other files of its rates and settings
  std::vector<double> history_save_;  // (filter_taps_ + 2) * out_channels_
  // Frames the filtered stream runs past the file's end: 0, or with the
  // exact length the filter's taps after its delay.
  int64_t filter_tail_frames_ = 0;

  // The sum.
  bool skip_sinc_ = false;  // equal rates with the sum left out: one tap per side
  int32_t taps_per_side_ = 1;
  bool table_path_ = false;  // the 2x/4x tables serve this file
  int32_t rate_factor_ = 1;  // target rate / input rate, whole
  SinTableView sin_view_;
  SincWindow window_;                     // the shape of the general path's weights
  std::optional<FastSinc> fast_;          // the blocks' engine
  std::shared_ptr<ConversionPool> pool_;  // the fast engine's threads
  std::vector<double> sums_;   // fast engine: out_channels_ sums per output frame of a block
  OutputQuantizer quantizer_;  // dither and clip tally of the encoded samples
  // The output ends at out_frame_limit_ frames (set once the input's end is
  // known) instead of with the default end pass.
  bool exact_length_ = false;
  std::optional<int64_t> out_frame_limit_;

  // Block buffers.
  int64_t block_samples_ = kBlockSamples;  // input samples of a regular read
  std::vector<uint8_t> in_block_;          // bytes of one read
  std::vector<uint8_t> out_block_;         // encoded output of one block
  int32_t out_block_capacity_samples_ = 0;
  std::vector<double> work_;          // filter history, then the region
  size_t region_offset_doubles_ = 0;  // where the region starts in work_

  // Position in the streams.
  bool filling_history_ = false;   // the first block fills the filter's history
  int64_t decoded_frames_ = 0;     // frames decoded from the file, history included
  int64_t new_frames_ = 0;         // frames the current block adds to the stream
  int64_t stream_frames_ = 0;      // frames of the filtered stream so far
  int64_t carried_frames_ = 0;     // region frames kept from the block before
  int64_t region_base_index_ = 0;  // logical index of the region's first frame
  int64_t next_out_frame_ = 0;
  int64_t window_center_ = 0;  // input instant of the last output frame's window

  // Output ranges in flight (instead of the blocks' buffers and region).
  bool ranges_ = false;
  int64_t range_input_frames_ = kLongRangeInputFrames;  // input frames a range spans, about
  int64_t range_output_frames_ = 1;
  int64_t min_range_output_frames_ = 1;  // of a read's last ranges
  int64_t range_tile_frames_ = 1;        // both are multiples of it
  int64_t read_blocks_ = 1;              // blocks a read asks for at most
  int64_t reads_ = 0;                    // reads converted
  int64_t read_frames_ = 0;              // input frames a read asks for at most
  int64_t keep_frames_ = 0;              // raw input frames a read leaves for the next, at most
  std::vector<uint8_t>
      raw_;  // input frames raw_first_ .. raw_first_ + raw_frames_ - 1, then room to read
  int64_t raw_first_ = 0;
  int64_t raw_frames_ = 0;
  // The encoded output of one read, and the writes it goes out in.
  struct ReadOutput {
    std::vector<uint8_t> bytes;
    int64_t first_frame = 0;      // the output frame bytes start with
    std::vector<int64_t> writes;  // the output frame after each (none: written)
  };
  ReadOutput computed_;                         // of the read in work
  ReadOutput waiting_;                          // of the read before, while it waits to be written
  std::vector<RangePart> range_parts_;          // per pool thread
  std::shared_ptr<WeightRowStore> range_rows_;  // the rows the parts share
  bool stream_ended_ = false;                   // stream_frames_ is the whole stream's length
};

}  // namespace

double ConversionWorker::SincKernel(double x) const { return SincValue(x, SinTableOf(*this)); }

bool ConversionWorker::ConvertBySinc(int file_no) {
  SincBlockConverter converter(*this);
  return RunConversion(converter, file_no);
}

}  // namespace worker
