// The SINC converter with output ranges in flight, on a pool of several
// threads: it reads many blocks at a time and converts output ranges of
// them at once. Each range decodes, filters and sums the input it needs by
// itself, on one thread with an engine of its own, so the threads never
// wait on each other within a read. A range's stream frames are the ones
// the blocks make (SincStream.h), so every output frame has the same sums,
// and the output goes out in the writes the blocks would make.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "resampling/SincStream.h"

namespace engine {

class SincRanges final : public SincPass {
 public:
  // The ranges for `stream` (prepared, and outliving them) when they serve
  // the file: the pool has threads to share them (or a test asks), the fast
  // kernels take the frames, and their buffers fit. Else null.
  static std::unique_ptr<SincRanges> IfTheyServe(SincStream& stream);

  int64_t BlocksOfNextRead() const override;
  std::span<uint8_t> ReadBuffer() override;
  BlockStep Convert(int64_t got_bytes, bool at_end, BlockOutput& output) override;
  bool Flush(BlockOutput& output) override;

 private:
  explicit SincRanges(SincStream& stream) : s_(stream) {}

  // One pool thread's engine and buffers, made by its first range.
  struct RangePart {
    std::optional<FastSinc> fast;
    OutputQuantizer quantizer;  // this part's tally, taken after each read
    std::vector<double> work;   // history and unfiltered frames, then the filtered ones
    std::vector<double> sums;   // out_channels per output frame of the range
  };
  // The encoded output of one read, and the writes it goes out in.
  struct ReadOutput {
    std::vector<uint8_t> bytes;
    int64_t first_frame = 0;      // the output frame bytes start with
    std::vector<int64_t> writes;  // the output frame after each (none: written)
  };

  bool Plan();
  double HeldBytes() const;
  void Allocate();
  std::vector<int64_t> BlockWrites(int64_t frames_before, bool at_end);
  void EndStream();
  bool ConvertRanges(int64_t stream_end, std::vector<int64_t> writes, bool defer,
                     BlockOutput& output);
  bool WriteWaiting(BlockOutput& output);
  template <class First>
  bool ComputeRanges(int64_t v_first, int64_t v_end, int64_t stream_end, First&& first);
  std::vector<int64_t> RangeStarts(int64_t count) const;
  void ConvertRange(RangePart& part, int64_t v0, int64_t count, int64_t stream_end, uint8_t* out);
  void DecodeInput(int64_t first, int64_t frames, double* to) const;
  void DropUsedInput();

  SincStream& s_;
  int64_t range_input_frames_ = 1;  // input frames a range spans, about
  int64_t range_output_frames_ = 1;
  int64_t min_range_output_frames_ = 1;  // of a read's last ranges
  int64_t range_tile_frames_ = 1;        // both are multiples of it
  int paired_slots_ = 2;                 // frames an entry of the engine's paired input
  int64_t read_blocks_ = 1;              // blocks a read asks for at most
  int64_t reads_ = 0;                    // reads converted
  int64_t read_frames_ = 0;              // input frames a read asks for at most
  int64_t keep_frames_ = 0;              // raw input frames a read leaves for the next, at most
  // Input frames raw_first_ .. raw_first_ + raw_frames_ - 1, then room to read.
  std::vector<uint8_t> raw_;
  int64_t raw_first_ = 0;
  int64_t raw_frames_ = 0;
  ReadOutput computed_;                   // of the read in work
  ReadOutput waiting_;                    // of the read before, while it waits to be written
  std::vector<RangePart> parts_;          // per pool thread
  std::shared_ptr<WeightRowStore> rows_;  // the rows the parts share
  bool stream_ended_ = false;             // s_.stream_frames is the whole stream's length
};

}  // namespace engine
