// The file side of a conversion: the claim on the output name, the output
// file and its header (46-byte RIFF, or RF64 past 4 GiB), the progress
// report and the closing lines.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "jobs/ConversionWorker.h"
#include "jobs/ExistingOutput.h"
#include "platform/Convert.h"
#include "resampling/BlockConverter.h"
#include "resampling/ConversionErrors.h"
#include "wav/CheckedMath.h"
#include "wav/MetadataChunks.h"

namespace engine {

namespace {

using platform::IntToStr;
namespace fs = std::filesystem;

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The key of an output in the claims: its canonical form, so that two
// spellings of one path are one claim.
std::string ClaimKey(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
  return ec ? path : canonical.string();
}

// True when `a` and `b` name the same file (or, when one is missing, the same
// canonical path).
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return ClaimKey(a) == ClaimKey(b);
}

OutputVerdict BeingWrittenVerdict() {
  OutputVerdict verdict;
  verdict.state = OutputState::BeingWritten;
  return verdict;
}

}  // namespace

bool ConversionWorker::ClaimOutput(const std::string& path, const ExpectedOutput& expected) {
  output.path = path;
  claim_note.clear();
  // A stream or the front end's open file names no file: there is nothing
  // to claim, test or replace.
  if (output.IsStream() || output.IsGivenFile()) return true;
  if (SameFile(input.path, path)) {
    LogLine(" --- refused: the output file is the input file " + path);
    ReportResult(FileResult::Refused, "the output path names the input file");
    return false;
  }
  const std::string name = platform::ExtractFileName(path);
  std::error_code folder_ec;
  if (fs::is_directory(path, folder_ec)) {
    // Neither skipped nor replaced: a folder is no output file.
    LogLine(" --- refused: the output is a folder " + path);
    ReportResult(FileResult::Refused, name + " is a folder, not a file name");
    return false;
  }
  if (check_only) return ReportCheck(JudgeExistingOutput(path, expected));
  const bool skip_existing = request.existing_output == ExistingOutputPolicy::SkipComplete;
  // The test and the creation of the output form one step between workers:
  // the lock is held until CreateOutput has made the file.
  output.claim_lock = std::unique_lock<std::mutex>(Claims().mutex);
  if (!platform::FileExists(path)) return true;
  bool ask_first = true;
  if (skip_existing) {
    // The other worker of this batch is converting it: that worker reports
    // the file; this one skips it as before.
    if (Claims().IsOpenElsewhere(ClaimKey(path))) {
      output.claim_lock.unlock();
      LogLine(" --- skipped " + path);
      ReportResult(FileResult::Skipped, name + " exists");
      return false;
    }
    // Only an output that holds this whole conversion counts as done; one
    // that a stopped, killed or failed run left short is made again.
    const OutputVerdict verdict = JudgeExistingOutput(path, expected);
    if (verdict.state != OutputState::Incomplete) return PassOverExisting(path, verdict);
    claim_note = VerdictLine(name, verdict);
    LogLine(" --- " + claim_note + " " + path);
    ask_first = false;
  }
  // Only a regular file is ever replaced: a link (to whatever it leads to),
  // a FIFO or a device at the output's path stays as it is.
  auto refuse_not_regular = [&](platform::EntryKind kind) {
    output.claim_lock.unlock();
    LogLine(" --- refused: the output is not a regular file " + path);
    ReportResult(FileResult::Refused, name + " is " + platform::EntryKindText(kind) +
                                          ", not a regular file; it is not replaced");
    return false;
  };
  const platform::EntryKind kind = platform::KindOfEntry(path, false);
  if (kind == platform::EntryKind::Missing) return true;
  if (kind != platform::EntryKind::RegularFile) return refuse_not_regular(kind);
  if (IsBatchEntry(path)) {
    output.claim_lock.unlock();
    LogLine(" --- refused: the output is an input of this batch " + path);
    ReportResult(FileResult::Refused, name + " is an input of this batch; it is not replaced");
    return false;
  }
  if (Claims().IsOpenElsewhere(ClaimKey(path))) {
    output.claim_lock.unlock();
    LogLine(" --- refused: another worker is writing the output " + path);
    ReportResult(FileResult::Refused, "another worker is writing the output");
    return false;
  }
  auto refuse_other_writer = [&] {
    output.claim_lock.unlock();
    LogLine(" --- refused: another process is writing the output " + path);
    ReportResult(FileResult::Refused, "another process is writing " + name);
    return false;
  };
  // Asked only about a file no one is writing; tested again when it is
  // deleted, as the answer may take long.
  if (platform::IsBeingWritten(path)) return refuse_other_writer();
  ReplaceAnswer answer = ask_first ? ReplaceAnswer::Keep : ReplaceAnswer::Replace;
  if (ask_first)
    OnMain([&] {
      answer = Reporter().AskReplace("既に保存ファイルが存在します。削除します。OKですか？");
    });
  if (answer != ReplaceAnswer::Replace) {
    output.claim_lock.unlock();
    ReportResult(FileResult::Declined, "replacing the existing output was declined");
    return false;
  }
  switch (platform::DeleteUnlessBeingWritten(path)) {
    case platform::DeleteResult::Deleted: return true;
    case platform::DeleteResult::BeingWritten:
      if (!ask_first) return PassOverExisting(path, BeingWrittenVerdict());
      return refuse_other_writer();
    case platform::DeleteResult::NotRegularFile:
      return refuse_not_regular(platform::KindOfEntry(path, false));
    case platform::DeleteResult::Failed:
      if (!platform::FileExists(path)) return true;
      break;
  }
  output.claim_lock.unlock();
  LogLine(" --- refused: the existing output could not be deleted " + path);
  ReportResult(FileResult::Refused, "the existing output could not be deleted");
  return false;
}

