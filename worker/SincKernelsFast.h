// Fast forms of the SINC resampler's kernels (SincKernels.h holds the plain
// reference forms). Every fast form writes the same doubles, bit for bit,
// as the reference on the same input:
//
// - Weights. The reference evaluates SincValue((w - g) * pi) per tap, with
//   w = v1 * step. For g near w the difference w - g equals
//   d - (g - m_center) with d = w - m_center, both exact (Sterbenz), so a
//   frame's whole weight row is a pure function of the double d (and of
//   whether the instant is exact). Rows are kept per distinct d; a rational
//   ratio has few of them (about freq2 / gcd(freq, freq2) per binade of w).
//   Rows are dropped whenever the binade of w changes (new d values lie on
//   a coarser grid) and are never held beyond a memory budget: frames whose
//   row does not fit run the reference kernel.
// - Sums. Each channel of each output frame is summed in the reference's
//   tap order, one multiply and one add per tap, never reassociated. The
//   vectors hold several independent sums side by side (several output
//   frames sharing a row, both channels); neighbouring rows share each load
//   of the input (RowsPairs), which keeps the sums fed from the first-level
//   cache; contraction into fused multiply-adds stays off.
// - Threads. The frames of a block are split over a ConversionPool (one
//   run per block for the low-pass, one for the sums); each frame is
//   computed the same way whatever thread gets it, so the results do not
//   depend on the thread count.
//
// Frames are interleaved doubles in 16-bit units, `channels` per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "worker/ConversionPool.h"
#include "worker/SincKernels.h"

namespace worker {

// The code the fast kernels run: plain x86-64 (or the host's baseline) or
// AVX2 (256-bit vectors, no fused multiply-add).
enum class KernelIsa { Generic, Avx2 };

// Avx2 when this build and the processor have it, else Generic.
KernelIsa BestKernelIsa();
// True when BestKernelIsa() is Avx2.
bool HaveAvx2();

// A run of taps of one sum: offsets start, start + dir, ... (count taps)
// from m_center, in this order; dir is +1 or -1.
struct TapSegment {
  int32_t start = 0;
  int32_t dir = 1;
  int32_t count = 0;
};

// --- kernels (pure functions over spans) ------------------------------------

// Low-pass of one block, for the output samples j in [j_begin, j_end):
// out[j] = sum over p = 0 .. L-1, in increasing order, of
// coef[p] * in[j + (L - p) * channels], L = coef.size(). `in` holds L frames
// of unfiltered history followed by the block's unfiltered frames;
// out[j] is sample j of the block (frame j / channels). Same doubles as
// LowPassInPlace.
void LowPassRange(KernelIsa isa, std::span<const double> in, int channels,
                  std::span<const double> coef, std::span<double> out, int64_t j_begin,
                  int64_t j_end);

// Sums of n output frames that share one weight row: for frame f,
// out[f][c] = 0 + w[0] * x0[c] + w[1] * x1[c] + ... in the taps' order,
// where the taps walk `segs` (offsets in frames from centre[f]) and w has
// one weight per tap. channels 1 or 2. Same doubles as the reference loops.
void RowGroup(KernelIsa isa, int channels, std::span<const double* const> centre,
              std::span<double* const> out, std::span<const TapSegment> segs,
              std::span<const double> weights);

// Sums of pairs of stereo output frames that share one weight row and whose
// instants lie D input frames apart: pair q reads the paired input
// z[q][j * z_stride ...] = [L(m + j) R(m + j) L(m + D + j) R(m + D + j)]
// (j: tap offset from its first frame's m_center) and writes out[2q] (first
// frame) and out[2q + 1] (second), same order of taps as RowGroup.
void PairGroup(KernelIsa isa, std::span<const double* const> z, std::span<double* const> out,
               std::span<const TapSegment> segs, std::span<const double> weights,
               ptrdiff_t z_stride);

// Pairs that one pass of PairGroup or PairsOwnRows sums side by side.
constexpr int kPairKernelPairs = 6;

// Pairs per row and rows at most of RowsPairs.
constexpr int kRowsPairsPairs = 3;
constexpr int kRowsPairsMaxRows = 4;

// Sums of kRowsPairsPairs pairs on each of `rows` rows (1 .. kRowsPairsMaxRows)
// whose pairs lie at the same places of one paired input (see PairGroup),
// row r shifted by delta[r] >= 0 frames: pair q of row r reads
// z[q] + (delta[r] + start + t) * z_stride at its tap t = 0 .. n - 1 (one
// rising segment of n taps from offset `start`) with weight w[r][t], and
// writes out[2 (r * kRowsPairsPairs + q)] (first frame) and the entry after
// it (second). Same doubles as PairGroup on each row alone.
void RowsPairs(KernelIsa isa, int rows, std::span<const double* const> z,
               std::span<double* const> out, std::span<const double* const> w,
               std::span<const int32_t> delta, int32_t start, int32_t n, ptrdiff_t z_stride);

// Sums of pairs of stereo frames (see PairGroup), each pair on a row of its
// own: pair q reads z[q] + (start + t) * z_stride at its tap t = 0 .. n - 1
// (one rising segment of n taps from offset `start`) with weight w[q][t]
// and writes out[2q] (first frame) and out[2q + 1] (second). Same doubles
// as PairGroup on each pair alone; for pairs that fill no whole group of
// their row.
void PairsOwnRows(KernelIsa isa, std::span<const double* const> z, std::span<double* const> out,
                  std::span<const double* const> w, int32_t start, int32_t n, ptrdiff_t z_stride);

// --- the fast interpolation and low-pass of one conversion -----------------

class FastSinc {
 public:
  struct Options {
    int threads = 0;                    // pool size; 0: ConversionPool::DefaultThreads()
    bool allow_avx2 = true;             // false: the generic kernels
    size_t row_budget_bytes = 64 << 20;  // weight rows held at most
    // false (tests): every run wakes a thread per piece, however little its
    // work, so that small conversions split too.
    bool work_floors = true;
  };

