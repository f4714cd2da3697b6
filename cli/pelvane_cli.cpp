// pelvane-cli: the program's windows without a display. The command line
// sets the controls as a user would and presses the buttons; the headless
// backend answers the file dialogs with the given paths and the message boxes
// as the options say. Log lines, boxes and progress are printed.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Program.h"
#include "cli/Measure.h"
#include "cli/Options.h"
#include "platform/Application.h"
#include "platform/FileIO.h"
#include "platform/Headless.h"
#include "worker/EngineOptions.h"
#include "worker/OutputName.h"

namespace {

using worker::FileResult;

constexpr char kVersion[] = "0.1.0";
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kReplaceQuestion[] = "既に保存ファイルが存在します。削除します。OKですか？";

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// The answer to the replace question from the terminal: /dev/tty, else a
// terminal on stdin; with no terminal the output is kept (Cancel).
platform::ModalResult AskOnTerminal(const std::string& text, const std::string& path) {
  FILE* tty = std::fopen("/dev/tty", "r+");
  FILE* in = tty;
  FILE* out = tty;
  if (!tty) {
    if (!::isatty(STDIN_FILENO)) return platform::ModalResult::Cancel;
    in = stdin;
    out = stderr;
  }
  std::fprintf(out, "%s%s%s [y/N] ", text.c_str(), path.empty() ? "" : " ", path.c_str());
  std::fflush(out);
  char line[64] = {0};
  const bool got = std::fgets(line, sizeof line, in) != nullptr;
  if (tty) std::fclose(tty);
  if (!got) return platform::ModalResult::Cancel;
  const std::string answer(line);
  return (answer[0] == 'y' || answer[0] == 'Y') ? platform::ModalResult::Ok
                                                : platform::ModalResult::Cancel;
}

// The log line of a worker that has just created its output file.
constexpr char kCreatedLinePrefix[] = "open hozon file";

// For tests of a process killed at the worst moment: with
// PELVANE_TEST_STOP_AFTER_CREATE=1 the program stops itself (SIGSTOP) right
// after its first output file is created, having said so on stderr; the
// worker waits meanwhile on its log line. SIGCONT lets it go on.
bool StopAfterCreateWanted() {
  const char* value = std::getenv("PELVANE_TEST_STOP_AFTER_CREATE");
  return value && std::string(value) == "1";
}

void StopAfterCreate() {
  std::cerr << "pelvane-cli: stopped after creating the output\n";
  std::cerr.flush();
  ::raise(SIGSTOP);
}

// Blocks SIGINT and SIGTERM in every thread and waits for them on a thread
// of its own; a signal becomes a terminate request posted to the main loop.
class SignalWatcher {
 public:
  SignalWatcher() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);  // Stop's wake-up call, never reported
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  ~SignalWatcher() { Stop(); }
  // Ends the watching thread; it posts nothing afterwards.
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) {
      pthread_kill(thread_.native_handle(), SIGUSR1);  // no wait for the tick
      thread_.join();
    }
  }
  // Starts watching; `on_signal` runs on the main thread (posted to `app`).
  void Start(platform::TApplication& app, std::function<void()> on_signal) {
    thread_ = std::thread([this, &app, on_signal = std::move(on_signal)] {
      const timespec tick{0, 100 * 1000 * 1000};  // 100 ms
      while (!stop_.load()) {
        const int signo = sigtimedwait(&set_, nullptr, &tick);
        if (signo > 0 && signo != SIGUSR1) {
          received_.store(signo);
          app.Post(on_signal);
        }
      }
    });
  }
  int Received() const { return received_.load(); }

 private:
  sigset_t set_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> received_{0};
};

// Progress of the slots' bars on stderr, redrawn on every change.
class ProgressLine : public platform::FormObserver {
 public:
  explicit ProgressLine(app::MainWindow& form) : form_(form) {}
  void ControlChanged(platform::TControl& control) override {
    if (&control != &form_.Slot1Progress && &control != &form_.Slot2Progress) return;
    if (&control == &form_.Slot2Progress) two_ = true;
    std::string line = "\r";
    line += Bar(two_ ? "[1] " : "", form_.Slot1Progress.Position());
    if (two_) line += "  " + Bar("[2] ", form_.Slot2Progress.Position());
    if (line == last_) return;
    last_ = line;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
  }
  void FormChanged(platform::TForm&) override {}
  void Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
    last_.clear();
  }

 private:
  static std::string Bar(const std::string& label, int percent) {
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    return label + "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
           std::to_string(percent) + "%";
  }
  app::MainWindow& form_;
  bool two_ = false;
  bool shown_ = false;
  std::string last_;
};

