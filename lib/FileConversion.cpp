// ConvertFile: the request set on the program's form as pelvane-cli sets it
// from its options, the input read and the output chosen through the form's
// buttons, the conversion run to its end on a headless application whose
// loop runs on the caller's thread. The form and its workers are the same
// as the command line's, so the output bytes are too.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/CodingHistoryTool.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/QualityPresets.h"
#include "jobs/QualityPresets.h"
#include "lib/EngineRequest.h"
#include "lib/Presets.h"
#include "pelvane/FileConversion.h"
#include "platform/Application.h"
#include "platform/Headless.h"
#include "wav/OutputQuantizer.h"

namespace pelvane {

Reporter::~Reporter() = default;
void Reporter::LogLine(const std::string&) {}
void Reporter::Progress(int) {}
void Reporter::Outcome(const FileOutcome&) {}

namespace {

// The form's workers and the process-wide stop request allow one program
// at a time.
std::mutex& ConversionMutex() {
  static std::mutex mutex;
  return mutex;
}

class FileRun;

// Where RequestStop finds the running conversion: set while its program
// exists, under its own mutex (RequestStop may come from any thread).
class RunningConversion {
 public:
  // `stop` runs under the lock, with the program alive.
  template <class StopCall>
  static void Stop(StopCall&& stop) {
    const std::lock_guard<std::mutex> lock(Mutex());
    if (Current() != nullptr) stop(*Current());
  }
  class Registration {
   public:
    explicit Registration(FileRun& run) { Set(&run); }
    ~Registration() { Set(nullptr); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
  };

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static FileRun*& Current() {
    static FileRun* run = nullptr;
    return run;
  }
  static void Set(FileRun* run) {
    const std::lock_guard<std::mutex> lock(Mutex());
    Current() = run;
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
  bool Reported() const { return reported_; }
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

// The slot's progress bar to the reporter, once per change of its value.
class ProgressForwarder : public platform::FormObserver {
 public:
  ProgressForwarder(app::MainWindow& form, Reporter& reporter) : form_(form), reporter_(reporter) {}
  void ControlChanged(platform::TControl& control) override {
    if (&control != &form_.Slot1Progress) return;
    const int percent = form_.Slot1Progress.Position();
    if (percent == last_percent_) return;
    last_percent_ = percent;
    reporter_.Progress(percent);
  }
  void FormChanged(platform::TForm&) override {}

 private:
  app::MainWindow& form_;
  Reporter& reporter_;
  int last_percent_ = -1;
};

// A reporter that tells nothing, for a call without one.
class SilentReporter final : public Reporter {};

// One run of the program on a headless application for one request.
class FileRun {
 public:
  FileRun(const FileRequest& request, Reporter& reporter)
      : request_(request),
        reporter_(reporter),
        input_(AbsolutePath(request.input_path)),
        output_(AbsolutePath(request.output_path)) {}

  FileOutcome Run() {
    auto owned = std::make_unique<platform::HeadlessBackend>();
    AnswerDialogsAndBoxes(*owned);
    platform::TApplication application(std::move(owned));
    app::Program program(application);
    app::MainWindow& form = program.Window();
    ObserveWindow(program);
    ApplySettings(form);
    // From here on a stop reaches the form's workers on the loop's thread;
    // it is given up before the program goes.
    application_ = &application;
    form_ = &form;
    const RunningConversion::Registration registration(*this);
    const bool accepted = ReadInput(program);
    if (stop_requested_) return Finish(FileOutcome{FileResult::Stopped, kStoppedBeforeStart, 0, 0});
    if (!accepted) return Finish(ReadRefusal());
    ChooseOutput(form);
    if (!StartConversion(form)) return Finish(LastBoxOr("the conversion did not start"));
    program.RunUntilWorkersEnded();
    form.SetObserver(nullptr);
    return Finish(LastBoxOr("the conversion ended before the file was converted"));
  }

  // Under RunningConversion's lock, from any thread.
  void Stop() {
    stop_requested_.store(true);
    application_->Post([form = form_] { form->TerminateWorkers(); });
  }

 private:
  void AnswerDialogsAndBoxes(platform::HeadlessBackend& backend) {
    backend.file_dialog_responder = [this](const platform::FileDialogRequest&) {
      return dialog_answer_;
    };
    // The replace question: Ok replaces, Cancel keeps.
    backend.message_box_responder = [this](const std::string&, const std::string&,
                                           platform::MessageButtons buttons) {
      if (buttons != platform::MessageButtons::OkCancel) return platform::ModalResult::Ok;
      return request_.existing_output == ExistingOutput::Replace ? platform::ModalResult::Ok
                                                                 : platform::ModalResult::Cancel;
    };
    backend.on_message_box = [this](const platform::ShownMessageBox& box) {
      if (box.caption == "ご注意") return;                            // the start-up notice
      if (box.buttons == platform::MessageButtons::OkCancel) return;  // answered above
      boxes_.push_back(box.text);
    };
    backend.on_exception = [this](const std::string& message) { boxes_.push_back(message); };
  }

  void ObserveWindow(app::Program& program) {
    program.LogWindowOf(1).LogMemo.OnLineAdded = [this](const std::string& line) {
      reporter_.LogLine(line);
    };
    app::MainWindow& form = program.Window();
    form.FileRefusalBoxes = false;
    form.OnFileResult = [this](int, const std::string& path, engine::FileResult result,
                               const std::string& reason) {
      if (path == input_) outcome_.Add(result, reason);
    };
    form.OnClipping = [this](int, const std::string& path, const engine::ClipFigures& figures) {
      if (path == input_) outcome_.AddClipping(figures);
    };
    form.OnWorkerFailed = [this](int, const std::string& message) {
      boxes_.push_back("the conversion ended: " + message);
    };
    progress_ = std::make_unique<ProgressForwarder>(form, reporter_);
    form.SetObserver(progress_.get());
  }

  // Check boxes first, then the preset, then what it sets and the typed
  // fields: the order in which pelvane-cli sets them.
  void ApplySettings(app::MainWindow& form) {
    form.WorkerEngineOptions.threads = request_.threads;
    if (request_.mono_mix) form.ToMonoCheck.UserClick();
    if (request_.output_format == OutputFormat::Int24) form.Output24BitCheck.UserClick();
    if (!request_.keep_metadata) form.KeepMetadataCheck.UserClick();
    if (request_.output_format == OutputFormat::Float32) form.OutputFloatCheck.UserClick();
    if (request_.existing_output != ExistingOutput::SkipComplete)
      form.SkipExistingCheck.UserClick();
    SelectQuality(form);
    SetCheck(form.ExactLengthCheck, request_.exact_length);
    SetCheck(form.DitherCheck, request_.dither);
    form.TargetRateEdit.UserType(std::to_string(request_.output_rate_hz));
    form.VolumeDbEdit.UserType(engine::SettingText(request_.volume_db));
    form.WorkerCodingHistoryTool = CodingHistoryToolOf(request_);
  }

  // The words of pelvane-cli's options for this request, so that the
  // output's bext coding history line is that of the command line's output.
  static std::string CodingHistoryToolOf(const FileRequest& request) {
    app::ConversionOptionWords words;
    words.quality = app::QualityOf(EnginePreset(request.quality)).cli_name;
    words.output_24bit = request.output_format == OutputFormat::Int24;
    words.output_float = request.output_format == OutputFormat::Float32;
    words.mono = request.mono_mix;
    words.volume_db = engine::SettingText(request.volume_db);
    words.dither = request.dither;
    words.exact_length = request.exact_length;
    const std::string version = std::to_string(kVersionMajor) + "." +
                                std::to_string(kVersionMinor) + "." + std::to_string(kVersionPatch);
    return app::CodingHistoryTool("pelvane-cli " + version, words);
  }

  void SelectQuality(app::MainWindow& form) {
    const std::vector<std::string>& items = form.QualityCombo.Items();
    const auto item =
        std::find(items.begin(), items.end(), app::QualityOf(EnginePreset(request_.quality)).item);
    if (item != items.end()) form.QualityCombo.UserSelect(static_cast<int>(item - items.begin()));
  }

  static void SetCheck(platform::TCheckBox& check, const std::optional<bool>& wanted) {
    if (wanted && check.Checked() != *wanted) check.UserClick();
  }

  // The input's header read through the read button: true when the form
  // accepted it.
  bool ReadInput(app::Program& program) {
    app::MainWindow& form = program.Window();
    dialog_answer_ = input_;
    form.ReadButton.UserClick();
    program.RunUntilWorkersEnded();
    dialog_answer_.reset();
    return form.ConvertButton.Enabled() && boxes_.empty() && !outcome_.Refused();
  }

  void ChooseOutput(app::MainWindow& form) {
    dialog_answer_ = output_;
    form.SaveFileButton.UserClick();
    dialog_answer_.reset();
  }

  bool StartConversion(app::MainWindow& form) {
    outcome_ = OutcomeRecord();
    form.ConvertButton.UserClick();
    return form.WorkersRunning();
  }

  std::string ReadRefusal() const { return LastBoxOr("the header could not be read"); }
  std::string LastBoxOr(const std::string& fallback) const {
    return boxes_.empty() ? fallback : boxes_.back();
  }

  FileOutcome Finish(const std::string& fallback_reason) {
    return Finish(outcome_.Final(fallback_reason));
  }
  FileOutcome Finish(const FileOutcome& outcome) {
    reporter_.Outcome(outcome);
    return outcome;
  }

  static constexpr char kStoppedBeforeStart[] = "stopped before the conversion began";

  const FileRequest& request_;
  Reporter& reporter_;
  const std::string input_;
  const std::string output_;
  std::optional<std::string> dialog_answer_;
  std::vector<std::string> boxes_;  // texts of the boxes shown, in order
  OutcomeRecord outcome_;
  std::unique_ptr<ProgressForwarder> progress_;
  platform::TApplication* application_ = nullptr;  // while registered
  app::MainWindow* form_ = nullptr;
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
  RunningConversion::Stop([](FileRun& run) { run.Stop(); });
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
