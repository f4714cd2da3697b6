#include "resampling/SincRanges.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

namespace engine {

namespace {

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

}  // namespace

std::unique_ptr<SincRanges> SincRanges::IfTheyServe(SincStream& stream) {
  std::unique_ptr<SincRanges> ranges(new SincRanges(stream));
  if (!ranges->Plan()) return nullptr;
  ranges->Allocate();
  return ranges;
}

// Sizes the ranges, the reads and what a read keeps.
bool SincRanges::Plan() {
  const SincFlight flight = s_.job.engine.flight;
  if (!s_.pool || flight == SincFlight::Blocks) return false;
  if (flight == SincFlight::Auto && s_.pool->Threads() < 2) return false;
  if (s_.out_channels < 1 || s_.out_channels > 2) return false;
  range_input_frames_ = std::clamp<int64_t>(kRangesInputFrames / s_.pool->Threads(),
                                            kLongRangeInputFrames, kMaxRangeInputFrames);
  if (s_.job.engine.block_samples > 0)
    range_input_frames_ =
        std::clamp<int64_t>(s_.job.engine.block_samples / s_.in_channels, 1, range_input_frames_);
  const auto output_frames = [&](int64_t input_frames) {
    return std::max<int64_t>(input_frames * s_.target_rate_hz / s_.input_rate_hz, 1);
  };
  range_output_frames_ = output_frames(range_input_frames_);
  min_range_output_frames_ = output_frames(std::min(range_input_frames_, kMinRangeInputFrames));
  // Ranges of whole tiles (the frames whose sums share each load): the
  // frames past a range's last whole tile take the slower kernels.
  SincShape shape(s_.out_channels, s_.input_rate_hz, s_.target_rate_hz, s_.taps_per_side);
  UseTilesOf(s_.job.engine.Isa(), shape);
  range_tile_frames_ = !s_.table_path && shape.SharesLoads() ? shape.TileFrames() : 1;
  paired_slots_ = shape.PairedSlots();
  if (range_tile_frames_ > min_range_output_frames_) range_tile_frames_ = 1;
  const auto whole_tiles = [&](int64_t frames) {
    return std::max<int64_t>((frames + range_tile_frames_ / 2) / range_tile_frames_, 1) *
           range_tile_frames_;
  };
  range_output_frames_ = whole_tiles(range_output_frames_);
  min_range_output_frames_ = whole_tiles(min_range_output_frames_);
  const int64_t block_frames = s_.block_samples / s_.in_channels;
  read_blocks_ = std::max<int64_t>(
      (range_input_frames_ * kRangesPerThread * s_.pool->Threads() + block_frames - 1) /
          block_frames,
      1);
  read_frames_ = std::max(read_blocks_ * block_frames, s_.filter_delay_frames + block_frames);
  // The input a read leaves for the next: at most the reach of a range's
  // taps and its filter on either side of its first frame.
  keep_frames_ = 2 * static_cast<int64_t>(s_.taps_per_side) + s_.filter_taps + 8;
  return HeldBytes() <= std::min(kMaxRangesBytes, static_cast<double>(s_.job.MemoryBudgetBytes));
}

// Bytes the ranges hold at most: the raw input of a read and what it
// keeps, the encoded output of two reads (one waiting to be written), and
// each thread's working frames (history, filtered frames, the low-pass's
// copy, the paired input, the sums).
double SincRanges::HeldBytes() const {
  const double ratio = static_cast<double>(s_.target_rate_hz) / s_.input_rate_hz;
  const double raw = static_cast<double>(keep_frames_ + read_frames_) * s_.frame_bytes;
  const double out =
      2 * (static_cast<double>(read_frames_) * ratio + 16) * s_.out_channels * s_.out_sample_bytes;
  const double span_frames =
      static_cast<double>(s_.filter_taps) + range_input_frames_ + 2.0 * s_.taps_per_side + 8;
  const double paired_frame_bytes =
      s_.out_channels == 2 ? 2.0 * paired_slots_ * 8 : s_.out_channels * 8.0 * 2;
  const double per_thread =
      span_frames * (s_.out_channels * 8.0 * 2 + paired_frame_bytes) +
      static_cast<double>(range_output_frames_) * s_.out_channels * (8.0 + s_.out_sample_bytes);
  return raw + out + per_thread * s_.pool->Threads();
}

void SincRanges::Allocate() {
  raw_.assign(static_cast<size_t>((keep_frames_ + read_frames_) * s_.frame_bytes), 0);
  parts_ = std::vector<RangePart>(static_cast<size_t>(s_.pool->Threads()));
  rows_ = s_.job.engine.row_store ? s_.job.engine.row_store : std::make_shared<WeightRowStore>(0);
}

// One for each of the first two reads, then twice as many as the read
// before up to read_blocks_, so that the start of a file is written, and a
// stop heard, as soon as with the blocks one at a time.
int64_t SincRanges::BlocksOfNextRead() const {
  if (reads_ < 2) return 1;
  return reads_ - 1 >= 62 ? read_blocks_ : std::min(int64_t{1} << (reads_ - 1), read_blocks_);
}

std::span<uint8_t> SincRanges::ReadBuffer() {
  return std::span<uint8_t>(raw_).subspan(static_cast<size_t>(raw_frames_ * s_.frame_bytes));
}

// The frames read join the raw input; every output frame whose input is
// all read is converted, in ranges on the pool, and written as the blocks
// would write it (the first read is the blocks' first, the others whole
// blocks), so a failed conversion leaves the same file, and a stopped one
// a prefix of it. From the third read on, but for the last, a read's
// output is written while the next read's ranges are summed (a stop leaves
// it out).
BlockStep SincRanges::Convert(int64_t got_bytes, bool at_end, BlockOutput& output) {
  const int64_t frames_before = s_.decoded_frames;
  const int64_t frames_read = got_bytes / s_.frame_bytes;  // an incomplete last frame is dropped
  raw_frames_ += frames_read;
  s_.decoded_frames += frames_read;
  s_.filling_history = false;
  ++reads_;
  std::vector<int64_t> writes = BlockWrites(frames_before, at_end);
  // Stream frames whose input is all read: the whole stream at the end.
  const int64_t ready = at_end ? s_.stream_frames : s_.decoded_frames - s_.filter_delay_frames;
  const bool defer = reads_ > 2 && !at_end;
  if (!ConvertRanges(ready, std::move(writes), defer, output)) return BlockStep::Failed;
  DropUsedInput();
  return at_end ? BlockStep::Last : BlockStep::More;
}

// The output frame after each write the blocks would make of this read's
// frames: one a block (the first read's first block holds the filter's
// delay too), the last block in writes of at most a block's capacity.
std::vector<int64_t> SincRanges::BlockWrites(int64_t frames_before, bool at_end) {
  const int64_t block_frames = s_.block_samples / s_.in_channels;
  const int64_t cap_frames = s_.out_block_capacity_samples / s_.out_channels;
  const int64_t FH = s_.filter_delay_frames;
  std::vector<int64_t> writes;
  int64_t v = s_.next_out_frame;
  for (int64_t d = frames_before;;) {
    const int64_t block = d == 0 ? FH + block_frames : block_frames;
    const int64_t d_next = std::min(d + block, s_.decoded_frames);
    const bool last = d_next == s_.decoded_frames;
    if (last && at_end) {
      EndStream();
      for (int64_t t = cap_frames; t == cap_frames && t > 0;) {
        t = s_.BlockFrames(v, s_.stream_frames, cap_frames);
        v += t;
        writes.push_back(v);
      }
      return writes;
    }
    v += s_.BlockFrames(v, d_next - FH, cap_frames);
    writes.push_back(v);
    if (last) return writes;
    d = d_next;
  }
}

// The stream's length once the file's end is read: the file's frames, and
// the filter's tail with the exact length.
void SincRanges::EndStream() {
  s_.FixOutFrameLimit();
  s_.stream_frames = s_.decoded_frames + (s_.filter_active ? s_.filter_tail_frames : 0);
  stream_ended_ = true;
}

// Output frames next_out_frame .. writes.back() - 1 (see ComputeRanges),
// written in writes that end before the frames `writes` gives: now, or
// with `defer` during the next read's ranges. The output waiting from the
// read before goes out first, on this thread while the others sum.
bool SincRanges::ConvertRanges(int64_t stream_end, std::vector<int64_t> writes, bool defer,
                               BlockOutput& output) {
  const int64_t v_first = s_.next_out_frame;
  const int64_t v_end = writes.back();
  if (!ComputeRanges(v_first, v_end, stream_end, [&] { return WriteWaiting(output); }))
    return false;
  s_.next_out_frame = v_end;
  std::swap(waiting_, computed_);
  waiting_.first_frame = v_first;
  waiting_.writes = std::move(writes);
  return defer || WriteWaiting(output);
}

// Writes the output waiting, if any.
bool SincRanges::WriteWaiting(BlockOutput& output) {
  const int64_t frame_bytes = s_.out_frame_bytes;
  int64_t written_end = waiting_.first_frame;
  for (const int64_t end : waiting_.writes) {
    const auto bytes =
        std::span<const uint8_t>(waiting_.bytes)
            .subspan(static_cast<size_t>((written_end - waiting_.first_frame) * frame_bytes),
                     static_cast<size_t>((end - written_end) * frame_bytes));
    written_end = end;
    if (!output.AppendBlock(bytes, end * s_.out_channels)) return false;
  }
  waiting_.writes.clear();
  return true;
}

// Output frames v_first .. v_end - 1, encoded into computed_, in ranges
// over the pool's threads, from the stream frames below stream_end; the
// caller's thread calls `first` before it takes ranges. False when `first`
// failed: the other threads then take no more ranges, and every one has
// returned (nothing works in the buffers any more) when this returns. A
// range that could not get its buffers ends the others the same way, and
// this throws std::bad_alloc.
template <class First>
bool SincRanges::ComputeRanges(int64_t v_first, int64_t v_end, int64_t stream_end, First&& first) {
  const int64_t count = std::max<int64_t>(v_end - v_first, 0);
  computed_.bytes.resize(static_cast<size_t>(count * s_.out_frame_bytes));
  if (count == 0) return first();
  const std::vector<int64_t> starts = RangeStarts(count);
  const auto ranges = static_cast<int64_t>(starts.size()) - 1;
  std::atomic<int64_t> next_range{0};
  std::atomic<bool> stopped{false};  // a part failed: the ranges left are not taken
  bool first_ok = true;              // part 0's alone
  const int parts = static_cast<int>(std::min<int64_t>(ranges, s_.pool->Threads()));
  uint8_t* const out = computed_.bytes.data();
  const bool ok = s_.pool->RunOn(parts, [&](int part, int) {
    try {
      if (part == 0 && !(first_ok = first())) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      RangePart& to = parts_[static_cast<size_t>(part)];
      for (int64_t k; !stopped.load(std::memory_order_relaxed) &&
                      (k = next_range.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
        const int64_t begin = starts[static_cast<size_t>(k)];
        const int64_t n = starts[static_cast<size_t>(k) + 1] - begin;
        ConvertRange(to, v_first + begin, n, stream_end, out + begin * s_.out_frame_bytes);
      }
    } catch (...) {
      stopped.store(true, std::memory_order_relaxed);
      throw;  // to the pool, which reports it by RunOn's result
    }
  });
  if (!ok) throw std::bad_alloc();
  if (!first_ok) return false;
  for (RangePart& part : parts_) s_.quantizer.TakeTally(part.quantizer);
  return true;
}

// The first output frame of each range of a read of `count` frames
// (relative to the read's first), then `count`. Each range takes 1 / (2 x
// threads) of the frames still left, in whole tiles, from
// min_range_output_frames_ to range_output_frames_ (the last may be
// shorter): the ranges shrink toward the read's end, so the threads finish
// it at about the same time, and a short read's ranges go to more threads.
std::vector<int64_t> SincRanges::RangeStarts(int64_t count) const {
  const int64_t shares = 2 * static_cast<int64_t>(s_.pool->Threads());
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
void SincRanges::ConvertRange(RangePart& part, int64_t v0, int64_t count, int64_t stream_end,
                              uint8_t* out) {
  if (!part.fast) {
    // Its sums on its own thread, the rows it makes on the conversion's
    // pool: a file's first range meets the rows of a dozen binades.
    s_.MakeFastEngine(part.fast, std::make_shared<ConversionPool>(1), rows_, true, s_.pool);
    part.quantizer = s_.quantizer.EmptyCopy();
  }
  const int64_t T = s_.taps_per_side;
  const int64_t g0 = s_.CentreOf(v0) - T - 1;
  const int64_t g_end = s_.CentreOf(v0 + count - 1) + T + 2;
  const int64_t n = g_end - g0;
  const bool padded = g0 < 0 || g_end > stream_end;
  const int och = s_.out_channels;
  FrameWindow frames;
  frames.channels = och;
  frames.base_index = g0;
  frames.last_index = g_end - 1;
  double* window = nullptr;
  if (s_.filter_active) {
    const int64_t L = s_.filter_taps;
    part.work.resize(static_cast<size_t>((L + n) * och));
    DecodeInput(g0 + s_.filter_delay_frames - L, L + n, part.work.data());
    // A padded window's zeros are written after the filter: its frames'
    // instants and paired input are found by Interpolate.
    if (!part.fast->LowPass(part.work, s_.LowPassTaps(), 0, n, v0, padded ? 0 : count,
                            frames.last_index))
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
      part.sums, v0, std::span<uint8_t>(out, static_cast<size_t>(count * s_.out_frame_bytes)));
}

// Decoded frames x[first] .. x[first + frames - 1] into `to`, zeros
// outside the file; all of them held by the raw input when inside it.
void SincRanges::DecodeInput(int64_t first, int64_t frames, double* to) const {
  const int och = s_.out_channels;
  const int64_t frame_bytes = s_.frame_bytes;
  const int64_t raw_end = raw_first_ + raw_frames_;
  const int64_t b = std::clamp(first, raw_first_, raw_end);
  const int64_t e = std::clamp(first + frames, b, raw_end);
  assert(first >= 0 || b == raw_first_);
  assert(e == first + frames || stream_ended_);
  std::fill(to, to + (b - first) * och, 0.0);
  std::fill(to + (e - first) * och, to + frames * och, 0.0);
  const uint8_t* src = raw_.data() + (b - raw_first_) * frame_bytes;
  double* dst = to + (b - first) * och;
  if (s_.mono_mix) {
    for (int64_t j = b; j < e; ++j, src += frame_bytes, dst += och) s_.DecodeFrame(src, dst);
  } else {
    DecodeBlock(s_.in_encoding,
                std::span<const uint8_t>(src, static_cast<size_t>((e - b) * frame_bytes)),
                std::span<double>(dst, static_cast<size_t>((e - b) * och)));
  }
}

// Keeps the raw input the next output frame's range reaches back to.
void SincRanges::DropUsedInput() {
  const int64_t g0 = std::max<int64_t>(s_.CentreOf(s_.next_out_frame) - s_.taps_per_side - 1, 0);
  const int64_t first = s_.filter_active ? g0 + s_.filter_delay_frames - s_.filter_taps : g0;
  const int64_t raw_end = raw_first_ + raw_frames_;
  const int64_t keep_from = std::clamp(first, raw_first_, raw_end);
  const int64_t kept = raw_end - keep_from;
  if (kept > keep_frames_) throw std::logic_error("raw input kept past its bound");
  std::memmove(raw_.data(), raw_.data() + (keep_from - raw_first_) * s_.frame_bytes,
               static_cast<size_t>(kept * s_.frame_bytes));
  raw_first_ = keep_from;
  raw_frames_ = kept;
}

// The end pass as the blocks' (SincBlocks::Flush), its frames summed in
// ranges. The reads may end without a last block (no frame read, or no
// low-pass and the file ending on a whole read): every frame before the
// end pass is then written already.
bool SincRanges::Flush(BlockOutput& output) {
  if (!stream_ended_) {
    // As the blocks: the filter's delay and tail are flushed by a last
    // block only.
    s_.stream_frames = s_.filter_active ? 0 : s_.decoded_frames;
    stream_ended_ = true;
  }
  const int64_t v_first = s_.next_out_frame;
  s_.next_out_frame += s_.EndPassFrames();
  if (!ComputeRanges(v_first, s_.next_out_frame, s_.stream_frames,
                     [&] { return WriteWaiting(output); }) ||
      !output.AppendTail(computed_.bytes))
    return false;
  s_.LogEndPass();
  return true;
}

}  // namespace engine