// The outcome of one input over all reports about it. An outcome that
// wrote the output (converted, failed, stopped) stands over one that left it
// alone, and of those the latest counts; otherwise a skip stands over a
// refusal.
struct Outcome {
  std::optional<FileResult> wrote;
  std::string wrote_reason;
  std::optional<FileResult> other;
  std::string other_reason;

  void Add(FileResult result, const std::string& reason) {
    if (result == FileResult::Converted || result == FileResult::Failed ||
        result == FileResult::Stopped) {
      wrote = result;
      wrote_reason = reason;
    } else if (!other || (result == FileResult::Skipped && *other != FileResult::Skipped)) {
      other = result;
      other_reason = reason;
    }
  }
  std::optional<FileResult> Final() const { return wrote ? wrote : other; }
  const std::string& Reason() const { return wrote ? wrote_reason : other_reason; }
};

const char* ResultWord(FileResult result) {
  switch (result) {
    case FileResult::Converted: return "converted";
    case FileResult::Skipped: return "skipped";
    case FileResult::Declined: return "kept";
    case FileResult::Refused: return "refused";
    case FileResult::Failed: return "failed";
    case FileResult::Stopped: return "stopped";
  }
  return "?";
}

// "48000 Hz, 2 ch, 16 bit" from the header of a written output (46-byte
// RIFF), " float" added for float samples (format tag 3), ", RF64" for an
// RF64 header (its ds64 chunk before "fmt ").
std::string OutputFacts(const std::string& path) {
  platform::FileHandle file = platform::FileHandle::OpenRead(path);
  unsigned char h[82] = {0};
  const long got = file ? file.Read(h, sizeof h) : -1;
  auto u16 = [&h](long at) { return static_cast<unsigned>(h[at] | h[at + 1] << 8); };
  auto u32 = [&h](long at) {
    return static_cast<unsigned long>(h[at] | h[at + 1] << 8 | h[at + 2] << 16) |
           static_cast<unsigned long>(h[at + 3]) << 24;
  };
  const bool rf64 = got >= 12 && std::equal(h, h + 4, "RF64");
  const long fmt_at = rf64 ? 48 : 12;  // the chunk head of "fmt "
  if (got < fmt_at + 24 || !std::equal(h + fmt_at, h + fmt_at + 4, "fmt "))
    return "header unreadable";
  const unsigned channels = u16(fmt_at + 10);
  const unsigned long rate = u32(fmt_at + 12);
  const unsigned bits = u16(fmt_at + 22);
  const bool float_samples = u16(fmt_at + 8) == 3;
  return std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch, " +
         std::to_string(bits) + " bit" + (float_samples ? " float" : "") + (rf64 ? ", RF64" : "");
}

// PELVANE_PLAIN_WAV_LIMIT (tests): bytes of sample data past which outputs
// get an RF64 header, when a positive number; else 0 (the 4 GiB of a plain
// header).
int64_t PlainWavLimitFromEnvironment() {
  const char* text = std::getenv("PELVANE_PLAIN_WAV_LIMIT");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long long bytes = std::strtoll(text, &end, 10);
  return *end == '\0' && bytes > 0 ? bytes : 0;
}

// PELVANE_PLAIN=1: the plain reference kernels; PELVANE_THREADS=N: the fast
// engine's pool size.
worker::EngineOptions EngineOptionsFromEnvironment() {
  return worker::EngineOptionsFromSwitches(std::getenv("PELVANE_PLAIN"),
                                           std::getenv("PELVANE_THREADS"));
}

// The line telling that the output keeps fewer bits than the input has, with
// the options that keep them; nothing when the output keeps them all.
std::optional<std::string> NarrowingNote(int input_bits, const cli::Options& options) {
  const int output_bits = options.output_float ? 32 : options.output_24bit ? 24 : 16;
  if (input_bits <= output_bits) return std::nullopt;
  const std::string keep = output_bits == 16   ? "; --24bit or --float keep them"
                           : output_bits == 24 ? "; --float keeps them"
                                               : "";
  return std::to_string(input_bits) + "-bit input written as " + std::to_string(output_bits) +
         "-bit" + (options.output_float ? " float" : "") + keep;
}

