// How the fast SINC engine splits the output frames of one Interpolate call
// into work items for its kernels (SincKernelsFast.h), and the table of the
// weight rows those frames use. Nothing here reads or writes a sample:
//
// - Keys. Each output frame v gets its centre input frame, floor(v * source
//   rate / target rate), by integer steps, and the key of its weight row:
//   the bits of d = v * step - centre and whether the instant is exact.
//   The frames are keyed in pieces that may run on any threads at once.
// - Tiles. Where neighbouring phases keep their rows over 2 * P periods
//   (P = the shape's TilePairs()), the stereo frames f + k * period (k = 0 ..
//   2 * P - 1) of up to kRowsPairsMaxRows neighbouring f make one item, whose
//   rows share each load of the paired input (RowsPairs, or RowsQuads on
//   wide tiles).
// - The other frames are sorted by row (stable), each paired with the frame
//   one period later on the same row, and cut into items of one row; the
//   pairs and single frames that fill no whole group of a row go together
//   to PairsOwnRows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "resampling/SincKernels.h"
#include "resampling/WeightRowKey.h"

namespace engine {

// A run of taps of one sum: offsets start, start + dir, ... (count taps)
// from the centre frame, in this order; dir is +1 or -1.
struct TapSegment {
  int32_t start = 0;
  int32_t dir = 1;
  int32_t count = 0;
};

// Pairs that one pass of PairGroup or PairsOwnRows sums side by side.
constexpr int kPairKernelPairs = 6;

// Pairs per row and rows at most of RowsPairs.
constexpr int kRowsPairsPairs = 3;
constexpr int kRowsPairsMaxRows = 4;
// Pairs per row of a wide tile (RowsQuads: kRowsQuadsQuads quads of two
// pairs each), and the most pairs per row of any tile.
constexpr int kRowsQuadsQuads = 3;
constexpr int kWideTilePairs = 2 * kRowsQuadsQuads;
constexpr int kMaxTilePairs = kWideTilePairs;

// Frames per work item of one row: enough to fill the wide kernels, small
// enough to spread a block over many threads.
constexpr int32_t kItemFrames = 64;
// Pairs per work item of paired frames (2 * kItemPairs <= kItemFrames).
constexpr int32_t kItemPairs = 24;

// The last input frame of a window when it is not known yet.
constexpr int64_t kUnknownLastIndex = -1;

// A frame's weight row as the schedule records it: an index into the
// WeightRows (IsRow) or one of these marks.
namespace row_mark {
// Its row does not fit the memory budget: the reference kernel sums it.
constexpr int32_t kOverBudget = -1;
// Table path, an instant on an input frame: its sums are that frame.
constexpr int32_t kInputFrame = -2;
// Its taps reach past an end of the stream: an item of its own already.
constexpr int32_t kClipped = -3;
// Summed by a tile of neighbouring rows.
constexpr int32_t kInTile = -4;
// Not looked up yet (keys found on the pool meet rows still to be made),
// for an instant that falls between input frames / on one.
constexpr int32_t kUnknown = -10;
constexpr int32_t kUnknownExact = -11;
}  // namespace row_mark

inline bool IsRow(int32_t mark) { return mark >= 0; }
inline bool IsUnknownRow(int32_t mark) {
  return mark == row_mark::kUnknown || mark == row_mark::kUnknownExact;
}

// The fixed numbers of one conversion that its rows and its schedule
// depend on.
class SincShape {
 public:
  // channels: doubles per working frame; rates in Hz (> 0); taps_per_side
  // >= 1 (values below 1 mean 1).
  SincShape(int channels, int32_t source_rate_hz, int32_t target_rate_hz, int32_t taps_per_side);

  // The table path (exact 2x or 4x up-sampling) instead of the general one.
  void UseTablePath(int32_t speed) {
    table_speed_ = speed;
    wide_tiles_ = false;
  }
  // Tiles of kWideTilePairs pairs per row, summed from a paired input of
  // four frames an entry (RowsQuads), where the frames of a pair lie more
  // than one frame apart (else the stream itself is the paired input, and
  // the tiles stay narrow). Before the schedule is made.
  void UseWideTiles() { wide_tiles_ = SharesLoads() && pair_distance_frames_ > 1; }
  bool WideTiles() const { return wide_tiles_; }

