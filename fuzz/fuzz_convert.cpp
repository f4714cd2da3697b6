// libFuzzer target: a whole short conversion of the input bytes as a WAV
// file, as a single-file job runs it: the inspection's header read and
// acceptance test, then PrepareConversion, ConvertBySinc (or
// ConvertByFft) and ReleaseConversion, with a typed request.
//
// The settings come from the file's last byte, so that the seeds (plain WAV
// files) convert with several of them: the target rate as a ratio of the
// header's rate (1, 2, 4, 3, 1/2, 48000/44100, 44100/48000, or 4 on the FFT
// path), mono mix-down, 24-bit output, low-pass off, minimum phase. Sum
// range and attenuation are kept small so that one run stays short.
//
// Besides the sanitizers' findings, a broken promise traps: the input is
// never changed; a conversion that reports success leaves an output; any
// output left is a valid WAV file (46-byte header, sizes matching its
// length, a pad byte behind odd data); no file stays open afterwards; on the SINC path the fast
// engine and the plain reference kernels write the same bytes.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "jobs/JobContext.h"
#include "jobs/JobReporter.h"

namespace {

// The request of a single-file job with the program's defaults (the
// existing output passed over), and no metadata kept.
engine::ConversionRequest FuzzRequest() {
  engine::ConversionRequest r = engine::DefaultRequest();
  r.keep_metadata = false;
  return r;
}

// A reporter that hands out `request` for `input` -> `output`; every replace
// question answered yes; a progress outside 0 .. 100 traps.
class FuzzReporter : public engine::JobReporter {
 public:
  engine::ConversionRequest request = FuzzRequest();
  std::string input, output;

