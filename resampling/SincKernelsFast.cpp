#include "resampling/SincKernelsFast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wav/Avx2Region.h"

// Sums must keep their own multiply and add: no contraction into fused
// multiply-adds in this file (GCC is told so by the build, clang here). The
// AVX2 kernels are compiled for AVX2 only, without FMA; the AVX-512 ones
// have it, and depend on the contraction being off.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace engine {

#define PELVANE_IN_REGISTER(v) (void)0
namespace kernels_generic {
#include "resampling/SincKernelsFast.inc"
}  // namespace kernels_generic
#undef PELVANE_IN_REGISTER

#if defined(PELVANE_HAVE_AVX2_REGION)
#define PELVANE_HAVE_AVX2_KERNELS 1
PELVANE_AVX2_BEGIN
// Keeps a loaded vector in a register: each load then feeds both of its
// lane swaps instead of being repeated as a memory operand of each.
#define PELVANE_IN_REGISTER(v) __asm__("" : "+x"(v))
namespace kernels_avx2 {
#include "resampling/SincKernelsFast.inc"
}  // namespace kernels_avx2
#undef PELVANE_IN_REGISTER
PELVANE_AVX2_END

// The same kernels for AVX-512, where the wide ones take 512-bit vectors.
PELVANE_AVX512_BEGIN
#define PELVANE_IN_REGISTER(v) __asm__("" : "+x"(v))
namespace kernels_avx512 {
#include "resampling/SincKernelsFast.inc"
}  // namespace kernels_avx512
#undef PELVANE_IN_REGISTER
PELVANE_AVX512_END
#else
namespace kernels_avx2 = kernels_generic;
namespace kernels_avx512 = kernels_generic;
#endif

namespace {

// The build of a kernel for the instruction set `isa`. Where the AVX2 and
// AVX-512 kernels are not compiled, their namespaces name the generic ones.
template <typename Kernel>
Kernel* ForIsa(KernelIsa isa, Kernel* avx512, Kernel* avx2, Kernel* generic) {
  switch (isa) {
    case KernelIsa::Avx512: return avx512;
    case KernelIsa::Avx2: return avx2;
    case KernelIsa::Generic: break;
  }
  return generic;
}

}  // namespace

void LowPassRange(KernelIsa isa, std::span<const double> in, int channels,
                  std::span<const double> coef, std::span<double> out, int64_t j_begin,
                  int64_t j_end) {
  const auto L = static_cast<int64_t>(coef.size());
  const auto kernel = ForIsa(isa, kernels_avx512::WideLowPassRangeImpl,
                             kernels_avx2::LowPassRangeImpl, kernels_generic::LowPassRangeImpl);
  kernel(in.data(), channels, coef.data(), L, out.data(), j_begin, j_end);
}

void RowGroup(KernelIsa isa, int channels, std::span<const double* const> centre,
              std::span<double* const> out, std::span<const TapSegment> segs,
              std::span<const double> weights) {
  const auto kernel = ForIsa(isa, kernels_avx512::RowGroupImpl, kernels_avx2::RowGroupImpl,
                             kernels_generic::RowGroupImpl);
  kernel(channels, centre.data(), out.data(), static_cast<int>(centre.size()), segs.data(),
         static_cast<int>(segs.size()), weights.data());
}

void PairGroup(KernelIsa isa, std::span<const double* const> z, std::span<double* const> out,
               std::span<const TapSegment> segs, std::span<const double> weights,
               ptrdiff_t z_stride) {
  const auto kernel = ForIsa(isa, kernels_avx512::PairGroupImpl, kernels_avx2::PairGroupImpl,
                             kernels_generic::PairGroupImpl);
  kernel(z.data(), out.data(), static_cast<int>(z.size()), segs.data(),
         static_cast<int>(segs.size()), weights.data(), z_stride);
}

void RowsPairs(KernelIsa isa, int rows, std::span<const double* const> z,
               std::span<double* const> out, std::span<const double* const> w,
               std::span<const int32_t> delta, int32_t start, int32_t n, ptrdiff_t z_stride) {
  const auto kernel = ForIsa(isa, kernels_avx512::RowsPairsImpl, kernels_avx2::RowsPairsImpl,
                             kernels_generic::RowsPairsImpl);
  kernel(std::clamp(rows, 1, kRowsPairsMaxRows), z.data(), out.data(), w.data(), delta.data(),
         start, n, z_stride);
}

