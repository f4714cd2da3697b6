// Shared helpers of the test suites: temporary directories, WAV builders and
// readers that are independent of the program's own reader and writer, and
// a recording reporter for driving a worker through typed requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/ConversionRequest.h"
#include "jobs/ConversionWorker.h"
#include "jobs/JobContext.h"
#include "jobs/JobReporter.h"
#include "platform/Application.h"
#include "platform/Thread.h"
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

// The FFT path at exactly 4x a request names for the four-times FFT row:
// none when `on` is false, else the SINC phases with the low-pass or, when
// the low-pass is off, without it.
inline std::optional<dsp::FftMode> FourTimesFft(bool on, bool low_pass_off = false) {
  if (!on) return std::nullopt;
  return low_pass_off ? dsp::FftMode::kSincPhases : dsp::FftMode::kSincWithLowPass;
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

// A worker's calls to its reporter made on `app` as a worker thread makes them
// (at once when on the main thread), with a stop request of its own.
class TestJobContext : public engine::JobContext {
 public:
  explicit TestJobContext(platform::TApplication& app) : app_(app) {}
  void Call(const std::function<void()>& call) override { app_.Synchronize(call); }
  void Post(std::function<void()> call) override { app_.Queue(std::move(call)); }
  bool StopRequested() const override {
    return stop.load() || (thread != nullptr && thread->Terminated());
  }
  std::atomic<bool> stop{false};
  // A thread whose terminate request stops the job too (none: only `stop`).
  const platform::TThread* thread = nullptr;

 private:
  platform::TApplication& app_;
};

struct TestJobContextHolder {
  explicit TestJobContextHolder(platform::TApplication& app) : context(app) {}
  TestJobContext context;
};

class RecordingReporter;

// A worker driven by a test on its own thread, without a thread of its own.
class TestWorker : private TestJobContextHolder, public engine::ConversionWorker {
 public:
  TestWorker(platform::TApplication& app, engine::JobReporter& reporter,
             engine::OutputClaims& claims)
      : TestJobContextHolder(app), engine::ConversionWorker(context, reporter, claims) {}
  // With a recording reporter the worker gets its plan from it first, as a
  // front end hands it one when it creates it.
  TestWorker(platform::TApplication& app, RecordingReporter& reporter,
             engine::OutputClaims& claims);
  void Run();
  void Terminate() { context.stop = true; }
  // The job runs on `thread`, whose terminate request also stops it.
  void RunsOn(const platform::TThread& thread) { context.thread = &thread; }

 private:
  const RecordingReporter* recording_ = nullptr;
};

// Little-endian fields of a file's bytes at byte offset `at`.
inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A worker on a thread of its own, as a front end starts one: the thread
// runs the job's body and every call to the reporter runs on `app`'s main
// thread. Kept by the test (no FreeOnTerminate) to wait for its end; when
// the body has ended, the files left open are closed and `ended` runs on
// the main thread (by_exception: the body threw).
class TestJobThread final : public platform::TThread {
 public:
  TestJobThread(platform::TApplication& app, engine::JobReporter& reporter,
                engine::OutputClaims& claims,
                std::function<void(TestJobThread&, bool by_exception)> ended = nullptr);

  engine::ConversionWorker& Job() { return worker_; }
  const engine::ConversionWorker& Job() const { return worker_; }

 protected:
  void Execute() override { worker_.Run(); }

 private:
  TestWorker worker_;
  std::function<void(TestJobThread&, bool)> ended_;
};

inline std::unique_ptr<TestJobThread> MakeJobThread(
    platform::TApplication& app, engine::JobReporter& reporter, engine::OutputClaims& claims,
    std::function<void(TestJobThread&, bool)> ended = nullptr) {
  return std::make_unique<TestJobThread>(app, reporter, claims, std::move(ended));
}

// What a front end hears from a job, kept for the test, and the typed
// request it hands the job for each file. Calls are expected on one thread
// (the test's), as a worker's synchronized calls arrive there.
class RecordingReporter : public engine::JobReporter {
 public:
  // The settings of every file's request: the program's own until a test
  // changes them. Request() adds the slot's paths and leaves out the
  // inspection's rate and bits for a batch (its files' headers give them);
  // the typed texts are those of the numbers.
  engine::ConversionRequest request = engine::DefaultRequest();
  // When set, Request() fails as a front end's parse of this text as a
  // number does (platform::EConvertError).
  std::optional<std::string> unreadable_number;

  std::vector<std::string> log[3];  // index 1 and 2: the slots' logs
  std::string input_path[3], output_path[3];
  int progress[3] = {0, 0, 0};
  struct ProgressReport {
    int slot, file_no, percent;
  };
  std::vector<ProgressReport> progress_reports;  // every one, in order
  struct FormatFacts {
    int32_t rate_hz;
    int channels, bits_per_sample;
  };
  std::optional<FormatFacts> format_read;  // the last header read's
  std::optional<float> cutoff_ratio;
  std::optional<double> volume_gain;
  // The notices and replace questions, in order.
  struct Box {
    std::string text;
    std::optional<engine::NoticeKind> notice;  // unset: the replace question
  };
  std::vector<Box> boxes;
  engine::ReplaceAnswer replace_answer = engine::ReplaceAnswer::Replace;
  std::vector<engine::InspectedFile> accepted;  // the accepted inspections
  int jobs_ended = 0;
  // The per-file outcomes, in the order they were reported.
  struct Report {
    int slot;
    std::string path;
    engine::FileResult result;
    std::string reason;
  };
  std::vector<Report> reports;

  // What a front end hands a worker when it creates it: the inspected file
  // and the batch plan.
  std::string inspect_path;
  engine::BatchPlan batch;
  void Plan(engine::ConversionWorker& job) const;

  engine::ConversionRequest Request(int slot, engine::JobKind kind) override;
  void LogLine(int slot, const std::string& line) override { log[Slot(slot)].push_back(line); }
  // The header's rate and bits also become the next single-file request's.
  void FormatRead(int32_t rate_hz, int channels, int bits_per_sample) override;
  void CutoffRatio(float ratio) override { cutoff_ratio = ratio; }
  void VolumeGain(double gain) override { volume_gain = gain; }
  void FileStarted(int slot, const std::string& input, const std::string& output) override {
    input_path[Slot(slot)] = input;
    output_path[Slot(slot)] = output;
  }
  void ConversionStarted(int slot) override { progress[Slot(slot)] = 0; }
  void Progress(int slot, int file_no, int percent) override {
    progress[Slot(slot)] = percent;
    progress_reports.push_back({slot, file_no, percent});
  }
  void Notice(engine::NoticeKind kind, const std::string& text) override {
    boxes.push_back({text, kind});
  }
  engine::ReplaceAnswer AskReplace(const std::string& text) override {
    boxes.push_back({text, std::nullopt});
    return replace_answer;
  }
  void ReportOutcome(int slot, const std::string& path, engine::FileResult result,
                     const std::string& reason) override {
    reports.push_back({slot, path, result, reason});
  }
  void InspectionAccepted(int, const std::string&, const engine::InspectedFile& file) override {
    accepted.push_back(file);
  }
  void JobEnded(int) override { ++jobs_ended; }

 private:
  static int Slot(int slot) { return slot == 2 ? 2 : 1; }
};

// The inspection of `path` (a read button's job) on a thread of its own, run
// to its end; returns the ended thread for its record.
std::unique_ptr<TestJobThread> InspectOnThread(platform::TApplication& app,
                                               RecordingReporter& reporter,
                                               engine::OutputClaims& claims,
                                               const std::string& path);

}  // namespace testing_support