  // channels: doubles per working frame (1 or 2); freq, freq2 in Hz (> 0);
  // nstep0 taps per side (>= 1); sin_table as the reference uses it (its
  // table must outlive this object).
  FastSinc(int channels, int32_t freq, int32_t freq2, int32_t nstep0,
           const SinTableView& sin_table, const Options& options);

  // The table path (exact 2x or 4x up-sampling) instead of the general
  // one: speed 2 or 4 with freq2 = speed * freq; the three tables of
  // 2 * sum_range + 2 entries (sum_range >= nstep0), read once here.
  void UseTables(int32_t speed, std::span<const double> quarter, std::span<const double> half,
                 std::span<const double> three_quarter, int32_t sum_range);

  // The block's low-pass, same contract and same doubles as LowPassInPlace.
  // With next_count > 0 it also prepares, on the same threads, the instants
  // of the output frames next_v_first .. next_v_first + next_count - 1 that
  // the following Interpolate call will compute. False when a pool thread
  // failed (the work is then incomplete).
  // next_last_index is the last_index of the window that call will see
  // (-1: not known yet; the items of the frames are then found in that
  // call). When it is known, that window is the region after the history
  // (carried + count frames, the last at next_last_index), and the frames
  // are stereo, the same run also makes that window's paired input (see
  // PairGroup) as it filters, so the call's sums need not wait for it.
  // Work must not change between the two calls.
  bool LowPass(std::span<double> work, std::span<const double> coef, int64_t carried,
               int64_t count, int64_t next_v_first = 0, int64_t next_count = 0,
               int64_t next_last_index = -1);

  // Room for the block's unfiltered frames, which the caller may write
  // while it places them (frame j at j * channels) instead of LowPass
  // copying them; history_frames = coef.size() of the coming LowPass,
  // frames at most the frames it filters. The next LowPass uses what was
  // staged; frames it filters beyond those it copies.
  std::span<double> StageInput(int64_t history_frames, int64_t frames);

  // The sums of output frames v_first .. v_first + count - 1 into
  // acc[i * channels + c], the same doubles as InterpolateGeneral (or
  // InterpolateTable) gives for each frame on `frames`. Every tap the
  // reference reads must lie in `frames`. False when a pool thread failed.
  bool Interpolate(const FrameWindow& frames, int64_t v_first, int64_t count,
                   std::span<double> acc);

  ConversionPool& Pool() { return pool_; }
  KernelIsa Isa() const { return isa_; }

  // Weight rows made so far (all binades), and rows held now.
  int64_t RowsMade() const { return rows_made_; }
  size_t RowsHeld() const { return rows_.size(); }
  // Frames that ran the reference kernel because their row did not fit.
  int64_t FallbackFrames() const { return fallback_frames_; }
  // Frames summed by RowsPairs (several rows sharing each load).
  int64_t SharedLoadFrames() const { return shared_load_frames_; }
  // Frames summed by PairsOwnRows (pairs and single frames left over by
  // their rows' groups).
  int64_t OwnRowsFrames() const { return own_rows_frames_; }

 private:
  struct Key {
    uint64_t bits;  // the bits of d = w - m_center
    bool exact;
    bool operator==(const Key& o) const { return bits == o.bits && exact == o.exact; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return static_cast<size_t>((k.bits ^ (k.bits >> 29)) * 0x9E3779B97F4A7C15ull) ^ k.exact;
    }
  };
  struct Row {
    std::unique_ptr<double[]> w;
    double d = 0;
    bool exact = false;
    int table_phase = 0;  // table path: the phase (1 .. speed - 1)
  };
  struct Memo {
    uint64_t bits = ~0ull;
    bool exact = false;
    int32_t row = -1;
  };

