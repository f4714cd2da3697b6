// Fast forms of the SINC resampler's kernels (SincKernels.h holds the plain
// reference forms). Every fast form writes the same doubles, bit for bit,
// as the reference on the same input:
//
// - Weights. The reference evaluates SincWeight(w - g) per tap, with
//   w = v * step for output frame v. For g near w the difference w - g
//   equals d - (g - centre) with d = w - centre, both exact (Sterbenz), where
//   centre = floor(v * source rate / target rate) is the frame's centre input
//   frame, so a frame's whole weight row is a pure function of the double d
//   (and of whether the instant is exact). Rows are kept per distinct d (WeightRows in
//   SincSchedule.h); a rational ratio has few of them (about target rate /
//   gcd(source rate, target rate) per binade of w). Rows are dropped
//   whenever the binade of w changes (new d values lie on a coarser grid)
//   and are never held beyond a memory budget: frames whose row does not
//   fit run the reference kernel.
// - Sums. Each channel of each output frame is summed in the reference's
//   tap order, one multiply and one add per tap, never reassociated. The
//   vectors hold several independent sums side by side (several output
//   frames sharing a row, both channels); neighbouring rows share each load
//   of the input (RowsPairs), which keeps the sums fed from the first-level
//   cache; contraction into fused multiply-adds stays off. Which frames go
//   to which kernel, in what groups, is the schedule's (SincSchedule.h).
// - Threads. The frames of a block are split over a ConversionPool (one
//   run per block for the low-pass, one for the sums), the conversion's own
//   or one the program shares among its workers; each frame is
//   computed the same way whatever thread gets it, so the results do not
//   depend on the thread count.
//
// Frames are interleaved doubles in 16-bit units, `channels` per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "resampling/ConversionPool.h"
#include "resampling/SincKernels.h"
#include "resampling/SincSchedule.h"
#include "resampling/WeightRowStore.h"
#include "wav/KernelIsa.h"

