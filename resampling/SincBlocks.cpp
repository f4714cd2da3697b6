#include "resampling/SincBlocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine {

// The output block holds a full block or the end pass, whichever is larger.
SincBlocks::SincBlocks(SincStream& stream) : s_(stream) {
  if (s_.pool) s_.MakeFastEngine(fast_, s_.pool, s_.job.engine.row_store);
  if (s_.filter_active)
    history_save_.assign((static_cast<size_t>(s_.filter_taps) + 2) * s_.out_channels, 0.0);
  in_block_.assign(
      static_cast<size_t>((s_.in_channels * s_.filter_delay_frames + s_.block_samples) *
                          s_.in_sample_bytes),
      0);
  const int64_t out_samples =
      std::max<int64_t>(s_.out_block_capacity_samples,
                        (static_cast<int64_t>(s_.taps_per_side) + 1) * s_.out_channels);
  out_block_.assign(static_cast<size_t>(out_samples * s_.out_sample_bytes), 0);
  const int64_t work_doubles = 2 * s_.out_channels * s_.filter_taps +
                               8 * static_cast<int64_t>(s_.taps_per_side) + s_.block_samples + 20;
  work_.assign(static_cast<size_t>(work_doubles), 0.0);
  region_offset_doubles_ = static_cast<size_t>(s_.out_channels * s_.filter_taps);
}

BlockStep SincBlocks::Convert(int64_t got_bytes, bool at_end, BlockOutput& output) {
  DecodeAndPlace(got_bytes);
  if (at_end) s_.FixOutFrameLimit();
  if (s_.filter_active) LowPassBlock(at_end);
  if (!InterpolateAndWrite(at_end, output)) return BlockStep::Failed;
  CarryFrames();
  return at_end ? BlockStep::Last : BlockStep::More;
}

bool SincBlocks::Flush(BlockOutput& output) {
  const FrameWindow frames = RegionFrames(s_.stream_frames - 1);
  const int64_t v_first = s_.next_out_frame;
  const int64_t t = s_.EndPassFrames();
  EnsureOutBlockFrames(t);
  if (fast_) {
    FastFrames(frames, v_first, t);
  } else {
    double acc[2];
    for (int64_t i = 0; i < t; ++i) {
      FrameSums(frames, v_first + i, s_.CentreOf(v_first + i), acc);
      Encode(acc, i, v_first + i);
    }
  }
  s_.next_out_frame = v_first + t;
  if (!output.AppendTail(OutBlockBytes(t))) return false;
  s_.LogEndPass();
  return true;
}

// Grows the region (keeping its contents) when it must hold `frames`
// frames after the history.
void SincBlocks::EnsureRegionFrames(int64_t frames) {
  const auto need = static_cast<size_t>((s_.filter_taps + frames) * s_.out_channels);
  if (work_.size() < need) work_.resize(need, 0.0);
}

FrameWindow SincBlocks::RegionFrames(int64_t last_index) const {
  FrameWindow w;
  w.data = std::span<const double>(work_).subspan(region_offset_doubles_);
  w.channels = s_.out_channels;
  w.base_index = region_base_index_;
  w.last_index = last_index;
  return w;
}

// The reference kernels' sums of one output frame into acc.
void SincBlocks::FrameSums(const FrameWindow& frames, int64_t out_frame, int64_t center,
                           double* acc) const {
  const ConversionJob& job = s_.job;
  std::span<double> sums(acc, static_cast<size_t>(s_.out_channels));
  if (s_.table_path) {
    const int32_t phase = static_cast<int32_t>(out_frame % s_.rate_factor);
    const std::vector<double>* table = &job.tables.half;
    if (job.exact_upsample_factor == 4 && phase == 1) table = &job.tables.quarter;
    if (job.exact_upsample_factor == 4 && phase == 3) table = &job.tables.three_quarter;
    InterpolateTable(frames, center, phase, s_.taps_per_side, *table, job.settings.SumRange, sums);
  } else {
    InterpolateGeneral(frames, out_frame, center, s_.input_rate_hz, s_.target_rate_hz,
                       s_.taps_per_side, s_.sin_view, sums, s_.window);
  }
}