  int32_t RowFor(uint64_t bits, bool exact, int64_t phase);
  void BeginKeys(int64_t v_first, int64_t count, int64_t last_index);
  void KeyRange(int64_t piece);
  void FindItems(int64_t piece, int64_t last_index);
  // Stereo rows sharing loads of the paired input can take part.
  bool SharesLoads() const;
  // Output frames of one tile of RowsPairs items: 2 * kRowsPairsPairs periods.
  int64_t TileFrames() const;
  int64_t KeyPieces() const;
  // Threads for a run of `mul_adds` multiply-adds of work (1 .. the pool's),
  // each thread getting at least `per_part` of them.
  int PartsForWork(double mul_adds, double per_part) const;
  // True when a tap of the frame at m_center m on `row` lies outside
  // 0 .. last_index.
  bool Clipped(int64_t m, int32_t row, int64_t last_index) const;
  void FillRow(Row& row) const;
  std::span<const TapSegment> Segments(bool exact) const;
  int64_t RowTaps(bool exact) const;

  int channels_;
  int32_t freq_, freq2_, nstep0_;
  double step_;
  SinTableView sin_table_;
  KernelIsa isa_;
  size_t row_budget_;
  bool work_floors_;
  ConversionPool pool_;

  // General path.
  TapSegment plain_segs_[1];  // not exact: -nstep0+1 .. nstep0
  TapSegment exact_segs_[3];  // exact: 0, then -nstep0 .. -1, then 1 .. nstep0
  std::vector<Row> rows_;
  std::unordered_map<Key, int32_t, KeyHash> index_;
  std::vector<Memo> memo_;  // per phase v1 mod period_, when the period is small
  int64_t period_ = 0;  // output frames over which the instants repeat
  int64_t pair_d_ = 0;  // input frames between instants period_ apart
  int binade_ = -100000;
  int64_t rows_made_ = 0;
  int64_t fallback_frames_ = 0;
  int64_t shared_load_frames_ = 0;
  int64_t own_rows_frames_ = 0;

  // Table path.
  int32_t speed_ = 0;
  TapSegment table_segs_[2];  // 0 .. nstep0-1, then -1 .. -(nstep0-1)

  // Per call scratch, kept between blocks.
  std::vector<double> lp_in_;  // low-pass input: history, then the block's frames
  int64_t staged_ = -1;  // frames staged in lp_in_ for the next LowPass, or -1
  std::vector<int32_t> frame_row_;
  std::vector<int64_t> frame_m_;
  std::vector<uint64_t> frame_bits_;
  int64_t keys_v_first_ = 0, keys_count_ = 0;
  int64_t keys_last_index_ = -1;  // the window's end the items were found for (-1: none)
  int64_t key_piece_ = 1;  // frames of one key piece (whole tiles when loads are shared)
  bool keys_ready_ = false;  // the keys above are those of the next call
  std::vector<int32_t> order_, row_start_;
  std::vector<double> z_;  // paired input of a block (see PairGroup)
  // z_ holds the paired input of the window at z_window_ (frames z_base_ ..
  // z_last_), made by LowPass.
  bool z_ready_ = false;
  const double* z_window_ = nullptr;
  int64_t z_base_ = 0, z_last_ = -1;
  std::vector<int32_t> pair_count_, pair_tmp_, single_tmp_;  // pairs per row; scratch
  std::vector<int32_t> new_rows_;
  std::vector<int32_t> combo_rows_;  // kRowsPairsMaxRows rows per RowsPairs item (-1: none)
  struct Item {
    int32_t kind;   // 0 frames on one row, 1 clipped frame, 2 reference frame, 3 pairs on one row,
                    // 4 pairs of neighbouring rows (row: the item's index in combo_rows_),
                    // 5 pairs on rows of their own (first: into own_rows_)
    int32_t row;
    int32_t first;  // into order_
    int32_t count;
  };
  // A pair (frames a and b = a + period_) or a single frame (b = -1) of
  // row `row` for PairsOwnRows.
  struct OwnRowsPair {
    int32_t a, b, row;
  };
  std::vector<OwnRowsPair> own_rows_;
  std::vector<Item> items_;
  // What one key piece found: its RowsPairs items (row: index into its own
  // combo_rows), and its other frames in order.
  struct Piece {
    bool found = false;
    std::vector<Item> items;
    std::vector<int32_t> combo_rows;
    std::vector<int32_t> rest;
    int64_t shared = 0;  // frames in its items
  };
  std::vector<Piece> pieces_;
  std::vector<int32_t> rest_;  // frames of the call not in a RowsPairs item, in order
};

}  // namespace worker