namespace engine {

// TapSegment and the numbers of pairs and rows the kernels sum side by side
// are declared in SincSchedule.h, which groups the frames for them.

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
// (j: tap offset from its first frame's centre) and writes out[2q] (first
// frame) and out[2q + 1] (second), same order of taps as RowGroup.
void PairGroup(KernelIsa isa, std::span<const double* const> z, std::span<double* const> out,
               std::span<const TapSegment> segs, std::span<const double> weights,
               ptrdiff_t z_stride);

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

// RowsPairs on a wide tile: kWideTilePairs pairs on each row, read from a
// paired input of four frames an entry (see SincShape::PairedSlots),
// z[j] = [L(m + j) R(m + j) L(m + D + j) ... R(m + 3D + j)]: z[u] (u = 0 ..
// kRowsQuadsQuads - 1) points at pairs 2u and 2u + 1 of each row, which
// write out[4 (r * kRowsQuadsQuads + u) + f], f = 0 .. 3 (the frames of
// those two pairs in order). Same doubles as RowsPairs; meant for Avx512.
void RowsQuads(KernelIsa isa, int rows, std::span<const double* const> z,
               std::span<double* const> out, std::span<const double* const> w,
               std::span<const int32_t> delta, int32_t start, int32_t n, ptrdiff_t z_stride);

// A FastSinc of `isa` sums on wide tiles (RowsQuads) where a shape allows
// them: with AVX-512.
inline bool WideTilesFor(KernelIsa isa) { return isa == KernelIsa::Avx512; }
// Sets the tiles of `shape` as a FastSinc of `isa` sums them.
void UseTilesOf(KernelIsa isa, SincShape& shape);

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
    int threads = 0;  // pool size; 0: ConversionPool::DefaultThreads()
    // A pool shared with other conversions (then `threads` is not used);
    // null: a pool of this conversion's own.
    std::shared_ptr<ConversionPool> pool;
    // Weight rows shared with other conversions (null: none).
    std::shared_ptr<WeightRowStore> row_store;
    // The kernels' instruction set: BestKernelIsa(), or Generic.
    KernelIsa isa = BestKernelIsa();
    size_t row_budget_bytes = 64 << 20;  // weight rows held at most
    // false (tests): every run wakes a thread per piece, however little its
    // work, so that small conversions split too.
    bool work_floors = true;
    // Every window Interpolate gets holds zero frames at the logical
    // indices below 0 its frames' taps reach (see SincSchedule).
    bool zeros_below_start = false;
    // Where new weight rows are made (null: `pool`): a wider pool than the
    // one of the sums, for an engine that sums on one thread but meets many
    // new rows at once (a file's first frames, in their first binades of w).
    std::shared_ptr<ConversionPool> row_pool;
  };

  // channels: doubles per working frame (1 or 2); source_rate_hz,
  // target_rate_hz > 0; taps_per_side >= 1; sin_table as the reference
  // uses it (its table must outlive this object).
  FastSinc(int channels, int32_t source_rate_hz, int32_t target_rate_hz, int32_t taps_per_side,
           const SinTableView& sin_table, const Options& options);

  // The table path (exact 2x or 4x up-sampling) instead of the general
  // one: speed 2 or 4 with target rate = speed * source rate; the three
  // tables of 2 * sum_range + 2 entries (sum_range >= taps_per_side), read
  // once here.
  void UseTables(int32_t speed, std::span<const double> quarter, std::span<const double> half,
                 std::span<const double> three_quarter, int32_t sum_range);

  // The shape of the general path's weights (SincWeight; the neutral shape
  // until called), before the first Interpolate. The table path's weights
  // are its tables'.
  void UseWindow(const SincWindow& window);

  // The block's low-pass, same contract and same doubles as LowPassInPlace.
  // With next_count > 0 it also prepares, on the same threads, the instants
  // of the output frames next_v_first .. next_v_first + next_count - 1 that
  // the following Interpolate call will compute. False when a pool thread
  // failed (the work is then incomplete).
  // next_last_index is the last_index of the window that call will see
  // (kUnknownLastIndex: not known yet; the items of the frames are then
  // found in that call). When it is known, that window is the region after
  // the history (carried + count frames, the last at next_last_index), and
  // the frames are stereo, the same run also makes that window's paired
  // input (see PairGroup) as it filters, so the call's sums need not wait
  // for it. Work must not change between the two calls.
  bool LowPass(std::span<double> work, std::span<const double> coef, int64_t carried, int64_t count,
               int64_t next_v_first = 0, int64_t next_count = 0,
               int64_t next_last_index = kUnknownLastIndex);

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

  ConversionPool& Pool() { return *pool_; }
  KernelIsa Isa() const { return isa_; }

  // Weight rows made so far (all binades), and rows held now.
  int64_t RowsMade() const { return rows_.RowsMade(); }
  size_t RowsHeld() const { return rows_.size(); }
  // Frames that ran the reference kernel because their row did not fit.
  int64_t FallbackFrames() const { return schedule_.FallbackFrames(); }
  // Frames summed by RowsPairs (several rows sharing each load).
  int64_t SharedLoadFrames() const { return schedule_.SharedLoadFrames(); }
  // Frames summed by PairsOwnRows (pairs and single frames left over by
  // their rows' groups).
  int64_t OwnRowsFrames() const { return schedule_.OwnRowsFrames(); }

 private:
  // Where the sums of one Interpolate call read and write.
  struct SumTargets {
    const FrameWindow& frames;
    const double* paired;  // the paired input's entry of the window's first frame
    // Doubles per entry: 2 (the stream itself) or 2 x the shape's
    // PairedSlots() (built).
    ptrdiff_t paired_stride;
    std::span<double> acc;
    int64_t v_first;
  };
  // The window whose paired input a LowPass made.
  struct PairedWindow {
    const double* data;
    int64_t base_index;
    int64_t last_index;
  };

  // Low-pass steps.
  bool GatherLowPassInput(std::span<const double> work, int64_t history_frames, int64_t carried,
                          int64_t count);
  void StartPairedInput(const double* window, int64_t carried, int64_t window_frames);
  bool FilterAndFindKeys(std::span<double> work, std::span<const double> coef, int64_t carried,
                         int64_t count, const double* paired_window, int64_t next_count);

  // Interpolation steps.
  bool HasFastKernels() const { return shape_.Channels() == 1 || shape_.Channels() == 2; }
  void InterpolateOnReference(const FrameWindow& frames, int64_t v_first, int64_t count,
                              std::span<double> acc) const;
  bool FindKeys(int64_t v_first, int64_t count, int64_t last_index);
  bool FillNewRows();
  // The row store when this conversion's rows may go there (the general
  // path), its family found on the first call; else null.
  WeightRowStore* StoreOfRows();
  // The weights of the row of d (see WeightRow).
  std::shared_ptr<const double[]> MakeRow(double d, bool exact) const;
  void CopyInputFrames(const FrameWindow& frames, std::span<double> acc) const;
  bool SumItems(const FrameWindow& frames, int64_t v_first, int64_t count, std::span<double> acc);
  // Makes the paired input the items read, unless a LowPass made it for
  // this window; returns the entries still to be built on the pool.
  int64_t PreparePairedInput(const FrameWindow& frames, SumTargets& to);
  bool PairedInputMadeFor(const FrameWindow& frames) const;

  // One function per kind of work item.
  void Sum(const SumItem& item, const SumTargets& to) const;
  void SumTile(const SumItem& item, const SumTargets& to) const;
  void SumPairsOnOwnRows(const SumItem& item, const SumTargets& to) const;
  void SumPairsOnRow(const SumItem& item, const SumTargets& to) const;
  void SumFramesOnRow(const SumItem& item, const SumTargets& to) const;
  void SumClippedFrame(const SumItem& item, const SumTargets& to) const;
  void SumOnReference(const SumItem& item, const SumTargets& to) const;
  std::span<const double> Weights(const WeightRow& row) const;

  // Threads for a run of `mul_adds` multiply-adds of work (1 .. the pool's),
  // each thread getting at least `per_part` of them.
  int PartsForWork(double mul_adds, double per_part) const;

  SincShape shape_;
  SinTableView sin_table_;
  SincWindow window_;
  KernelIsa isa_;
  bool work_floors_;
  std::shared_ptr<ConversionPool> pool_;      // never null
  std::shared_ptr<ConversionPool> row_pool_;  // never null
  std::shared_ptr<WeightRowStore> row_store_;
  WeightRowStore::FamilyRows family_rows_ = nullptr;  // found by StoreOfRows
  WeightRows rows_;
  SincSchedule schedule_;

  // Per call scratch, kept between blocks.
  std::vector<double> lowpass_input_;     // history, then the block's frames
  std::optional<int64_t> staged_frames_;  // frames staged in lowpass_input_ for the next LowPass
  std::vector<double> paired_input_;      // of a block's window (see PairGroup)
  std::optional<PairedWindow> paired_window_;  // the window paired_input_ holds, made by LowPass
};

}  // namespace engine