bool ConversionWorker::PassOverExisting(const std::string& path, const OutputVerdict& verdict) {
  output.claim_lock.unlock();
  const std::string line = VerdictLine(platform::ExtractFileName(path), verdict);
  switch (verdict.state) {
    case OutputState::Complete:
      LogLine(" --- skipped " + path);
      ReportResult(FileResult::Skipped, line);
      break;
    case OutputState::BeingWritten:
      // Its writer finishes it: nothing is left undone by passing it over.
      LogLine(" --- passed over: another process is writing the output " + path);
      ReportResult(FileResult::Skipped, line);
      break;
    case OutputState::Missing:  // gone meanwhile: another run took it away
    case OutputState::Incomplete:
    case OutputState::OtherSettings:
    case OutputState::NotWave:
      LogLine(" --- kept: " + line);
      ReportResult(FileResult::Refused, line);
      break;
  }
  return false;
}

bool ConversionWorker::ReportCheck(const OutputVerdict& verdict) {
  const std::string out_path = output.path;
  OnMain([&] { Reporter().OutputChecked(slot, input.path, out_path, verdict); });
  GiveUpClaim();
  return false;
}

bool ConversionWorker::IsBatchEntry(const std::string& path) const {
  return std::any_of(BatchEntryPaths.begin(), BatchEntryPaths.end(),
                     [&](const std::string& entry) { return SameFile(entry, path); });
}

