// The output writer: the claim, the creation, the blocks, the end and the
// cut of each conversion's output (OutputWriter.h).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "jobs/OutputWriter.h"

#include "jobs/ExistingOutput.h"
#include "platform/Convert.h"
#include "resampling/ConversionErrors.h"
#include "wav/CheckedMath.h"
#include "wav/MetadataChunks.h"

namespace engine {

namespace {

using platform::IntToStr;
namespace fs = std::filesystem;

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

OutputWriter::OutputWriter(OutputEvents& events, OutputClaims& claims)
    : events_(events), claims_(claims) {}

void OutputWriter::Begin(const std::string& path, OutputEncoding encoding, int sample_bytes) {
  file_.path = path;
  file_.encoding = encoding;
  file_.sample_bytes = sample_bytes;
}

bool OutputWriter::Claim(const std::string& path, const std::string& input_path,
                         const ExpectedOutput& expected, ExistingOutputPolicy existing) {
  file_.path = path;
  claim_note_.clear();
  // A stream or the front end's open file names no file: there is nothing
  // to claim, test or replace.
  if (file_.IsStream() || file_.IsGivenFile()) return true;
  if (SameFile(input_path, path)) {
    events_.LogLine(" --- refused: the output file is the input file " + path);
    events_.ReportResult(FileResult::Refused, "the output path names the input file");
    return false;
  }
  const std::string name = platform::ExtractFileName(path);
  std::error_code folder_ec;
  if (fs::is_directory(path, folder_ec)) {
    // Neither skipped nor replaced: a folder is no output file.
    events_.LogLine(" --- refused: the output is a folder " + path);
    events_.ReportResult(FileResult::Refused, name + " is a folder, not a file name");
    return false;
  }
  if (check_only) return ReportCheck(JudgeExistingOutput(path, expected));
  const bool skip_existing = existing == ExistingOutputPolicy::SkipComplete;
  // The test and the creation of the output form one step between workers:
  // the lock is held until Create has made the file.
  file_.claim_lock = std::unique_lock<std::mutex>(claims_.mutex);
  if (!platform::FileExists(path)) return true;
  bool ask_first = true;
  if (skip_existing) {
    // The other worker of this batch is converting it: that worker reports
    // the file; this one skips it as before.
    if (claims_.IsOpenElsewhere(ClaimKey(path))) {
      file_.claim_lock.unlock();
      events_.LogLine(" --- skipped " + path);
      events_.ReportResult(FileResult::Skipped, name + " exists");
      return false;
    }
    // Only an output that holds this whole conversion counts as done; one
    // that a stopped, killed or failed run left short is made again.
    const OutputVerdict verdict = JudgeExistingOutput(path, expected);
    if (verdict.state != OutputState::Incomplete) return PassOverExisting(path, verdict);
    claim_note_ = VerdictLine(name, verdict);
    events_.LogLine(" --- " + claim_note_ + " " + path);
    ask_first = false;
  }
  // Only a regular file is ever replaced: a link (to whatever it leads to),
  // a FIFO or a device at the output's path stays as it is.
  auto refuse_not_regular = [&](platform::EntryKind kind) {
    file_.claim_lock.unlock();
    events_.LogLine(" --- refused: the output is not a regular file " + path);
    events_.ReportResult(FileResult::Refused, name + " is " + platform::EntryKindText(kind) +
                                                  ", not a regular file; it is not replaced");
    return false;
  };
  const platform::EntryKind kind = platform::KindOfEntry(path, false);
  if (kind == platform::EntryKind::Missing) return true;
  if (kind != platform::EntryKind::RegularFile) return refuse_not_regular(kind);
  if (IsBatchEntry(path)) {
    file_.claim_lock.unlock();
    events_.LogLine(" --- refused: the output is an input of this batch " + path);
    events_.ReportResult(FileResult::Refused,
                         name + " is an input of this batch; it is not replaced");
    return false;
  }
  if (claims_.IsOpenElsewhere(ClaimKey(path))) {
    file_.claim_lock.unlock();
    events_.LogLine(" --- refused: another worker is writing the output " + path);
    events_.ReportResult(FileResult::Refused, "another worker is writing the output");
    return false;
  }
  auto refuse_other_writer = [&] {
    file_.claim_lock.unlock();
    events_.LogLine(" --- refused: another process is writing the output " + path);
    events_.ReportResult(FileResult::Refused, "another process is writing " + name);
    return false;
  };
  // Asked only about a file no one is writing; tested again when it is
  // deleted, as the answer may take long.
  if (platform::IsBeingWritten(path)) return refuse_other_writer();
  ReplaceAnswer answer = ask_first ? ReplaceAnswer::Keep : ReplaceAnswer::Replace;
  if (ask_first)
    answer = events_.AskReplace("既に保存ファイルが存在します。削除します。OKですか？");
  if (answer != ReplaceAnswer::Replace) {
    file_.claim_lock.unlock();
    events_.ReportResult(FileResult::Declined, "replacing the existing output was declined");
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
  file_.claim_lock.unlock();
  events_.LogLine(" --- refused: the existing output could not be deleted " + path);
  events_.ReportResult(FileResult::Refused, "the existing output could not be deleted");
  return false;
}

bool OutputWriter::PassOverExisting(const std::string& path, const OutputVerdict& verdict) {
  file_.claim_lock.unlock();
  const std::string line = VerdictLine(platform::ExtractFileName(path), verdict);
  switch (verdict.state) {
    case OutputState::Complete:
      events_.LogLine(" --- skipped " + path);
      events_.ReportResult(FileResult::Skipped, line);
      break;
    case OutputState::BeingWritten:
      // Its writer finishes it: nothing is left undone by passing it over.
      events_.LogLine(" --- passed over: another process is writing the output " + path);
      events_.ReportResult(FileResult::Skipped, line);
      break;
    case OutputState::Missing:  // gone meanwhile: another run took it away
    case OutputState::Incomplete:
    case OutputState::OtherSettings:
    case OutputState::NotWave:
      events_.LogLine(" --- kept: " + line);
      events_.ReportResult(FileResult::Refused, line);
      break;
  }
  return false;
}

bool OutputWriter::ReportCheck(const OutputVerdict& verdict) {
  events_.ReportCheck(file_.path, verdict);
  GiveUpClaim();
  return false;
}

bool OutputWriter::IsBatchEntry(const std::string& path) const {
  return std::any_of(batch_entry_paths.begin(), batch_entry_paths.end(),
                     [&](const std::string& entry) { return SameFile(entry, path); });
}

void OutputWriter::GiveUpClaim() {
  if (file_.claim_lock.owns_lock()) file_.claim_lock.unlock();
}

bool OutputWriter::Create(int16_t channels, int32_t rate_hz, double expected_samples,
                          bool fft_path) {
  file_.channels = channels;
  file_.rate_hz = rate_hz;
  file_.trailing_bytes = 0;
  ChooseWaveLayout(expected_samples);
  if (file_.IsStream() || file_.IsGivenFile()) return CreateStream(fft_path);
  return CreateFile(file_.path, fft_path);
}

bool OutputWriter::CreateFile(const std::string& path, bool fft_path) {
  if (!file_.claim_lock.owns_lock()) file_.claim_lock = std::unique_lock<std::mutex>(claims_.mutex);
  // The output reaches its path with its provisional header and with the
  // exclusive flock that tells every process it is being written (held
  // until it is closed): no one ever finds it empty or unmarked. The
  // creation is exclusive: the output was found absent (or deleted) under
  // the lock, so a file present now was made by someone else meanwhile.
  const platform::CreateResult created = platform::FileHandle::CreateWithHead(
      path, file_.handle, [this] { return file_.WriteHeader(0); });
  const int create_errno = errno;  // the cause of CannotCreate
  if (created != platform::CreateResult::Created) {
    file_.claim_lock.unlock();
    switch (created) {
      case platform::CreateResult::NameTaken:
        events_.LogLine(" --- skipped " + path);
        events_.ReportResult(FileResult::Skipped, "the output was created elsewhere meanwhile");
        break;
      case platform::CreateResult::HeadFailed: {
        const std::string line = WriteFailedLine(create_errno);
        events_.LogLine(line);
        events_.ReportResult(FileResult::Failed, line);
        break;
      }
      case platform::CreateResult::Created:
      case platform::CreateResult::CannotCreate:
        events_.ReportResult(FileResult::Refused,
                             "the output file " + platform::ExtractFileName(path) +
                                 " cannot be created in " + platform::ExtractFileDir(path) + ": " +
                                 std::strerror(create_errno));
        break;
    }
    return false;
  }
  file_.claim_key = ClaimKey(path);
  file_.path = path;
  claims_.MarkOpen(file_.claim_key);
  file_.claim_lock.unlock();
  events_.LogLine(fft_path ? "open hozon file (trans2)" : "open hozon file (trans0)");
  return true;
}

bool OutputWriter::CreateStream(bool fft_path) {
  file_.handle = platform::FileHandle::Duplicate(file_.IsStream() ? *file_.stream_descriptor
                                                                  : *file_.file_descriptor);
  if (!file_.handle) {
    events_.LogLine(" --- refused: the output stream is not open");
    events_.ReportResult(FileResult::Refused, "the output stream is not open");
    return false;
  }
  // A stalled reader holds a write only until the stop request.
  file_.handle.WaitAsStream();
  if (!file_.WriteHeader(0)) {
    const std::string line = WriteFailedLine(errno);
    Cut(0);
    events_.LogLine(line);
    events_.ReportResult(FileResult::Failed, line);
    return false;
  }
  events_.LogLine(fft_path ? "open hozon file (trans2)" : "open hozon file (trans0)");
  return true;
}

void OutputWriter::ChooseWaveLayout(double expected_samples) {
  const double expected_bytes = expected_samples * file_.sample_bytes;
  // A stream's sizes are unknown in any layout: it stays plain.
  const bool rf64 =
      !file_.IsStream() && expected_bytes > static_cast<double>(file_.PlainDataLimit());
  file_.layout = rf64 ? WaveLayout::Rf64 : WaveLayout::Plain;
  if (rf64) events_.LogLine(" +RF64 header: the output is expected to pass 4 GiB");
}

BlockWrite OutputWriter::WriteBlock(std::span<const uint8_t> bytes, int64_t samples_total) {
  if (!file_.Holds(samples_total)) return BlockWrite::TooLarge;
  if (!file_.handle.Write(bytes.data(), bytes.size())) return BlockWrite::BytesFailed;
  if (!file_.PatchSizes(samples_total)) return BlockWrite::SizesFailed;
  return BlockWrite::Written;
}

bool OutputWriter::WriteTail(std::span<const uint8_t> bytes) {
  return file_.handle.Write(bytes.data(), bytes.size());
}

FinishStep OutputWriter::Finish(int64_t sample_count, const KeptMetadata& metadata) {
  // A stream's header stays as it was sent; nothing follows its samples.
  if (file_.IsStream()) {
    Close();
    events_.LogLine("close file_handle");
    events_.LogLine("data=" + IntToStr(2 * sample_count));
    return FinishStep::Done;
  }
  if (!file_.WritePadByte(sample_count)) return FinishStep::PadByteFailed;
  if (!AppendMetadata(sample_count, metadata)) return FinishStep::MetadataFailed;
  if (file_.handle.SeekSet(0) != 0 || !file_.WriteHeader(sample_count))
    return FinishStep::HeaderFailed;
  Close();
  events_.LogLine("close file_handle");
  events_.LogLine("data=" + IntToStr(2 * sample_count));
  return FinishStep::Done;
}

bool OutputWriter::DropMetadata(int64_t sample_count) {
  file_.trailing_bytes = 0;
  return file_.PatchSizes(sample_count);
}

bool OutputWriter::AppendMetadata(int64_t sample_count, const KeptMetadata& metadata) {
  if (metadata.chunks.empty()) return true;
  const int64_t data_bytes = sample_count * file_.sample_bytes;
  const int64_t chunks_at = file_.HeaderBytes() + data_bytes + data_bytes % 2;
  if (file_.handle.SeekSet(chunks_at) != chunks_at) return false;
  int64_t written_bytes = 0;
  MetadataRewrite rewrite;
  rewrite.from_rate_hz = metadata.input_rate_hz;
  rewrite.to_rate_hz = file_.rate_hz;
  rewrite.coding_history_line =
      CodingHistoryLine(file_.rate_hz, 8 * file_.sample_bytes, file_.channels,
                        coding_history_tool.empty() ? "pelvane" : coding_history_tool);
  std::vector<uint8_t> body;
  for (const MetadataChunk& kept : metadata.chunks) {
    const std::string id(kept.id);
    body.assign(kept.body_bytes, 0);
    if (metadata.input->SeekSet(kept.body_at) != kept.body_at ||
        metadata.input->Read(body.data(), kept.body_bytes) != static_cast<long>(kept.body_bytes)) {
      events_.LogLine(" --- warning: the " + id + " chunk can't be read; not kept");
      continue;
    }
    // The output is RIFF: a RIFX chunk's numbers are turned, or the chunk
    // is left out rather than copied with numbers a reader would misread.
    if (kept.big_endian && !BigEndianBodyToLittle(kept.id, body)) {
      events_.LogLine(" --- warning: the numbers of the big-endian " + id +
                      " chunk can't all be found; not kept");
      continue;
    }
    RewriteMetadataBody(kept.id, body, rewrite);
    // The body grows by a coding history line at most: far below 4 GiB.
    const auto body_bytes = static_cast<uint32_t>(body.size());
    const int64_t chunk_bytes = 8 + int64_t{body_bytes} + body_bytes % 2;
    // A plain header's 32-bit RIFF size must count the chunk too.
    if (file_.layout == WaveLayout::Plain &&
        data_bytes + written_bytes + chunk_bytes > file_.PlainDataLimit()) {
      events_.LogLine(" --- warning: no room for the " + id + " chunk; not kept");
      continue;
    }
    if (body_bytes % 2) body.push_back(0);  // the pad byte
    uint8_t head[8];
    std::copy_n(kept.id, 4, head);
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(body_bytes >> (8 * i));
    if (!file_.handle.Write(head, sizeof head) || !file_.handle.Write(body.data(), body.size()))
      return false;
    written_bytes += chunk_bytes;
    events_.LogLine(" +metadata kept: " + id + " " + IntToStr(body_bytes) + " bytes");
  }
  file_.trailing_bytes = written_bytes;
  return true;
}

void OutputWriter::Cut(int64_t committed_samples) {
  // Kept metadata is cut off with everything past the committed samples.
  file_.trailing_bytes = 0;
  if (file_.handle && file_.IsStream()) {
    // Sent is sent: its reader has the samples up to the failed write.
    Close();
  } else if (file_.handle) {
    // Sizes of what was completely written, and its pad byte again (a torn
    // block may have overwritten it; it fitted once, so it fits again);
    // bytes of a torn block after it are cut off, so that the file is
    // exactly a valid WAV file. Through the open handle: no path is built.
    file_.PatchSizes(committed_samples);
    const int64_t data_bytes = committed_samples * file_.sample_bytes;
    const int64_t keep = file_.HeaderBytes() + data_bytes + data_bytes % 2;
    const std::optional<int64_t> size = file_.handle.SizeBytes();
    const bool no_header = size && *size < file_.HeaderBytes();
    // The front end's file is never deleted: without a whole header it is
    // left empty.
    if (no_header && file_.IsGivenFile())
      file_.handle.Truncate(0);
    else if (size && *size > keep)
      file_.handle.Truncate(keep);
    Close();
    // A file of our own that did not even get its header holds nothing.
    if (no_header && !file_.IsGivenFile()) platform::DeleteFile(file_.path);
  }
}

void OutputWriter::Close() {
  if (!file_.handle) return;
  file_.handle.Close();
  claims_.MarkClosed(file_.claim_key);
  file_.claim_key.clear();
}

}  // namespace engine