class Cli {
 public:
  explicit Cli(cli::Options options) : options_(std::move(options)) {}
  int Run();

 private:
  // One input of the job and the output it was to get.
  struct Item {
    std::string input, output;
  };
  // The job's inputs counted by their outcome, and the errors to report.
  struct Tally {
    int converted = 0, skipped = 0, refused = 0, declined = 0, failed = 0, stopped = 0;
    int missing = 0;  // inputs no report came for
    std::vector<std::string> errors;
  };

  void AnswerDialogsAndBoxes(platform::HeadlessBackend& backend);
  void ObserveWindow(app::Program& program);
  void ApplySettings(app::MainWindow& form);
  // Reads the input through "(1)"; an exit status when the run ends there
  // (the file refused, --inspect, a signal).
  std::optional<int> ReadInput(app::Program& program);
  void PrintInspection(app::Program& program);
  std::string ReadRefusal() const;
  // The output through "(2)" and its save dialog, as a user would choose it.
  void ChooseOutput(app::MainWindow& form);
  // Presses "(3)"; false (having said why) when no worker started.
  bool StartConversion(app::MainWindow& form);
  std::vector<Item> JobItems(const app::MainWindow& form, const std::string& single_output,
                             const std::string& suffix) const;
  void ReportItem(const Item& item, Tally& tally);
  void PrintBatchSummary(const app::MainWindow& form, size_t items, const Tally& tally);
  int ExitStatus(Tally& tally, size_t items);

  void Error(const std::string& text) { std::cerr << "pelvane-cli: " << text << '\n'; }
  std::string Reason(FileResult result, const std::string& reason, const std::string& out) const;
  int Interrupted() {
    Error(std::string("interrupted by ") + (signals_.Received() == SIGTERM ? "SIGTERM" : "SIGINT") +
          "; the workers have stopped");
    return kExitFailure;
  }

  cli::Options options_;
  SignalWatcher signals_;            // first: blocks the signals before any thread starts
  std::string input_;                // the input's absolute path
  app::MainWindow* form_ = nullptr;  // once the program is built
  std::optional<std::string> dialog_answer_;
  std::vector<platform::ShownMessageBox> boxes_;
  std::map<std::string, Outcome> outcomes_;
  std::vector<std::string> worker_failures_;
  bool stop_after_create_ = false;  // PELVANE_TEST_STOP_AFTER_CREATE, until the first stop
};

void Cli::ApplySettings(app::MainWindow& form) {
  // Check boxes first, then the typed fields, as a user sets the window:
  // checking 24-bit output rewrites the attenuation, a typed one then wins.
  if (options_.mono) form.ToMonoCheck.UserClick();
  if (options_.output_24bit) form.Output24BitCheck.UserClick();
  if (options_.no_metadata) form.KeepMetadataCheck.UserClick();
  if (options_.output_float) form.OutputFloatCheck.UserClick();
  if (options_.lpf_off) form.LowPassOffCheck.UserClick();
  if (options_.min_phase) form.PseudoMinPhaseCheck.UserClick();
  if (options_.no_skip_same_rate) form.SkipSincSameRateCheck.UserClick();
  if (options_.replace || options_.ask) form.SkipExistingCheck.UserClick();
  if (options_.batch) form.BatchDirectoryCheck.UserClick();
  if (options_.threads == 1) form.TwoThreadsCheck.UserClick();
  // Hidden controls: no user can click them, so their click reactions (which
  // uncheck other settings) never run; every option given holds.
  if (options_.sin_table) form.UseSinTableCheck.SetCheckedQuietly(true);
  if (options_.fft_4x) form.FftFourTimesCheck.SetCheckedQuietly(true);
  if (options_.zero_fir_4x) form.ZeroInsertFir4xCheck.SetCheckedQuietly(true);
  if (options_.zero_fc_4x) form.ZeroInsertFixedFc4xCheck.SetCheckedQuietly(true);
  if (options_.fft_same_rate) form.FftLowPassSameRateCheck.SetCheckedQuietly(true);

  if (options_.rate) form.TargetRateEdit.UserType(*options_.rate);
  if (options_.volume) form.VolumeDbEdit.UserType(*options_.volume);
  if (options_.attenuation) form.AttenuationDbEdit.UserType(*options_.attenuation);
  if (options_.passband) form.PassbandRatioEdit.UserType(*options_.passband);
  if (options_.sum_range) form.SumRangeEdit.UserType(*options_.sum_range);
  if (options_.sin_table) form.SinTableSizeEdit.SetText(*options_.sin_table);
  if (options_.fft_cutoff) form.FftCutoffEdit.SetText(*options_.fft_cutoff);
  if (options_.fft_attenuation) form.FftAttenuationDbEdit.SetText(*options_.fft_attenuation);
  if (options_.fft_width) form.FftTransitionWidthEdit.SetText(*options_.fft_width);
}