  int Channels() const { return channels_; }
  int32_t SourceRateHz() const { return source_rate_hz_; }
  int32_t TargetRateHz() const { return target_rate_hz_; }
  int32_t TapsPerSide() const { return taps_per_side_; }
  // Input frames per output frame.
  double Step() const { return step_; }
  bool TablePath() const { return table_speed_ > 0; }
  int32_t TableSpeed() const { return table_speed_; }
  // Output frames over which the instants repeat (0: none).
  int64_t PeriodFrames() const { return period_frames_; }
  // Input frames between two instants PeriodFrames() apart.
  int64_t PairDistanceFrames() const { return pair_distance_frames_; }

  // Weights of a row, and the segments of taps they go with, in order.
  int64_t RowTaps(bool exact) const;
  std::span<const TapSegment> Segments(bool exact) const;
  // The one segment of the rows of instants between input frames (general
  // path).
  const TapSegment& PlainSegment() const { return plain_segments_[0]; }

  // Stereo frames a period apart can be paired (PairGroup).
  bool Pairs() const { return channels_ == 2 && pair_distance_frames_ > 0; }
  // Stereo rows sharing loads of the paired input can take part.
  bool SharesLoads() const { return Pairs() && !TablePath() && period_frames_ > 0; }
  // Pairs per row of a tile: kWideTilePairs or kRowsPairsPairs.
  int TilePairs() const { return wide_tiles_ ? kWideTilePairs : kRowsPairsPairs; }
  // Output frames of one tile: 2 * TilePairs() periods.
  int64_t TileFrames() const { return 2 * TilePairs() * period_frames_; }
  // Entries of the paired input of `frames`: z[j] holds frames j, j + D,
  // ... (PairedSlots() of them, D = PairDistanceFrames()) of the window. A
  // built one runs to the window's last frame (its later slots zero past
  // the end, for single frames); the stream itself, one short of it.
  int64_t PairedEntries(const FrameWindow& frames) const;
  // Frames per entry of a built paired input: 4 with wide tiles, else 2.
  int PairedSlots() const { return wide_tiles_ ? 4 : 2; }

 private:
  int channels_;
  int32_t source_rate_hz_, target_rate_hz_, taps_per_side_;
  double step_;
  int32_t table_speed_ = 0;
  bool wide_tiles_ = false;
  int64_t period_frames_ = 0;
  int64_t pair_distance_frames_ = 0;
  std::array<TapSegment, 1> plain_segments_;  // -taps_per_side + 1 .. taps_per_side
  // Exact instants: 0, then -taps_per_side .. -1, then 1 .. taps_per_side.
  std::array<TapSegment, 3> exact_segments_;
  // Table path: 0 .. taps_per_side - 1, then -1 .. -(taps_per_side - 1).
  std::array<TapSegment, 2> table_segments_;
};

struct WeightRow {
  // One per tap, in the order of the taps' segments; null until filled.
  // Shared with the other conversions (and the other pieces of one
  // conversion) that use the same row: never written once filled.
  std::shared_ptr<const double[]> weights;
  double d = 0;
  bool exact = false;
};

// The weight rows of one conversion: on the general path one per key, made
// when first met and dropped whenever the binade of w changes (new d values
// lie on a coarser grid), never more than a memory budget holds; on the
// table path one per phase.
class WeightRows {
 public:
  WeightRows(const SincShape& shape, size_t budget_bytes);

  size_t size() const { return rows_.size(); }
  const WeightRow& operator[](int32_t row) const { return rows_[static_cast<size_t>(row)]; }
  WeightRow& operator[](int32_t row) { return rows_[static_cast<size_t>(row)]; }
  bool Exact(int32_t row) const { return rows_[static_cast<size_t>(row)].exact; }

  // Drops every row, for the table path's own.
  void Clear();
  void Add(WeightRow row) { rows_.push_back(std::move(row)); }
  // Drops every row when w lies in another binade than the last w did.
  void EnterBinadeOf(double w);