void RowsQuads(KernelIsa isa, int rows, std::span<const double* const> z,
               std::span<double* const> out, std::span<const double* const> w,
               std::span<const int32_t> delta, int32_t start, int32_t n, ptrdiff_t z_stride) {
  const auto kernel = ForIsa(isa, kernels_avx512::RowsQuadsImpl, kernels_avx2::RowsQuadsImpl,
                             kernels_generic::RowsQuadsImpl);
  kernel(std::clamp(rows, 1, kRowsPairsMaxRows), z.data(), out.data(), w.data(), delta.data(),
         start, n, z_stride);
}

void UseTilesOf(KernelIsa isa, SincShape& shape) {
  if (WideTilesFor(isa)) shape.UseWideTiles();
}

void PairsOwnRows(KernelIsa isa, std::span<const double* const> z, std::span<double* const> out,
                  std::span<const double* const> w, int32_t start, int32_t n, ptrdiff_t z_stride) {
  const int npairs = static_cast<int>(z.size());
  if (npairs < 1) return;
  const auto kernel = ForIsa(isa, kernels_avx512::PairsOwnRowsImpl, kernels_avx2::PairsOwnRowsImpl,
                             kernels_generic::PairsOwnRowsImpl);
  kernel(npairs, z.data(), out.data(), w.data(), start, n, z_stride);
}

namespace {

// Samples of one piece of the low-pass run, and of one piece of the copy
// of the block's frames into the low-pass input.
constexpr int64_t kLowPassPieceSamples = 512;
constexpr int64_t kCopyPieceSamples = 4096;
// The copy goes to the pool only beyond this many pieces.
constexpr int64_t kCopyPiecesOnOneThread = 4;
// Entries of one piece of the paired input built before the sums, and
// items a thread takes at a time.
constexpr int64_t kPairPieceEntries = 512;
constexpr int64_t kItemsPerTake = 2;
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

// The paired input of a stereo window (see PairGroup), z[j] = [x(j),
// x(j + d)], j = 0 .. frames - 1, x its frames; later slots past the
// window's end are zero. PairFrames puts frames first .. end - 1 of x where
// they belong (into the first slot of z[k], the second of z[k - d], ...),
// independently of every other frame, so pieces of frames can run on any
// threads in any order; ZeroPairTail writes the zeros.
template <int Slots>
void PairFramesOf(double* z, const double* x, int64_t d, int64_t first, int64_t end) {
  // 16 bytes at a time (z and x never overlap, which the compiler cannot
  // see: element by element it copies one double at a time).
  for (int64_t k = first; k < end; ++k)
    for (int s = 0; s < Slots && k >= s * d; ++s)
      std::memcpy(z + (k - s * d) * 2 * Slots + 2 * s, x + k * 2, 2 * sizeof(double));
}

// `slots` frames an entry: 2, or 4 for wide tiles (z[j] = [x(j), x(j + d),
// x(j + 2d), x(j + 3d)]).
void PairFrames(double* z, const double* x, int64_t d, int64_t first, int64_t end, int slots) {
  if (slots == 4)
    PairFramesOf<4>(z, x, d, first, end);
  else
    PairFramesOf<2>(z, x, d, first, end);
}

void ZeroPairTail(double* z, int64_t d, int64_t frames, int slots) {
  for (int s = 1; s < slots; ++s)
    for (int64_t j = std::max<int64_t>(frames - s * d, 0); j < frames; ++j) {
      z[j * 2 * slots + 2 * s] = 0;
      z[j * 2 * slots + 2 * s + 1] = 0;
    }
}

}  // namespace

FastSinc::FastSinc(int channels, int32_t source_rate_hz, int32_t target_rate_hz,
                   int32_t taps_per_side, const SinTableView& sin_table, const Options& options)
    : shape_(channels, source_rate_hz, target_rate_hz, taps_per_side),
      sin_table_(sin_table),
      isa_(options.isa),
      work_floors_(options.work_floors),
      pool_(options.pool ? options.pool
                         : std::make_shared<ConversionPool>(
                               ConversionPool::DefaultThreads(options.threads))),
      row_pool_(options.row_pool ? options.row_pool : pool_),
      row_store_(options.row_store),
      rows_(shape_, options.row_budget_bytes),
      schedule_(shape_) {
  UseTilesOf(isa_, shape_);
  schedule_.SetZerosBelowStart(options.zeros_below_start);
}