std::string Cli::Reason(FileResult result, const std::string& reason,
                        const std::string& out) const {
  if (!reason.empty()) return reason;
  switch (result) {
    case FileResult::Skipped: return out + " exists (use --replace or --ask to replace it)";
    case FileResult::Declined: return out + " exists and was kept";
    case FileResult::Refused: return "refused";
    case FileResult::Failed: return "writing " + out + " failed; the output is incomplete";
    case FileResult::Stopped: return "stopped; " + out + " holds the blocks written so far";
    case FileResult::Converted: return "";
  }
  return "";
}

int Cli::Run() {
  input_ = Absolute(options_.input);
  auto owned = std::make_unique<platform::HeadlessBackend>();
  platform::HeadlessBackend& backend = *owned;
  platform::TApplication application(std::move(owned));
  AnswerDialogsAndBoxes(backend);

  app::Program program(application);
  app::MainWindow& form = program.Window();
  form_ = &form;
  form.WorkerPlainDataBytesLimit = PlainWavLimitFromEnvironment();
  form.WorkerEngineOptions = EngineOptionsFromEnvironment();
  signals_.Start(application, [&form] { form.TerminateWorkers(); });
  // Stops the watcher before the program and the application go.
  struct StopWatcher {
    SignalWatcher& watcher;
    ~StopWatcher() { watcher.Stop(); }
  } stop_watcher{signals_};

  ObserveWindow(program);
  std::unique_ptr<ProgressLine> progress;
  if (!options_.quiet && !options_.verbose && !options_.inspect && ::isatty(STDERR_FILENO)) {
    progress = std::make_unique<ProgressLine>(form);
    form.SetObserver(progress.get());
  }
  // The suffix first: reading the file proposes the output name with it.
  if (options_.suffix) form.OutputSuffixEdit.UserType(*options_.suffix);
  ApplySettings(form);
  if (cli::MeasureModeWanted(options_)) {
    const int status =
        cli::RunMeasureMode(form, options_, [this] { return signals_.Received() != 0; });
    return signals_.Received() ? Interrupted() : status;
  }

  if (const std::optional<int> status = ReadInput(program)) return *status;
  // Once per run, from IN's header (the first file of a batch).
  if (const auto note = NarrowingNote(std::atoi(form.InputBitsEdit.Text().c_str()), options_);
      note && !options_.quiet)
    std::cout << *note << '\n';
  ChooseOutput(form);
  const std::string single_output = form.OutputPathEdit.Text();
  const std::string suffix = form.OutputSuffixEdit.Text();
  if (!StartConversion(form)) return kExitFailure;
  program.RunUntilWorkersEnded();
  if (progress) progress->Clear();

  const std::vector<Item> items = JobItems(form, single_output, suffix);
  Tally tally;
  for (const Item& item : items) ReportItem(item, tally);
  if (options_.batch && !options_.quiet) PrintBatchSummary(form, items.size(), tally);
  std::cout.flush();
  if (signals_.Received()) return Interrupted();
  return ExitStatus(tally, items.size());
}

// The file dialogs get dialog_answer_; a question is answered as --replace or
// --ask say (else Cancel: the output is kept); every box but the start-up
// notice is kept and printed.
void Cli::AnswerDialogsAndBoxes(platform::HeadlessBackend& backend) {
  backend.file_dialog_responder = [this](const platform::FileDialogRequest&) {
    return dialog_answer_;
  };
  backend.message_box_responder = [this](const std::string& text, const std::string&,
                                         platform::MessageButtons buttons) {
    if (buttons != platform::MessageButtons::OkCancel) return platform::ModalResult::Ok;
    if (options_.replace) return platform::ModalResult::Ok;
    if (options_.ask) {
      std::string path;
      if (text == kReplaceQuestion && form_) path = form_->OutputPathEdit.Text();
      return AskOnTerminal(text, path);
    }
    return platform::ModalResult::Cancel;
  };
  backend.on_message_box = [this](const platform::ShownMessageBox& box) {
    if (box.caption == "ご注意") {  // the start-up notice
      if (options_.verbose) std::cerr << box.caption << ": " << box.text << '\n';
      return;
    }
    boxes_.push_back(box);
    // A question --replace answered is no error: -q keeps it quiet.
    if (options_.quiet && options_.replace && box.buttons == platform::MessageButtons::OkCancel)
      return;
    std::cerr << box.caption << ": " << box.text << '\n';
  };
  backend.on_exception = [this](const std::string& message) { Error(message); };
}

