// What the SINC converter's two ways of working share: the facts of the
// file, the low-pass design, the sum's settings and engine choice, the
// encoder, and where the conversion stands in the three streams (input
// frames decoded, frames of the filtered stream, output frames made).
//
// The filtered stream: frame g is the sum over p = 0 .. L - 1 of
// coef[p] x[g + FH - p] (x: the decoded frames, zero outside the file; L,
// FH: the filter's taps and delay), x[g] itself when no low-pass runs.
// Output frame v is summed around the stream frame CentreOf(v). Both
// passes (SincBlocks, one block at a time; SincRanges, output ranges in
// flight on a pool) make every output frame from the same stream frames
// with the same sums, so they write the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "resampling/BlockConverter.h"
#include "resampling/ConversionJob.h"
#include "resampling/ConversionPool.h"
#include "resampling/LowPassDesigns.h"
#include "resampling/SincKernels.h"
#include "resampling/SincKernelsFast.h"
#include "resampling/WeightRowStore.h"
#include "wav/OutputQuantizer.h"
#include "wav/SampleCodec.h"

namespace engine {

// Input samples of a regular block read.
inline constexpr int64_t kSincBlockSamples = 32768;

SinTableView SinTableOf(const ConversionJob& job);

class SincStream {
 public:
  explicit SincStream(ConversionJob& job) : job(job) {}

  // The facts, the low-pass (its lines logged), the block length and the
  // sum's engine. May throw std::bad_alloc.
  void Prepare();

  // The centre stream frame of output frame v.
  int64_t CentreOf(int64_t v) const { return v * input_rate_hz / target_rate_hz; }

  // The frames a block's interpolation takes, counted in one step: from
  // v_first, those with floor(v * input rate / target rate) <= stream_end -
  // taps_per_side - 2 and below the output's limit, at most `cap` of them.
  int64_t BlockFrames(int64_t v_first, int64_t stream_end, int64_t cap) const;

  // The end pass's frames from next_out_frame: taps_per_side + 1, or with
  // the exact length those up to the limit, ending before the first whose
  // centre lies past the stream (logged). Leaves window_center at the last
  // centre it looked at.
  int64_t EndPassFrames();
  // The line the end pass closes with.
  void LogEndPass() const;

  // With the exact length, once the input's frames are all decoded: the
  // output ends at round(frames x target rate / input rate) frames.
  void FixOutFrameLimit();

  // One input frame at `src` decoded into dst[0 .. out_channels - 1], the
  // two channels mixed when the output is the mono mix of a stereo input.
  void DecodeFrame(const uint8_t* src, double* dst) const;

  // A fast engine on `on_pool`, its weight rows shared through `rows` (null:
  // its own); `row_pool` (null: `on_pool`) makes its new rows.
  void MakeFastEngine(std::optional<FastSinc>& engine, std::shared_ptr<ConversionPool> on_pool,
                      std::shared_ptr<WeightRowStore> rows, bool zeros_below_start = false,
                      std::shared_ptr<ConversionPool> row_pool = nullptr) const;

  // The low-pass's taps, the first filter_taps of its coefficients.
  std::span<const double> LowPassTaps() const {
    return std::span<const double>(low_pass->coefficients.data(), static_cast<size_t>(filter_taps));
  }

  ConversionJob& job;

  // Facts of the file and the job.
  int32_t input_rate_hz = 1;
  int32_t target_rate_hz = 1;
  int out_channels = 1;  // doubles per frame of the streams (1 or 2 on the fast engine)
  int in_channels = 1;
  int in_sample_bytes = 2;
  SampleDecoding in_encoding;
  int out_sample_bytes = 2;
  int64_t frame_bytes = 2;      // of the input
  int64_t out_frame_bytes = 2;  // of the output
  bool mono_mix = false;        // the output is the mono mix of a stereo input

  // The low-pass.
  bool filter_active = false;
  int64_t filter_taps = 0;
  int64_t filter_delay_frames = 0;
  std::shared_ptr<const LowPassDesign>
      low_pass;  // shared with other files of its rates and settings
  // Frames the filtered stream runs past the file's end: 0, or with the
  // exact length the filter's taps after its delay.
  int64_t filter_tail_frames = 0;

  // The sum.
  bool skip_sinc = false;  // equal rates with the sum left out: one tap per side
  int32_t taps_per_side = 1;
  bool table_path = false;  // the 2x/4x tables serve this file
  int32_t rate_factor = 1;  // target rate / input rate, whole
  SinTableView sin_view;
  SincWindow window;                     // the shape of the general path's weights
  std::shared_ptr<ConversionPool> pool;  // the fast engine's threads (null: the plain path)
  OutputQuantizer quantizer;             // dither and clip tally of the encoded samples
  // The output ends at out_frame_limit (set once the input's end is known)
  // instead of with the default end pass.
  bool exact_length = false;
  std::optional<int64_t> out_frame_limit;

  int64_t block_samples = kSincBlockSamples;  // input samples of a regular read
  int32_t out_block_capacity_samples = 0;     // output samples one block writes at most

  // Position in the streams.
  bool filling_history = false;  // the first read fills the filter's history
  int64_t decoded_frames = 0;    // frames decoded from the file, history included
  int64_t stream_frames = 0;     // frames of the filtered stream so far
  int64_t next_out_frame = 0;
  int64_t window_center = 0;  // stream frame of the last output frame's window

 private:
  void TakeFileFacts();
  void DesignLowPass();
  void ChooseBlockSize();
  void ChooseSum();
  void ChooseOutBlockCapacity();
};

// One way of working through the reads: what SincBlockConverter hands on
// once the stream is prepared.
class SincPass {
 public:
  virtual ~SincPass() = default;
  // Blocks the next read asks for, after the first block's history.
  virtual int64_t BlocksOfNextRead() const = 0;
  virtual std::span<uint8_t> ReadBuffer() = 0;
  // The read in ReadBuffer(), `got_bytes` long; `at_end` when it ends the
  // data.
  virtual BlockStep Convert(int64_t got_bytes, bool at_end, BlockOutput& output) = 0;
  // The end pass. False when the file failed.
  virtual bool Flush(BlockOutput& output) = 0;
};

}  // namespace engine