void FastSinc::UseTables(int32_t speed, std::span<const double> quarter,
                         std::span<const double> half, std::span<const double> three_quarter,
                         int32_t sum_range) {
  shape_.UseTablePath(speed);
  rows_.Clear();
  const int32_t n = shape_.TapsPerSide();
  for (int32_t phase = 1; phase < speed; ++phase) {
    std::span<const double> t = half;
    if (speed == 4 && phase == 1) t = quarter;
    if (speed == 4 && phase == 3) t = three_quarter;
    std::shared_ptr<double[]> weights(new double[static_cast<size_t>(2 * n - 1)]);
    for (int32_t p = 0; p < n; ++p) weights[static_cast<size_t>(p)] = t[static_cast<size_t>(p)];
    for (int32_t p = 1; p < n; ++p)
      weights[static_cast<size_t>(n + p - 1)] = t[static_cast<size_t>(sum_range + p)];
    WeightRow row;
    row.weights = std::move(weights);
    rows_.Add(std::move(row));
  }
}

void FastSinc::UseWindow(const SincWindow& window) {
  window_ = window;
  rows_.Clear();
}

std::shared_ptr<const double[]> FastSinc::MakeRow(double d, bool exact) const {
  std::shared_ptr<double[]> row(new double[static_cast<size_t>(shape_.RowTaps(exact))]);
  double* w = row.get();
  auto weight = [&](int32_t o) {
    return SincWeight(d - static_cast<double>(o), window_, sin_table_);
  };
  const int32_t n = shape_.TapsPerSide();
  if (exact) {
    *w++ = SincWeight(0.0, window_, sin_table_);  // the frame at the instant itself (1 unshaped)
    for (int32_t o = -n; o <= -1; ++o) *w++ = weight(o);
    for (int32_t o = 1; o <= n; ++o) *w++ = weight(o);
  } else {
    for (int32_t o = -n + 1; o <= n; ++o) *w++ = weight(o);
  }
  return row;
}

int FastSinc::PartsForWork(double mul_adds, double per_part) const {
  if (!work_floors_) return pool_->Threads();
  const double parts = std::ceil(mul_adds / per_part);
  return parts >= pool_->Threads() ? pool_->Threads() : std::max(1, static_cast<int>(parts));
}

// --- low-pass -----------------------------------------------------------------

bool FastSinc::LowPass(std::span<double> work, std::span<const double> coef, int64_t carried,
                       int64_t count, int64_t next_v_first, int64_t next_count,
                       int64_t next_last_index) {
  const auto history_frames = static_cast<int64_t>(coef.size());
  const bool next_keys = next_count > 0;
  if (next_keys) schedule_.BeginKeys(next_v_first, next_count, next_last_index, rows_);
  if (!GatherLowPassInput(work, history_frames, carried, count)) return false;
  paired_window_.reset();
  const double* const window = work.data() + history_frames * shape_.Channels();
  const int64_t window_frames = carried + count;
  const bool make_paired = shape_.Channels() == 2 && shape_.PairDistanceFrames() > 1 && next_keys &&
                           next_last_index != kUnknownLastIndex && count > 0;
  if (make_paired) StartPairedInput(window, carried, window_frames);
  const bool ok =
      FilterAndFindKeys(work, coef, carried, count, make_paired ? window : nullptr, next_count);
  schedule_.SetKeysReady(ok && next_keys);
  if (ok && make_paired)
    paired_window_ = PairedWindow{window, next_last_index + 1 - window_frames, next_last_index};
  return ok;
}

std::span<double> FastSinc::StageInput(int64_t history_frames, int64_t frames) {
  lowpass_input_.resize(static_cast<size_t>((history_frames + frames) * shape_.Channels()));
  staged_frames_ = frames;
  return std::span<double>(lowpass_input_)
      .subspan(static_cast<size_t>(history_frames * shape_.Channels()));
}

