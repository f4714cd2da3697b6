#include "worker/SincKernelsFast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>

// Sums must keep their own multiply and add: no contraction into fused
// multiply-adds in this file (GCC in ISO mode does not contract; clang is
// told here). The AVX2 kernels are compiled for AVX2 only, without FMA.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace worker {

// The 256-bit vector types of the kernels never cross a non-inlined call
// boundary, so the ABI note about them does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define PELVANE_IN_REGISTER(v) (void)0
namespace kernels_generic {
#include "worker/SincKernelsFast.inc"
}  // namespace kernels_generic
#undef PELVANE_IN_REGISTER

#if defined(__x86_64__) || defined(__i386__)
#define PELVANE_HAVE_AVX2_KERNELS 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
// Keeps a loaded vector in a register: each load then feeds both of its
// lane swaps instead of being repeated as a memory operand of each.
#define PELVANE_IN_REGISTER(v) __asm__("" : "+x"(v))
namespace kernels_avx2 {
#include "worker/SincKernelsFast.inc"
}  // namespace kernels_avx2
#undef PELVANE_IN_REGISTER
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

bool HaveAvx2() {
#if defined(PELVANE_HAVE_AVX2_KERNELS)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

KernelIsa BestKernelIsa() { return HaveAvx2() ? KernelIsa::Avx2 : KernelIsa::Generic; }

void LowPassRange(KernelIsa isa, std::span<const double> in, int channels,
                  std::span<const double> coef, std::span<double> out, int64_t j_begin,
                  int64_t j_end) {
  const auto L = static_cast<int64_t>(coef.size());
#if defined(PELVANE_HAVE_AVX2_KERNELS)
  if (isa == KernelIsa::Avx2) {
    kernels_avx2::LowPassRangeImpl(in.data(), channels, coef.data(), L, out.data(), j_begin, j_end);
    return;
  }
#endif
  (void)isa;
  kernels_generic::LowPassRangeImpl(in.data(), channels, coef.data(), L, out.data(), j_begin,
                                    j_end);
}

void RowGroup(KernelIsa isa, int channels, std::span<const double* const> centre,
              std::span<double* const> out, std::span<const TapSegment> segs,
              std::span<const double> weights) {
  const int n = static_cast<int>(centre.size());
  const int nseg = static_cast<int>(segs.size());
#if defined(PELVANE_HAVE_AVX2_KERNELS)
  if (isa == KernelIsa::Avx2) {
    kernels_avx2::RowGroupImpl(channels, centre.data(), out.data(), n, segs.data(), nseg,
                               weights.data());
    return;
  }
#endif
  (void)isa;
  kernels_generic::RowGroupImpl(channels, centre.data(), out.data(), n, segs.data(), nseg,
                                weights.data());
}

void PairGroup(KernelIsa isa, std::span<const double* const> z, std::span<double* const> out,
               std::span<const TapSegment> segs, std::span<const double> weights,
               ptrdiff_t z_stride) {
  const int n = static_cast<int>(z.size());
  const int nseg = static_cast<int>(segs.size());
#if defined(PELVANE_HAVE_AVX2_KERNELS)
  if (isa == KernelIsa::Avx2) {
    kernels_avx2::PairGroupImpl(z.data(), out.data(), n, segs.data(), nseg, weights.data(), z_stride);
    return;
  }
#endif
  (void)isa;
  kernels_generic::PairGroupImpl(z.data(), out.data(), n, segs.data(), nseg, weights.data(), z_stride);
}

void RowsPairs(KernelIsa isa, int rows, std::span<const double* const> z,
               std::span<double* const> out, std::span<const double* const> w,
               std::span<const int32_t> delta, int32_t start, int32_t n, ptrdiff_t z_stride) {
  rows = std::clamp(rows, 1, kRowsPairsMaxRows);
#if defined(PELVANE_HAVE_AVX2_KERNELS)
  if (isa == KernelIsa::Avx2) {
    kernels_avx2::RowsPairsImpl(rows, z.data(), out.data(), w.data(), delta.data(), start, n, z_stride);
    return;
  }
#endif
  (void)isa;
  kernels_generic::RowsPairsImpl(rows, z.data(), out.data(), w.data(), delta.data(), start, n, z_stride);
}

void PairsOwnRows(KernelIsa isa, std::span<const double* const> z, std::span<double* const> out,
                  std::span<const double* const> w, int32_t start, int32_t n, ptrdiff_t z_stride) {
  const int npairs = static_cast<int>(z.size());
  if (npairs < 1) return;
#if defined(PELVANE_HAVE_AVX2_KERNELS)
  if (isa == KernelIsa::Avx2) {
    kernels_avx2::PairsOwnRowsImpl(npairs, z.data(), out.data(), w.data(), start, n, z_stride);
    return;
  }
#endif
  (void)isa;
  kernels_generic::PairsOwnRowsImpl(npairs, z.data(), out.data(), w.data(), start, n, z_stride);
}

// ---------------------------------------------------------------------------

namespace {

// Frames per work item of one row: enough to fill the wide kernels, small
// enough to spread a block over many threads.
constexpr int32_t kItemFrames = 64;
// Pairs per work item of paired frames (2 * kItemPairs <= kItemFrames).
constexpr int32_t kItemPairs = 24;
// Periods up to this many phases keep a per-phase memo of the last row.
constexpr int64_t kMemoPhases = int64_t{1} << 20;
// Row marks of frames whose row is still to be looked up.
constexpr int32_t kMiss = -10;
constexpr int32_t kMissExact = -11;
// Frames of one piece of the key computation.
constexpr int64_t kKeyPiece = 2048;
// Work a thread must get for a run to wake it, in multiply-adds of the
// kernels (about 160 microseconds of one thread). Waking a sleeping thread,
// and waiting for the last of its pieces, costs tens of microseconds, more
// on a virtual machine; and the threads that work on one block slow each
// other down: on a 15-processor virtual machine a sums item takes 10 %
// longer with four threads summing the block than with one, and a third
// longer with eight, even on a second pass of the same threads over the
// same items (separate one-thread conversions run at once lose next to
// nothing, and so do the threads when the weights fit the second-level
// cache, SumRange 50). There the threads beyond about five buy little
// wall time for much processor time. A block's low-pass at the defaults
// (32768 samples of 259 taps, and the next frames' rows) wakes five.
constexpr double kMinPartMulAdds = 1 << 21;
// The same for the run that sums a block's items, about 440 microseconds
// of one thread: five threads at the defaults. On that machine the
// conversion at the defaults then takes 15 % less processor time than with
// ten threads filtering and nine summing, and a quarter more wall time
// (0.47 against 0.38 s for 180 s of stereo audio; sox -v: 0.65 s).
constexpr double kMinSumsPartMulAdds = 1 << 23;
// What finding the row and the item of one output frame costs, in the same
// units.
constexpr double kKeyFrameMulAdds = 100;
// Rows of one RowsPairs item lie at most this many input frames apart.
constexpr int64_t kMaxComboShift = 64;
// Row mark of frames summed by a RowsPairs item.
constexpr int32_t kInCombo = -4;

// The paired input of a stereo window (see PairGroup), z[j] = [x(j),
// x(j + d)], j = 0 .. frames - 1, x its frames; second halves past the
// window's end are zero. PairFrames puts frames k0 .. k1 - 1 of x where
// they belong (into the first half of z[k], the second of z[k - d]),
// independently of every other frame, so pieces of frames can run on any
// threads in any order; ZeroPairTail writes the zeros.
void PairFrames(double* z, const double* x, int64_t d, int64_t k0, int64_t k1) {
  // 16 bytes at a time (z and x never overlap, which the compiler cannot
  // see: element by element it copies one double at a time).
  for (int64_t k = k0; k < k1; ++k) {
    std::memcpy(z + k * 4, x + k * 2, 2 * sizeof(double));
    if (k >= d) std::memcpy(z + (k - d) * 4 + 2, x + k * 2, 2 * sizeof(double));
  }
}

void ZeroPairTail(double* z, int64_t d, int64_t frames) {
  for (int64_t j = std::max<int64_t>(frames - d, 0); j < frames; ++j) {
    z[j * 4 + 2] = 0;
    z[j * 4 + 3] = 0;
  }
}

int Binade(double w) {
  int e = 0;
  std::frexp(w, &e);
  return w > 0 ? e : -100000;
}

}  // namespace

FastSinc::FastSinc(int channels, int32_t freq, int32_t freq2, int32_t nstep0,
                   const SinTableView& sin_table, const Options& options)
    : channels_(channels),
      freq_(freq),
      freq2_(freq2),
      nstep0_(nstep0 < 1 ? 1 : nstep0),
      step_(static_cast<double>(freq) / static_cast<double>(freq2)),
      sin_table_(sin_table),
      isa_(options.allow_avx2 ? BestKernelIsa() : KernelIsa::Generic),
      row_budget_(options.row_budget_bytes),
      work_floors_(options.work_floors),
      pool_(ConversionPool::DefaultThreads(options.threads)) {
  const int32_t n = nstep0_;
  plain_segs_[0] = {-n + 1, 1, 2 * n};
  exact_segs_[0] = {0, 1, 1};
  exact_segs_[1] = {-n, 1, n};
  exact_segs_[2] = {1, 1, n};
  table_segs_[0] = {0, 1, n};
  table_segs_[1] = {-1, -1, n - 1};
  const int64_t g = std::gcd(static_cast<int64_t>(freq), static_cast<int64_t>(freq2));
  period_ = g > 0 ? freq2 / g : 0;
  pair_d_ = g > 0 ? freq / g : 0;
  if (period_ > 0 && period_ <= kMemoPhases) memo_.assign(static_cast<size_t>(period_), Memo{});
}

void FastSinc::UseTables(int32_t speed, std::span<const double> quarter,
                         std::span<const double> half, std::span<const double> three_quarter,
                         int32_t sum_range) {
  speed_ = speed;
  rows_.clear();
  index_.clear();
  const int32_t n = nstep0_;
  for (int32_t phase = 1; phase < speed; ++phase) {
    std::span<const double> t = half;
    if (speed == 4 && phase == 1) t = quarter;
    if (speed == 4 && phase == 3) t = three_quarter;
    Row row;
    row.table_phase = phase;
    row.w = std::make_unique<double[]>(static_cast<size_t>(2 * n - 1));
    for (int32_t p = 0; p < n; ++p) row.w[static_cast<size_t>(p)] = t[static_cast<size_t>(p)];
    for (int32_t p = 1; p < n; ++p)
      row.w[static_cast<size_t>(n + p - 1)] = t[static_cast<size_t>(sum_range + p)];
    rows_.push_back(std::move(row));
  }
}

int64_t FastSinc::RowTaps(bool exact) const {
  if (speed_ > 0) return 2 * static_cast<int64_t>(nstep0_) - 1;
  return 2 * static_cast<int64_t>(nstep0_) + (exact ? 1 : 0);
}

std::span<const TapSegment> FastSinc::Segments(bool exact) const {
  if (speed_ > 0) return table_segs_;
  if (exact) return exact_segs_;
  return plain_segs_;
}

void FastSinc::FillRow(Row& row) const {
  double* w = row.w.get();
  const double d = row.d;
  auto weight = [&](int32_t o) {
    return SincValue((d - static_cast<double>(o)) * kSincPi, sin_table_);
  };
  const int32_t n = nstep0_;
  if (row.exact) {
    *w++ = 1.0;  // the frame at the instant itself
    for (int32_t o = -n; o <= -1; ++o) *w++ = weight(o);
    for (int32_t o = 1; o <= n; ++o) *w++ = weight(o);
  } else {
    for (int32_t o = -n + 1; o <= n; ++o) *w++ = weight(o);
  }
}

// The row of the weights keyed by d (its bits) and the exactness of the
// instant, made when new: -1 when it does not fit the budget, else its
// index in rows_. `phase` is v1 mod period_ (the memo's slot).
int32_t FastSinc::RowFor(uint64_t bits, bool exact, int64_t phase) {
  Memo* memo = memo_.empty() ? nullptr : &memo_[static_cast<size_t>(phase)];
  if (memo && memo->bits == bits && memo->exact == exact) return memo->row;
  int32_t id;
  const Key key{bits, exact};
  const auto it = index_.find(key);
  if (it != index_.end()) {
    id = it->second;
  } else {
    const auto row_bytes = static_cast<size_t>(RowTaps(exact)) * sizeof(double);
    if ((rows_.size() + 1) * row_bytes > row_budget_) {
      id = -1;
    } else {
      Row row;
      std::memcpy(&row.d, &bits, sizeof bits);
      row.exact = exact;
      row.w = std::make_unique<double[]>(static_cast<size_t>(RowTaps(exact)));
      id = static_cast<int32_t>(rows_.size());
      rows_.push_back(std::move(row));
      new_rows_.push_back(id);
      ++rows_made_;
    }
    index_.emplace(key, id);
  }
  if (memo) *memo = Memo{bits, exact, id};
  return id;
}

bool FastSinc::LowPass(std::span<double> work, std::span<const double> coef, int64_t carried,
                       int64_t count, int64_t next_v_first, int64_t next_count,
                       int64_t next_last_index) {
  const auto L = static_cast<int64_t>(coef.size());
  const int64_t ch = channels_;
  const int64_t samples = count > 0 ? count * ch : 0;
  const int64_t lp_pieces = (samples + 511) / 512;  // 512 samples a piece
  if (next_count > 0) BeginKeys(next_v_first, next_count, next_last_index);
  const int64_t key_pieces = next_count > 0 ? KeyPieces() : 0;
  // The unfiltered input: the history, then the block's frames (staged by
  // the decoder, or copied here on the pool), then filtered on the pool
  // together with the instants of the next frames.
  int64_t have = 0;  // frames of the block already in lp_in_
  if (count > 0) {
    if (staged_ >= 0) {
      have = std::min(staged_, count);
      lp_in_.resize(static_cast<size_t>((L + std::max(staged_, count)) * ch));
    } else {
      lp_in_.resize(static_cast<size_t>((L + count) * ch));
    }
    std::copy_n(work.data(), L * ch, lp_in_.data());
  }
  staged_ = -1;
  const double* fresh = work.data() + (L + carried) * ch;
  if (have < count) {
    const int64_t b0 = have * ch;
    const int64_t copy_pieces = (samples - b0 + 4095) / 4096;
    if (copy_pieces > 4) {
      if (!pool_.ForPieces(copy_pieces, 1, [&](int64_t piece, int64_t) {
            const int64_t b = b0 + piece * 4096, e = std::min(b + 4096, samples);
            std::copy(fresh + b, fresh + e, lp_in_.data() + L * ch + b);
          }))
        return false;
    } else {
      std::copy(fresh + b0, fresh + samples, lp_in_.data() + L * ch + b0);
    }
  }
  std::span<double> out = work.subspan(static_cast<size_t>((L + carried) * ch));
  // The paired input of the window that follows: each piece pairs the
  // frames it filtered; the carried frames, filtered before, and the zero
  // tail are done here.
  z_ready_ = false;
  const int64_t window_frames = carried + count;
  const bool make_z =
      channels_ == 2 && pair_d_ > 1 && next_count > 0 && next_last_index >= 0 && count > 0;
  const double* const window = work.data() + L * ch;
  if (make_z) {
    z_.resize(static_cast<size_t>(window_frames * 4));
    PairFrames(z_.data(), window, pair_d_, 0, carried);
    ZeroPairTail(z_.data(), pair_d_, window_frames);
  }
  const double run_work = static_cast<double>(samples) * static_cast<double>(L) +
                          static_cast<double>(std::max<int64_t>(next_count, 0)) * kKeyFrameMulAdds;
  const bool ok = pool_.ForPieces(
      lp_pieces + key_pieces, 1,
      [&](int64_t piece, int64_t) {
        if (piece < lp_pieces) {
          const int64_t b = piece * 512, e = std::min(b + 512, samples);
          LowPassRange(isa_, lp_in_, channels_, coef, out, b, e);
          if (make_z) PairFrames(z_.data(), window, pair_d_, carried + b / 2, carried + e / 2);
        } else {
          KeyRange(piece - lp_pieces);
        }
      },
      PartsForWork(run_work, kMinPartMulAdds));
  keys_ready_ = ok && next_count > 0;
  if (ok && make_z) {
    z_ready_ = true;
    z_window_ = window;
    z_base_ = next_last_index + 1 - window_frames;
    z_last_ = next_last_index;
  }
  return ok;
}

std::span<double> FastSinc::StageInput(int64_t history_frames, int64_t frames) {
  lp_in_.resize(static_cast<size_t>((history_frames + frames) * channels_));
  staged_ = frames;
  return std::span<double>(lp_in_).subspan(static_cast<size_t>(history_frames * channels_));
}

void FastSinc::BeginKeys(int64_t v_first, int64_t count, int64_t last_index) {
  // New d values come on a coarser grid in each binade of w: rows of the
  // earlier binades are not needed again.
  if (speed_ == 0) {
    const int b = Binade(static_cast<double>(v_first) * step_);
    if (b != binade_) {
      binade_ = b;
      rows_.clear();
      index_.clear();
      std::fill(memo_.begin(), memo_.end(), Memo{});
    }
  }
  keys_v_first_ = v_first;
  keys_count_ = count;
  keys_last_index_ = last_index;
  frame_row_.resize(static_cast<size_t>(count));
  frame_m_.resize(static_cast<size_t>(count));
  frame_bits_.resize(static_cast<size_t>(count));
  // Pieces of whole tiles when the rows-sharing kernel can take part, so
  // that each piece finds the items of its own tiles.
  key_piece_ = kKeyPiece;
  if (SharesLoads() && TileFrames() <= 8 * kKeyPiece)
    key_piece_ = TileFrames() * std::max<int64_t>(1, (kKeyPiece + TileFrames() / 2) / TileFrames());
  pieces_.resize(static_cast<size_t>(KeyPieces()));
}

bool FastSinc::SharesLoads() const { return channels_ == 2 && pair_d_ > 0 && speed_ == 0 && period_ > 0; }

int64_t FastSinc::TileFrames() const { return 2 * kRowsPairsPairs * period_; }

int FastSinc::PartsForWork(double mul_adds, double per_part) const {
  if (!work_floors_) return pool_.Threads();
  const double parts = std::ceil(mul_adds / per_part);
  return parts >= pool_.Threads() ? pool_.Threads() : std::max(1, static_cast<int>(parts));
}

int64_t FastSinc::KeyPieces() const { return (keys_count_ + key_piece_ - 1) / key_piece_; }

bool FastSinc::Clipped(int64_t m, int32_t row, int64_t last_index) const {
  int64_t lo, hi;
  if (speed_ > 0) {
    lo = m - (nstep0_ - 1);
    hi = m + (nstep0_ - 1);
  } else {
    const bool exact = rows_[static_cast<size_t>(row)].exact;
    lo = m - nstep0_ + (exact ? 0 : 1);
    hi = m + nstep0_;
  }
  return lo < 0 || hi > last_index;
}

// Every frame's m_center and the key of its row, for the frames of key
// piece `piece`: the instants step by integer arithmetic from one division
// (the same integers as v1 * freq / freq2 per frame). Rows already made are
// taken here (the memo and the index are only read: nothing changes them
// during this step); new ones are made afterwards, on one thread. When
// every row of the piece is known (and the window's end is), the piece also
// finds the items of its tiles.
void FastSinc::KeyRange(int64_t piece) {
  const int64_t b = piece * key_piece_;
  const int64_t e = std::min(b + key_piece_, keys_count_);
  const bool keyed = speed_ == 0;
  const bool memo = !memo_.empty();
  const int64_t q_step = freq_ / freq2_, r_step = freq_ % freq2_;
  int64_t v = keys_v_first_ + b;
  int64_t m = v * freq_ / freq2_;
  int64_t r = v * freq_ % freq2_;
  int64_t phase = memo ? v % period_ : 0;
  bool missed = false;
  for (int64_t i = b; i < e; ++i) {
    const auto k = static_cast<size_t>(i);
    frame_m_[k] = m;
    if (keyed) {
      const double d = static_cast<double>(v) * step_ - static_cast<double>(m);
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      const bool exact = r == 0;
      frame_bits_[k] = bits;
      int32_t row = exact ? kMissExact : kMiss;
      const Memo* mm = memo ? &memo_[static_cast<size_t>(phase)] : nullptr;
      if (mm != nullptr && mm->bits == bits && mm->exact == exact) {
        row = mm->row;
      } else {
        // A phase whose d takes two values misses its memo half the time;
        // the rows made so far are known too.
        const auto it = index_.find(Key{bits, exact});
        if (it != index_.end()) row = it->second;
      }
      missed = missed || row == kMiss || row == kMissExact;
      frame_row_[k] = row;
    } else {
      const auto p = static_cast<int32_t>(v % speed_);
      frame_row_[k] = p == 0 ? -2 : p - 1;
    }
    ++v;
    m += q_step;
    r += r_step;
    if (r >= freq2_) {
      r -= freq2_;
      ++m;
    }
    if (memo && ++phase == period_) phase = 0;
  }
  Piece& out = pieces_[static_cast<size_t>(piece)];
  out.found = false;
  if (!missed && keys_last_index_ >= 0) FindItems(piece, keys_last_index_);
}

// The RowsPairs items of key piece `piece`, whose rows are all known, and
// the frames left to the other kernels. Where neighbouring phases keep
// their rows over 2 * kRowsPairsPairs periods, several rows share each load
// of the paired input: frames f + k * period_ (k = 0 .. 2 * kRowsPairsPairs
// - 1) of up to kRowsPairsMaxRows neighbouring f make one item, taken from
// tiles of 2 * kRowsPairsPairs periods from the first frame on.
void FastSinc::FindItems(int64_t piece, int64_t last_index) {
  Piece& out = pieces_[static_cast<size_t>(piece)];
  out.items.clear();
  out.combo_rows.clear();
  out.rest.clear();
  out.shared = 0;
  const int64_t b = piece * key_piece_;
  const int64_t e = std::min(b + key_piece_, keys_count_);
  if (SharesLoads()) {
    constexpr int kPeriods = 2 * kRowsPairsPairs;
    const int64_t span = TileFrames();
    auto fits = [&](int64_t g, int64_t g_first) {
      const int32_t row = frame_row_[static_cast<size_t>(g)];
      if (row < 0 || rows_[static_cast<size_t>(row)].exact) return false;
      const int64_t delta = frame_m_[static_cast<size_t>(g)] - frame_m_[static_cast<size_t>(g_first)];
      if (delta < 0 || delta > kMaxComboShift) return false;
      for (int k = 1; k < kPeriods; ++k)
        if (frame_row_[static_cast<size_t>(g + k * period_)] != row) return false;
      return !Clipped(frame_m_[static_cast<size_t>(g)], row, last_index) &&
             !Clipped(frame_m_[static_cast<size_t>(g + (kPeriods - 1) * period_)], row, last_index);
    };
    // Tiles start at multiples of span from the stretch's first frame; a
    // piece holds whole tiles when it is a multiple of span long.
    for (int64_t t0 = (b + span - 1) / span * span; t0 + span <= e; t0 += span) {
      for (int64_t j = 0; j < period_;) {
        const int64_t f0 = t0 + j;
        int rows = 0;
        while (rows < kRowsPairsMaxRows && j + rows < period_ && fits(f0 + rows, f0)) ++rows;
        if (rows == 0) {
          ++j;
          continue;
        }
        const auto id = static_cast<int32_t>(out.combo_rows.size() / kRowsPairsMaxRows);
        for (int r = 0; r < kRowsPairsMaxRows; ++r)
          out.combo_rows.push_back(r < rows ? frame_row_[static_cast<size_t>(f0 + r)] : -1);
        for (int r = 0; r < rows; ++r)
          for (int k = 0; k < kPeriods; ++k) frame_row_[static_cast<size_t>(f0 + r + k * period_)] = kInCombo;
        out.items.push_back({4, id, static_cast<int32_t>(f0), rows});
        out.shared += static_cast<int64_t>(rows) * kPeriods;
        j += rows;
      }
    }
  }
  for (int64_t f = b; f < e; ++f)
    if (frame_row_[static_cast<size_t>(f)] != kInCombo) out.rest.push_back(static_cast<int32_t>(f));
  out.found = true;
}

bool FastSinc::Interpolate(const FrameWindow& frames, int64_t v_first, int64_t count,
                           std::span<double> acc) {
  if (count <= 0) return true;
  const int ch = channels_;
  if (ch < 1 || ch > 2) {
    // Only mono and stereo working frames have fast kernels.
    for (int64_t i = 0; i < count; ++i) {
      const int64_t v = v_first + i;
      InterpolateGeneral(frames, v, v * freq_ / freq2_, freq_, freq2_, nstep0_, sin_table_,
                         acc.subspan(static_cast<size_t>(i * ch), static_cast<size_t>(ch)));
    }
    return true;
  }

  // The keys, unless the block's low-pass made them already (for the same
  // frames and the same end of the window).
  const int64_t last = frames.last_index;
  if (!(keys_ready_ && keys_v_first_ == v_first && keys_count_ == count && keys_last_index_ == last)) {
    BeginKeys(v_first, count, last);
    const bool ok = pool_.ForPieces(KeyPieces(), 1, [&](int64_t piece, int64_t) { KeyRange(piece); });
    if (!ok) return false;
  }
  keys_ready_ = false;
  const bool keyed = speed_ == 0;
  const bool memo = !memo_.empty();
  new_rows_.clear();
  // Rows still to be looked up or made (a new binade's first frames), then
  // the items of the pieces that had them.
  const int64_t npieces = KeyPieces();
  for (int64_t p = 0; p < npieces; ++p) {
    if (pieces_[static_cast<size_t>(p)].found) continue;
    const int64_t b = p * key_piece_, e = std::min(b + key_piece_, count);
    if (keyed) {
      for (int64_t i = b; i < e; ++i) {
        const auto k = static_cast<size_t>(i);
        const int32_t row = frame_row_[k];
        if (row != kMiss && row != kMissExact) continue;
        const int64_t v = v_first + i;
        frame_row_[k] = RowFor(frame_bits_[k], row == kMissExact, memo ? v % period_ : 0);
      }
    }
    FindItems(p, last);
  }
  if (!new_rows_.empty()) {
    const bool ok = pool_.ForRanges(static_cast<int64_t>(new_rows_.size()), [&](int64_t b, int64_t e) {
      for (int64_t k = b; k < e; ++k) FillRow(rows_[static_cast<size_t>(new_rows_[static_cast<size_t>(k)])]);
    });
    new_rows_.clear();
    if (!ok) return false;
  }

  const auto nrows = static_cast<int32_t>(rows_.size());
  items_.clear();
  combo_rows_.clear();
  rest_.clear();
  int64_t combos = 0;
  for (int64_t p = 0; p < npieces; ++p) {
    const Piece& piece = pieces_[static_cast<size_t>(p)];
    for (Item it : piece.items) {
      it.row += static_cast<int32_t>(combos);
      items_.push_back(it);
    }
    combos += static_cast<int64_t>(piece.combo_rows.size() / kRowsPairsMaxRows);
    combo_rows_.insert(combo_rows_.end(), piece.combo_rows.begin(), piece.combo_rows.end());
    rest_.insert(rest_.end(), piece.rest.begin(), piece.rest.end());
    shared_load_frames_ += piece.shared;
  }
  const bool pairing = ch == 2 && pair_d_ > 0;

  // Frames by row (counting sort, stable), then work items.
  row_start_.assign(static_cast<size_t>(nrows) + 1, 0);
  order_.resize(static_cast<size_t>(count));
  for (const int32_t fi : rest_) {
    const int64_t i = fi;
    const int32_t r = frame_row_[static_cast<size_t>(i)];
    const int64_t m = frame_m_[static_cast<size_t>(i)];
    double* out = acc.data() + i * ch;
    if (r == -2) {
      const double* f = frames.Frame(m);
      for (int c = 0; c < ch; ++c) out[c] = f[c];
    } else if (r == -1) {
      items_.push_back({2, -1, static_cast<int32_t>(i), 1});
      ++fallback_frames_;
    } else if (Clipped(m, r, last)) {
      items_.push_back({1, r, static_cast<int32_t>(i), 1});
      frame_row_[static_cast<size_t>(i)] = -3;
    } else {
      ++row_start_[static_cast<size_t>(r) + 1];
    }
  }
  for (int32_t r = 0; r < nrows; ++r) row_start_[static_cast<size_t>(r) + 1] += row_start_[static_cast<size_t>(r)];
  {
    std::vector<int32_t>& fill = new_rows_;  // reused as the fill positions
    fill.assign(row_start_.begin(), row_start_.end() - 1);
    for (const int32_t i : rest_) {
      const int32_t r = frame_row_[static_cast<size_t>(i)];
      if (r >= 0) order_[static_cast<size_t>(fill[static_cast<size_t>(r)]++)] = i;
    }
    fill.clear();
  }
  // Pairs of the other frames: within a row's stretch of order_, its pairs
  // come first.
  int64_t pairs_total = 0;
  pair_count_.assign(static_cast<size_t>(nrows), 0);
  if (pairing) {
    for (int32_t r = 0; r < nrows; ++r) {
      const int32_t rs = row_start_[static_cast<size_t>(r)], re = row_start_[static_cast<size_t>(r) + 1];
      pair_tmp_.clear();
      single_tmp_.clear();
      for (int32_t k = rs; k < re;) {
        if (k + 1 < re && order_[static_cast<size_t>(k) + 1] - order_[static_cast<size_t>(k)] == period_) {
          pair_tmp_.push_back(order_[static_cast<size_t>(k)]);
          pair_tmp_.push_back(order_[static_cast<size_t>(k) + 1]);
          k += 2;
        } else {
          single_tmp_.push_back(order_[static_cast<size_t>(k)]);
          ++k;
        }
      }
      pair_count_[static_cast<size_t>(r)] = static_cast<int32_t>(pair_tmp_.size() / 2);
      pairs_total += static_cast<int64_t>(pair_tmp_.size() / 2);
      std::copy(pair_tmp_.begin(), pair_tmp_.end(), order_.begin() + rs);
      std::copy(single_tmp_.begin(), single_tmp_.end(), order_.begin() + rs + static_cast<int32_t>(pair_tmp_.size()));
    }
  }
  // Entries of the paired input: z[j] holds frames j and j + pair_d_ of the
  // window. A built one runs to the window's last frame (its second halves
  // zero past the end, for single frames); the stream itself, one short of
  // it.
  const int64_t window_frames = frames.last_index - frames.base_index + 1;
  const int64_t nz_avail = std::max<int64_t>(pair_d_ > 1 ? window_frames : window_frames - 1, 0);
  // On rows of the one plain segment of taps, the pairs that fill no whole
  // group of PairGroup and the single frames whose taps the paired input
  // holds go to PairsOwnRows together (a partial group would cost a whole
  // one, a lone frame a whole group of RowGroup).
  const bool own_rows = pairing && speed_ == 0;
  const TapSegment plain = plain_segs_[0];
  own_rows_.clear();
  for (int32_t r = 0; r < nrows; ++r) {
    const int32_t rs = row_start_[static_cast<size_t>(r)], re = row_start_[static_cast<size_t>(r) + 1];
    const int32_t paired_end = rs + 2 * pair_count_[static_cast<size_t>(r)];
    const bool loose = own_rows && !rows_[static_cast<size_t>(r)].exact;
    const int32_t grouped_end =
        loose ? rs + 2 * (pair_count_[static_cast<size_t>(r)] / kPairKernelPairs * kPairKernelPairs)
              : paired_end;
    for (int32_t b = rs; b < grouped_end; b += 2 * kItemPairs)
      items_.push_back({3, r, b, std::min(2 * kItemPairs, grouped_end - b)});
    for (int32_t k = grouped_end; k < paired_end; k += 2)
      own_rows_.push_back({order_[static_cast<size_t>(k)], order_[static_cast<size_t>(k) + 1], r});
    // Singles the paired input does not cover stay, in order, for RowGroup.
    int32_t kept = paired_end;
    for (int32_t k = paired_end; k < re; ++k) {
      const int32_t i = order_[static_cast<size_t>(k)];
      const int64_t j = frame_m_[static_cast<size_t>(i)] - frames.base_index + plain.start;
      if (loose && j >= 0 && j + plain.count <= nz_avail)
        own_rows_.push_back({i, -1, r});
      else
        order_[static_cast<size_t>(kept++)] = i;
    }
    for (int32_t b = paired_end; b < kept; b += kItemFrames)
      items_.push_back({0, r, b, std::min(kItemFrames, kept - b)});
  }
  for (size_t b = 0; b < own_rows_.size(); b += kPairKernelPairs) {
    const auto n = static_cast<int32_t>(std::min<size_t>(kPairKernelPairs, own_rows_.size() - b));
    items_.push_back({5, -1, static_cast<int32_t>(b), n});
  }
  for (const OwnRowsPair& p : own_rows_) own_rows_frames_ += p.b >= 0 ? 2 : 1;
  // The paired input: the stream itself when the pairs lie one frame apart,
  // else the one the block's low-pass made for this window, or else (no
  // low-pass, or a window moved since: the end pass) built here, on the
  // pool, as the first stage of the run that sums the items.
  const double* zbase = frames.data.data();
  ptrdiff_t zs = 2;
  int64_t nz = 0;  // entries to build here
  if ((pairs_total > 0 || combos > 0 || !own_rows_.empty()) && pair_d_ > 1) {
    const bool made = z_ready_ && frames.data.data() == z_window_ && frames.base_index == z_base_ &&
                      frames.last_index == z_last_;
    if (!made) {
      nz = nz_avail;
      z_.resize(static_cast<size_t>(nz * 4));
      ZeroPairTail(z_.data(), pair_d_, nz);
      z_ready_ = false;
    }
    zbase = z_.data();
    zs = 4;
  }
  const double* const x = frames.data.data();
  auto build_z = [&](int64_t b, int64_t e) { PairFrames(z_.data(), x, pair_d_, b, e); };
  // Then the items, to whichever thread is free, a few at a time. Every
  // item writes its frames' sums in place; a frame's sum is one 16-byte
  // store after thousands of taps, so threads sharing a cache line cost
  // nothing worth a reordering pass.
  auto sum_items = [&](int64_t first, int64_t end) {
    const double* centre[kItemFrames];
    double* outs[kItemFrames];
    for (int64_t k = first; k < end; ++k) {
      const Item& it = items_[static_cast<size_t>(k)];
      if (it.kind == 4) {
        const int32_t* ids = combo_rows_.data() + static_cast<ptrdiff_t>(it.row) * kRowsPairsMaxRows;
        const int64_t m0 = frame_m_[static_cast<size_t>(it.first)];
        const double* zc[kRowsPairsPairs];
        const double* wr[kRowsPairsMaxRows];
        int32_t delta[kRowsPairsMaxRows];
        double* o[2 * kRowsPairsPairs * kRowsPairsMaxRows];
        for (int q = 0; q < kRowsPairsPairs; ++q)
          zc[q] = zbase + (m0 + 2 * q * pair_d_ - frames.base_index) * zs;
        for (int r = 0; r < it.count; ++r) {
          const int64_t f = it.first + r;
          wr[r] = rows_[static_cast<size_t>(ids[r])].w.get();
          delta[r] = static_cast<int32_t>(frame_m_[static_cast<size_t>(f)] - m0);
          for (int q = 0; q < kRowsPairsPairs; ++q) {
            o[2 * (r * kRowsPairsPairs + q)] = acc.data() + (f + 2 * q * period_) * ch;
            o[2 * (r * kRowsPairsPairs + q) + 1] = acc.data() + (f + (2 * q + 1) * period_) * ch;
          }
        }
        const auto nr = static_cast<size_t>(it.count);
        RowsPairs(isa_, it.count, zc, std::span<double* const>(o, 2 * kRowsPairsPairs * nr),
                  std::span<const double* const>(wr, nr), std::span<const int32_t>(delta, nr),
                  plain.start, plain.count, zs);
      } else if (it.kind == 5) {
        const double* zc[kPairKernelPairs];
        const double* wr[kPairKernelPairs];
        double* o[2 * kPairKernelPairs];
        double spare[2];  // the second sum of a single frame
        for (int32_t q = 0; q < it.count; ++q) {
          const OwnRowsPair& p = own_rows_[static_cast<size_t>(it.first + q)];
          zc[q] = zbase + (frame_m_[static_cast<size_t>(p.a)] - frames.base_index) * zs;
          wr[q] = rows_[static_cast<size_t>(p.row)].w.get();
          o[2 * q] = acc.data() + static_cast<int64_t>(p.a) * ch;
          o[2 * q + 1] = p.b >= 0 ? acc.data() + static_cast<int64_t>(p.b) * ch : spare;
        }
        const auto np = static_cast<size_t>(it.count);
        PairsOwnRows(isa_, std::span<const double* const>(zc, np), std::span<double* const>(o, 2 * np),
                     std::span<const double* const>(wr, np), plain.start, plain.count, zs);
      } else if (it.kind == 3) {
        const Row& row = rows_[static_cast<size_t>(it.row)];
        const double* zc[kItemPairs];
        const int32_t np = it.count / 2;
        for (int32_t q = 0; q < np; ++q) {
          const int32_t i = order_[static_cast<size_t>(it.first + 2 * q)];
          zc[q] = zbase + (frame_m_[static_cast<size_t>(i)] - frames.base_index) * zs;
          outs[2 * q] = acc.data() + static_cast<int64_t>(i) * ch;
          outs[2 * q + 1] = acc.data() + static_cast<int64_t>(order_[static_cast<size_t>(it.first + 2 * q + 1)]) * ch;
        }
        PairGroup(isa_, std::span<const double* const>(zc, static_cast<size_t>(np)),
                  std::span<double* const>(outs, static_cast<size_t>(2 * np)), Segments(row.exact),
                  std::span<const double>(row.w.get(), static_cast<size_t>(RowTaps(row.exact))), zs);
      } else if (it.kind == 0) {
        const Row& row = rows_[static_cast<size_t>(it.row)];
        for (int32_t f = 0; f < it.count; ++f) {
          const int32_t i = order_[static_cast<size_t>(it.first + f)];
          centre[f] = frames.Frame(frame_m_[static_cast<size_t>(i)]);
          outs[f] = acc.data() + static_cast<int64_t>(i) * ch;
        }
        const auto segs = Segments(row.exact);
        RowGroup(isa_, ch, std::span<const double* const>(centre, static_cast<size_t>(it.count)),
                 std::span<double* const>(outs, static_cast<size_t>(it.count)), segs,
                 std::span<const double>(row.w.get(), static_cast<size_t>(RowTaps(row.exact))));
      } else if (it.kind == 1) {
        // A frame at the edge of the stream: the same taps in the same
        // order, those outside 0 .. last_index left out.
        const Row& row = rows_[static_cast<size_t>(it.row)];
        const int64_t m = frame_m_[static_cast<size_t>(it.first)];
        double* out = acc.data() + static_cast<int64_t>(it.first) * ch;
        for (int c = 0; c < ch; ++c) out[c] = 0;
        const double* w = row.w.get();
        for (const TapSegment& s : Segments(row.exact)) {
          for (int32_t t = 0; t < s.count; ++t, ++w) {
            const int64_t g = m + s.start + static_cast<int64_t>(s.dir) * t;
            if (g < 0 || g > last) continue;
            const double* f = frames.Frame(g);
            for (int c = 0; c < ch; ++c) out[c] = out[c] + *w * f[c];
          }
        }
      } else {
        const int64_t v = v_first + it.first;
        InterpolateGeneral(frames, v, frame_m_[static_cast<size_t>(it.first)], freq_, freq2_,
                           nstep0_, sin_table_,
                           acc.subspan(static_cast<size_t>(static_cast<int64_t>(it.first) * ch),
                                       static_cast<size_t>(ch)));
      }
    }
  };
  const double work = static_cast<double>(count) * static_cast<double>(RowTaps(false)) * ch;
  return pool_.ForPiecesThen(nz, 512, build_z, static_cast<int64_t>(items_.size()), 2, sum_items,
                             PartsForWork(work, kMinSumsPartMulAdds));
}

}  // namespace worker