bool ConversionWorker::CreateOutput(const std::string& path, bool fft_path) {
  output.rate_hz = settings.target_rate_hz;
  output.trailing_bytes = 0;
  if (output.IsStream() || output.IsGivenFile()) return CreateOutputStream(fft_path);
  if (!output.claim_lock.owns_lock())
    output.claim_lock = std::unique_lock<std::mutex>(Claims().mutex);
  // The output reaches its path with its provisional header and with the
  // exclusive flock that tells every process it is being written (held
  // until it is closed): no one ever finds it empty or unmarked. The
  // creation is exclusive: the output was found absent (or deleted) under
  // the lock, so a file present now was made by someone else meanwhile.
  const platform::CreateResult created = platform::FileHandle::CreateWithHead(
      path, output.handle, [this] { return output.WriteHeader(0); });
  const int create_errno = errno;  // the cause of CannotCreate
  if (created != platform::CreateResult::Created) {
    output.claim_lock.unlock();
    input.handle.Close();
    switch (created) {
      case platform::CreateResult::NameTaken:
        LogLine(" --- skipped " + path);
        ReportResult(FileResult::Skipped, "the output was created elsewhere meanwhile");
        break;
      case platform::CreateResult::HeadFailed: {
        const std::string line = WriteFailedLine(create_errno);
        LogLine(line);
        ReportResult(FileResult::Failed, line);
        break;
      }
      case platform::CreateResult::Created:
      case platform::CreateResult::CannotCreate:
        ReportResult(FileResult::Refused, "the output file " + platform::ExtractFileName(path) +
                                              " cannot be created in " +
                                              platform::ExtractFileDir(path) + ": " +
                                              std::strerror(create_errno));
        break;
    }
    return false;
  }
  output.claim_key = ClaimKey(path);
  output.path = path;
  Claims().MarkOpen(output.claim_key);
  output.claim_lock.unlock();
  LogLine(fft_path ? "open hozon file (trans2)" : "open hozon file (trans0)");
  return true;
}

bool ConversionWorker::CreateOutputStream(bool fft_path) {
  output.handle = platform::FileHandle::Duplicate(output.IsStream() ? *output.stream_descriptor
                                                                    : *output.file_descriptor);
  if (!output.handle) {
    input.handle.Close();
    LogLine(" --- refused: the output stream is not open");
    ReportResult(FileResult::Refused, "the output stream is not open");
    return false;
  }
  // A stalled reader holds a write only until the stop request.
  output.handle.WaitAsStream();
  if (!output.WriteHeader(0)) {
    FailOutput(0, WriteFailedLine(errno));
    return false;
  }
  LogLine(fft_path ? "open hozon file (trans2)" : "open hozon file (trans0)");
  return true;
}

void ConversionWorker::ChooseWaveLayout(double expected_samples) {
  const double expected_bytes = expected_samples * output.sample_bytes;
  // A stream's sizes are unknown in any layout: it stays plain.
  const bool rf64 =
      !output.IsStream() && expected_bytes > static_cast<double>(output.PlainDataLimit());
  output.layout = rf64 ? WaveLayout::Rf64 : WaveLayout::Plain;
  if (rf64) LogLine(" +RF64 header: the output is expected to pass 4 GiB");
}

FinishStep ConversionWorker::FinishOutput(int64_t sample_count) {
  // A stream's header stays as it was sent; nothing follows its samples.
  if (output.IsStream()) {
    CloseFiles();
    LogLine("close file_handle");
    LogLine("data=" + IntToStr(2 * sample_count));
    return FinishStep::Done;
  }
  if (!output.WritePadByte(sample_count)) return FinishStep::PadByteFailed;
  if (!AppendMetadata(sample_count)) return FinishStep::MetadataFailed;
  if (output.handle.SeekSet(0) != 0 || !output.WriteHeader(sample_count))
    return FinishStep::HeaderFailed;
  CloseFiles();
  LogLine("close file_handle");
  LogLine("data=" + IntToStr(2 * sample_count));
  return FinishStep::Done;
}