  // Whether a row is looked up by its phase (v mod period) first.
  bool HasPhaseMemo() const { return !memo_.empty(); }
  // The row of `key` when it was met before (an index, or
  // row_mark::kOverBudget), else row_mark::kUnknown or kUnknownExact. Only
  // reads, so keys may be found on several threads at once. `phase` is v mod
  // the period (0 without the memo).
  int32_t Find(const RowKey& key, int64_t phase) const;
  // The same, making the row (weights still to be filled) when new:
  // row_mark::kOverBudget when it does not fit the budget.
  int32_t FindOrMake(const RowKey& key, int64_t phase);

  // Rows made since the last ClearNewRows, to be filled.
  std::span<const int32_t> NewRows() const { return new_rows_; }
  void ClearNewRows() { new_rows_.clear(); }
  // Rows made so far (all binades).
  int64_t RowsMade() const { return rows_made_; }

 private:
  // The last row found for one phase.
  struct Memo {
    RowKey key;
    int32_t row;
  };
  static Memo EmptyMemo();

  const SincShape& shape_;
  size_t budget_bytes_;
  std::vector<WeightRow> rows_;
  std::unordered_map<RowKey, int32_t, RowKeyHash> index_;
  std::vector<Memo> memo_;  // per phase, when the period is small
  int binade_;
  std::vector<int32_t> new_rows_;
  int64_t rows_made_ = 0;
};

enum class SumItemKind : int32_t {
  // Frames on one row (RowGroup): `count` frames from position `first` of
  // the frames sorted by row.
  FramesOnRow,
  // One frame whose taps reach past an end of the stream: frame `first`.
  ClippedFrame,
  // One frame whose row did not fit the budget: frame `first`, summed by
  // the reference kernel.
  ReferenceFrame,
  // Pairs of frames a period apart on one row (PairGroup): `count` frames
  // from position `first` of the frames sorted by row.
  PairsOnRow,
  // A tile of `count` neighbouring rows (RowsPairs): its first frame
  // `first`, its rows at TileRows(row).
  Tile,
  // `count` pairs on rows of their own (PairsOwnRows) from OwnRowsPairs()
  // entry `first`.
  PairsOnOwnRows,
};

struct SumItem {
  // The `row` of the kinds that have none.
  static constexpr int32_t kNoRow = -1;

  SumItemKind kind;
  int32_t row;  // the weight row; Tile: the tile
  int32_t first;
  int32_t count;
};

// A pair of frames a period apart on one row, or a single frame, for
// PairsOwnRows.
struct OwnRowsPair {
  int32_t first_frame;
  std::optional<int32_t> second_frame;
  int32_t row;
};

// The work items of one Interpolate call. Frames are counted from the
// call's first output frame.
class SincSchedule {
 public:
  explicit SincSchedule(const SincShape& shape) : shape_(shape) {}

  // Every window the calls get holds zero frames at the logical indices
  // below 0 that its frames' taps reach: those taps are summed as zeros
  // with the others (the same doubles as leaving them out: a sum is never
  // -0, and adding a zero product to it changes nothing), so the first
  // frames of the stream need not be summed one by one.
  void SetZerosBelowStart(bool zeros) { zeros_below_start_ = zeros; }

  // --- keys, on the pool -------------------------------------------------

  // Starts the keys of the output frames v_first .. v_first + count - 1,
  // whose window ends at input frame last_index (kUnknownLastIndex: the
  // tiles are then found by FinishRows).
  void BeginKeys(int64_t v_first, int64_t count, int64_t last_index, WeightRows& rows);
  int64_t KeyPieces() const { return (keys_.count + key_piece_frames_ - 1) / key_piece_frames_; }
  // Every frame's centre and row of key piece `piece`, the rows met before
  // taken from `rows` (only read); when all were, and the window's end is
  // known, also the piece's tiles. Pieces may run on any threads at once.
  void FindKeys(int64_t piece, const WeightRows& rows);
  // Whether the keys found are those of the coming call.
  void SetKeysReady(bool ready) { keys_ready_ = ready; }
  bool KeysReadyFor(int64_t v_first, int64_t count, int64_t last_index) const;

  // --- the rest, on one thread -------------------------------------------

  // The rows the keys did not find, looked up or made (a new binade's first
  // frames), then the tiles of the pieces that had them.
  void FinishRows(WeightRows& rows);
  // Every frame not in a tile into an item, in the order the kernels take
  // them best.
  void MakeItems(const WeightRows& rows, const FrameWindow& frames);

