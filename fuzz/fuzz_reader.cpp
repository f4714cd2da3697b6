// libFuzzer target: the input bytes are the whole WAV file that
// ReadWaveHeader reads, with both values of CloseAfterRead.
//
// Besides the sanitizers' findings, a violated contract of the reader traps:
// the same file must give the same answer either way; a refusal leaves no
// file open; a success leaves the file open exactly when asked, positioned
// inside the file after the fixed fields, with a fmt chunk of 16 to 40 bytes.
// The chunks listed lie inside the file in rising order, and the data frames
// never pass what the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "wav/WaveReader.h"

namespace {

// The reader's report, counted and otherwise forgotten.
class CountingReport final : public engine::HeaderReadReport {
 public:
  void LogLine(const std::string&) override { ++lines; }
  void ErrorBox(const std::string&, const std::string&) override {}
  void Refused(const std::string&) override {}
  void PassedOver(const std::string&) override {}
  void FormatRead(int32_t, int, int) override {}
  long lines = 0;
};

// An anonymous in-memory file holding `data`, reachable by path.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz.wav", MFD_CLOEXEC)) {
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      done += static_cast<size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameChunks(const engine::WaveInfo& a, const engine::WaveInfo& b) {
  if (a.chunks.size() != b.chunks.size()) return false;
  for (size_t i = 0; i < a.chunks.size(); ++i)
    if (std::strcmp(a.chunks[i].id, b.chunks[i].id) != 0 ||
        a.chunks[i].offset_bytes != b.chunks[i].offset_bytes ||
        a.chunks[i].body_bytes != b.chunks[i].body_bytes)
      return false;
  return true;
}

bool SameFacts(const engine::WaveInfo& a, const engine::WaveInfo& b) {
  return std::strcmp(a.riff_id, b.riff_id) == 0 && std::strcmp(a.wave_id, b.wave_id) == 0 &&
         std::strcmp(a.fmt_id, b.fmt_id) == 0 && std::strcmp(a.chunk_id, b.chunk_id) == 0 &&
         a.riff_size == b.riff_size && a.fmt_size == b.fmt_size && a.data_size == b.data_size &&
         a.rate_hz == b.rate_hz && a.frame_bytes == b.frame_bytes &&
         a.bits_per_sample == b.bits_per_sample && a.channels == b.channels &&
         a.bytes_per_second == b.bytes_per_second && a.format.wFormatTag == b.format.wFormatTag &&
         a.format.cbSize == b.format.cbSize && SameChunks(a, b) && a.data_frames == b.data_frames;
}

// Each chunk starts after the RIFF head and the one before it, inside the
// file; the data frames fit in the file.
void CheckListing(const engine::WaveInfo& wave, size_t size) {
  int64_t after = 12;
  for (const engine::ChunkSpan& span : wave.chunks) {
    Check(span.offset_bytes >= after && static_cast<uint64_t>(span.offset_bytes) < size);
    Check(span.body_bytes >= 0);
    after = span.offset_bytes + 1;
  }
  if (wave.data_frames) {
    Check(*wave.data_frames >= 0 && wave.frame_bytes > 0);
    Check(static_cast<uint64_t>(*wave.data_frames) * static_cast<uint64_t>(wave.frame_bytes) <=
          size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  CountingReport report;
  engine::InputFile input;
  engine::WaveInfo wave;
  const auto read = [&](bool close_after_read) {
    return engine::ReadWaveHeader(file.Path(), close_after_read, false, input, wave, report);
  };

  // Kept open, then closed after reading, then kept open again: the second
  // and third calls also close what the call before left open.
  const bool kept = read(false);
  if (kept) {
    Check(input.handle.IsOpen());
    const int64_t at = input.handle.Position();
    Check(at >= 44 && static_cast<uint64_t>(at) <= size);
    Check(wave.fmt_size >= 16 && wave.fmt_size <= 40);
  } else {
    Check(!input.handle.IsOpen());
  }
  CheckListing(wave, size);
  const engine::WaveInfo first = wave;

  const bool closed = read(true);
  Check(closed == kept);
  Check(!input.handle.IsOpen());
  Check(SameFacts(first, wave));

  Check(read(false) == kept);
  Check(input.handle.IsOpen() == kept);
  return 0;
}
