#include "resampling/SincSchedule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

// The offsets d must be the reference's own doubles: no contraction into
// fused multiply-adds in this file (GCC in ISO mode does not contract;
// clang is told here).
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace engine {

namespace {

// Periods up to this many phases keep a per-phase memo of the last row.
constexpr int64_t kMemoPhases = int64_t{1} << 20;
// The binade of w = 0 (the first output frame), and of no w yet.
constexpr int kNoBinade = -100000;
// The bits of a NaN, which no d has: a memo slot that holds no row yet.
constexpr uint64_t kEmptyMemoBits = ~0ull;
// Frames of one piece of the key computation.
constexpr int64_t kKeyPieceFrames = 2048;
// Rows of one tile lie at most this many input frames apart.
constexpr int64_t kMaxTileShift = 64;
// The entries of tile_rows_ beyond a tile's rows.
constexpr int32_t kUnusedTileRow = -1;

int Binade(double w) {
  int e = 0;
  std::frexp(w, &e);
  return w > 0 ? e : kNoBinade;
}

// The centre input frame of output frame v, floor(v * source / target), and
// whether the instant falls on it, stepped frame by frame with integers
// (the same integers as the division for each frame).
class CentreStepper {
 public:
  CentreStepper(int64_t v, int32_t source_rate_hz, int32_t target_rate_hz)
      : quotient_step_(source_rate_hz / target_rate_hz),
        remainder_step_(source_rate_hz % target_rate_hz),
        target_rate_hz_(target_rate_hz),
        v_(v),
        centre_(v * source_rate_hz / target_rate_hz),
        remainder_(v * source_rate_hz % target_rate_hz) {}

  int64_t V() const { return v_; }
  int64_t Centre() const { return centre_; }
  bool Exact() const { return remainder_ == 0; }

  void Next() {
    ++v_;
    centre_ += quotient_step_;
    remainder_ += remainder_step_;
    if (remainder_ >= target_rate_hz_) {
      remainder_ -= target_rate_hz_;
      ++centre_;
    }
  }

 private:
  int64_t quotient_step_, remainder_step_, target_rate_hz_;
  int64_t v_, centre_, remainder_;
};

}  // namespace

// --- SincShape ----------------------------------------------------------------

SincShape::SincShape(int channels, int32_t source_rate_hz, int32_t target_rate_hz,
                     int32_t taps_per_side)
    : channels_(channels),
      source_rate_hz_(source_rate_hz),
      target_rate_hz_(target_rate_hz),
      taps_per_side_(taps_per_side < 1 ? 1 : taps_per_side),
      step_(static_cast<double>(source_rate_hz) / static_cast<double>(target_rate_hz)) {
  const int32_t n = taps_per_side_;
  plain_segments_[0] = {-n + 1, 1, 2 * n};
  exact_segments_[0] = {0, 1, 1};
  exact_segments_[1] = {-n, 1, n};
  exact_segments_[2] = {1, 1, n};
  table_segments_[0] = {0, 1, n};
  table_segments_[1] = {-1, -1, n - 1};
  const int64_t g =
      std::gcd(static_cast<int64_t>(source_rate_hz), static_cast<int64_t>(target_rate_hz));
  period_frames_ = g > 0 ? target_rate_hz / g : 0;
  pair_distance_frames_ = g > 0 ? source_rate_hz / g : 0;
}

int64_t SincShape::RowTaps(bool exact) const {
  if (TablePath()) return 2 * static_cast<int64_t>(taps_per_side_) - 1;
  return 2 * static_cast<int64_t>(taps_per_side_) + (exact ? 1 : 0);
}

std::span<const TapSegment> SincShape::Segments(bool exact) const {
  if (TablePath()) return table_segments_;
  if (exact) return exact_segments_;
  return plain_segments_;
}

int64_t SincShape::PairedEntries(const FrameWindow& frames) const {
  const int64_t window_frames = frames.last_index - frames.base_index + 1;
  return std::max<int64_t>(pair_distance_frames_ > 1 ? window_frames : window_frames - 1, 0);
}

// --- WeightRows ---------------------------------------------------------------

WeightRows::WeightRows(const SincShape& shape, size_t budget_bytes)
    : shape_(shape), budget_bytes_(budget_bytes), binade_(kNoBinade) {
  const int64_t period = shape.PeriodFrames();
  if (period > 0 && period <= kMemoPhases) memo_.assign(static_cast<size_t>(period), EmptyMemo());
}

WeightRows::Memo WeightRows::EmptyMemo() {
  return Memo{RowKey{kEmptyMemoBits, false}, row_mark::kOverBudget};
}

void WeightRows::Clear() {
  rows_.clear();
  index_.clear();
  std::fill(memo_.begin(), memo_.end(), EmptyMemo());
}

void WeightRows::EnterBinadeOf(double w) {
  const int b = Binade(w);
  if (b == binade_) return;
  binade_ = b;
  Clear();
}

int32_t WeightRows::Find(const RowKey& key, int64_t phase) const {
  if (!memo_.empty()) {
    const Memo& memo = memo_[static_cast<size_t>(phase)];
    if (memo.key == key) return memo.row;
  }
  // A phase whose d takes two values misses its memo half the time; the
  // rows made so far are known too.
  const auto it = index_.find(key);
  if (it != index_.end()) return it->second;
  return key.exact ? row_mark::kUnknownExact : row_mark::kUnknown;
}

int32_t WeightRows::FindOrMake(const RowKey& key, int64_t phase) {
  Memo* memo = memo_.empty() ? nullptr : &memo_[static_cast<size_t>(phase)];
  if (memo && memo->key == key) return memo->row;
  int32_t id;
  const auto it = index_.find(key);
  if (it != index_.end()) {
    id = it->second;
  } else {
    const auto taps = static_cast<size_t>(shape_.RowTaps(key.exact));
    if ((rows_.size() + 1) * taps * sizeof(double) > budget_bytes_) {
      id = row_mark::kOverBudget;
    } else {
      WeightRow row;
      std::memcpy(&row.d, &key.d_bits, sizeof key.d_bits);
      row.exact = key.exact;
      id = static_cast<int32_t>(rows_.size());
      rows_.push_back(std::move(row));
      new_rows_.push_back(id);
      ++rows_made_;
    }
    index_.emplace(key, id);
  }
  if (memo) *memo = Memo{key, id};
  return id;
}

// --- SincSchedule: keys -------------------------------------------------------

void SincSchedule::BeginKeys(int64_t v_first, int64_t count, int64_t last_index, WeightRows& rows) {
  if (!shape_.TablePath()) rows.EnterBinadeOf(static_cast<double>(v_first) * shape_.Step());
  keys_ = Keys{v_first, count, last_index};
  frame_row_.resize(static_cast<size_t>(count));
  frame_centre_.resize(static_cast<size_t>(count));
  frame_d_bits_.resize(static_cast<size_t>(count));
  // Pieces of whole tiles when the rows-sharing kernel can take part, so
  // that each piece finds the tiles of its own frames.
  key_piece_frames_ = kKeyPieceFrames;
  const int64_t tile = shape_.TileFrames();
  if (shape_.SharesLoads() && tile <= 8 * kKeyPieceFrames)
    key_piece_frames_ = tile * std::max<int64_t>(1, (kKeyPieceFrames + tile / 2) / tile);
  pieces_.resize(static_cast<size_t>(KeyPieces()));
}

bool SincSchedule::KeysReadyFor(int64_t v_first, int64_t count, int64_t last_index) const {
  return keys_ready_ && keys_.v_first == v_first && keys_.count == count &&
         keys_.last_index == last_index;
}

int64_t SincSchedule::PieceEnd(int64_t piece) const {
  return std::min(PieceBegin(piece) + key_piece_frames_, keys_.count);
}

void SincSchedule::FindKeys(int64_t piece, const WeightRows& rows) {
  const int64_t begin = PieceBegin(piece), end = PieceEnd(piece);
  bool all_rows_known = true;
  if (shape_.TablePath())
    FindTablePhases(begin, end);
  else
    all_rows_known = FindGeneralKeys(begin, end, rows);
  pieces_[static_cast<size_t>(piece)].found = false;
  if (all_rows_known && keys_.last_index != kUnknownLastIndex)
    FindTiles(piece, rows, keys_.last_index);
}

// True when every frame's row was met before.
bool SincSchedule::FindGeneralKeys(int64_t begin, int64_t end, const WeightRows& rows) {
  const bool memo = rows.HasPhaseMemo();
  const int64_t period = shape_.PeriodFrames();
  const double step = shape_.Step();
  CentreStepper at(keys_.v_first + begin, shape_.SourceRateHz(), shape_.TargetRateHz());
  int64_t phase = memo ? at.V() % period : 0;
  bool all_known = true;
  for (int64_t i = begin; i < end; ++i) {
    const auto k = static_cast<size_t>(i);
    frame_centre_[k] = at.Centre();
    const double d = static_cast<double>(at.V()) * step - static_cast<double>(at.Centre());
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    frame_d_bits_[k] = bits;
    const int32_t row = rows.Find(RowKey{bits, at.Exact()}, phase);
    all_known = all_known && !IsUnknownRow(row);
    frame_row_[k] = row;
    at.Next();
    if (memo && ++phase == period) phase = 0;
  }
  return all_known;
}

// Table path: the row is the phase's (v mod speed, phase 0 on an input
// frame).
void SincSchedule::FindTablePhases(int64_t begin, int64_t end) {
  CentreStepper at(keys_.v_first + begin, shape_.SourceRateHz(), shape_.TargetRateHz());
  for (int64_t i = begin; i < end; ++i) {
    const auto k = static_cast<size_t>(i);
    frame_centre_[k] = at.Centre();
    const auto phase = static_cast<int32_t>(at.V() % shape_.TableSpeed());
    frame_row_[k] = phase == 0 ? row_mark::kInputFrame : phase - 1;
    at.Next();
  }
}

bool SincSchedule::Clipped(const WeightRows& rows, int64_t centre, int32_t row,
                           int64_t last_index) const {
  const int64_t n = shape_.TapsPerSide();
  int64_t lo, hi;
  if (shape_.TablePath()) {
    lo = centre - (n - 1);
    hi = centre + (n - 1);
  } else {
    lo = centre - n + (rows.Exact(row) ? 0 : 1);
    hi = centre + n;
  }
  return (lo < 0 && !zeros_below_start_) || hi > last_index;
}

// Frame `frame` can be a row of the tile whose first row is `tile_frame`:
// its row (not exact) is the same over the tile's periods, lies at most
// kMaxTileShift frames after the first row's, and no window is cut.
bool SincSchedule::FitsTile(const WeightRows& rows, int64_t frame, int64_t tile_frame,
                            int64_t last_index) const {
  const int periods = 2 * shape_.TilePairs();
  const int64_t period = shape_.PeriodFrames();
  const int32_t row = frame_row_[static_cast<size_t>(frame)];
  if (!IsRow(row) || rows.Exact(row)) return false;
  const int64_t shift = Centre(frame) - Centre(tile_frame);
  if (shift < 0 || shift > kMaxTileShift) return false;
  for (int k = 1; k < periods; ++k)
    if (frame_row_[static_cast<size_t>(frame + k * period)] != row) return false;
  return !Clipped(rows, Centre(frame), row, last_index) &&
         !Clipped(rows, Centre(frame + (periods - 1) * period), row, last_index);
}

// The tiles of key piece `piece`, whose rows are all known, and the frames
// left to the other kernels. Tiles start at multiples of TileFrames() from
// the call's first frame; a piece holds whole tiles when it is a multiple
// of it long.
void SincSchedule::FindTiles(int64_t piece, const WeightRows& rows, int64_t last_index) {
  Piece& out = pieces_[static_cast<size_t>(piece)];
  out.items.clear();
  out.tile_rows.clear();
  out.rest.clear();
  out.shared = 0;
  const int64_t begin = PieceBegin(piece), end = PieceEnd(piece);
  if (shape_.SharesLoads()) {
    const int periods = 2 * shape_.TilePairs();
    const int64_t period = shape_.PeriodFrames();
    const int64_t span = shape_.TileFrames();
    for (int64_t tile_begin = (begin + span - 1) / span * span; tile_begin + span <= end;
         tile_begin += span) {
      for (int64_t j = 0; j < period;) {
        const int64_t tile_first = tile_begin + j;
        int tile_rows = 0;
        while (tile_rows < kRowsPairsMaxRows && j + tile_rows < period &&
               FitsTile(rows, tile_first + tile_rows, tile_first, last_index))
          ++tile_rows;
        if (tile_rows == 0) {
          ++j;
          continue;
        }
        const auto id = static_cast<int32_t>(out.tile_rows.size() / kRowsPairsMaxRows);
        for (int r = 0; r < kRowsPairsMaxRows; ++r)
          out.tile_rows.push_back(r < tile_rows ? frame_row_[static_cast<size_t>(tile_first + r)]
                                                : kUnusedTileRow);
        for (int r = 0; r < tile_rows; ++r)
          for (int k = 0; k < periods; ++k)
            frame_row_[static_cast<size_t>(tile_first + r + k * period)] = row_mark::kInTile;
        out.items.push_back({SumItemKind::Tile, id, static_cast<int32_t>(tile_first), tile_rows});
        out.shared += static_cast<int64_t>(tile_rows) * periods;
        j += tile_rows;
      }
    }
  }
  for (int64_t f = begin; f < end; ++f)
    if (frame_row_[static_cast<size_t>(f)] != row_mark::kInTile)
      out.rest.push_back(static_cast<int32_t>(f));
  out.found = true;
}

void SincSchedule::FinishRows(WeightRows& rows) {
  const bool memo = rows.HasPhaseMemo();
  const int64_t period = shape_.PeriodFrames();
  for (int64_t p = 0; p < KeyPieces(); ++p) {
    if (pieces_[static_cast<size_t>(p)].found) continue;
    if (!shape_.TablePath()) {
      for (int64_t i = PieceBegin(p); i < PieceEnd(p); ++i) {
        const auto k = static_cast<size_t>(i);
        const int32_t row = frame_row_[k];
        if (!IsUnknownRow(row)) continue;
        const int64_t v = keys_.v_first + i;
        const RowKey key{frame_d_bits_[k], row == row_mark::kUnknownExact};
        frame_row_[k] = rows.FindOrMake(key, memo ? v % period : 0);
      }
    }
    FindTiles(p, rows, keys_.last_index);
  }
}

// --- SincSchedule: items ------------------------------------------------------

void SincSchedule::MakeItems(const WeightRows& rows, const FrameWindow& frames) {
  GatherPieces();
  SortRestByRow(rows, frames.last_index);
  PairFramesOfEachRow(static_cast<int32_t>(rows.size()));
  MakeRowItems(rows, frames);
  MakeOwnRowsItems();
}

// The pieces' tiles and other frames, in the pieces' order.
void SincSchedule::GatherPieces() {
  items_.clear();
  tile_rows_.clear();
  rest_.clear();
  input_frames_.clear();
  tiles_ = 0;
  for (int64_t p = 0; p < KeyPieces(); ++p) {
    const Piece& piece = pieces_[static_cast<size_t>(p)];
    for (SumItem item : piece.items) {
      item.row += static_cast<int32_t>(tiles_);
      items_.push_back(item);
    }
    tiles_ += static_cast<int64_t>(piece.tile_rows.size() / kRowsPairsMaxRows);
    tile_rows_.insert(tile_rows_.end(), piece.tile_rows.begin(), piece.tile_rows.end());
    rest_.insert(rest_.end(), piece.rest.begin(), piece.rest.end());
    shared_load_frames_ += piece.shared;
  }
}

// The frames not in a tile by row (counting sort, stable); those on input
// frames, over the budget, or clipped set apart.
void SincSchedule::SortRestByRow(const WeightRows& rows, int64_t last_index) {
  const auto nrows = static_cast<int32_t>(rows.size());
  row_start_.assign(static_cast<size_t>(nrows) + 1, 0);
  sorted_frames_.resize(static_cast<size_t>(keys_.count));
  for (const int32_t i : rest_) {
    const auto k = static_cast<size_t>(i);
    const int32_t row = frame_row_[k];
    if (row == row_mark::kInputFrame) {
      input_frames_.push_back(i);
    } else if (row == row_mark::kOverBudget) {
      items_.push_back({SumItemKind::ReferenceFrame, SumItem::kNoRow, i, 1});
      ++fallback_frames_;
    } else if (Clipped(rows, frame_centre_[k], row, last_index)) {
      items_.push_back({SumItemKind::ClippedFrame, row, i, 1});
      frame_row_[k] = row_mark::kClipped;
    } else {
      ++row_start_[static_cast<size_t>(row) + 1];
    }
  }
  for (int32_t r = 0; r < nrows; ++r)
    row_start_[static_cast<size_t>(r) + 1] += row_start_[static_cast<size_t>(r)];
  fill_.assign(row_start_.begin(), row_start_.end() - 1);
  for (const int32_t i : rest_) {
    const int32_t row = frame_row_[static_cast<size_t>(i)];
    if (IsRow(row)) sorted_frames_[static_cast<size_t>(fill_[static_cast<size_t>(row)]++)] = i;
  }
}

// Within each row's stretch of the sorted frames, its pairs (frames a period
// apart) first, then its single frames.
void SincSchedule::PairFramesOfEachRow(int32_t nrows) {
  pairs_ = 0;
  pair_count_.assign(static_cast<size_t>(nrows), 0);
  if (!shape_.Pairs()) return;
  const int64_t period = shape_.PeriodFrames();
  for (int32_t r = 0; r < nrows; ++r) {
    const int32_t rs = row_start_[static_cast<size_t>(r)];
    const int32_t re = row_start_[static_cast<size_t>(r) + 1];
    pair_scratch_.clear();
    single_scratch_.clear();
    for (int32_t k = rs; k < re;) {
      const int32_t frame = SortedFrame(k);
      if (k + 1 < re && SortedFrame(k + 1) - frame == period) {
        pair_scratch_.push_back(frame);
        pair_scratch_.push_back(SortedFrame(k + 1));
        k += 2;
      } else {
        single_scratch_.push_back(frame);
        ++k;
      }
    }
    const auto row_pairs = static_cast<int32_t>(pair_scratch_.size() / 2);
    pair_count_[static_cast<size_t>(r)] = row_pairs;
    pairs_ += row_pairs;
    std::copy(pair_scratch_.begin(), pair_scratch_.end(), sorted_frames_.begin() + rs);
    std::copy(single_scratch_.begin(), single_scratch_.end(),
              sorted_frames_.begin() + rs + 2 * row_pairs);
  }
}

// Each row's pairs in items of whole groups of PairGroup, and its single
// frames in items of RowGroup. On rows of the one plain segment of taps,
// the pairs that fill no whole group of PairGroup and the single frames
// whose taps the paired input holds go to PairsOwnRows instead (a partial
// group would cost a whole one, a lone frame a whole group of RowGroup).
void SincSchedule::MakeRowItems(const WeightRows& rows, const FrameWindow& frames) {
  const bool own_rows = shape_.Pairs() && !shape_.TablePath();
  const TapSegment& plain = shape_.PlainSegment();
  const int64_t paired_entries = shape_.PairedEntries(frames);
  own_rows_.clear();
  for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r) {
    const int32_t rs = row_start_[static_cast<size_t>(r)];
    const int32_t re = row_start_[static_cast<size_t>(r) + 1];
    const int32_t row_pairs = pair_count_[static_cast<size_t>(r)];
    const int32_t paired_end = rs + 2 * row_pairs;
    const bool loose = own_rows && !rows.Exact(r);
    const int32_t grouped_end =
        loose ? rs + 2 * (row_pairs / kPairKernelPairs * kPairKernelPairs) : paired_end;
    for (int32_t b = rs; b < grouped_end; b += 2 * kItemPairs)
      items_.push_back({SumItemKind::PairsOnRow, r, b, std::min(2 * kItemPairs, grouped_end - b)});
    for (int32_t k = grouped_end; k < paired_end; k += 2)
      own_rows_.push_back({SortedFrame(k), SortedFrame(k + 1), r});
    // Singles the paired input does not cover stay, in order, for RowGroup.
    int32_t kept = paired_end;
    for (int32_t k = paired_end; k < re; ++k) {
      const int32_t i = SortedFrame(k);
      const int64_t j = Centre(i) - frames.base_index + plain.start;
      if (loose && j >= 0 && j + plain.count <= paired_entries)
        own_rows_.push_back({i, std::nullopt, r});
      else
        sorted_frames_[static_cast<size_t>(kept++)] = i;
    }
    for (int32_t b = paired_end; b < kept; b += kItemFrames)
      items_.push_back({SumItemKind::FramesOnRow, r, b, std::min(kItemFrames, kept - b)});
  }
}

void SincSchedule::MakeOwnRowsItems() {
  for (size_t b = 0; b < own_rows_.size(); b += kPairKernelPairs) {
    const auto n = static_cast<int32_t>(std::min<size_t>(kPairKernelPairs, own_rows_.size() - b));
    items_.push_back({SumItemKind::PairsOnOwnRows, SumItem::kNoRow, static_cast<int32_t>(b), n});
  }
  for (const OwnRowsPair& p : own_rows_) own_rows_frames_ += p.second_frame ? 2 : 1;
}

}  // namespace engine
