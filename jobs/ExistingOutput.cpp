// The verdict on an existing output: its header read (RIFF, RF64 or BW64),
// compared with what the conversion would write; and the length rules of
// the two resamplers, which the verdict needs before anything is converted.
#include "jobs/ExistingOutput.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/FileIO.h"
#include "wav/LittleEndian.h"

namespace engine {

namespace {

// The facts of a WAV header that the verdict compares.
struct HeldFormat {
  uint16_t format_tag = 0;  // 1 PCM, 3 float, 0xFFFE extensible (its sub-format's tag)
  int channels = 0;
  int32_t rate_hz = 0;
  int bits = 0;
  int64_t frame_bytes = 0;  // block align
  int64_t frames = 0;       // whole frames the data chunk holds in the file
};

// The most chunks walked before the data chunk: a header made of more is no
// output of a conversion.
constexpr int kMostChunksBeforeData = 64;

OutputVerdict NotWave(const std::string& what) {
  OutputVerdict verdict;
  verdict.state = OutputState::NotWave;
  verdict.difference = what;
  return verdict;
}

// Reads the header of the open file `file` of `file_bytes` bytes: the fmt
// chunk and the data chunk's extent. Empty `why` on success.
HeldFormat ReadHeldFormat(platform::FileHandle& file, int64_t file_bytes, std::string& why) {
  HeldFormat held;
  uint8_t head[12];
  if (file.Read(head, sizeof head) != static_cast<long>(sizeof head)) {
    why = file_bytes == 0 ? "an empty file" : "no WAV header";
    return held;
  }
  const bool riff = std::memcmp(head, "RIFF", 4) == 0;
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
  if ((!riff && !rf64) || std::memcmp(head + 8, "WAVE", 4) != 0) {
    why = "no WAV header";
    return held;
  }
  std::optional<int64_t> ds64_data_bytes;
  bool have_fmt = false;
  int64_t at = 12;
  for (int chunk = 0; chunk < kMostChunksBeforeData; ++chunk) {
    uint8_t chunk_head[8];
    if (file.SeekSet(at) != at || file.Read(chunk_head, 8) != 8) break;
    const uint32_t body_bytes = LoadU32(chunk_head + 4);
    const int64_t body_at = at + 8;
    if (std::memcmp(chunk_head, "ds64", 4) == 0 && body_bytes >= 16) {
      uint8_t ds64[16];
      if (file.Read(ds64, sizeof ds64) != static_cast<long>(sizeof ds64)) break;
      ds64_data_bytes = static_cast<int64_t>(LoadU64(ds64 + 8) & 0x7FFFFFFFFFFFFFFFull);
    } else if (std::memcmp(chunk_head, "fmt ", 4) == 0 && body_bytes >= 16) {
      uint8_t fmt[40] = {0};
      const size_t want = std::min<size_t>(body_bytes, sizeof fmt);
      if (file.Read(fmt, want) != static_cast<long>(want)) break;
      held.format_tag = LoadU16(fmt);
      if (held.format_tag == 0xFFFE && body_bytes >= 40) held.format_tag = LoadU16(fmt + 24);
      held.channels = LoadU16(fmt + 2);
      held.rate_hz = static_cast<int32_t>(std::min<uint32_t>(LoadU32(fmt + 4), INT32_MAX));
      held.frame_bytes = LoadU16(fmt + 12);
      held.bits = LoadU16(fmt + 14);
      have_fmt = true;
    } else if (std::memcmp(chunk_head, "data", 4) == 0) {
      if (!have_fmt || held.frame_bytes <= 0) break;
      int64_t data_bytes = body_bytes;
      if (rf64 && body_bytes == 0xFFFFFFFFu && ds64_data_bytes) data_bytes = *ds64_data_bytes;
      // A writer that stopped before its last patch of the sizes, or one
      // that never knew them (0xFFFFFFFF): only what the file holds counts.
      data_bytes = std::min(data_bytes, std::max<int64_t>(file_bytes - body_at, 0));
      held.frames = data_bytes / held.frame_bytes;
      return held;
    }
    at = body_at + body_bytes + (body_bytes & 1);
  }
  why = have_fmt ? "a WAV header without sample data" : "a WAV header without a format chunk";
  return held;
}

int BitsOfFormat(const ExpectedOutput& expected) { return expected.sample_bytes * 8; }

// What differs between the file's format and the expected one, empty when
// nothing does.
std::string FormatDifference(const HeldFormat& held, const ExpectedOutput& expected) {
  if (held.rate_hz != expected.rate_hz)
    return std::to_string(held.rate_hz) + " Hz, not " + std::to_string(expected.rate_hz);
  if (held.channels != expected.channels)
    return std::to_string(held.channels) + (held.channels == 1 ? " channel" : " channels") +
           ", not " + std::to_string(expected.channels);
  const bool held_float = held.format_tag == 3;
  const bool want_float = expected.encoding == OutputEncoding::Float;
  const auto name = [](bool is_float, int bits) {
    return std::to_string(bits) + "-bit" + (is_float ? " float" : "");
  };
  if (held_float != want_float || held.bits != BitsOfFormat(expected) ||
      (held.format_tag != 1 && held.format_tag != 3) ||
      held.frame_bytes != int64_t{expected.channels} * expected.sample_bytes)
    return name(held_float, held.bits) + " samples, not " +
           name(want_float, BitsOfFormat(expected));
  return "";
}

}  // namespace

namespace {

OutputVerdict JudgeEntry(const std::string& path, const ExpectedOutput& expected) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return OutputVerdict{};  // Missing
  if (platform::IsBeingWritten(path)) {
    OutputVerdict verdict;
    verdict.state = OutputState::BeingWritten;
    return verdict;
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return NotWave("a link to nothing");
  if (!S_ISREG(target.st_mode)) return NotWave("not a regular file");
  platform::FileHandle file = platform::FileHandle::OpenRead(path);
  if (!file) return NotWave(std::string("unreadable: ") + std::strerror(errno));
  std::string why;
  const HeldFormat held = ReadHeldFormat(file, static_cast<int64_t>(target.st_size), why);
  if (!why.empty()) return NotWave(why);

  OutputVerdict verdict;
  verdict.frames_held = held.frames;
  verdict.rate_hz_held = held.rate_hz;
  verdict.difference = FormatDifference(held, expected);
  if (!verdict.difference.empty()) {
    verdict.state = OutputState::OtherSettings;
  } else if (held.frames < expected.frames) {
    verdict.state = OutputState::Incomplete;
  } else if (held.frames > expected.frames) {
    // No run of these settings writes more: another conversion's output.
    verdict.state = OutputState::OtherSettings;
    verdict.difference =
        std::to_string(held.frames) + " frames, not " + std::to_string(expected.frames);
  } else {
    verdict.state = OutputState::Complete;
  }
  return verdict;
}

}  // namespace

OutputVerdict JudgeExistingOutput(const std::string& path, const ExpectedOutput& expected) {
  OutputVerdict verdict = JudgeEntry(path, expected);
  verdict.frames_expected = expected.frames;
  verdict.rate_hz_expected = expected.rate_hz;
  return verdict;
}

std::string PlayingTime(int64_t frames, int32_t rate_hz) {
  const int64_t seconds = rate_hz > 0 ? (std::max<int64_t>(frames, 0) + rate_hz / 2) / rate_hz : 0;
  char text[48];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return text;
}

std::string VerdictLine(const std::string& name, const OutputVerdict& verdict) {
  switch (verdict.state) {
    case OutputState::Missing: return name + " is missing";
    case OutputState::Complete: return name + " exists";
    case OutputState::Incomplete:
      return name + " is incomplete (" +
             PlayingTime(verdict.frames_held, verdict.rate_hz_expected) + " of " +
             PlayingTime(verdict.frames_expected, verdict.rate_hz_expected) + "): converted again";
    case OutputState::OtherSettings:
      return name + " exists with " + verdict.difference + "; --replace converts it again";
    case OutputState::BeingWritten:
      return name + " is being written by another process; passed over";
    case OutputState::NotWave:
      return name + " exists and is not a WAV file (" + verdict.difference +
             "); --replace converts it again";
  }
  return name;
}

}  // namespace engine