  engine::ConversionRequest Request(int, engine::JobKind) override {
    engine::ConversionRequest r = request;
    r.inspected_rate_hz = inspected_rate_hz;
    r.inspected_bits = inspected_bits;
    r.input_path = input;
    r.output_path = output;
    return r;
  }
  void LogLine(int, const std::string&) override {}
  void FormatRead(int32_t rate_hz, int, int bits_per_sample) override {
    inspected_rate_hz = rate_hz;
    inspected_bits = bits_per_sample;
  }
  void CutoffRatio(float) override {}
  void VolumeGain(double) override {}
  void FileStarted(int, const std::string&, const std::string&) override {}
  void ConversionStarted(int) override {}
  void Progress(int, int, int percent) override {
    if (percent < 0 || percent > 100) __builtin_trap();
  }
  void Notice(engine::NoticeKind, const std::string&) override {}
  engine::ReplaceAnswer AskReplace(const std::string&) override {
    return engine::ReplaceAnswer::Replace;
  }
  void ReportOutcome(int, const std::string&, engine::FileResult r, const std::string&) override {
    result = r;
    reported = true;
  }
  void InspectionAccepted(int, const std::string&, const engine::InspectedFile&) override {}
  void JobEnded(int) override {}
  engine::FileResult result = engine::FileResult::Refused;
  bool reported = false;
  int32_t inspected_rate_hz = 0;
  int32_t inspected_bits = 0;
};

// The job's calls to the reporter, made at once on this thread; no stop.
class InlineContext final : public engine::JobContext {
 public:
  void Call(const std::function<void()>& call) override { call(); }
  void Post(std::function<void()> call) override { call(); }
  bool StopRequested() const override { return false; }
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// An anonymous in-memory input file holding `data`, reachable by path.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz-in.wav", MFD_CLOEXEC)) {
    if (fd_ >= 0 && size > 0 && ::write(fd_, data, size) != static_cast<ssize_t>(size)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  bool Holds(const uint8_t* data, size_t size) const {
    std::vector<uint8_t> now(size + 1);
    const ssize_t n = ::pread(fd_, now.data(), now.size(), 0);
    return n == static_cast<ssize_t>(size) &&
           (size == 0 || std::memcmp(now.data(), data, size) == 0);
  }

 private:
  int fd_;
};

// The output's directory: one per process, in memory when /dev/shm exists.
const std::string& OutputDir() {
  static const std::string dir = [] {
    std::string templ = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    templ += "/pelvane-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    return templ;
  }();
  return dir;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// The output as we write it: the fixed 46-byte PCM header (the inputs are far
// too short for an RF64 one), sizes matching, a pad byte 0 behind odd data.
// The output's header: the plain 18-byte fmt chunk for one or two channels of
// the plain speakers, else the 40-byte extensible one (cbSize 22, every bit
// valid, the PCM sub-format); the data chunk right behind it.
void CheckOutput(const std::vector<uint8_t>& b, bool mono, bool bits24) {
  Check(b.size() >= 20);
  const uint32_t fmt_bytes = U32(b, 16);
  Check(fmt_bytes == 18 || fmt_bytes == 40);
  const size_t data_at = 20 + fmt_bytes;
  Check(b.size() >= data_at + 8);
  Check(!std::memcmp(b.data(), "RIFF", 4) && !std::memcmp(b.data() + 8, "WAVEfmt ", 8) &&
        !std::memcmp(b.data() + data_at, "data", 4));
  const uint32_t channels = U16(b, 22), bits = U16(b, 34), block = U16(b, 32);
  if (fmt_bytes == 18) {
    Check(U16(b, 20) == 1);
    Check(channels == 1 || channels == 2);
  } else {
    Check(U16(b, 20) == 0xFFFE && U16(b, 36) == 22 && U16(b, 38) == bits && U16(b, 44) == 1);
  }
  Check(channels >= 1);
  if (mono) Check(channels == 1);
  Check(bits == (bits24 ? 24u : 16u));
  Check(block == channels * bits / 8);
  Check(U32(b, 28) == U32(b, 24) * block);
  const uint32_t data_bytes = U32(b, data_at + 4);
  const uint32_t pad = data_bytes % 2;
  Check(data_bytes + pad == b.size() - (data_at + 8));
  Check(pad == 0 || b.back() == 0);
  Check(U32(b, 4) == b.size() - 8);
  Check(data_bytes % block == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  const uint8_t knobs = size ? data[size - 1] : 0;

  InlineContext context;
  FuzzReporter reporter;
  engine::OutputClaims claims;
  engine::ConversionWorker job(context, reporter, claims);
  reporter.input = file.Path();
  reporter.output = OutputDir() + "/out.wav";
  std::remove(reporter.output.c_str());

  // The inspection: the header read, the acceptance test.
  if (!job.ReadWaveHeader(reporter.input, true)) {
    Check(!job.input.handle.IsOpen());
    return 0;
  }
  if (!job.IsAcceptedFormat()) return 0;

  // Target rate as a ratio of the header's rate, within the int range.
  static const int64_t kNum[8] = {1, 2, 4, 3, 1, 48000, 44100, 4};
  static const int64_t kDen[8] = {1, 1, 1, 1, 2, 44100, 48000, 1};
  const int64_t freq = job.wave.rate_hz;
  const int64_t target = freq * kNum[knobs & 7] / kDen[knobs & 7];
  if (target < 1 || target > 0x7fffffff) return 0;
  engine::ConversionRequest& r = reporter.request;
  r.target_rate_hz = static_cast<int32_t>(target);
  r.typed.sum_range = (knobs & 8) ? "3" : "16";
  r.sum_range_taps = (knobs & 8) ? 3 : 16;
  r.typed.attenuation_db = "50";
  r.attenuation_db = 50;
  const bool mono = knobs & 16;
  const bool bits24 = knobs & 32;
  r.to_mono = mono;
  r.output_format = bits24 ? engine::OutputFormat::Pcm24 : engine::OutputFormat::Pcm16;
  r.low_pass_off = knobs & 64;
  if ((knobs & 7) == 7)
    r.fft_at_4x = r.low_pass_off ? dsp::FftMode::kSincPhases : dsp::FftMode::kSincWithLowPass;
  // The minimum-phase transform grows with the input rate: only at rates a
  // recording has.
  r.min_phase = (knobs & 128) && freq >= 8000 && freq <= 192000;

  job.engine.threads = 2;
  job.PrepareConversion();
  const bool fft = job.FftActive();
  const bool done = fft ? job.ConvertByFft(0) : job.ConvertBySinc(0);
  job.ReleaseConversion();

  Check(!job.input.handle.IsOpen() && !job.Output().File().handle.IsOpen());
  Check(file.Holds(data, size));
  struct stat st {};
  const bool have_output = ::stat(reporter.output.c_str(), &st) == 0;
  if (done)
    Check(have_output && reporter.reported && reporter.result == engine::FileResult::Converted);
  // The FFT path keeps the input's channels whatever ToMono says.
  std::vector<uint8_t> fast;
  if (have_output) {
    fast = ReadAll(reporter.output);
    CheckOutput(fast, mono && !fft, bits24);
  }
  std::remove(reporter.output.c_str());

  // The SINC path once more with the plain reference kernels, from the same
  // header facts and settings: the same result, byte for byte.
  if (!fft) {
    engine::ConversionWorker plain(context, reporter, claims);
    plain.engine.plain = true;
    reporter.reported = false;
    Check(plain.ReadWaveHeader(reporter.input, true));
    plain.PrepareConversion();
    const bool plain_done = plain.ConvertBySinc(0);
    plain.ReleaseConversion();
    Check(plain_done == done);
    const bool plain_output = ::stat(reporter.output.c_str(), &st) == 0;
    Check(plain_output == have_output);
    if (plain_output) Check(ReadAll(reporter.output) == fast);
    std::remove(reporter.output.c_str());
  }
  return 0;
}