bool ConversionWorker::AppendMetadata(int64_t sample_count) {
  if (!settings.KeepMetadata || wave.metadata.empty()) return true;
  const int64_t data_bytes = sample_count * output.sample_bytes;
  const int64_t chunks_at = output.HeaderBytes() + data_bytes + data_bytes % 2;
  if (output.handle.SeekSet(chunks_at) != chunks_at) return false;
  int64_t written_bytes = 0;
  MetadataRewrite rewrite;
  rewrite.from_rate_hz = wave.rate_hz;
  rewrite.to_rate_hz = output.rate_hz;
  rewrite.coding_history_line =
      CodingHistoryLine(output.rate_hz, 8 * output.sample_bytes, output.channels,
                        coding_history_tool.empty() ? "pelvane" : coding_history_tool);
  std::vector<uint8_t> body;
  for (const MetadataChunk& kept : wave.metadata) {
    const std::string id(kept.id);
    body.assign(kept.body_bytes, 0);
    if (input.handle.SeekSet(kept.body_at) != kept.body_at ||
        input.handle.Read(body.data(), kept.body_bytes) != static_cast<long>(kept.body_bytes)) {
      LogLine(" --- warning: the " + id + " chunk can't be read; not kept");
      continue;
    }
    // The output is RIFF: a RIFX chunk's numbers are turned, or the chunk
    // is left out rather than copied with numbers a reader would misread.
    if (kept.big_endian && !BigEndianBodyToLittle(kept.id, body)) {
      LogLine(" --- warning: the numbers of the big-endian " + id +
              " chunk can't all be found; not kept");
      continue;
    }
    RewriteMetadataBody(kept.id, body, rewrite);
    // The body grows by a coding history line at most: far below 4 GiB.
    const auto body_bytes = static_cast<uint32_t>(body.size());
    const int64_t chunk_bytes = 8 + int64_t{body_bytes} + body_bytes % 2;
    // A plain header's 32-bit RIFF size must count the chunk too.
    if (output.layout == WaveLayout::Plain &&
        data_bytes + written_bytes + chunk_bytes > output.PlainDataLimit()) {
      LogLine(" --- warning: no room for the " + id + " chunk; not kept");
      continue;
    }
    if (body_bytes % 2) body.push_back(0);  // the pad byte
    uint8_t head[8];
    std::copy_n(kept.id, 4, head);
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(body_bytes >> (8 * i));
    if (!output.handle.Write(head, sizeof head) || !output.handle.Write(body.data(), body.size()))
      return false;
    written_bytes += chunk_bytes;
    LogLine(" +metadata kept: " + id + " " + IntToStr(body_bytes) + " bytes");
  }
  output.trailing_bytes = written_bytes;
  return true;
}

void ConversionWorker::CloseFiles() {
  input.handle.Close();
  if (output.handle) {
    output.handle.Close();
    Claims().MarkClosed(output.claim_key);
    output.claim_key.clear();
  }
}

void ConversionWorker::FailOutput(int64_t committed_samples, const std::string& line) {
  // The file is made valid before anything that may allocate (the log
  // line, the report): a failure for want of memory must not leave it torn.
  // Kept metadata is cut off with everything past the committed samples.
  output.trailing_bytes = 0;
  if (output.handle && output.IsStream()) {
    // Sent is sent: its reader has the samples up to the failed write.
    CloseFiles();
  } else if (output.handle) {
    // Sizes of what was completely written, and its pad byte again (a torn
    // block may have overwritten it; it fitted once, so it fits again);
    // bytes of a torn block after it are cut off, so that the file is
    // exactly a valid WAV file. Through the open handle: no path is built.
    output.PatchSizes(committed_samples);
    const int64_t data_bytes = committed_samples * output.sample_bytes;
    const int64_t keep = output.HeaderBytes() + data_bytes + data_bytes % 2;
    const std::optional<int64_t> size = output.handle.SizeBytes();
    const bool no_header = size && *size < output.HeaderBytes();
    // The front end's file is never deleted: without a whole header it is
    // left empty.
    if (no_header && output.IsGivenFile())
      output.handle.Truncate(0);
    else if (size && *size > keep)
      output.handle.Truncate(keep);
    CloseFiles();
    // A file of our own that did not even get its header holds nothing.
    if (no_header && !output.IsGivenFile()) platform::DeleteFile(output.path);
  } else {
    CloseFiles();
  }
  LogLine(line);
  ReportResult(FileResult::Failed, line);
}

bool ConversionWorker::FailAfterException(int64_t committed_samples) {
  if (!IsOutOfMemory()) {
    // Whatever else ends the job never leaves the output open (nor marked
    // open for the other worker).
    CloseFiles();
    throw;
  }
  FailOutput(committed_samples, kOutOfMemory);
  return false;
}

void ConversionWorker::ReportResult(FileResult result, const std::string& reason) {
  OnMain([&] { Reporter().ReportOutcome(slot, input.path, result, reason); });
}