// The unfiltered input of the low-pass: the history, then the block's
// frames, those the decoder staged kept and the others copied here (on the
// pool when there are many).
bool FastSinc::GatherLowPassInput(std::span<const double> work, int64_t history_frames,
                                  int64_t carried, int64_t count) {
  const int64_t ch = shape_.Channels();
  const int64_t samples = count > 0 ? count * ch : 0;
  const int64_t history_samples = history_frames * ch;
  int64_t have = 0;  // frames of the block already in lowpass_input_
  if (count > 0) {
    if (staged_frames_) {
      have = std::min(*staged_frames_, count);
      lowpass_input_.resize(
          static_cast<size_t>((history_frames + std::max(*staged_frames_, count)) * ch));
    } else {
      lowpass_input_.resize(static_cast<size_t>((history_frames + count) * ch));
    }
    std::copy_n(work.data(), history_samples, lowpass_input_.data());
  }
  staged_frames_.reset();
  if (have >= count) return true;
  const double* fresh = work.data() + (history_frames + carried) * ch;
  double* to = lowpass_input_.data() + history_samples;
  const int64_t first_sample = have * ch;
  const int64_t copy_pieces = (samples - first_sample + kCopyPieceSamples - 1) / kCopyPieceSamples;
  if (copy_pieces <= kCopyPiecesOnOneThread) {
    std::copy(fresh + first_sample, fresh + samples, to + first_sample);
    return true;
  }
  return pool_->ForPieces(copy_pieces, 1, [&](int64_t piece, int64_t) {
    const int64_t b = first_sample + piece * kCopyPieceSamples;
    const int64_t e = std::min(b + kCopyPieceSamples, samples);
    std::copy(fresh + b, fresh + e, to + b);
  });
}

// The paired input of the window that follows: the carried frames,
// filtered before, and the zero tail; the low-pass's pieces pair the frames
// they filter.
void FastSinc::StartPairedInput(const double* window, int64_t carried, int64_t window_frames) {
  const int64_t d = shape_.PairDistanceFrames();
  const int slots = shape_.PairedSlots();
  paired_input_.resize(static_cast<size_t>(window_frames * 2 * slots));
  PairFrames(paired_input_.data(), window, d, 0, carried, slots);
  ZeroPairTail(paired_input_.data(), d, window_frames, slots);
}

// One run of the pool: the pieces of the low-pass (each pairing the frames
// it filtered when paired_window is given), then the key pieces of the next
// frames.
bool FastSinc::FilterAndFindKeys(std::span<double> work, std::span<const double> coef,
                                 int64_t carried, int64_t count, const double* paired_window,
                                 int64_t next_count) {
  const auto history_frames = static_cast<int64_t>(coef.size());
  const int64_t ch = shape_.Channels();
  const int64_t samples = count > 0 ? count * ch : 0;
  const int64_t lowpass_pieces = (samples + kLowPassPieceSamples - 1) / kLowPassPieceSamples;
  const int64_t key_pieces = next_count > 0 ? schedule_.KeyPieces() : 0;
  const int64_t d = shape_.PairDistanceFrames();
  std::span<double> out = work.subspan(static_cast<size_t>((history_frames + carried) * ch));
  const double run_work = static_cast<double>(samples) * static_cast<double>(history_frames) +
                          static_cast<double>(std::max<int64_t>(next_count, 0)) * kKeyFrameMulAdds;
  return pool_->ForPieces(
      lowpass_pieces + key_pieces, 1,
      [&](int64_t piece, int64_t) {
        if (piece < lowpass_pieces) {
          const int64_t b = piece * kLowPassPieceSamples;
          const int64_t e = std::min(b + kLowPassPieceSamples, samples);
          LowPassRange(isa_, lowpass_input_, shape_.Channels(), coef, out, b, e);
          if (paired_window)
            PairFrames(paired_input_.data(), paired_window, d, carried + b / 2, carried + e / 2,
                       shape_.PairedSlots());
        } else {
          schedule_.FindKeys(piece - lowpass_pieces, rows_);
        }
      },
      PartsForWork(run_work, kMinPartMulAdds));
}

// --- interpolation ------------------------------------------------------------