  // --- what the kernels read ---------------------------------------------

  std::span<const SumItem> Items() const { return items_; }
  // The centre input frame of frame i.
  int64_t Centre(int64_t i) const { return frame_centre_[static_cast<size_t>(i)]; }
  // The frame at position k of the frames sorted by row.
  int32_t SortedFrame(int64_t k) const { return sorted_frames_[static_cast<size_t>(k)]; }
  // The rows of a Tile item (its `row`), kRowsPairsMaxRows entries.
  const int32_t* TileRows(int32_t tile) const {
    return tile_rows_.data() + static_cast<ptrdiff_t>(tile) * kRowsPairsMaxRows;
  }
  const OwnRowsPair& OwnRowsPairAt(int64_t k) const { return own_rows_[static_cast<size_t>(k)]; }
  // Frames on input frames (table path), whose sums are those frames.
  std::span<const int32_t> InputFrames() const { return input_frames_; }
  // Some item reads the paired input.
  bool UsesPairedInput() const { return pairs_ > 0 || tiles_ > 0 || !own_rows_.empty(); }

  // Frames that ran the reference kernel because their row did not fit.
  int64_t FallbackFrames() const { return fallback_frames_; }
  // Frames summed by RowsPairs (several rows sharing each load).
  int64_t SharedLoadFrames() const { return shared_load_frames_; }
  // Frames summed by PairsOwnRows.
  int64_t OwnRowsFrames() const { return own_rows_frames_; }

 private:
  // The frames of one Interpolate call.
  struct Keys {
    int64_t v_first = 0;
    int64_t count = 0;
    int64_t last_index = kUnknownLastIndex;
  };
  // What one key piece found: its tiles (row: index into its own
  // tile_rows), and its other frames in order.
  struct Piece {
    bool found = false;
    std::vector<SumItem> items;
    std::vector<int32_t> tile_rows;
    std::vector<int32_t> rest;
    int64_t shared = 0;  // frames in its tiles
  };

  int64_t PieceBegin(int64_t piece) const { return piece * key_piece_frames_; }
  int64_t PieceEnd(int64_t piece) const;
  bool FindGeneralKeys(int64_t begin, int64_t end, const WeightRows& rows);
  void FindTablePhases(int64_t begin, int64_t end);
  void FindTiles(int64_t piece, const WeightRows& rows, int64_t last_index);
  bool FitsTile(const WeightRows& rows, int64_t frame, int64_t tile_frame,
                int64_t last_index) const;
  // True when a tap of the frame at centre `centre` on `row` lies outside 0
  // (or the window, with zeros below the start) .. last_index.
  bool Clipped(const WeightRows& rows, int64_t centre, int32_t row, int64_t last_index) const;

  void GatherPieces();
  void SortRestByRow(const WeightRows& rows, int64_t last_index);
  void PairFramesOfEachRow(int32_t rows);
  void MakeRowItems(const WeightRows& rows, const FrameWindow& frames);
  void MakeOwnRowsItems();

  const SincShape& shape_;
  bool zeros_below_start_ = false;
  Keys keys_;
  int64_t key_piece_frames_ = 1;  // whole tiles when loads are shared
  bool keys_ready_ = false;
  // Per frame of the call.
  std::vector<int32_t> frame_row_;  // index of the row, or a row_mark
  std::vector<int64_t> frame_centre_;
  std::vector<uint64_t> frame_d_bits_;
  std::vector<Piece> pieces_;

  std::vector<SumItem> items_;
  std::vector<int32_t> tile_rows_;  // kRowsPairsMaxRows entries per tile, unused ones last
  int64_t tiles_ = 0;
  std::vector<int32_t> rest_;  // frames of the call not in a tile, in order
  std::vector<int32_t> input_frames_;
  std::vector<int32_t> sorted_frames_, row_start_, fill_;
  std::vector<int32_t> pair_count_, pair_scratch_, single_scratch_;  // pairs per row; scratch
  int64_t pairs_ = 0;
  std::vector<OwnRowsPair> own_rows_;

  int64_t fallback_frames_ = 0;
  int64_t shared_load_frames_ = 0;
  int64_t own_rows_frames_ = 0;
};

}  // namespace engine
