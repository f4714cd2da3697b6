/*
 * Builds WAV files as byte vectors, writes and reads them on disk, and parses results back into
 * fields and samples for comparison. The small Put functions append to a vector, the chunk bodies
 * are made from them, and whole files are assembled by wrapping those bodies with PutChunk.
 * ParseWav goes the other way and shares no code with the builders beyond the format itself,
 * reporting failure through `ok` instead of throwing. The rest gives tests a temporary directory
 * and a way to run shell commands.
 */
#include "support/TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "pelvane-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string, and the path may be kept
  // only after the call.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore permissions that a test may have removed, so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // An entry is changed before the iterator advances, and it is the advance that descends into a
    // directory. One that had lost its permissions can thus be opened by the next step.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xff));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}

void PutId(std::vector<uint8_t>& out, const char* id4) {
  // Exactly four characters are read, so a short id needs its trailing space, as in "fmt ".
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id4[i]));
}

void PutChunk(std::vector<uint8_t>& out, const char* id4, const std::vector<uint8_t>& body,
              bool pad) {
  PutId(out, id4);
  PutU32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // The size field written above leaves the pad byte out: a 9-byte body gives size 9 but takes 18
  // bytes with its header.
  if (pad && (body.size() & 1)) out.push_back(0);
}

std::vector<uint8_t> CueBody(const std::vector<uint32_t>& frames) {
  std::vector<uint8_t> b;
  PutU32(b, static_cast<uint32_t>(frames.size()));
  // Cue points are numbered from 1 and take 24 bytes each, so three frames give a body of 4 + 3 *
  // 24 = 76 bytes.
  uint32_t name = 1;
  for (uint32_t frame : frames) {
    PutU32(b, name++);
    PutU32(b, frame);  // position
    PutId(b, "data");
    PutU32(b, 0);      // chunk start
    PutU32(b, 0);      // block start
    PutU32(b, frame);  // sample offset
  }
  return b;
}

std::vector<uint8_t> InfoListBody(const std::string& comment) {
  std::vector<uint8_t> b;
  PutId(b, "INFO");
  std::vector<uint8_t> text(comment.begin(), comment.end());
  // The closing zero counts in the ICMT size: "data" gives size 5, then a pad byte.
  text.push_back(0);
  PutChunk(b, "ICMT", text);
  return b;
}

std::vector<uint8_t> BextBody(const std::string& description) {
  std::vector<uint8_t> b(602, 0);
  // A longer description is cut at 256 bytes and then has no closing zero within its field.
  std::copy_n(description.begin(), std::min<size_t>(description.size(), 256), b.begin());
  return b;
}

std::vector<uint8_t> FmtBody(uint16_t format_tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::vector<uint8_t> b;
  // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate
  // of 176400.
  const uint16_t block = static_cast<uint16_t>(channels * (bits / 8));
  PutU16(b, format_tag);
  PutU16(b, channels);
  PutU32(b, rate);
  PutU32(b, rate * block);
  PutU16(b, block);
  PutU16(b, bits);
  return b;
}

std::vector<uint8_t> PcmWav(uint32_t rate, uint16_t channels, uint16_t bits,
                            const std::vector<int32_t>& samples) {
  std::vector<uint8_t> data;
  const int bytes = bits / 8;
  for (int32_t s : samples)
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>((s >> (8 * i)) & 0xff));
  std::vector<uint8_t> out;
  PutId(out, "RIFF");
  // The 36 is "WAVE" (4), the fmt chunk (8 + 16) and the data chunk's header (8).
  PutU32(out, static_cast<uint32_t>(36 + data.size()));
  PutId(out, "WAVE");
  PutChunk(out, "fmt ", FmtBody(1, channels, rate, bits));
  // No pad byte even for odd data, because the RIFF size above counts only the samples.
  PutChunk(out, "data", data, false);
  return out;
}

std::vector<int32_t> Tone(uint32_t rate, uint16_t channels, size_t frames, double hz,
                          double amplitude) {
  std::vector<int32_t> s;
  s.reserve(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
    // Each channel runs 0.5 radians ahead of the one before, so the channels of a tone differ.
    for (uint16_t c = 0; c < channels; ++c)
      s.push_back(static_cast<int32_t>(std::lround(amplitude * std::sin(phase + c * 0.5))));
  }
  return s;
}

std::vector<uint8_t> SplicedWav(const std::vector<uint8_t>& plain,
                                const std::vector<uint8_t>& before,
                                const std::vector<uint8_t>& after) {
  // Byte 36 is the end of a 16-byte fmt chunk (12 + 8 + 16). `plain` must have that layout and at
  // least 36 bytes.
  std::vector<uint8_t> out(plain.begin(), plain.begin() + 36);
  out.insert(out.end(), before.begin(), before.end());
  out.insert(out.end(), plain.begin() + 36, plain.end());
  out.insert(out.end(), after.begin(), after.end());
  const auto riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}

