// ConvertFile: the request as the engine's typed request, the input's header
// read and the file converted by the engine's job on the caller's thread.
// The job reports through the window interface it is given; here that
// interface is the caller's Reporter and the outcome, with the answers the
// request gives (the replace question). The request is the one the program's
// form builds for the same settings, so the output bytes, the log lines and
// the bext history line are pelvane-cli's.
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/CodingHistoryTool.h"
#include "jobs/ConversionWorker.h"
#include "jobs/JobContext.h"
#include "jobs/JobReporter.h"
#include "jobs/OutputClaims.h"
#include "jobs/QualityPresets.h"
#include "lib/EngineRequest.h"
#include "lib/Presets.h"
#include "pelvane/FileConversion.h"
#include "platform/FileIO.h"
#include "resampling/ConversionPool.h"
#include "resampling/FftDesigns.h"
#include "resampling/LowPassDesigns.h"
#include "wav/OutputQuantizer.h"

namespace pelvane {

Reporter::~Reporter() = default;
void Reporter::LogLine(const std::string&) {}
void Reporter::Progress(int) {}
void Reporter::Outcome(const FileOutcome&) {}

namespace {

// The process-wide stop request reaches one conversion at a time.
std::mutex& ConversionMutex() {
  static std::mutex mutex;
  return mutex;
}

// The stop request of the running conversion, or of the next one to start
// while none runs is lost: RequestStop stops what runs now.
class StopFlag {
 public:
  static std::atomic<bool>*& Current() {
    static std::atomic<bool>* flag = nullptr;
    return flag;
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  class Registration {
   public:
    explicit Registration(std::atomic<bool>& flag) { Set(&flag); }
    ~Registration() { Set(nullptr); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
  };

 private:
  static void Set(std::atomic<bool>* flag) {
    const std::lock_guard<std::mutex> lock(Mutex());
    Current() = flag;
  }
};

FileResult PublicResult(engine::FileResult result) {
  switch (result) {
    case engine::FileResult::Converted: return FileResult::Converted;
    case engine::FileResult::Skipped: return FileResult::Skipped;
    case engine::FileResult::Declined: return FileResult::Kept;
    case engine::FileResult::Refused: return FileResult::Refused;
    case engine::FileResult::Failed: return FileResult::Failed;
    case engine::FileResult::Stopped: return FileResult::Stopped;
  }
  return FileResult::Failed;
}

// " --- error: write failed: No space left on device " as one line:
// "write failed: No space left on device".
std::string WithoutLogMarks(const std::string& reason) {
  static const std::string kErrorMark = " --- error: ";
  std::string text = reason.rfind(kErrorMark, 0) == 0 ? reason.substr(kErrorMark.size()) : reason;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The outcome over every report about the input: one that wrote the output
// (converted, failed, stopped) stands over one that left it alone.
class OutcomeRecord {
 public:
  void Add(engine::FileResult result, const std::string& reason) {
    const bool wrote = result == engine::FileResult::Converted ||
                       result == engine::FileResult::Failed ||
                       result == engine::FileResult::Stopped;
    if (wrote || !wrote_) {
      outcome_ = FileOutcome{PublicResult(result), WithoutLogMarks(reason), 0, 0};
      wrote_ = wrote;
      reported_ = true;
    }
  }
  void AddClipping(const engine::ClipFigures& figures) { clipping_ = figures; }
  bool Refused() const { return reported_ && outcome_.result == FileResult::Refused; }

  FileOutcome Final(const std::string& fallback_reason) const {
    FileOutcome outcome = outcome_;
    if (!reported_) outcome = FileOutcome{FileResult::Refused, fallback_reason, 0, 0};
    if (outcome.result == FileResult::Converted && clipping_) {
      outcome.clipped_samples = clipping_->clipped_samples;
      outcome.peak_dbfs = clipping_->peak_dbfs;
    }
    return outcome;
  }

 private:
  FileOutcome outcome_;
  bool wrote_ = false;
  bool reported_ = false;
  std::optional<engine::ClipFigures> clipping_;
};

// A reporter that tells nothing, for a call without one.
class SilentReporter final : public Reporter {};

// The words of pelvane-cli's options for this request, so that the output's
// bext coding history line is that of the command line's output.
std::string CodingHistoryToolOf(const FileRequest& request) {
  engine::ConversionOptionWords words;
  words.quality = PresetSettings(request.quality).name;
  words.output_24bit = request.output_format == OutputFormat::Int24;
  words.output_float = request.output_format == OutputFormat::Float32;
  words.mono = request.mono_mix;
  words.volume_db = engine::SettingText(request.volume_db);
  words.dither = request.dither;
  words.exact_length = request.exact_length;
  const std::string version = std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
                              "." + std::to_string(kVersionPatch);
  return engine::CodingHistoryTool("pelvane-cli " + version, words);
}

// One file's jobs (the header read, then the conversion) run on the caller's
// thread: the reporter every call of the jobs reaches, and their context.
class FileRun final : public engine::JobReporter, private engine::JobContext {
 public:
  FileRun(const FileRequest& request, Reporter& reporter)
      : reporter_(reporter),
        engine_request_(EngineRequestOf(request, {})),
        coding_history_tool_(CodingHistoryToolOf(request)),
        input_(engine_request_.request.input_path),
        output_(engine_request_.request.output_path) {}

  FileOutcome Run() {
    const StopFlag::Registration registration(stop_requested_);
    const bool accepted = ReadInput();
    if (stop_requested_) return Finish(FileOutcome{FileResult::Stopped, kStoppedBeforeStart, 0, 0});
    if (!accepted) return Finish(outcome_.Final(LastFailureOr("the header could not be read")));
    outcome_ = OutcomeRecord();
    RunJob(engine::JobKind::ConvertOne);
    return Finish(
        outcome_.Final(LastFailureOr("the conversion ended before the file was converted")));
  }

  // --- engine::JobReporter --------------------------------------------------
  engine::ConversionRequest Request(int, engine::JobKind) override {
    return engine_request_.request;
  }
  void LogLine(int slot, const std::string& line) override {
    if (slot != 2) reporter_.LogLine(line);
  }
  void FormatRead(int32_t rate_hz, int, int bits_per_sample) override {
    engine_request_.request.inspected_rate_hz = rate_hz;
    engine_request_.request.inspected_bits = bits_per_sample;
  }
  void CutoffRatio(float) override {}
  void VolumeGain(double) override {}
  void FileStarted(int, const std::string&, const std::string&) override {}
  void ConversionStarted(int) override { ReportPercent(0); }
  void Progress(int, int, int percent) override { ReportPercent(percent); }
  // The refusals' notices tell what their reports tell.
  void Notice(engine::NoticeKind, const std::string&) override {}
  // The replace question is answered as the request says.
  engine::ReplaceAnswer AskReplace(const std::string&) override {
    return engine_request_.replace_answer == ReplaceAnswer::Keep ? engine::ReplaceAnswer::Keep
                                                                 : engine::ReplaceAnswer::Replace;
  }
  void ReportOutcome(int, const std::string& path, engine::FileResult result,
                     const std::string& reason) override {
    if (path == input_) outcome_.Add(result, reason);
  }
  void Clipping(int, const std::string& path, const engine::ClipFigures& figures) override {
    if (path == input_) outcome_.AddClipping(figures);
  }
  void InspectionAccepted(int, const std::string&, const engine::InspectedFile&) override {
    inspection_accepted_ = true;
  }
  void JobEnded(int) override {}

 private:
  // --- engine::JobContext: every call runs here, on the job's own thread.
  void Call(const std::function<void()>& call) override { call(); }
  void Post(std::function<void()> call) override { call(); }
  bool StopRequested() const override { return stop_requested_.load(); }

  // The header read as the form's read button reads it, its two log lines
  // first: true when the input is accepted.
  bool ReadInput() {
    LogLine(1, input_);
    LogLine(1, platform::ExtractFileDir(input_));
    RunJob(engine::JobKind::Inspect);
    return inspection_accepted_ && failures_.empty() && !outcome_.Refused();
  }

  // One job to its end; what it throws ends it and is told as the failure.
  void RunJob(engine::JobKind kind) {
    engine::ConversionWorker job(*this, *this, claims_);
    job.kind = kind;
    job.slot = 1;
    job.inspect_path = input_;
    job.Output().coding_history_tool = coding_history_tool_;
    job.engine.threads = engine_request_.threads;
    if (kind != engine::JobKind::Inspect) ShareEngineParts(job);
    try {
      job.Run();
    } catch (const std::exception& e) {
      failures_.push_back(std::string("the conversion ended: ") + e.what());
    }
    job.CloseFilesLeftOpen();
  }

  void ShareEngineParts(engine::ConversionWorker& job) {
    job.engine.low_pass_designs = std::make_shared<engine::LowPassDesigns>();
    job.engine.fft_designs = std::make_shared<engine::FftDesigns>();
    job.engine.pool = std::make_shared<engine::ConversionPool>(
        engine::ConversionPool::DefaultThreads(engine_request_.threads));
  }

  // Each percentage once, in order.
  void ReportPercent(int percent) {
    if (percent == last_percent_) return;
    last_percent_ = percent;
    reporter_.Progress(percent);
  }

  std::string LastFailureOr(const std::string& fallback) const {
    return failures_.empty() ? fallback : failures_.back();
  }

  FileOutcome Finish(const FileOutcome& outcome) {
    reporter_.Outcome(outcome);
    return outcome;
  }

  static constexpr char kStoppedBeforeStart[] = "stopped before the conversion began";

  Reporter& reporter_;
  EngineRequest engine_request_;
  const std::string coding_history_tool_;
  std::string input_;
  std::string output_;
  engine::OutputClaims claims_;
  OutcomeRecord outcome_;
  std::vector<std::string> failures_;  // what the jobs threw, in order
  bool inspection_accepted_ = false;
  int last_percent_ = -1;
  std::atomic<bool> stop_requested_{false};
};

}  // namespace

std::optional<std::string> RequestProblem(const FileRequest& request) {
  if (request.input_path.empty()) return "no input file named";
  if (request.output_path.empty()) return "no output file named";
  if (request.output_rate_hz < kLowestRateHz) return "the output rate is not a positive number";
  if (!std::isfinite(request.volume_db) || !engine::VolumeDbFits(request.volume_db))
    return "the volume " + engine::SettingText(request.volume_db) +
           " dB is not a number of at most 577 dB";
  if (request.threads != kAllProcessors && (request.threads < 1 || request.threads > kMostThreads))
    return "the thread count " + std::to_string(request.threads) + " is not between 1 and " +
           std::to_string(kMostThreads);
  return std::nullopt;
}

void RequestStop() {
  const std::lock_guard<std::mutex> lock(StopFlag::Mutex());
  if (StopFlag::Current() != nullptr) StopFlag::Current()->store(true);
}

FileOutcome ConvertFile(const FileRequest& request, Reporter* reporter) {
  SilentReporter silent;
  Reporter& report = reporter ? *reporter : silent;
  if (const std::optional<std::string> problem = RequestProblem(request)) {
    const FileOutcome outcome{FileResult::Refused, *problem, 0, 0};
    report.Outcome(outcome);
    return outcome;
  }
  const std::lock_guard<std::mutex> one_at_a_time(ConversionMutex());
  FileRun run(request, report);
  return run.Run();
}

}  // namespace pelvane