bool FastSinc::Interpolate(const FrameWindow& frames, int64_t v_first, int64_t count,
                           std::span<double> acc) {
  if (count <= 0) return true;
  if (!HasFastKernels()) {
    InterpolateOnReference(frames, v_first, count, acc);
    return true;
  }
  if (!FindKeys(v_first, count, frames.last_index)) return false;
  rows_.ClearNewRows();
  schedule_.FinishRows(rows_);
  if (!FillNewRows()) return false;
  schedule_.MakeItems(rows_, frames);
  CopyInputFrames(frames, acc);
  return SumItems(frames, v_first, count, acc);
}

// Working frames of other widths than the fast kernels have.
void FastSinc::InterpolateOnReference(const FrameWindow& frames, int64_t v_first, int64_t count,
                                      std::span<double> acc) const {
  const int ch = shape_.Channels();
  for (int64_t i = 0; i < count; ++i) {
    const int64_t v = v_first + i;
    InterpolateGeneral(frames, v, v * shape_.SourceRateHz() / shape_.TargetRateHz(),
                       shape_.SourceRateHz(), shape_.TargetRateHz(), shape_.TapsPerSide(),
                       sin_table_,
                       acc.subspan(static_cast<size_t>(i * ch), static_cast<size_t>(ch)), window_);
  }
}

// The keys, unless the block's low-pass found them already (for the same
// frames and the same end of the window).
bool FastSinc::FindKeys(int64_t v_first, int64_t count, int64_t last_index) {
  const bool ready = schedule_.KeysReadyFor(v_first, count, last_index);
  schedule_.SetKeysReady(false);
  if (ready) return true;
  schedule_.BeginKeys(v_first, count, last_index, rows_);
  return pool_->ForPieces(schedule_.KeyPieces(), 1,
                          [&](int64_t piece, int64_t) { schedule_.FindKeys(piece, rows_); });
}

namespace {

RowKey KeyOf(const WeightRow& row) {
  RowKey key;
  std::memcpy(&key.d_bits, &row.d, sizeof key.d_bits);
  key.exact = row.exact;
  return key;
}

// The rows one call claimed in the store and has not published yet: given
// up when the call ends without them, so that who awaits them makes them.
class RowClaims {
 public:
  RowClaims(WeightRowStore* store, WeightRowStore::FamilyRows family)
      : store_(store), family_(family) {}
  RowClaims(const RowClaims&) = delete;
  RowClaims& operator=(const RowClaims&) = delete;
  ~RowClaims() {
    if (!keys_.empty()) store_->Abandon(family_, keys_);
  }
  // Room for `count` claims: Add then never throws, so that no claim made
  // in the store is left out of those given up.
  void Reserve(size_t count) { keys_.reserve(count); }
  void Add(const RowKey& key) { keys_.push_back(key); }
  void Publish(std::span<const WeightRowStore::Row> rows, std::span<const size_t> taps) {
    if (!keys_.empty()) store_->Publish(family_, keys_, rows, taps);
    keys_.clear();
  }

 private:
  WeightRowStore* store_;
  WeightRowStore::FamilyRows family_;
  std::vector<RowKey> keys_;
};

}  // namespace

