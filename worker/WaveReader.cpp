// The WAV header reader: RIFF/WAVE read in a fixed order of fields up to the
// chunk after fmt, then the chunks walked over to "data"; a byte scan is the
// fallback where "fmt " is not first or the chunks can't be walked.
//
// Every field read is logged to the worker's slot. A header that can't be
// read to its end is refused: false, the input closed, a log line (or a box)
// saying why, and the outcome reported to the window as Refused.
#include <cstring>
#include <optional>

#include "platform/Convert.h"
#include "worker/ConversionWorker.h"

namespace worker {

namespace {

// Bytes examined by a scan for a four-letter id before it gives up.
constexpr int kScanLimitBytes = 32768;
// The largest fmt chunk body accepted, bytes (room of WaveFormatEx).
constexpr uint32_t kMaxFmtBytes = 20;
// The smallest fmt chunk body that holds every field up to wBitsPerSample.
constexpr uint32_t kMinFmtBytes = 16;

uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The fmt body (up to 20 bytes, zero-filled beyond what the file held).
WaveFormatEx DecodeFormat(const uint8_t (&b)[kMaxFmtBytes]) {
  WaveFormatEx f;
  f.wFormatTag = LoadU16(b + 0);
  f.nChannels = LoadU16(b + 2);
  f.nSamplesPerSec = LoadU32(b + 4);
  f.nAvgBytesPerSec = LoadU32(b + 8);
  f.nBlockAlign = LoadU16(b + 12);
  f.wBitsPerSample = LoadU16(b + 14);
  f.cbSize = LoadU16(b + 16);
  f.extra[0] = b[18];
  f.extra[1] = b[19];
  return f;
}

std::string Dec(int64_t value) { return platform::IntToStr(value); }

// Four printing ASCII characters (space included), as chunk ids are.
bool IsChunkId(const char (&id)[5]) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7e) return false;
  return true;
}

// "data" -> "atad".
std::string Backwards(const char (&id)[5]) { return std::string{id[3], id[2], id[1], id[0]}; }

// Why a read of the header stopped short.
enum class ReadOutcome { Done, EndOfFile };

}  // namespace