std::vector<uint8_t> RiffOf(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> out;
  PutId(out, "RIFF");
  PutU32(out, static_cast<uint32_t>(4 + chunks.size()));
  PutId(out, "WAVE");
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

std::vector<uint8_t> Rf64Of(const std::vector<uint8_t>& fmt_body,
                            const std::vector<uint8_t>& samples, uint64_t ds64_data_bytes) {
  std::vector<uint8_t> ds64;
  // With all ones as the 64-bit RIFF size, ParseWav stops at its 4 GiB check and returns such a
  // file with `ok` false.
  const uint64_t sizes[3] = {0xFFFFFFFFFFFFFFFFull, ds64_data_bytes, 0};  // RIFF, data, samples
  for (const uint64_t v : sizes) {
    PutU32(ds64, static_cast<uint32_t>(v));
    PutU32(ds64, static_cast<uint32_t>(v >> 32));
  }
  PutU32(ds64, 0);  // no table of other sizes
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "ds64", ds64);
  PutChunk(chunks, "fmt ", fmt_body);
  PutId(chunks, "data");
  PutU32(chunks, 0xFFFFFFFFu);
  chunks.insert(chunks.end(), samples.begin(), samples.end());
  std::vector<uint8_t> out = RiffOf(chunks);
  // RiffOf wrote "RIFF" and the true size; both are overwritten in place, so no offset moves.
  std::copy_n("RF64", 4, out.begin());
  for (int i = 4; i < 8; ++i) out[static_cast<size_t>(i)] = 0xFF;
  return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an exception.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

namespace {
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned first, since as an int its shift could reach the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
}  // namespace

ParsedWav ParseWav(const std::vector<uint8_t>& b) {
  ParsedWav w;
  if (b.size() < 12 || (std::memcmp(b.data(), "RIFF", 4) && std::memcmp(b.data(), "RF64", 4)) ||
      std::memcmp(b.data() + 8, "WAVE", 4))
    return w;
  w.rf64 = !std::memcmp(b.data(), "RF64", 4);
  w.riff_size = U32(b, 4);
  uint32_t ds64_data_size = 0;
  size_t at = 12;
  bool have_fmt = false;
  while (at + 8 <= b.size()) {
    uint32_t size = U32(b, at + 4);
    if (w.rf64 && !std::memcmp(b.data() + at, "ds64", 4) && at + 8 + 28 <= b.size()) {
      // These are the high halves of the 64-bit RIFF size, data size and frame count; the low
      // halves sit 4 bytes before each.
      if (U32(b, at + 12) || U32(b, at + 20) || U32(b, at + 28)) return w;  // 4 GiB or more
      if (w.riff_size == 0xFFFFFFFFu) w.riff_size = U32(b, at + 8);
      ds64_data_size = U32(b, at + 16);
      w.ds64_frames = U32(b, at + 24);
    } else if (!std::memcmp(b.data() + at, "data", 4) && w.rf64 && size == 0xFFFFFFFFu) {
      // This relies on the ds64 chunk coming before data; without one the size becomes 0 and no
      // samples are read.
      size = ds64_data_size;
    }
    if (!std::memcmp(b.data() + at, "fmt ", 4) && at + 8 + 16 <= b.size()) {
      w.format_tag = U16(b, at + 8);
      w.channels = U16(b, at + 10);
      w.rate = U32(b, at + 12);
      w.byte_rate = U32(b, at + 16);
      w.block_align = U16(b, at + 20);
      w.bits = U16(b, at + 22);
      have_fmt = true;
    } else if (!std::memcmp(b.data() + at, "data", 4)) {
      w.data_size = size;
      w.data_offset = at + 8;
      // The fields read so far stay filled in for the caller, but `ok` remains false.
      if (!have_fmt || w.data_offset + size > b.size() || w.bits % 8 || w.bits == 0) return w;
      const int bytes = w.bits / 8;
      for (size_t i = w.data_offset; i + bytes <= w.data_offset + size; i += bytes) {
        int32_t v = 0;
        for (int k = 0; k < bytes; ++k) v |= static_cast<int32_t>(b[i + k]) << (8 * k);
        const int shift = 32 - 8 * bytes;
        // Moves the sample's top bit to bit 31 and back to copy the sign down: the 24-bit 0xFFFFFE
        // becomes 0xFFFFFE00, then -2.
        v = static_cast<int32_t>(static_cast<uint32_t>(v) << shift) >> shift;
        w.samples.push_back(v);
      }
      w.ok = true;
      return w;
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::string text;
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // The output is read to its end first, so the command cannot block on a full pipe while pclose
  // waits for it.
  const int status = pclose(pipe);
  if (output) *output = text;
  // A command ended by a signal has no exit status and gives -1, as does a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

std::string BuiltProgram(const std::string& name) {
  return std::string(PELVANE_BINARY_DIR) + "/" + name;
}

// The macros tested first are GCC's, while Clang answers through __has_feature. That test is
// nested because a preprocessor without __has_feature could not parse the call in the same
// condition.
bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace testing_support
