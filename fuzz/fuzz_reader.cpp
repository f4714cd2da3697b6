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

#include "jobs/ConversionWorker.h"
#include "jobs/JobWindow.h"
#include "platform/Headless.h"

namespace {

// A main window that answers every box with OK and forgets everything.
class NullWindow : public engine::JobWindow {
 public:
  std::string Text(engine::TextField) override { return std::string(); }
  void SetText(engine::TextField, const std::string&) override {}
  bool Checked(engine::CheckField) override { return false; }
  void LogLine(int, const std::string&) override { ++lines; }
  std::string InputPath(int) override { return std::string(); }
  std::string OutputPath(int) override { return std::string(); }
  void SetInputPath(int, const std::string&) override {}
  void SetOutputPath(int, const std::string&) override {}
  void SetProgress(int, int) override {}
  void SetButtonEnabled(engine::JobButton, bool) override {}
  std::string Title() override { return std::string(); }
  void SetTitle(const std::string&) override {}
  engine::BoxAnswer MessageBox(const std::string&, const std::string&, bool) override {
    return engine::BoxAnswer::Ok;
  }
  std::string OpenDialogFileName() override { return std::string(); }
  std::vector<std::string> FileList() override { return {}; }
  std::string InputDir() override { return std::string(); }
  std::string OutputDir() override { return std::string(); }
  void ConversionJobEnded() override {}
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
  platform::TApplication app(std::make_unique<platform::HeadlessBackend>());
  NullWindow window;
  engine::OutputClaims claims;
  engine::ConversionWorker reader(app, window, claims);

  // Kept open, then closed after reading, then kept open again: the second
  // and third calls also close what the call before left open.
  const bool kept = reader.ReadWaveHeader(file.Path(), false);
  if (kept) {
    Check(reader.input.handle.IsOpen());
    const int64_t at = reader.input.handle.Position();
    Check(at >= 44 && static_cast<uint64_t>(at) <= size);
    Check(reader.wave.fmt_size >= 16 && reader.wave.fmt_size <= 40);
  } else {
    Check(!reader.input.handle.IsOpen());
  }
  CheckListing(reader.wave, size);
  const engine::WaveInfo first = reader.wave;

  const bool closed = reader.ReadWaveHeader(file.Path(), true);
  Check(closed == kept);
  Check(!reader.input.handle.IsOpen());
  Check(SameFacts(first, reader.wave));

  Check(reader.ReadWaveHeader(file.Path(), false) == kept);
  Check(reader.input.handle.IsOpen() == kept);
  return 0;
}