bool ConversionWorker::ReadWaveHeader(const std::string& path, bool close_after_read) {
  if (InputHandle) InputHandle.Close();
  // Facts of an earlier file must never survive into this one.
  wave = WaveInfo{};

  // Refusal: closes the input and tells the window why, in one line.
  auto refuse = [&](const std::string& reason) {
    InputHandle.Close();
    OnMain([&] { window_.ReportFileResult(slot, path, FileResult::Refused, reason); });
    return false;
  };
  // Exactly `bytes` bytes, or the end of the file (a read error counts as
  // the end: nothing more can be read).
  // A read that failed (an I/O error, not the end of the file) is told
  // apart in the refusal's line.
  bool read_failed = false;
  auto read_exact = [&](void* buffer, size_t bytes) {
    const long got = InputHandle.Read(buffer, bytes);
    if (got < 0) read_failed = true;
    return got == static_cast<long>(bytes) ? ReadOutcome::Done : ReadOutcome::EndOfFile;
  };
  auto cannot_be_read = [&] {
    LogLine("-error:the file can't be read");
    return refuse("the file can't be read");
  };
  // Refuses a header the file stops short of: `line` and `reason` for the
  // end of the file, or the read error's own.
  auto stopped_short = [&](const char* line, const char* reason) {
    if (read_failed) return cannot_be_read();
    LogLine(line);
    return refuse(reason);
  };
  // The header is read to its end: the handle is at the first sample byte.
  auto header_read = [&] {
    if (close_after_read) InputHandle.Close();
    return true;
  };
  auto ends_in_header = [&] {
    return stopped_short("-error:file ends inside the header", "the file ends inside the header");
  };
  // A four-byte id into `id` (zero-terminated; a zero byte ends the text).
  // `id` is left untouched when the file ends inside it.
  auto read_id = [&](char (&id)[5]) {
    char text[5] = {0};
    if (read_exact(text, 4) != ReadOutcome::Done) return ReadOutcome::EndOfFile;
    std::memcpy(id, text, sizeof text);
    return ReadOutcome::Done;
  };
  auto read_i32 = [&](int32_t& value) {
    uint8_t b[4];
    if (read_exact(b, 4) != ReadOutcome::Done) return ReadOutcome::EndOfFile;
    value = static_cast<int32_t>(LoadU32(b));
    return ReadOutcome::Done;
  };
  // Byte-wise scan for `id`: a window of the last four bytes read (zero at
  // the start) is compared, oldest to newest, after each byte. Found leaves
  // the handle right after the id, with `window` holding its four bytes;
  // every byte that doesn't complete a match counts toward the limit.
  enum class ScanResult { Found, Limit, EndOfFile };
  auto scan_for = [&](const char* id, uint8_t (&window)[4]) {
    std::memset(window, 0, sizeof window);
    for (int counted = 0; counted < kScanLimitBytes;) {
      uint8_t byte = 0;
      const long got = InputHandle.Read(&byte, 1);
      if (got < 0) read_failed = true;
      if (got != 1) return ScanResult::EndOfFile;
      window[0] = window[1];
      window[1] = window[2];
      window[2] = window[3];
      window[3] = byte;
      if (std::memcmp(window, id, 4) == 0) return ScanResult::Found;
      ++counted;
    }
    return ScanResult::Limit;
  };

  // A FIFO, a device or a directory is refused unopened, with the box of a
  // file that can't be opened and a line saying why.
  platform::OpenFailure open_failure = platform::OpenFailure::CannotOpen;
  InputHandle = platform::FileHandle::OpenRead(path, &open_failure);
  if (!InputHandle) {
    OnMain([&] { window_.MessageBox("ファイルが開けません。", "エラー", false); });
    LogLine(path);
    if (open_failure == platform::OpenFailure::NotRegularFile) {
      LogLine("-error:not a regular file");
      return refuse("not a regular file");
    }
    return refuse("the file can't be opened");
  }
  // Another process is still making this file: passed over, not refused.
  if (InputHandle.HeldByWriter()) {
    InputHandle.Close();
    LogLine(path + " is being written by another process; passed over");
    const std::string reason =
        platform::ExtractFileName(path) + " is being written by another process; passed over";
    OnMain([&] { window_.ReportFileResult(slot, path, FileResult::Skipped, reason); });
    return false;
  }

  // RIFF header.
  {
    char text[5] = {0};
    const long got = InputHandle.Read(text, 4);
    if (got < 0) read_failed = true;
    if (got == 0) {
      LogLine("-error:file is empty");
      return refuse("the file is empty");
    }
    if (got != 4) return ends_in_header();
    std::memcpy(wave.riff_id, text, sizeof text);
  }
  LogLine(wave.riff_id);
  if (read_i32(wave.riff_size) != ReadOutcome::Done) return ends_in_header();
  LogLine(Dec(wave.riff_size));
  if (read_id(wave.wave_id) != ReadOutcome::Done) return ends_in_header();
  LogLine(wave.wave_id);

  // fmt chunk.
  LogLine("+sub chanck 1");
  if (read_id(wave.fmt_id) != ReadOutcome::Done) return ends_in_header();
  LogLine(wave.fmt_id);
  if (std::strcmp(wave.fmt_id, "fmt ") != 0) {
    LogLine("-error:head is not fmt");
    uint8_t window[4];
    switch (scan_for("fmt ", window)) {
      case ScanResult::Found:
        LogLine(" find <fmt >");
        break;
      case ScanResult::Limit:
        return refuse("no fmt chunk within 32768 bytes");
      case ScanResult::EndOfFile:
        return stopped_short("-error:file ends before a fmt chunk", "no fmt chunk");
    }
  }
  {
    int32_t size = 0;
    if (read_i32(size) != ReadOutcome::Done) return ends_in_header();
    wave.fmt_size = static_cast<uint32_t>(size);
    LogLine(Dec(size));
  }
  if (wave.fmt_size > kMaxFmtBytes) {
    OnMain([&] { window_.MessageBox("WaveFormAtex is bad", "ErrorMessage", false); });
    return refuse("fmt chunk of " + Dec(wave.fmt_size) + " bytes (at most 20 are read)");
  }
  if (wave.fmt_size < kMinFmtBytes) {
    LogLine("-error:fmt chunk is shorter than 16 bytes");
    return refuse("fmt chunk of " + Dec(wave.fmt_size) + " bytes (at least 16 are needed)");
  }
  if (wave.fmt_size == 18) LogLine("Warning: sub chank size is 18 ");
  {
    uint8_t body[kMaxFmtBytes] = {0};
    if (read_exact(body, wave.fmt_size) != ReadOutcome::Done) return ends_in_header();
    wave.format = DecodeFormat(body);
  }

  wave.rate_hz = static_cast<int32_t>(wave.format.nSamplesPerSec);
  {
    const std::string rate = Dec(wave.rate_hz);
    WriteText(TextField::InputRate, rate);
    WriteText(TextField::RateLabel, "サンプリング周波数 " + rate + " Hz");
    LogLine(" freq=" + rate);
  }
  wave.channels = static_cast<int16_t>(wave.format.nChannels);
  WriteText(TextField::ChannelLabel, wave.channels == 1   ? "モノ"
                                     : wave.channels == 2 ? "ステレオ"
                                                          : "不明");
  LogLine(" nchannel=" + Dec(wave.channels));
  wave.bytes_per_second = static_cast<int32_t>(wave.format.nAvgBytesPerSec);
  LogLine(" navg=" + Dec(wave.bytes_per_second));
  wave.frame_bytes = static_cast<int16_t>(wave.format.nBlockAlign);
  LogLine(" nblock=" + Dec(wave.frame_bytes));
  wave.bits_per_sample = static_cast<int16_t>(wave.format.wBitsPerSample);
  LogLine(" nbit=" + Dec(wave.bits_per_sample));
  WriteText(TextField::InputBits, Dec(wave.bits_per_sample));

  // The chunk after fmt: data, or fact then data, or the chunks walked over
  // to data. The walk goes by each chunk's size field (a pad byte follows an
  // odd size); the byte scan for "data" is only its fallback, where the
  // chunks can't be walked: it would also find the word inside the body of a
  // chunk (a cue point names the "data" chunk, a comment may hold the word).
  LogLine("+sub chanck 2");
  if (read_id(wave.chunk_id) != ReadOutcome::Done) return ends_in_header();
  LogLine(wave.chunk_id);
  if (read_i32(wave.data_size) != ReadOutcome::Done) return ends_in_header();
  LogLine(Dec(wave.data_size));
  if (std::strcmp(wave.chunk_id, "data") != 0) {
    // That was another chunk's size.
    uint32_t chunk_bytes = static_cast<uint32_t>(wave.data_size);
    wave.data_size = 0;
    const std::optional<int64_t> file_bytes = InputHandle.SizeBytes();
    if (!file_bytes) return cannot_be_read();
    // Where the last chunk stepped over ends (before its pad byte): the
    // fallback scan starts there. At first, the end of the fmt chunk.
    int64_t walked_end = InputHandle.Position() - 8;
    if (walked_end < 0) return cannot_be_read();

    // Steps over the body of the chunk whose size field was just read, when
    // the body ends inside the file.
    enum class Step { Done, PastTheEnd, Failed };
    auto step_over_body = [&](uint32_t body_bytes) {
      const int64_t body_start = InputHandle.Position();
      if (body_start < 0) return Step::Failed;
      const int64_t body_end = body_start + body_bytes;
      if (body_end > *file_bytes) return Step::PastTheEnd;
      if (InputHandle.SeekSet(body_end + (body_bytes & 1)) < 0) return Step::Failed;
      walked_end = body_end;
      return Step::Done;
    };
    // The next chunk's id and size field; AtEnd when the file ends right
    // before it.
    enum class Header { Done, AtEnd, Cut };
    auto read_chunk_header = [&](char (&id)[5], uint32_t& size) {
      uint8_t b[8];
      const long got = InputHandle.Read(b, sizeof b);
      if (got < 0) read_failed = true;
      if (got == 0) return Header::AtEnd;
      if (got != static_cast<long>(sizeof b)) return Header::Cut;
      std::memcpy(id, b, 4);
      id[4] = 0;
      size = LoadU32(b + 4);
      return Header::Done;
    };
    // The fallback: the byte scan for "data" from `walked_end`, to the end
    // of the header; `why` is logged first.
    auto scan_for_data = [&](const char* why) {
      LogLine(why);
      if (InputHandle.SeekSet(walked_end) < 0) return cannot_be_read();
      uint8_t window[4];
      if (scan_for("data", window) != ScanResult::Found)
        return stopped_short("-error:no data chunk", "no data chunk");
      // The scan window, newest byte first.
      const char backwards[5] = {static_cast<char>(window[3]), static_cast<char>(window[2]),
                                 static_cast<char>(window[1]), static_cast<char>(window[0]), 0};
      LogLine(backwards);
      if (read_i32(wave.data_size) != ReadOutcome::Done) return ends_in_header();
      LogLine(Dec(wave.data_size));
      return header_read();
    };

    // After fact, the next chunk is logged as the one after fmt is; past
    // any other chunk, the walk logs each chunk it steps over and then the
    // data id backwards, newest byte first, as the scan's window shows it.
    bool after_fact = std::strcmp(wave.chunk_id, "fact") == 0;
    LogLine(after_fact ? "warning: fact chanck has" : "error:head is not 'data' ");
    // Each step moves on by a chunk header at least and never past the end
    // of the file, so the walk ends.
    char id[5];
    std::memcpy(id, wave.chunk_id, sizeof id);
    for (;;) {
      // Not a chunk header: a writer left out a pad byte, or a size lied.
      if (!IsChunkId(id)) return scan_for_data("warning: chunk id is not text");
      switch (step_over_body(chunk_bytes)) {
        case Step::Failed:
          return cannot_be_read();
        case Step::PastTheEnd:
          return scan_for_data("warning: chunk size runs past the end of the file");
        case Step::Done:
          break;
      }
      switch (read_chunk_header(id, chunk_bytes)) {
        case Header::AtEnd:
          return stopped_short("-error:no data chunk", "no data chunk");
        case Header::Cut:
          return ends_in_header();
        case Header::Done:
          break;
      }
      const bool is_data = std::strcmp(id, "data") == 0;
      if (after_fact) {
        std::memcpy(wave.chunk_id, id, sizeof id);
        LogLine(id);
        LogLine(Dec(static_cast<int32_t>(chunk_bytes)));
        if (!is_data) LogLine("error:head is not 'data' ");
        after_fact = false;
      } else if (is_data) {
        LogLine(Backwards(id));
        LogLine(Dec(static_cast<int32_t>(chunk_bytes)));
      } else {
        LogLine(id);
        LogLine(Dec(static_cast<int32_t>(chunk_bytes)));
      }
      if (is_data) {
        wave.data_size = static_cast<int32_t>(chunk_bytes);
        break;
      }
    }
  }

  return header_read();
}

}  // namespace worker