// Log lines (printed with -v; the test stop after the output's creation),
// each input's reports and the workers that failed.
void Cli::ObserveWindow(app::Program& program) {
  const bool two_slots = options_.batch && options_.threads == 2;
  stop_after_create_ = StopAfterCreateWanted();
  if (options_.verbose || stop_after_create_) {
    // On the main thread, as every log line.
    auto log_for = [this, two_slots](const char* tag) {
      return [this, two_slots, tag](const std::string& line) {
        if (options_.verbose) std::cout << (two_slots ? tag : "") << line << '\n';
        if (stop_after_create_ && line.rfind(kCreatedLinePrefix, 0) == 0) {
          stop_after_create_ = false;
          StopAfterCreate();
        }
      };
    };
    program.LogWindowOf(1).LogMemo.OnLineAdded = log_for("[1] ");
    program.LogWindowOf(2).LogMemo.OnLineAdded = log_for("[2] ");
  }
  app::MainWindow& form = program.Window();
  form.OnFileResult = [this](int, const std::string& path, FileResult result,
                             const std::string& reason) { outcomes_[path].Add(result, reason); };
  form.OnWorkerFailed = [this](int slot, const std::string& message) {
    worker_failures_.push_back("in worker " + std::to_string(slot) + ": " + message);
  };
}

std::optional<int> Cli::ReadInput(app::Program& program) {
  app::MainWindow& form = program.Window();
  dialog_answer_ = input_;
  form.ReadButton.UserClick();
  program.RunUntilWorkersEnded();
  if (signals_.Received()) return Interrupted();

  const bool accepted = form.ConvertButton.Enabled() && boxes_.empty();
  if (options_.inspect) PrintInspection(program);
  if (!accepted) {
    Error(options_.input + ": " + ReadRefusal());
    return kExitFailure;
  }
  if (options_.inspect) return kExitOk;
  return std::nullopt;
}

// The header's log lines (unless -v printed them already), then the rate
// and channel labels.
void Cli::PrintInspection(app::Program& program) {
  if (!options_.verbose) {
    const auto& lines = program.LogWindowOf(1).LogMemo.Lines();
    for (size_t i = 1; i < lines.size(); ++i) std::cout << lines[i] << '\n';
  }
  const app::MainWindow& form = program.Window();
  std::cout << form.InputRateLabel.Text() << '\n' << form.InputChannelsLabel.Text() << '\n';
}

// Why the input was not accepted: its reported reason, else the last box.
std::string Cli::ReadRefusal() const {
  if (auto it = outcomes_.find(input_); it != outcomes_.end() && !it->second.Reason().empty())
    return it->second.Reason();
  if (!boxes_.empty()) return boxes_.back().text;
  return "the header could not be read";
}

void Cli::ChooseOutput(app::MainWindow& form) {
  if (options_.output || options_.output_dir) {
    dialog_answer_ = options_.output ? Absolute(*options_.output)
                                     : Absolute(*options_.output_dir) + "/" +
                                           platform::ExtractFileName(form.OutputPathEdit.Text());
    form.SaveFileButton.UserClick();
  }
  dialog_answer_.reset();
}

bool Cli::StartConversion(app::MainWindow& form) {
  outcomes_.clear();
  const size_t boxes_before = boxes_.size();
  form.ConvertButton.UserClick();
  if (form.WorkersRunning()) return true;
  // Validation refused the settings; its box is printed already.
  if (boxes_.size() == boxes_before) Error("the conversion did not start");
  return false;
}

