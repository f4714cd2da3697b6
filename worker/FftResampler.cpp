// ConvertByFft: the FFT overlap-save resampler, 4x up-sampling (modes 0 .. 3)
// or low-pass filtering at an unchanged rate (mode 4).
//
// Symbols of one file: n channels; G = len0_half of FftFilter (the block hop
// in input frames); p = SumRange (the object's sum_range: the first block
// takes p - 1 frames of lookahead ahead of its G new frames); P = fft_rate_factor
// output frames per input frame; S input samples per regular read.
//
// A pass reads S samples (S + n(p - 1) in the first), decodes them and runs
// the blocks of G frames through FilterBlock, which yields G x P output
// frames per block. The pass that meets the end of the data zero-fills
// behind it and runs blocks until the kernels' tail is out, then drops the
// frames of the last block that lie past that tail.
#include <algorithm>
#include <new>
#include <span>
#include <stdexcept>

#include "platform/Convert.h"
#include "worker/ConversionWorker.h"
#include "worker/ConversionErrors.h"
#include "worker/SampleCodec.h"

namespace worker {

namespace {

using platform::IntToStr;

// Input samples a regular read may hold at most.
constexpr int64_t kReadSamples = 32768;

const char kBlockFailed[] = " --- error: FFT block step refused ";

}  // namespace

bool ConversionWorker::ConvertByFft(int FileNo) {
  // 1. Sample widths: Q output bytes, B input bytes per sample.
  BeginConversion(" +bits are ");
  const std::string out_path = OutputPathInUse;
  // An object that refused its arguments (or could not get its buffers) has
  // logged why; nothing is claimed or created for it.
  if (!FftFilter || !FftFilter->Ok()) {
    ReportResult(FileResult::Refused,
                 FftFilter ? FftFilter->Error() : std::string("no FFT filter"));
    return false;
  }

  // 2. Claim, 3. header re-read, 4. channels, 5. creation.
  if (!ClaimAndReopenInput()) return false;
  // The object fitted the budget with one channel; the file's own facts
  // must fit it too.
  if (const std::string refusal =
          FftBudgetRefusal(FftPlanFor(wave.channels, OutSampleBytes), Typed, MemoryBudgetBytes);
      !refusal.empty())
    return RefuseBeforeOutput(refusal);
  OutChannels = wave.channels;  // ToMono does not apply to this path
  // The header's layout, from the frames the file holds: fft_rate_factor output
  // frames per input frame, the kernels' tail and one block as margin.
  const double expected_frames = (static_cast<double>(InputFramesPresent()) +
                                  std::max(SumRange, 1) + std::max(FftFilter->GetLen0Half(), 0)) *
                                 fft_rate_factor;
  ChooseWaveLayout(expected_frames * OutChannels);
  if (!CreateOutput(out_path, true)) return false;

  // 6. The FFT path never scales the cut-off.
  CutoffRatio = 1.0f;
  WriteText(TextField::CutoffRatio, platform::FloatToStr(CutoffRatio));

  // From here on the output exists: every failure leaves it a valid WAV
  // file, closes both files and reports the file.
  int64_t committed = 0;  // samples written and covered by the header sizes
  auto release_buffers = [this] {
    InBlock = {};
    OutBlock = {};
  };
  // The provisional header came with the output's creation, before the plan
  // checks: a refused plan leaves a file of the header alone, with zero sizes.

  const int64_t n = wave.channels;
  const int64_t B = InSampleBytes;
  const int64_t Q = OutSampleBytes;
  const int64_t G = FftFilter->GetLen0Half();
  const int64_t p = SumRange;
  const int64_t P = fft_rate_factor;

  // 8. Plan checks.
  auto refuse = [&](const std::string& line, const std::string& reason) {
    LogLine(line);
    CloseFiles();
    ReportResult(FileResult::Refused, reason);
    return false;
  };
  if (G < 2) return refuse(" --- error: len0_half < 2 ", "FFT block too small for the kernel");
  if (p < 1 || G < (p - 1) * 2)
    return refuse(" --- error: len0_half < ((nstep_default0-1) * 2) " + IntToStr(G) + " vs " +
                      IntToStr(p),
                  "FFT block too small for the kernel");
  if (target_rate_hz / wave.rate_hz != fft_rate_factor || target_rate_hz % wave.rate_hz != 0)
    return refuse(" --- error: freq2/freq0 is not FFT_STE0 ",
                  "the rates do not fit the FFT plan");
  // A block of G frames must fit in one regular read (S > 0); otherwise no
  // read but the last would ever hold a whole block.
  if (n * G > kReadSamples)
    return refuse(" --- error: len0_half too large for one read ",
                  "FFT block larger than one read");

  try {
    // 9. Samples per regular read: whole blocks only.
    const int64_t S = n * G * ((kReadSamples / G) / n);
    const int64_t frame_bytes = n * B;
    // InBlock: one read (at most S + n(p - 1) samples) with zeros behind.
    InBlock.assign(static_cast<size_t>((n * G + S) * B), 0);
    // InSamples: the decoded read, then zeros. The blocks of a pass read at
    // most n(p - 1 + G) + S samples: a first pass that fills its request and
    // reaches the end of the data runs one block past the read.
    std::vector<double> InSamples(static_cast<size_t>(n * (G + p - 1) + S), 0.0);
    const size_t decoded = static_cast<size_t>(n * G + S);
    std::vector<double> BlockOut(static_cast<size_t>(n * G * P), 0.0);
    // OutBlock: a pass yields at most S / n + G frames per phase.
    OutBlock.assign(static_cast<size_t>((n * G + S) * Q * P), 0);
    const int64_t out_frame_bytes = n * Q;

    // 10.
    StartProgress();
    int64_t v1 = 0, n_count0 = 0, bytes_read = 0;
    bool first = true;
    // Mode 1 keeps the filter's delay of M output frames: they are dropped
    // once, at the start of the file, over as many passes as it takes.
    int64_t trim_left = FftMode == 1 ? FftFilter->GetComOrder2() : 0;
    if (trim_left < 0) trim_left = 0;

    // 11. Passes.
    bool at_end = false;
    do {
      // 11.1 Stop request: the output keeps the sizes of the last pass.
      if (Terminated()) {
        release_buffers();
        CloseFiles();
        ReleaseConversion();
        ReportResult(FileResult::Stopped, "stopped on request");
        return false;
      }
      // 11.2 Read.
      const int64_t request = first ? B * (S + n * (p - 1)) : B * S;
      const long got = InputHandle.Read(InBlock.data(), static_cast<size_t>(request));
      if (got < 0) {
        release_buffers();
        FailOutput(committed, kReadFailed);
        return false;
      }
      if (got < 2) break;
      int64_t r = got;
      // 11.3 Bytes past the data chunk are not used.
      bytes_read += r;
      if (bytes_read > DataBytes()) r -= bytes_read - DataBytes();
      if (r < 0) r = 0;

      // 11.4 Zeros behind the whole frames read (an incomplete last frame is
      // dropped, not decoded), then decode the whole buffer.
      const int64_t f = r / frame_bytes;  // frames read
      std::fill(InBlock.begin() + f * frame_bytes, InBlock.end(), uint8_t{0});
      const std::span<const uint8_t> in_bytes(InBlock.data(), decoded * static_cast<size_t>(B));
      const std::span<double> in_samples(InSamples.data(), decoded);
      if (B == 3)
        DecodeBlock24(in_bytes, in_samples);
      else
        DecodeBlock16(in_bytes, in_samples);

      // 11.5 Blocks U and tail T (input frames). A read that is not full
      // meets the end of the data: its blocks run the kernels' tail out.
      const bool full = r == request && bytes_read < DataBytes();
      int64_t U, T;
      if (full) {
        U = S / (n * G);
        T = 0;
      } else {
        U = (f + p - 1 + G - 1) / G;
        T = U * G - f - (p - 1);
        at_end = true;
      }

      // 11.6 Block steps, encoded behind each other into OutBlock.
      const double* x = InSamples.data();
      int64_t pass_frames = 0;
      const std::span<const double> block_out(BlockOut);
      for (int64_t u = 0; u < U; ++u) {
        if (FftFilter->FilterBlock(x, BlockOut.data(), static_cast<int32_t>(n), first ? -1 : 1) !=
            0) {
          release_buffers();
          FailOutput(committed, kBlockFailed);
          return false;
        }
        x += first ? n * (G + p - 1) : n * G;
        first = false;
        const std::span<uint8_t> out(OutBlock.data() + pass_frames * out_frame_bytes,
                                     static_cast<size_t>(G * P * out_frame_bytes));
        if (Q == 3)
          EncodeBlock24(block_out, VolumeGain, out);
        else
          EncodeBlock16(block_out, VolumeGain, out);
        v1 += P * G;
        pass_frames += P * G;
        n_count0 += 2 * n * G;
      }

      // 11.7 The last P x T frames lie past the kernels' tail.
      v1 -= P * T;
      pass_frames -= P * T;
      n_count0 -= 2 * n * T;

      // 11.8 Write, without what remains of the mode-1 delay.
      const int64_t skip = std::min(trim_left, pass_frames);
      trim_left -= skip;
      v1 -= skip;
      if (!HeaderHolds(v1 * n)) {
        release_buffers();
        FailOutput(committed, kOutputTooLarge);
        return false;
      }
      if (!OutputHandle.Write(OutBlock.data() + skip * out_frame_bytes,
                              static_cast<size_t>((pass_frames - skip) * out_frame_bytes)) ||
          !PatchWaveSizes(v1 * n)) {  // 11.9
        release_buffers();
        FailOutput(committed, kWriteFailed);
        return false;
      }
      committed = v1 * n;

      // 11.10
      ReportProgress(bytes_read, FileNo);
    } while (!at_end && bytes_read < DataBytes());
    const std::string input_note = NoteEarlyInputEnd(bytes_read);

    // 12. - 16.
    LogLine("v1=" + IntToStr(v1) + " n_count0=" + IntToStr(n_count0));
    LogProcessTime();
    release_buffers();
    return CompleteOutput(v1 * n, committed, input_note);
  } catch (...) {
    release_buffers();
    return FailAfterException(committed);
  }
}

}  // namespace worker
