// The SINC converter one block at a time. Blocks of 32768 input samples
// are read, decoded, low-pass filtered in place, interpolated and written;
// the frames later output frames still need are carried to the front of
// the working region, and an end pass makes the last output frames. The
// fast engine splits each block's low-pass and sums over its pool.
//
// Working data: work_ holds filter_taps history frames, then the region. A
// frame is out_channels doubles in 16-bit units. The frame of logical
// index g (an index of the filtered input stream, which is input instant g)
// lies at region frame position g - region_base_index_.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "resampling/SincStream.h"

namespace engine {

class SincBlocks final : public SincPass {
 public:
  // Allocates the block buffers; the fast engine unless the plain path is
  // asked for. `stream` is prepared and outlives this object.
  explicit SincBlocks(SincStream& stream);

  int64_t BlocksOfNextRead() const override { return 1; }
  std::span<uint8_t> ReadBuffer() override { return in_block_; }
  BlockStep Convert(int64_t got_bytes, bool at_end, BlockOutput& output) override;
  // Taps past the last frame are left out.
  bool Flush(BlockOutput& output) override;

 private:
  void DecodeAndPlace(int64_t got_bytes);
  void LowPassBlock(bool at_end);
  bool InterpolateAndWrite(bool at_end, BlockOutput& output);
  void CarryFrames();

  void EnsureRegionFrames(int64_t frames);
  FrameWindow RegionFrames(int64_t last_index) const;
  void FrameSums(const FrameWindow& frames, int64_t out_frame, int64_t center, double* acc) const;
  void Encode(const double* acc, int64_t t, int64_t out_frame, int64_t frames = 1);
  void EnsureOutBlockFrames(int64_t frames);
  std::span<const uint8_t> OutBlockBytes(int64_t frames) const;
  void FastFrames(const FrameWindow& frames, int64_t v_first, int64_t count);

  SincStream& s_;
  std::optional<FastSinc> fast_;      // null: the plain reference kernels
  std::vector<double> sums_;          // fast engine: out_channels sums per output frame of a block
  std::vector<double> history_save_;  // (filter_taps + 2) * out_channels
  std::vector<uint8_t> in_block_;     // bytes of one read
  std::vector<uint8_t> out_block_;    // encoded output of one block
  std::vector<double> work_;          // filter history, then the region
  size_t region_offset_doubles_ = 0;  // where the region starts in work_
  int64_t new_frames_ = 0;            // frames the current block adds to the stream
  int64_t carried_frames_ = 0;        // region frames kept from the block before
  int64_t region_base_index_ = 0;     // logical index of the region's first frame
};

}  // namespace engine
