// ConvertBySinc: the direct SINC resampler. Blocks of 32768 input samples
// are read, decoded, low-pass filtered in place, interpolated and written;
// the frames later output frames still need are carried to the front of the
// working region, and an end pass makes the last output frames.
//
// Working data: WorkBuffer holds filter_taps history frames, then
// region_offset_doubles. A frame is OutChannels doubles in 16-bit units. The frame of
// logical index g (an index of the filtered input stream, which is input
// instant g) lies at region_offset_doubles frame position g - BaseIndex.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "dsp/Cdft_hibert.h"
#include "dsp/Window_class.h"
#include "platform/Convert.h"
#include "worker/ConversionWorker.h"
#include "worker/ConversionErrors.h"
#include "worker/SampleCodec.h"
#include "worker/SincKernels.h"
#include "worker/SincKernelsFast.h"

namespace worker {

namespace {

using platform::IntToStr;

constexpr int64_t kBlockSamples = 32768;
// Samples one block's output may hold at most (8 GiB of 24-bit output).
constexpr double kMaxOutBlockSamples = 1 << 30;

}  // namespace

double ConversionWorker::SincKernel(double x) const {
  SinTableView view;
  view.use_table = UseSinTable && !SinTable.empty();
  view.table = SinTable;
  view.size = SinTableSize;
  view.step = SinStep;
  return SincValue(x, view);
}

bool ConversionWorker::ConvertBySinc(int FileNo) {
  // 1. Sample widths.
  BeginConversion(" +outbits are ");
  const std::string out_path = OutputPathInUse;
  if (SetupFailed) {
    LogLine(kOutOfMemory);
    ReportResult(FileResult::Failed, "out of memory for the conversion tables");
    return false;
  }
  if (!SetupRefusal.empty()) return RefuseBeforeOutput(SetupRefusal);

  // 2. Claim, 3. header re-read, 4. channels, 5. creation.
  if (!ClaimAndReopenInput()) return false;
  // Everything the conversion holds must fit the budget, with the file's
  // own facts (a header rate of a few Hz converted to a normal rate would
  // need gigabytes per block).
  if (const std::string refusal =
          SincBudgetRefusal(SincPlanFor(wave.channels, OutSampleBytes), Typed, MemoryBudgetBytes);
      !refusal.empty())
    return RefuseBeforeOutput(refusal);
  OutChannels = ToMono ? 1 : wave.channels;
  // The header's layout, from the frames the file holds at the two rates;
  // the end pass (at most a sum range of frames and one more) as margin.
  const double expected_frames =
      static_cast<double>(InputFramesPresent()) * target_rate_hz / wave.rate_hz +
      std::max(SumRange, 1) + 2.0;
  ChooseWaveLayout(expected_frames * OutChannels);
  if (!CreateOutput(out_path, false)) return false;

  // From here on the output exists: every failure leaves it valid, closes
  // both files and reports the file as failed.
  int64_t committed = 0;  // samples written and covered by the header sizes
  auto release_buffers = [this] {
    InBlock = {};
    OutBlock = {};
    WorkBuffer = {};
    LpfCoefficients = {};
    HistorySave = {};
  };
  try {
    const int32_t freq = wave.rate_hz;
    const int och = OutChannels;
    const int nch = wave.channels;
    const int isb = InSampleBytes;
    const int osb = OutSampleBytes;

    // 6. Low-pass preparation.
    FilterWanted = !LowPassOff;
    CutoffRatio = target_rate_hz < freq
                      ? static_cast<float>(target_rate_hz) / static_cast<float>(freq)
                      : 1.0f;
    WriteText(TextField::CutoffRatio, platform::FloatToStr(CutoffRatio));
    if (FilterWanted) {
      {
        dsp::TWINDOWS_class design([this](const std::string& line) { LogLineSlot1(line); });
        filter_taps = design.DesignLowPass(AttenuationDb, TransitionRatio, CutoffRatio);
        // No design: a length the budget refuses long before (unless lifted).
        if (filter_taps < 1) throw std::length_error("low-pass filter too long");
        LpfCoefficients.assign(static_cast<size_t>(filter_taps) + 2, 0.0);
        std::copy_n(design.lpf_coef.begin(), filter_taps, LpfCoefficients.begin());
      }
      if (PseudoMinPhase) {
        auto hilbert = std::make_unique<dsp::TCDFT_HIBERT>();
        if (!hilbert->MakeMinimumPhase(freq, filter_taps, LpfCoefficients.data()))
          throw std::bad_alloc();
        std::vector<double> taps(static_cast<size_t>(filter_taps) + 2, 0.0);
        for (int32_t i = 0; i < filter_taps; ++i) taps[static_cast<size_t>(i)] = hilbert->Tap(i);
        LpfCoefficients = std::move(taps);
        HistorySave.assign((static_cast<size_t>(filter_taps) + 2) * och, 0.0);
        hilbert.reset();
        LogLineSlot1("LPF change to approximately min phase FIR by FFT");
      } else {
        HistorySave.assign((static_cast<size_t>(filter_taps) + 2) * och, 0.0);
      }
      filter_delay_frames = filter_taps / 2;
      FilterActive = true;
    } else {
      FilterActive = false;
      filter_taps = 0;
      filter_delay_frames = 0;
    }
    const int64_t L = filter_taps;
    const int64_t FH = filter_delay_frames;
    // 7. The provisional header was written when the output was created.

    // Samples per block read: a whole number of frames. The output does not
    // depend on it (every output frame is summed once its window is
    // complete, from the same filtered stream); only tests shorten it.
    const int64_t block_samples =
        SincBlockSamples > 0 && SincBlockSamples < kBlockSamples
            ? std::max<int64_t>(SincBlockSamples / nch, 1) * nch
            : kBlockSamples;

    // 9. Taps per side (decided before the buffers, which depend on it).
    if (SkipSincSameRate && target_rate_hz == freq) {
      taps_per_side = 1;
    } else {
      taps_per_side = SumRange;
    }
    if (taps_per_side < 1) taps_per_side = 1;  // a sum needs one tap per side

    // 8. Block buffers. OutBlock holds a full block or the end pass,
    // whichever is larger.
    InBlock.assign(static_cast<size_t>((nch * FH + block_samples) * isb), 0);
    const double capacity =
        static_cast<double>(target_rate_hz) * static_cast<double>(block_samples) / freq;
    if (capacity > kMaxOutBlockSamples) throw std::bad_alloc();  // refused above
    out_block_capacity_samples = static_cast<int32_t>(capacity) + 16;
    const int64_t out_samples = std::max<int64_t>(out_block_capacity_samples,
                                                  (static_cast<int64_t>(taps_per_side) + 1) * och);
    OutBlock.assign(static_cast<size_t>(out_samples * osb), 0);
    if (SkipSincSameRate && target_rate_hz == freq)
      LogLine("set as sinc calculation omitted, set nstep0 as 1. ");

    // 10. Working region.
    const int64_t work_doubles =
        2 * och * L + 8 * static_cast<int64_t>(taps_per_side) + block_samples + 20;
    WorkBuffer.assign(static_cast<size_t>(work_doubles), 0.0);
    region_offset_doubles = static_cast<size_t>(och * L);
    // Grows the region (keeping its contents) when it must hold `frames`
    // frames after the history.
    auto ensure_frames = [&](int64_t frames) {
      const auto need = static_cast<size_t>((L + frames) * och);
      if (WorkBuffer.size() < need) WorkBuffer.resize(need, 0.0);
    };

    // 11., 12.
    StartProgress();
    int64_t v1 = 0, n_count0 = 0, CarriedFrames = 0, BaseIndex = 0, bytes_read = 0;
    int64_t m_center = 0;
    int64_t input_frames = 0;  // frames decoded from the file, history included
    bool FirstBlock = FilterActive;

    SinTableView sin_view;
    sin_view.use_table = UseSinTable && !SinTable.empty();
    sin_view.table = SinTable;
    sin_view.size = SinTableSize;
    sin_view.step = SinStep;
    // The table path only where the tables fit this file's ratio.
    const bool table_path = exact_upsample_factor > 0 && SincTablesHeld() &&
                            static_cast<int64_t>(exact_upsample_factor) * freq == target_rate_hz &&
                            taps_per_side <= SumRange;
    const int32_t ratio = target_rate_hz / freq;

    auto frame_sums = [&](const FrameWindow& frames, int64_t out_frame, int64_t m, double* acc) {
      std::span<double> sums(acc, static_cast<size_t>(och));
      if (table_path) {
        const int32_t phase = static_cast<int32_t>(out_frame % ratio);
        const std::vector<double>* table = &SincHalf;
        if (exact_upsample_factor == 4 && phase == 1) table = &SincQuarter;
        if (exact_upsample_factor == 4 && phase == 3) table = &SincThreeQuarter;
        InterpolateTable(frames, m, phase, taps_per_side, *table, SumRange, sums);
      } else {
        InterpolateGeneral(frames, out_frame, m, freq, target_rate_hz, taps_per_side, sin_view,
                           sums);
      }
    };
    // The sums of `frames` output frames from acc, encoded at OutBlock frame
    // position t on.
    auto encode = [&](const double* acc, int64_t t, int64_t frames = 1) {
      std::span<const double> in(acc, static_cast<size_t>(frames * och));
      std::span<uint8_t> out(OutBlock.data() + t * och * osb, static_cast<size_t>(frames * och * osb));
      if (osb == 2)
        EncodeBlock16(in, VolumeGain, out);
      else
        EncodeBlock24(in, VolumeGain, out);
    };
    // The fast engine (same bytes as the reference kernels above, see
    // SincKernelsFast.h) unless the plain path is asked for.
    const char* plain_env = std::getenv("PELVANE_PLAIN");
    const bool plain = SincPlain || (plain_env != nullptr && std::strcmp(plain_env, "1") == 0);
    std::optional<FastSinc> fast;
    if (!plain) {
      FastSinc::Options options;
      options.threads = SincThreads;
      options.allow_avx2 = SincAllowAvx2;
      options.work_floors = SincWorkFloors;
      fast.emplace(och, freq, target_rate_hz, taps_per_side, sin_view, options);
      if (table_path)
        fast->UseTables(exact_upsample_factor, SincQuarter, SincHalf, SincThreeQuarter, SumRange);
    }
    std::vector<double> sums;  // fast path: OutChannels sums per output frame of a block
    // Sums and encodings of output frames v_first .. v_first + count - 1 at
    // OutBlock frame positions 0 .. count - 1. The block is encoded in one
    // run here (tens of microseconds): encoded on the pool's threads as the
    // sums come, the threads' neighbouring bytes would share cache lines.
    auto fast_frames = [&](const FrameWindow& frames, int64_t v_first, int64_t count) {
      sums.resize(static_cast<size_t>(count * och));
      if (!fast->Interpolate(frames, v_first, count, sums)) throw std::bad_alloc();
      if (count > 0) encode(sums.data(), 0, count);
    };
    // The frames the block loop's interpolation takes, counted in one step:
    // from v1, those with floor(v * freq / target_rate_hz) <= n_count0 - taps_per_side - 2,
    // at most `cap` of them.
    auto block_frames = [&](int64_t v_first, int64_t n_count0_now, int64_t cap) {
      const int64_t last_m = n_count0_now - taps_per_side - 2;
      const int64_t v_last = last_m < 0 ? -1 : ((last_m + 1) * target_rate_hz - 1) / freq;
      return std::clamp<int64_t>(v_last - v_first + 1, 0, std::max<int64_t>(cap, 0));
    };
    auto region_frames = [&](int64_t last_index) {
      FrameWindow w;
      w.data = std::span<const double>(WorkBuffer).subspan(region_offset_doubles);
      w.channels = och;
      w.base_index = BaseIndex;
      w.last_index = last_index;
      return w;
    };

    // 13. Block loop.
    const int64_t frame_bytes = static_cast<int64_t>(nch) * isb;
    bool at_end = false;
    do {
      // 13.1 Stop request.
      if (Terminated()) {
        release_buffers();
        CloseFiles();
        ReleaseConversion();
        ReportResult(FileResult::Stopped, "stopped on request");
        return false;
      }
      // 13.2 Read, never past the data chunk.
      int64_t request = (FirstBlock ? nch * FH + block_samples : block_samples) * isb;
      const int64_t remaining = DataBytes() - bytes_read;
      if (request > remaining) request = remaining > 0 ? remaining : 0;
      const long n = request > 0 ? InputHandle.Read(InBlock.data(), static_cast<size_t>(request)) : 0;
      if (n < 0) {
        release_buffers();
        FailOutput(committed, kReadFailed);
        return false;
      }
      // A short read is the end of the file: a data chunk longer than the
      // file ends there, with the filter flushed as at the regular end.
      at_end = n < request || bytes_read + n >= DataBytes();
      if (n < 1 && (!FilterActive || input_frames == 0)) break;
      bytes_read += n;

      // 13.3 Decode and place; an incomplete last frame is dropped.
      const int64_t F = n / frame_bytes;
      int64_t a = 0;
      ensure_frames(CarriedFrames + F + FH + 1);
      double* work = WorkBuffer.data();
      double* region = work + region_offset_doubles;
      // Frame j goes to history frame L - FH + j while the first block's
      // history fills, else to the next place of the region.
      const int64_t history = FirstBlock ? std::min<int64_t>(F, FH) : 0;
      // Fast path: the new frames go to the low-pass input too.
      double* staged = fast && FilterActive ? fast->StageInput(L, F - history).data() : nullptr;
      auto place = [&](int64_t j0, int64_t j1) {
        for (int64_t j = j0; j < j1; ++j) {
          const uint8_t* src = InBlock.data() + j * frame_bytes;
          double s[2] = {0, 0};
          for (int c = 0; c < nch; ++c)
            s[c] = isb == 3 ? DecodeSample24(src + 3 * c) : DecodeSample16(src + 2 * c);
          if (ToMono && nch == 2) s[0] = (s[0] + s[1]) * 0.5;
          double* dst = j < history ? work + (L - FH + j) * och
                                    : region + (CarriedFrames + j - history) * och;
          // (och is 1 or 2: plain stores, not a copy call per frame)
          dst[0] = s[0];
          if (och == 2) dst[1] = s[1];
          if (staged != nullptr && j >= history) {
            double* in = staged + (j - history) * och;
            in[0] = s[0];
            if (och == 2) in[1] = s[1];
          }
        }
      };
      if (fast && !(ToMono && nch == 2)) {
        // The frames after the history in one run of the block decoder
        // (the same doubles as the per-sample decoder), then copied to the
        // low-pass input: a few tens of microseconds a block, less than
        // waking the pool would cost.
        place(0, history);
        const std::span<const uint8_t> bytes(InBlock.data() + history * frame_bytes,
                                             static_cast<size_t>((F - history) * frame_bytes));
        const std::span<double> dst(region + CarriedFrames * och, static_cast<size_t>((F - history) * och));
        if (isb == 3)
          DecodeBlock24(bytes, dst);
        else
          DecodeBlock16(bytes, dst);
        if (staged != nullptr) std::copy(dst.begin(), dst.end(), staged);
      } else {
        place(0, F);
      }
      a = F - history;
      n_count0 += a;
      input_frames += F;
      FirstBlock = false;

      // 13.5 Low-pass.
      if (FilterActive) {
        if (at_end) {
          std::fill_n(region + (CarriedFrames + a) * och, FH * och, 0.0);
          a += FH;
          n_count0 += FH;
          // A file shorter than the filter delay: the stream keeps the
          // file's own length instead of growing by the filter's tail.
          const int64_t excess = n_count0 - input_frames;
          if (excess > 0) {
            a -= excess;
            n_count0 -= excess;
          }
        }
        for (int64_t q = 0; q < L; ++q)
          for (int c = 0; c < och; ++c)
            HistorySave[static_cast<size_t>(q * och + c)] = work[(CarriedFrames + a + q) * och + c];
        const std::span<const double> coef(LpfCoefficients.data(), static_cast<size_t>(L));
        if (fast) {
          // With the instants of the frames the interpolation will take.
          const int64_t next = block_frames(v1, n_count0, out_block_capacity_samples / och);
          if (!fast->LowPass(std::span<double>(WorkBuffer), coef, CarriedFrames, a, v1, next, n_count0 - 1))
            throw std::bad_alloc();
        } else {
          LowPassInPlace(std::span<double>(WorkBuffer), och, coef, CarriedFrames, a);
        }
        std::copy_n(HistorySave.begin(), L * och, WorkBuffer.begin());
      }

      // 13.6 Interpolation of every frame whose window is complete, and
      // 13.7 the write. A full OutBlock leaves the rest of the frames to the
      // next block, except in the last one: with the filter's flush its
      // frames can outnumber OutBlock's, and the end pass would take only
      // taps_per_side + 1 of those left, so OutBlock is written and filled again.
      const FrameWindow frames = region_frames(n_count0 - 1);
      const int64_t cap_frames = out_block_capacity_samples / och;
      for (bool full = true; full;) {
        int64_t t = 0;
        double acc[2];
        if (fast) {
          // The frames the loop below would take; m_center ends as the loop
          // leaves it.
          const int64_t v_first = v1;
          t = block_frames(v_first, n_count0, cap_frames);
          v1 = v_first + t;
          m_center = (t == cap_frames && t > 0 ? v1 - 1 : v1) * freq / target_rate_hz;
          fast_frames(frames, v_first, t);
        } else {
          while (t < cap_frames) {
            m_center = v1 * freq / target_rate_hz;
            if (m_center + taps_per_side + 1 > n_count0 - 1) break;
            frame_sums(frames, v1, m_center, acc);
            encode(acc, t);
            ++v1;
            ++t;
          }
        }
        if (!HeaderHolds(v1 * och)) {
          release_buffers();
          FailOutput(committed, kOutputTooLarge);
          return false;
        }
        if (!OutputHandle.Write(OutBlock.data(), static_cast<size_t>(t * och * osb)) ||
            !PatchWaveSizes(v1 * och)) {
          release_buffers();
          FailOutput(committed, kWriteFailed);
          return false;
        }
        committed = v1 * och;
        full = at_end && t == cap_frames && t > 0;
      }

      // 13.8 Carry the frames later windows need to the front (a move: the
      // ranges may overlap in either direction). Logical indices below 0 are
      // zeros; when every frame read lies before the next window, nothing is
      // carried.
      const int64_t K = static_cast<int64_t>(taps_per_side) + 1;
      const int64_t new_base = m_center - K;
      if (new_base > n_count0 - 1) {
        BaseIndex = n_count0;
        CarriedFrames = 0;
      } else {
        const int64_t first = std::max<int64_t>(new_base, 0);  // first real frame kept
        const int64_t count = n_count0 - first;
        const int64_t lead = first - new_base;  // zero frames before it
        ensure_frames(lead + count + 1);
        region = WorkBuffer.data() + region_offset_doubles;
        std::memmove(region + lead * och, region + (first - BaseIndex) * och,
                     static_cast<size_t>(count * och) * sizeof(double));
        std::fill_n(region, lead * och, 0.0);
        BaseIndex = new_base;
        CarriedFrames = n_count0 - BaseIndex;
      }

      // 13.9
      ReportProgress(bytes_read, FileNo);
    } while (!at_end && bytes_read < DataBytes());
    const std::string input_note = NoteEarlyInputEnd(bytes_read);

    // 14. End pass: taps past the last frame are left out.
    {
      const FrameWindow frames = region_frames(n_count0 - 1);
      int64_t t = 0;
      double acc[2];
      const int64_t v_first = v1;
      while (t < static_cast<int64_t>(taps_per_side) + 1) {
        m_center = v1 * freq / target_rate_hz;
        if (m_center > n_count0 - 1) {
          LogLine("(last)v1=" + IntToStr(v1) + " m_center=" + IntToStr(m_center) +
                  " n_count0=" + IntToStr(n_count0));
          break;
        }
        if (!fast) {
          frame_sums(frames, v1, m_center, acc);
          encode(acc, t);
        }
        ++v1;
        ++t;
      }
      if (fast) fast_frames(frames, v_first, t);
      if (!OutputHandle.Write(OutBlock.data(), static_cast<size_t>(t * och * osb))) {
        release_buffers();
        FailOutput(committed, kWriteFailed);
        return false;
      }
      LogLine("v1=" + IntToStr(v1) + " n_count0=" + IntToStr(n_count0));
    }

    // 15. - 17.
    LogProcessTime();
    release_buffers();
    return CompleteOutput(v1 * och, committed, input_note);
  } catch (...) {
    release_buffers();
    return FailAfterException(committed);
  }
}

}  // namespace worker