void ConversionWorker::ReportProgress(int64_t bytes_read, int FileNo) {
  // An empty data chunk counts as done.
  int percent = 100;
  if (DataBytes() > 0) {
    const double p = std::trunc(static_cast<double>(bytes_read) * 100 / DataBytes());
    percent = p > 100 ? 100 : static_cast<int>(p);
  }

  if (EstimatePending && percent >= 2) {
    EstimatePending = false;
    const int64_t now = NowSeconds();
    int64_t total = 0;
    if (bytes_read > 0)
      total = static_cast<int64_t>(std::trunc(static_cast<double>(now - start_time_seconds) *
                                              DataBytes() / static_cast<double>(bytes_read)));
    LogLine(" est=" + IntToStr(total / 60) + ":" + IntToStr(total % 60));
  }

  // Waited for: the front end may act on it before the next block (the
  // window puts it into its title in one step, so that the other worker's
  // half is never lost).
  OnMain([&] { Reporter().Progress(slot, FileNo, percent); });
}

void ConversionWorker::BeginConversion(const char* width_label) {
  input.path = request.input_path;
  output.path = request.output_path;
  const bool float_output = request.output_format == OutputFormat::Float32;
  output.encoding = float_output ? OutputEncoding::Float : OutputEncoding::Pcm;
  output.sample_bytes = float_output ? 4 : request.output_format == OutputFormat::Pcm24 ? 3 : 2;
  input.sample_bytes = SampleBytesForBits(wave.bits_per_sample);
  output_format.sample_bytes = output.sample_bytes;
  output_format.encoding = output.encoding;
  TakeSourceFacts();
  LogLine(width_label + IntToStr(8 * output.sample_bytes) + (float_output ? " float" : "") +
          " inputs are " + IntToStr(8 * input.sample_bytes));
}

void ConversionWorker::GiveUpClaim() {
  if (output.claim_lock.owns_lock()) output.claim_lock.unlock();
  input.handle.Close();
}

bool ConversionWorker::RefuseBeforeOutput(const std::string& reason) {
  GiveUpClaim();
  LogLine(" --- refused: " + reason);
  ReportResult(FileResult::Refused, reason);
  return false;
}

bool ConversionWorker::ClaimAndReopenInput(const BlockConverter& converter) {
  // The input first: the verdict on an existing output needs its frames.
  if (!ReadWaveHeader(input.path, false)) return false;  // the reader has reported why
  // The file may have changed since it was inspected: decode it as it is
  // now, and never as a format the codecs don't know.
  if (!IsAcceptedFormat() || wave.rate_hz < 1 || settings.target_rate_hz < 1) {
    GiveUpClaim();
    LogLine("対応していません。");
    const std::string reason =
        IsAcceptedFormat() ? std::string("format not supported") : FormatRefusal();
    LogLine(" --- refused: " + reason);
    ReportResult(FileResult::Refused, reason);
    return false;
  }
  input.encoding = SampleDecoding(*wave.verdict.encoding, wave.container == WaveContainer::Rifx,
                                  wave.verdict.padding_bits);
  input.sample_bytes = EncodedBytes(input.encoding.encoding);
  TakeSourceFacts();
  // Before any output length is computed from the frames and the rates.
  if (!FramesCountableAtRates()) {
    input.handle.Close();
    const std::string reason = IntToStr(InputFramesPresent()) + " frames at " +
                               IntToStr(settings.target_rate_hz) +
                               " Hz are more than a conversion can count";
    LogLine(" --- refused: " + reason);
    ReportResult(FileResult::Refused, reason);
    return false;
  }
  if (ClaimOutput(output.path, ExpectedOutputOf(converter))) return true;
  input.handle.Close();
  return false;
}

ExpectedOutput ConversionWorker::ExpectedOutputOf(const BlockConverter& converter) {
  ExpectedOutput expected;
  expected.rate_hz = settings.target_rate_hz;
  expected.channels = converter.OutputChannels();
  expected.sample_bytes = output.sample_bytes;
  expected.encoding = output.encoding;
  expected.frames = converter.OutputFrames();
  return expected;
}