// The sums of `frames` output frames from acc, the first of them output
// frame `out_frame` of the file, encoded at output block frame position t
// on.
void SincBlocks::Encode(const double* acc, int64_t t, int64_t out_frame, int64_t frames) {
  std::span<const double> in(acc, static_cast<size_t>(frames * s_.out_channels));
  std::span<uint8_t> out(out_block_.data() + t * s_.out_frame_bytes,
                         static_cast<size_t>(frames * s_.out_frame_bytes));
  s_.quantizer.EncodeFrames(in, out_frame, out);
}

// Room in the output block for `frames` frames.
void SincBlocks::EnsureOutBlockFrames(int64_t frames) {
  const auto need = static_cast<size_t>(frames * s_.out_frame_bytes);
  if (out_block_.size() < need) out_block_.resize(need, 0);
}

// The first `frames` encoded output frames of the output block.
std::span<const uint8_t> SincBlocks::OutBlockBytes(int64_t frames) const {
  return std::span<const uint8_t>(out_block_.data(),
                                  static_cast<size_t>(frames * s_.out_frame_bytes));
}

// Fast engine: sums and encodings of output frames v_first .. v_first +
// count - 1 at output block frame positions 0 .. count - 1. The block is
// encoded in one run here (tens of microseconds): encoded on the pool's
// threads as the sums come, the threads' neighbouring bytes would share
// cache lines.
void SincBlocks::FastFrames(const FrameWindow& frames, int64_t v_first, int64_t count) {
  sums_.resize(static_cast<size_t>(count * s_.out_channels));
  if (!fast_->Interpolate(frames, v_first, count, sums_)) throw std::bad_alloc();
  if (count > 0) Encode(sums_.data(), 0, v_first, count);
}

// Decodes the frames read and places them: while the first block's
// history fills, frame j goes to history frame filter_taps -
// filter_delay_frames + j, else to the next place of the region. An
// incomplete last frame is dropped.
void SincBlocks::DecodeAndPlace(int64_t got_bytes) {
  const int64_t frames_read = got_bytes / s_.frame_bytes;
  const int64_t L = s_.filter_taps;
  const int64_t FH = s_.filter_delay_frames;
  const int och = s_.out_channels;
  EnsureRegionFrames(carried_frames_ + frames_read + FH + s_.filter_tail_frames + 1);
  double* work = work_.data();
  double* region = work + region_offset_doubles_;
  const int64_t history = s_.filling_history ? std::min<int64_t>(frames_read, FH) : 0;
  // Fast path: the new frames go to the low-pass input too.
  double* staged =
      fast_ && s_.filter_active ? fast_->StageInput(L, frames_read - history).data() : nullptr;
  auto place = [&](int64_t j0, int64_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
      double sample[2] = {0, 0};
      s_.DecodeFrame(in_block_.data() + j * s_.frame_bytes, sample);
      double* dst =
          j < history ? work + (L - FH + j) * och : region + (carried_frames_ + j - history) * och;
      // (och is 1 or 2: plain stores, not a copy call per frame)
      dst[0] = sample[0];
      if (och == 2) dst[1] = sample[1];
      if (staged != nullptr && j >= history) {
        double* in = staged + (j - history) * och;
        in[0] = sample[0];
        if (och == 2) in[1] = sample[1];
      }
    }
  };
  if (fast_ && !s_.mono_mix) {
    // The frames after the history in one run of the block decoder (the
    // same doubles as the per-sample decoder), then copied to the
    // low-pass input: a few tens of microseconds a block, less than
    // waking the pool would cost.
    place(0, history);
    const std::span<const uint8_t> bytes(
        in_block_.data() + history * s_.frame_bytes,
        static_cast<size_t>((frames_read - history) * s_.frame_bytes));
    const std::span<double> dst(region + carried_frames_ * och,
                                static_cast<size_t>((frames_read - history) * och));
    DecodeBlock(s_.in_encoding, bytes, dst);
    if (staged != nullptr) std::copy(dst.begin(), dst.end(), staged);
  } else {
    place(0, frames_read);
  }
  new_frames_ = frames_read - history;
  s_.stream_frames += new_frames_;
  s_.decoded_frames += frames_read;
  s_.filling_history = false;
}