// The weights of the rows made by this call: those the row store holds
// shared from it, those nobody makes yet made on the pool (and published
// in the store), those another conversion is making awaited once ours are
// published (so two conversions never wait on each other). The store is
// asked once for all the call's rows.
bool FastSinc::FillNewRows() {
  const std::span<const int32_t> made = rows_.NewRows();
  if (made.empty()) return true;
  WeightRowStore* store = StoreOfRows();
  std::vector<int32_t> to_fill;  // rows this call makes
  std::vector<int32_t> claimed;  // of them, those claimed in the store
  std::vector<int32_t> awaited;  // rows another makes
  RowClaims claims(store, family_rows_);
  if (store == nullptr) {
    to_fill.assign(made.begin(), made.end());
  } else {
    std::vector<RowKey> keys(made.size());
    for (size_t i = 0; i < made.size(); ++i) keys[i] = KeyOf(rows_[made[i]]);
    std::vector<WeightRowStore::Lookup> found(made.size());
    // Every buffer the claims go to is had before the claims are made: a
    // failed allocation after them would leave rows claimed that no one
    // makes, and every conversion that needs them waiting.
    claims.Reserve(made.size());
    to_fill.reserve(made.size());
    claimed.reserve(made.size());
    awaited.reserve(made.size());
    store->FindOrClaim(family_rows_, keys, found);
    for (size_t i = 0; i < made.size(); ++i) {
      const int32_t r = made[i];
      switch (found[i].look) {
        case WeightRowStore::Look::Found: rows_[r].weights = std::move(found[i].row); break;
        case WeightRowStore::Look::Claimed:
          claims.Add(keys[i]);
          claimed.push_back(r);
          to_fill.push_back(r);
          break;
        case WeightRowStore::Look::Pending: awaited.push_back(r); break;
      }
    }
  }
  const bool ok =
      row_pool_->ForRanges(static_cast<int64_t>(to_fill.size()), [&](int64_t b, int64_t e) {
        for (int64_t k = b; k < e; ++k) {
          WeightRow& row = rows_[to_fill[static_cast<size_t>(k)]];
          row.weights = MakeRow(row.d, row.exact);
        }
      });
  rows_.ClearNewRows();
  if (!ok) return false;
  if (store == nullptr) return true;
  std::vector<WeightRowStore::Row> published(claimed.size());
  std::vector<size_t> taps(claimed.size());
  for (size_t i = 0; i < claimed.size(); ++i) {
    const WeightRow& row = rows_[claimed[i]];
    published[i] = row.weights;
    taps[i] = static_cast<size_t>(shape_.RowTaps(row.exact));
  }
  claims.Publish(published, taps);
  for (const int32_t r : awaited) {
    WeightRow& row = rows_[r];
    row.weights = store->Await(family_rows_, KeyOf(row));
    if (!row.weights) row.weights = MakeRow(row.d, row.exact);
  }
  return true;
}

WeightRowStore* FastSinc::StoreOfRows() {
  if (!row_store_ || shape_.TablePath()) return nullptr;
  if (family_rows_ == nullptr) {
    // The probe: the weights of one row at a d no instant of a usual ratio
    // meets, made the way this conversion makes every row.
    const std::shared_ptr<const double[]> probe = MakeRow(0.3779296875, false);
    WeightRowStore::Family family;
    family.source_rate_hz = shape_.SourceRateHz();
    family.target_rate_hz = shape_.TargetRateHz();
    family.taps_per_side = shape_.TapsPerSide();
    family.probe.assign(probe.get(), probe.get() + shape_.RowTaps(false));
    family_rows_ = row_store_->Join(family);
  }
  return row_store_.get();
}

// Table path: the frames whose instants fall on input frames are those
// frames.
void FastSinc::CopyInputFrames(const FrameWindow& frames, std::span<double> acc) const {
  const int ch = shape_.Channels();
  for (const int32_t i : schedule_.InputFrames()) {
    const double* f = frames.Frame(schedule_.Centre(i));
    double* out = acc.data() + static_cast<int64_t>(i) * ch;
    for (int c = 0; c < ch; ++c) out[c] = f[c];
  }
}

bool FastSinc::PairedInputMadeFor(const FrameWindow& frames) const {
  return paired_window_ && frames.data.data() == paired_window_->data &&
         frames.base_index == paired_window_->base_index &&
         frames.last_index == paired_window_->last_index;
}

// The paired input: the stream itself when the pairs lie one frame apart,
// else the one the block's low-pass made for this window, or else (no
// low-pass, or a window moved since: the end pass) built as the first stage
// of the run that sums the items.
int64_t FastSinc::PreparePairedInput(const FrameWindow& frames, SumTargets& to) {
  const int64_t d = shape_.PairDistanceFrames();
  if (!schedule_.UsesPairedInput() || d <= 1) return 0;
  int64_t to_build = 0;
  if (!PairedInputMadeFor(frames)) {
    to_build = shape_.PairedEntries(frames);
    paired_input_.resize(static_cast<size_t>(to_build * 2 * shape_.PairedSlots()));
    ZeroPairTail(paired_input_.data(), d, to_build, shape_.PairedSlots());
    paired_window_.reset();
  }
  to.paired = paired_input_.data();
  to.paired_stride = 2 * shape_.PairedSlots();
  return to_build;
}