bool ConversionWorker::FramesCountableAtRates() const {
  // The resamplers place frames by products of a frame position and a rate:
  // an input position times the target rate, an output position times the
  // input rate (output positions reach input positions x target / input
  // rate, and the sum's taps past the end). Input positions reach the
  // frames the file holds plus the filter's delay and tail (fewer than
  // kMostFilterFrames for any low-pass the budget lets through) and the
  // sum's taps. Twice each bound must fit, for the sums of two such terms.
  constexpr int64_t kMostFilterFrames = int64_t{1} << 28;
  const int64_t input_hz = std::max<int64_t>(wave.rate_hz, 1);
  const int64_t target_hz = std::max<int64_t>(settings.target_rate_hz, 1);
  const int64_t tap_frames = 2 * int64_t{SincTapsPerSide()} + 2;
  const std::optional<int64_t> input_positions =
      CheckedSum(InputFramesPresent(), kMostFilterFrames + tap_frames);
  if (!input_positions) return false;
  const std::optional<int64_t> by_target = CheckedProduct(*input_positions, target_hz);
  const std::optional<int64_t> by_input = CheckedProduct(tap_frames, input_hz);
  if (!by_target || !by_input) return false;
  const std::optional<int64_t> bound = CheckedSum(*by_target, *by_input);
  return bound && CheckedProduct(*bound, 2).has_value();
}

bool ConversionWorker::CompleteOutput(int64_t sample_count, int64_t committed_samples,
                                      const std::string& note) {
  if (!output.Holds(sample_count)) {
    FailOutput(committed_samples, kOutputTooLarge);
    return false;
  }
  switch (FinishOutput(sample_count)) {
    case FinishStep::Done: break;
    case FinishStep::MetadataFailed: {
      const int write_errno = errno;  // the failed write's, before any other call
      // The samples are all written: the sizes of all of them, the
      // metadata cut off. Should even those sizes fail, the last committed
      // ones stand.
      output.trailing_bytes = 0;
      const bool whole = output.PatchSizes(sample_count);
      FailOutput(whole ? sample_count : committed_samples,
                 MetadataWriteFailedLine(write_errno, whole));
      return false;
    }
    case FinishStep::PadByteFailed:
    case FinishStep::HeaderFailed:
      FailOutput(committed_samples, WriteFailedLine(errno));
      return false;
  }
  std::string reason = claim_note;
  for (const std::string& part : {note, output.IsStream() ? NoteMetadataLeftOut() : std::string()})
    if (!part.empty()) reason += (reason.empty() ? "" : "; ") + part;
  ReportResult(FileResult::Converted, reason);
  return true;
}

std::string ConversionWorker::NoteMetadataLeftOut() {
  if (!settings.KeepMetadata || wave.metadata.empty()) return "";
  const std::string note =
      "metadata chunks left out of the stream (its reader would take them for samples)";
  LogLine(" --- note: " + note);
  return note;
}

int64_t ConversionWorker::InputFramesPresent() const {
  // Counted by the header read that opened the input, as the inspection
  // counts them: the file may end before its data size (a header that
  // claims more, or the 0xFFFFFFFF of a recorder that could not close it).
  return wave.data_frames.value_or(0);
}

std::string ConversionWorker::NoteEarlyInputEnd(int64_t data_bytes_read) {
  const int64_t frame_bytes = int64_t{wave.channels} * input.sample_bytes;
  if (frame_bytes <= 0) return "";
  const int64_t announced_frames = DataBytes() / frame_bytes;
  const int64_t read_frames = std::min(data_bytes_read, DataBytes()) / frame_bytes;
  if (read_frames >= announced_frames) return "";
  const std::string note = "the input ended after " + IntToStr(read_frames) + " of " +
                           IntToStr(announced_frames) + " frames";
  LogLine(" --- warning: " + note);
  return note;
}

void ConversionWorker::StartProgress() {
  OnMain([&] { Reporter().ConversionStarted(slot); });
  start_time_seconds = NowSeconds();
  EstimatePending = true;
}

void ConversionWorker::LogProcessTime() {
  LogLine(" process time is " + IntToStr(NowSeconds() - start_time_seconds) + "[sec]");
}

}  // namespace engine