// The low-pass over the block's new frames, in place. At the end the
// filter's delay is flushed with zeros (and, with the exact length, its
// tail too).
void SincBlocks::LowPassBlock(bool at_end) {
  const int64_t L = s_.filter_taps;
  const int64_t FH = s_.filter_delay_frames;
  const int och = s_.out_channels;
  double* work = work_.data();
  double* region = work + region_offset_doubles_;
  if (at_end) {
    const int64_t flush = FH + s_.filter_tail_frames;
    std::fill_n(region + (carried_frames_ + new_frames_) * och, flush * och, 0.0);
    new_frames_ += flush;
    s_.stream_frames += flush;
    // A file shorter than the filter delay: the stream keeps the file's
    // own length (and the tail) instead of growing by the filter's delay.
    const int64_t excess = s_.stream_frames - s_.decoded_frames - s_.filter_tail_frames;
    if (excess > 0) {
      new_frames_ -= excess;
      s_.stream_frames -= excess;
    }
  }
  for (int64_t q = 0; q < L; ++q)
    for (int c = 0; c < och; ++c)
      history_save_[static_cast<size_t>(q * och + c)] =
          work[(carried_frames_ + new_frames_ + q) * och + c];
  const std::span<const double> coef = s_.LowPassTaps();
  if (fast_) {
    // With the instants of the frames the interpolation will take.
    const int64_t next =
        s_.BlockFrames(s_.next_out_frame, s_.stream_frames, s_.out_block_capacity_samples / och);
    if (!fast_->LowPass(std::span<double>(work_), coef, carried_frames_, new_frames_,
                        s_.next_out_frame, next, s_.stream_frames - 1))
      throw std::bad_alloc();
  } else {
    LowPassInPlace(std::span<double>(work_), och, coef, carried_frames_, new_frames_);
  }
  std::copy_n(history_save_.begin(), L * och, work_.begin());
}

// Interpolation of every frame whose window is complete, and the write. A
// full output block leaves the rest of the frames to the next block,
// except in the last one: with the filter's flush its frames can
// outnumber the block's, and the end pass would take only taps_per_side +
// 1 of those left, so the block is written and filled again.
bool SincBlocks::InterpolateAndWrite(bool at_end, BlockOutput& output) {
  const FrameWindow frames = RegionFrames(s_.stream_frames - 1);
  const int64_t cap_frames = s_.out_block_capacity_samples / s_.out_channels;
  for (bool full = true; full;) {
    int64_t t = 0;
    double acc[2];
    if (fast_) {
      // The frames the loop below would take; window_center ends as the
      // loop leaves it.
      const int64_t v_first = s_.next_out_frame;
      t = s_.BlockFrames(v_first, s_.stream_frames, cap_frames);
      s_.next_out_frame = v_first + t;
      s_.window_center =
          s_.CentreOf(t == cap_frames && t > 0 ? s_.next_out_frame - 1 : s_.next_out_frame);
      FastFrames(frames, v_first, t);
    } else {
      while (t < cap_frames) {
        s_.window_center = s_.CentreOf(s_.next_out_frame);
        if (s_.window_center + s_.taps_per_side + 1 > s_.stream_frames - 1) break;
        if (s_.out_frame_limit && s_.next_out_frame >= *s_.out_frame_limit) break;
        FrameSums(frames, s_.next_out_frame, s_.window_center, acc);
        Encode(acc, t, s_.next_out_frame);
        ++s_.next_out_frame;
        ++t;
      }
    }
    if (!output.AppendBlock(OutBlockBytes(t), s_.next_out_frame * s_.out_channels)) return false;
    full = at_end && t == cap_frames && t > 0;
  }
  return true;
}

// Carries the frames later windows need to the front (a move: the ranges
// may overlap in either direction). Logical indices below 0 are zeros;
// when every frame read lies before the next window, nothing is carried.
void SincBlocks::CarryFrames() {
  const int och = s_.out_channels;
  const int64_t kept_before_center = static_cast<int64_t>(s_.taps_per_side) + 1;
  const int64_t new_base = s_.window_center - kept_before_center;
  if (new_base > s_.stream_frames - 1) {
    region_base_index_ = s_.stream_frames;
    carried_frames_ = 0;
    return;
  }
  const int64_t first = std::max<int64_t>(new_base, 0);  // first real frame kept
  const int64_t count = s_.stream_frames - first;
  const int64_t lead = first - new_base;  // zero frames before it
  EnsureRegionFrames(lead + count + 1);
  double* region = work_.data() + region_offset_doubles_;
  std::memmove(region + lead * och, region + (first - region_base_index_) * och,
               static_cast<size_t>(count * och) * sizeof(double));
  std::fill_n(region, lead * och, 0.0);
  region_base_index_ = new_base;
  carried_frames_ = s_.stream_frames - region_base_index_;
}

}  // namespace engine