// The items, to whichever thread is free, a few at a time. Every item
// writes its frames' sums in place; a frame's sum is one 16-byte store
// after thousands of taps, so threads sharing a cache line cost nothing
// worth a reordering pass.
bool FastSinc::SumItems(const FrameWindow& frames, int64_t v_first, int64_t count,
                        std::span<double> acc) {
  SumTargets to{frames, frames.data.data(), 2, acc, v_first};
  const int64_t to_build = PreparePairedInput(frames, to);
  const double* const x = frames.data.data();
  const int64_t d = shape_.PairDistanceFrames();
  auto build_paired = [&](int64_t b, int64_t e) {
    PairFrames(paired_input_.data(), x, d, b, e, shape_.PairedSlots());
  };
  const std::span<const SumItem> items = schedule_.Items();
  auto sum_items = [&](int64_t first, int64_t end) {
    for (int64_t k = first; k < end; ++k) Sum(items[static_cast<size_t>(k)], to);
  };
  const int ch = shape_.Channels();
  const double work = static_cast<double>(count) * static_cast<double>(shape_.RowTaps(false)) * ch;
  return pool_->ForPiecesThen(to_build, kPairPieceEntries, build_paired,
                              static_cast<int64_t>(items.size()), kItemsPerTake, sum_items,
                              PartsForWork(work, kMinSumsPartMulAdds));
}

void FastSinc::Sum(const SumItem& item, const SumTargets& to) const {
  switch (item.kind) {
    case SumItemKind::Tile: SumTile(item, to); return;
    case SumItemKind::PairsOnOwnRows: SumPairsOnOwnRows(item, to); return;
    case SumItemKind::PairsOnRow: SumPairsOnRow(item, to); return;
    case SumItemKind::FramesOnRow: SumFramesOnRow(item, to); return;
    case SumItemKind::ClippedFrame: SumClippedFrame(item, to); return;
    case SumItemKind::ReferenceFrame: SumOnReference(item, to); return;
  }
}

std::span<const double> FastSinc::Weights(const WeightRow& row) const {
  return {row.weights.get(), static_cast<size_t>(shape_.RowTaps(row.exact))};
}

// A tile's rows read its paired input at the entries of periods 0, S, 2S,
// ... (S frames an entry), its frames written in period order for each row.
void FastSinc::SumTile(const SumItem& item, const SumTargets& to) const {
  const int pairs = shape_.TilePairs();
  const int slots = shape_.PairedSlots();
  const int loads = 2 * pairs / slots;  // paired-input entries a row reads per tap
  const int32_t* tile_rows = schedule_.TileRows(item.row);
  const int64_t first_centre = schedule_.Centre(item.first);
  const int64_t period = shape_.PeriodFrames();
  const int64_t d = shape_.PairDistanceFrames();
  const int ch = shape_.Channels();
  const double* z[kMaxTilePairs];
  const double* w[kRowsPairsMaxRows];
  int32_t delta[kRowsPairsMaxRows];
  double* out[2 * kMaxTilePairs * kRowsPairsMaxRows];
  for (int q = 0; q < loads; ++q)
    z[q] = to.paired + (first_centre + slots * q * d - to.frames.base_index) * to.paired_stride;
  for (int r = 0; r < item.count; ++r) {
    const int64_t f = item.first + r;
    w[r] = rows_[tile_rows[r]].weights.get();
    delta[r] = static_cast<int32_t>(schedule_.Centre(f) - first_centre);
    for (int k = 0; k < 2 * pairs; ++k)
      out[2 * r * pairs + k] = to.acc.data() + (f + k * period) * ch;
  }
  const auto rows = static_cast<size_t>(item.count);
  const TapSegment& plain = shape_.PlainSegment();
  const auto zs = std::span<const double* const>(z, static_cast<size_t>(loads));
  const auto outs = std::span<double* const>(out, 2 * static_cast<size_t>(pairs) * rows);
  const auto ws = std::span<const double* const>(w, rows);
  const auto deltas = std::span<const int32_t>(delta, rows);
  if (shape_.WideTiles())
    RowsQuads(isa_, item.count, zs, outs, ws, deltas, plain.start, plain.count, to.paired_stride);
  else
    RowsPairs(isa_, item.count, zs, outs, ws, deltas, plain.start, plain.count, to.paired_stride);
}

