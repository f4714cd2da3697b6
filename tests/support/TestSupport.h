// Shared helpers of the test suites: temporary directories, WAV builders and
// readers that are independent of the program's own reader and writer, and
// a fake main window for driving a worker without the forms.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/FormFields.h"
#include "app/JobThread.h"
#include "jobs/ConversionWorker.h"
#include "jobs/JobContext.h"
#include "jobs/JobReporter.h"
#include "platform/Application.h"
#include "resampling/EngineOptions.h"

namespace testing_support {

// The engine switches of the environment (PELVANE_PLAIN, PELVANE_THREADS),
// read as the front ends read them, for tests that start workers themselves:
// `PELVANE_PLAIN=1 ctest` runs those on the plain kernels as well.
inline engine::EngineOptions EngineOptionsFromEnvironment() {
  return engine::EngineOptionsFromSwitches(std::getenv("PELVANE_PLAIN"),
                                           std::getenv("PELVANE_THREADS"));
}
// Sets a worker's SINC engine from those switches.
template <class Worker>
void UseEngineSwitches(Worker& job) {
  const engine::EngineOptions options = EngineOptionsFromEnvironment();
  job.engine.plain = options.plain_kernels;
  job.engine.threads = options.threads;
}

// A fresh directory under the system temp dir, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Little-endian byte builders.
void PutU16(std::vector<uint8_t>& out, uint16_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutId(std::vector<uint8_t>& out, const char* id4);

// A chunk: id + size + body (+ a pad byte when the body is odd and pad is set).
void PutChunk(std::vector<uint8_t>& out, const char* id4, const std::vector<uint8_t>& body,
              bool pad = true);

// The body of a "cue " chunk: one cue point per frame position, each naming
// the "data" chunk, as libsndfile and most editors write markers.
std::vector<uint8_t> CueBody(const std::vector<uint32_t>& frames);
// The body of a LIST chunk of type INFO holding one comment (ICMT).
std::vector<uint8_t> InfoListBody(const std::string& comment);
// The 602-byte body of a "bext" chunk with `description` and nothing else.
std::vector<uint8_t> BextBody(const std::string& description);

// The 16-byte PCM fmt body.
std::vector<uint8_t> FmtBody(uint16_t format_tag, uint16_t channels, uint32_t rate, uint16_t bits);

// A canonical 44-byte-header PCM file of interleaved samples. 16-bit samples
// are stored as is; for 24 bits each value is a 24-bit integer.
std::vector<uint8_t> PcmWav(uint32_t rate, uint16_t channels, uint16_t bits,
                            const std::vector<int32_t>& samples);

// Interleaved samples of a sine tone: amplitude in the sample's integer units.
std::vector<int32_t> Tone(uint32_t rate, uint16_t channels, size_t frames, double hz,
                          double amplitude);

// A 44-byte-header file `plain` with the chunks `before` inserted between its
// fmt and data chunks (at byte 36) and `after` appended after its data, the
// RIFF size kept true.
std::vector<uint8_t> SplicedWav(const std::vector<uint8_t>& plain,
                                const std::vector<uint8_t>& before,
                                const std::vector<uint8_t>& after);

// "RIFF" size "WAVE" followed by `chunks` (a file of any chunks, damaged
// ones included).
std::vector<uint8_t> RiffOf(const std::vector<uint8_t>& chunks);

// "RF64" 0xFFFFFFFF "WAVE", a ds64 chunk whose data size is
// `ds64_data_bytes`, the fmt chunk of `fmt_body`, and a data chunk whose
// size field is 0xFFFFFFFF holding `samples` (the file may hold fewer bytes
// than the ds64 chunk claims).
std::vector<uint8_t> Rf64Of(const std::vector<uint8_t>& fmt_body,
                            const std::vector<uint8_t>& samples, uint64_t ds64_data_bytes);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// An independent minimal reader of the output files we write: finds "fmt "
// and "data" by walking the chunks. An RF64 file's sizes come from its ds64
// chunk (the files of the tests stay below 4 GiB: they fit the fields).
struct ParsedWav {
  bool ok = false;
  bool rf64 = false;
  uint16_t format_tag = 0, channels = 0, bits = 0, block_align = 0;
  uint32_t rate = 0, byte_rate = 0, riff_size = 0, data_size = 0;
  uint64_t ds64_frames = 0;  // the ds64 chunk's frame count (RF64 only)
  size_t data_offset = 0;
  std::vector<int32_t> samples;  // interleaved, sign-extended
};
ParsedWav ParseWav(const std::vector<uint8_t>& bytes);

// Runs a shell command; returns its exit status and (optionally) stdout.
int RunCommand(const std::string& command, std::string* output = nullptr);

// `s` as one word of a shell command line, whatever it holds.
std::string Quote(const std::string& s);
bool HaveProgram(const std::string& name);

// True when this build runs under AddressSanitizer or ThreadSanitizer, whose
// shadow memory makes address-space limits meaningless.
bool UnderSanitizer();

// Path of a program built by this tree (pelvane-cli, pelvane-wavgen).
std::string BuiltProgram(const std::string& name);

// A main window in memory, with the window's defaults. Calls are expected on
// one thread (the test's), as a worker's synchronized calls arrive there.
// A worker's calls to its window made on `app` as a worker thread makes them
// (at once when on the main thread), with a stop request of its own.
class TestJobContext : public engine::JobContext {
 public:
  explicit TestJobContext(platform::TApplication& app) : app_(app) {}
  void Call(const std::function<void()>& call) override { app_.Synchronize(call); }
  void Post(std::function<void()> call) override { app_.Queue(std::move(call)); }
  bool StopRequested() const override { return stop.load(); }
  std::atomic<bool> stop{false};

 private:
  platform::TApplication& app_;
};

struct TestJobContextHolder {
  explicit TestJobContextHolder(platform::TApplication& app) : context(app) {}
  TestJobContext context;
};

class FakeWindow;

// A worker driven by a test on its own thread, without a thread of its own.
class TestWorker : private TestJobContextHolder, public engine::ConversionWorker {
 public:
  TestWorker(platform::TApplication& app, engine::JobReporter& reporter,
             engine::OutputClaims& claims)
      : TestJobContextHolder(app), engine::ConversionWorker(context, reporter, claims) {}
  // With a fake window the worker gets its plan from it first, as the window
  // hands it one when it creates it.
  TestWorker(platform::TApplication& app, FakeWindow& window, engine::OutputClaims& claims);
  void Run();
  void Terminate() { context.stop = true; }

 private:
  const FakeWindow* fake_ = nullptr;
};

// Little-endian fields of a file's bytes at byte offset `at`.
inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A worker on a thread of its own, as the window starts one, kept by the
// test (FreeOnTerminate off) to wait for its end; `ended` as JobThread's.
inline std::unique_ptr<app::JobThread> MakeJobThread(
    platform::TApplication& app, engine::JobReporter& reporter, engine::OutputClaims& claims,
    std::function<void(app::JobThread&, bool)> ended = nullptr) {
  auto thread = std::make_unique<app::JobThread>(app, reporter, claims, std::move(ended));
  thread->FreeOnTerminate = false;
  return thread;
}

class FakeWindow : public engine::JobReporter {
 public:
  FakeWindow();

  std::map<app::TextField, std::string> texts;
  std::map<app::CheckField, bool> checks;
  std::vector<std::string> log[3];  // index 1 and 2: the slots' logs
  std::string input_path[3], output_path[3];
  int progress[3] = {0, 0, 0};
  bool save_enabled = false, convert_enabled = false;
  std::string title = "Pelvane";
  std::vector<std::string> titles;  // every title set, in order
  struct Box {
    std::string text, caption;
    bool ok_cancel;
  };
  std::vector<Box> boxes;
  engine::ReplaceAnswer replace_answer = engine::ReplaceAnswer::Replace;
  std::string open_dialog_file;
  std::vector<std::string> file_list;
  std::string input_dir, output_dir;
  int jobs_ended = 0;
  // The per-file outcomes, in the order they were reported.
  struct Report {
    int slot;
    std::string path;
    engine::FileResult result;
    std::string reason;
  };
  std::vector<Report> reports;

  // The request from the texts and checks, through the window's own parse.
  engine::ConversionRequest Request(int slot, engine::JobKind kind) override;
  void LogLine(int slot, const std::string& line) override {
    log[slot == 2 ? 2 : 1].push_back(line);
  }
  void FormatRead(int32_t rate_hz, int channels, int bits_per_sample) override;
  void CutoffRatio(float ratio) override;
  void VolumeGain(double gain) override;
  void FileStarted(int slot, const std::string& input, const std::string& output) override {
    input_path[slot == 2 ? 2 : 1] = input;
    output_path[slot == 2 ? 2 : 1] = output;
  }
  void ConversionStarted(int slot) override { progress[slot == 2 ? 2 : 1] = 0; }
  // The bar and the title, as the window shows them.
  void Progress(int slot, int file_no, int percent) override;
  // Recorded as boxes under the window's captions.
  void Notice(engine::NoticeKind kind, const std::string& text) override;
  engine::ReplaceAnswer AskReplace(const std::string& text) override;
  void ReportOutcome(int slot, const std::string& path, engine::FileResult result,
                     const std::string& reason) override {
    reports.push_back({slot, path, result, reason});
  }
  // The buttons come on, as in the window.
  void InspectionAccepted(int, const std::string&, const engine::InspectedFile&) override {
    save_enabled = convert_enabled = true;
  }
  void JobEnded(int) override { ++jobs_ended; }

  // What the window hands a worker when it creates it: the inspected file
  // (open_dialog_file) and the batch plan (file_list, input_dir, output_dir).
  void Plan(engine::ConversionWorker& job) const;
};

}  // namespace testing_support