// The batch's files in the order of its plan, or the one input.
std::vector<Cli::Item> Cli::JobItems(const app::MainWindow& form, const std::string& single_output,
                                     const std::string& suffix) const {
  std::vector<Item> items;
  if (options_.batch) {
    for (const std::string& name : form.FileListEntries())
      items.push_back({form.InputDirectory() + "/" + name,
                       form.OutputDirectory() + "/" + worker::ProposedOutputName(name, suffix)});
  } else {
    items.push_back({input_, single_output});
  }
  return items;
}

// Counts the item's outcome and prints its line (unless -q); a failure goes
// to the errors, a warning of a converted file to stderr.
void Cli::ReportItem(const Item& item, Tally& tally) {
  const std::string in_name = platform::ExtractFileName(item.input);
  const std::string out_name = platform::ExtractFileName(item.output);
  auto it = outcomes_.find(item.input);
  const std::optional<FileResult> result =
      it == outcomes_.end() ? std::nullopt : it->second.Final();
  if (!result) {
    ++tally.missing;
    const std::string why = worker_failures_.empty()
                                ? std::string("the job ended before this file was converted")
                                : "the job ended " + worker_failures_.front();
    if (!options_.quiet)
      std::cout << in_name << " -> " << out_name << ": not converted (" << why << ")\n";
    tally.errors.push_back(item.input + ": " + why);
    return;
  }
  const std::string reason = Reason(*result, it->second.Reason(), out_name);
  switch (*result) {
    case FileResult::Converted: ++tally.converted; break;
    case FileResult::Skipped: ++tally.skipped; break;
    case FileResult::Declined: ++tally.declined; break;
    case FileResult::Refused: ++tally.refused; break;
    case FileResult::Failed: ++tally.failed; break;
    case FileResult::Stopped: ++tally.stopped; break;
  }
  if (!options_.quiet) {
    std::cout << in_name << " -> " << out_name << ": " << ResultWord(*result);
    if (*result == FileResult::Converted) {
      std::cout << ", " << OutputFacts(item.output);
      if (!reason.empty()) std::cout << "; " << reason;  // a warning
    } else {
      std::cout << " (" << reason << ")";
    }
    std::cout << '\n';
  }
  if (*result == FileResult::Converted && !reason.empty()) {
    std::cout.flush();
    Error("warning: " + item.input + ": " + reason);
  }
  const bool ok =
      *result == FileResult::Converted || (options_.batch && *result == FileResult::Skipped);
  if (!ok && *result == FileResult::Skipped)
    tally.errors.push_back(item.input + ": " + reason + "; --replace or --ask replaces it");
  else if (!ok)
    tally.errors.push_back(item.input + ": " + reason);
}

void Cli::PrintBatchSummary(const app::MainWindow& form, size_t items, const Tally& tally) {
  for (const std::string& line : form.PassedOverLines()) std::cout << line << '\n';
  std::cout << "batch: " << items << " files, " << tally.converted << " converted, "
            << tally.skipped << " skipped, " << tally.refused << " refused";
  if (tally.declined) std::cout << ", " << tally.declined << " kept";
  if (tally.failed) std::cout << ", " << tally.failed << " failed";
  if (tally.stopped) std::cout << ", " << tally.stopped << " stopped";
  if (tally.missing) std::cout << ", " << tally.missing << " not reached";
  std::cout << '\n';
}

// 0 when nothing failed; else the one error, or how many and the first.
int Cli::ExitStatus(Tally& tally, size_t items) {
  std::vector<std::string>& errors = tally.errors;
  if (errors.empty() && !worker_failures_.empty())
    errors.push_back("the job ended " + worker_failures_.front());
  if (errors.empty()) return kExitOk;
  if (errors.size() == 1)
    Error(errors.front());
  else
    Error(std::to_string(errors.size()) + " of " + std::to_string(items) +
          " files not converted; first: " + errors.front());
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit (ulimit -f) a write then fails with EFBIG and the
  // output ends as on a full disk, instead of the process being killed.
  ::signal(SIGXFSZ, SIG_IGN);
  std::string error;
  const auto options = cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << "pelvane-cli: " << error << "\nTry 'pelvane-cli --help'.\n";
    return kExitUsage;
  }
  if (options->help) {
    std::cout << cli::UsageText();
    return kExitOk;
  }
  if (options->version) {
    std::cout << "pelvane-cli " << kVersion << '\n';
    return kExitOk;
  }
  try {
    Cli cli(*options);
    return cli.Run();
  } catch (const std::exception& e) {
    std::cerr << "pelvane-cli: " << e.what() << '\n';
    return kExitFailure;
  }
}