void FastSinc::SumPairsOnOwnRows(const SumItem& item, const SumTargets& to) const {
  const int ch = shape_.Channels();
  const double* z[kPairKernelPairs];
  const double* w[kPairKernelPairs];
  double* out[2 * kPairKernelPairs];
  double spare[2];  // the second sum of a single frame
  for (int32_t q = 0; q < item.count; ++q) {
    const OwnRowsPair& p = schedule_.OwnRowsPairAt(item.first + q);
    z[q] = to.paired + (schedule_.Centre(p.first_frame) - to.frames.base_index) * to.paired_stride;
    w[q] = rows_[p.row].weights.get();
    out[2 * q] = to.acc.data() + static_cast<int64_t>(p.first_frame) * ch;
    out[2 * q + 1] =
        p.second_frame ? to.acc.data() + static_cast<int64_t>(*p.second_frame) * ch : spare;
  }
  const auto pairs = static_cast<size_t>(item.count);
  const TapSegment& plain = shape_.PlainSegment();
  PairsOwnRows(isa_, std::span<const double* const>(z, pairs),
               std::span<double* const>(out, 2 * pairs), std::span<const double* const>(w, pairs),
               plain.start, plain.count, to.paired_stride);
}

void FastSinc::SumPairsOnRow(const SumItem& item, const SumTargets& to) const {
  const int ch = shape_.Channels();
  const WeightRow& row = rows_[item.row];
  const double* z[kItemPairs];
  double* out[kItemFrames];
  const int32_t pairs = item.count / 2;
  for (int32_t q = 0; q < pairs; ++q) {
    const int32_t first = schedule_.SortedFrame(item.first + 2 * q);
    const int32_t second = schedule_.SortedFrame(item.first + 2 * q + 1);
    z[q] = to.paired + (schedule_.Centre(first) - to.frames.base_index) * to.paired_stride;
    out[2 * q] = to.acc.data() + static_cast<int64_t>(first) * ch;
    out[2 * q + 1] = to.acc.data() + static_cast<int64_t>(second) * ch;
  }
  PairGroup(isa_, std::span<const double* const>(z, static_cast<size_t>(pairs)),
            std::span<double* const>(out, static_cast<size_t>(2 * pairs)),
            shape_.Segments(row.exact), Weights(row), to.paired_stride);
}

void FastSinc::SumFramesOnRow(const SumItem& item, const SumTargets& to) const {
  const int ch = shape_.Channels();
  const WeightRow& row = rows_[item.row];
  const double* centre[kItemFrames];
  double* out[kItemFrames];
  for (int32_t f = 0; f < item.count; ++f) {
    const int32_t i = schedule_.SortedFrame(item.first + f);
    centre[f] = to.frames.Frame(schedule_.Centre(i));
    out[f] = to.acc.data() + static_cast<int64_t>(i) * ch;
  }
  const auto frames = static_cast<size_t>(item.count);
  RowGroup(isa_, ch, std::span<const double* const>(centre, frames),
           std::span<double* const>(out, frames), shape_.Segments(row.exact), Weights(row));
}

// A frame at the edge of the stream: the same taps in the same order, those
// outside 0 .. last_index left out.
void FastSinc::SumClippedFrame(const SumItem& item, const SumTargets& to) const {
  const int ch = shape_.Channels();
  const WeightRow& row = rows_[item.row];
  const int64_t centre = schedule_.Centre(item.first);
  const int64_t last = to.frames.last_index;
  double* out = to.acc.data() + static_cast<int64_t>(item.first) * ch;
  for (int c = 0; c < ch; ++c) out[c] = 0;
  const double* w = row.weights.get();
  for (const TapSegment& s : shape_.Segments(row.exact)) {
    for (int32_t t = 0; t < s.count; ++t, ++w) {
      const int64_t g = centre + s.start + static_cast<int64_t>(s.dir) * t;
      if (g < 0 || g > last) continue;
      const double* f = to.frames.Frame(g);
      for (int c = 0; c < ch; ++c) out[c] = out[c] + *w * f[c];
    }
  }
}

void FastSinc::SumOnReference(const SumItem& item, const SumTargets& to) const {
  const int ch = shape_.Channels();
  const int64_t v = to.v_first + item.first;
  InterpolateGeneral(to.frames, v, schedule_.Centre(item.first), shape_.SourceRateHz(),
                     shape_.TargetRateHz(), shape_.TapsPerSide(), sin_table_,
                     to.acc.subspan(static_cast<size_t>(static_cast<int64_t>(item.first) * ch),
                                    static_cast<size_t>(ch)),
                     window_);
}

}  // namespace engine
