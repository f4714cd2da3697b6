// pelvane-cli: the program's windows without a display. The command line
// sets the controls as a user would and presses the buttons; the headless
// backend answers the file dialogs with the given paths and the message boxes
// as the options say. Log lines, boxes and progress are printed.
#include <poll.h>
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
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/Program.h"
#include "app/QualityPresets.h"
#include "cli/Check.h"
#include "cli/Explain.h"
#include "cli/Inputs.h"
#include "cli/Inspection.h"
#include "cli/Measure.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/Streams.h"
#include "jobs/CodingHistoryTool.h"
#include "jobs/ConversionWorker.h"
#include "jobs/OutputName.h"
#include "platform/Application.h"
#include "platform/FileIO.h"
#include "platform/Headless.h"
#include "platform/StopRequest.h"
#include "resampling/EngineOptions.h"

namespace {

using engine::FileResult;

constexpr char kVersion[] = "0.1.0";
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Stopped by a signal: 128 + its number, as a shell reports a process the
// signal ended (130 for SIGINT, 143 for SIGTERM).
constexpr int kExitSignalBase = 128;

const char kReplaceQuestion[] = "既に保存ファイルが存在します。削除します。OKですか？";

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
  // A signal ends the wait for the answer (the output is kept).
  if (platform::WaitForDescriptor(::fileno(in), POLLIN) == platform::WaitResult::Stopped) {
    if (tty) std::fclose(tty);
    return platform::ModalResult::Cancel;
  }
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
          // Ends every wait on a pipe, FIFO or device at once.
          platform::RequestStop();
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

// The outcome of one input over all reports about it. An outcome that
// wrote the output (converted, failed, stopped) stands over one that left it
// alone, and of those the latest counts; otherwise a skip stands over a
// refusal.
struct Outcome {
  std::optional<FileResult> wrote;
  std::string wrote_reason;
  std::optional<FileResult> other;
  std::string other_reason;
  // The encoder's clipping of the conversion that wrote the output.
  std::optional<engine::ClipFigures> clipping;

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

// "clipped 20113 samples, peak +1.9 dBFS; --volume -2 avoids it" (the
// advice left out where no volume would serve).
std::string ClippingText(const engine::ClipFigures& figures) {
  char text[160];
  std::snprintf(text, sizeof text, "clipped %lld samples, peak %+.1f dBFS",
                static_cast<long long>(figures.clipped_samples), figures.peak_dbfs);
  std::string line = text;
  if (figures.suggested_volume_db) {
    std::snprintf(text, sizeof text, "; --volume %g avoids it", *figures.suggested_volume_db);
    line += text;
  }
  return line;
}

// A reason the worker gave as its log line (" --- error: write failed: No
// space left on device ") as a message says it: "write failed: No space
// left on device".
std::string WithoutLogMarks(const std::string& reason) {
  static const std::string kErrorMark = " --- error: ";
  std::string text = reason.rfind(kErrorMark, 0) == 0 ? reason.substr(kErrorMark.size()) : reason;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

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
// engine's pool size; PELVANE_SINC_FLIGHT=blocks or ranges: the SINC path's
// way through the file (its bytes are the same either way).
engine::EngineOptions EngineOptionsFromEnvironment() {
  return engine::EngineOptionsFromSwitches(std::getenv("PELVANE_PLAIN"),
                                           std::getenv("PELVANE_THREADS"),
                                           std::getenv("PELVANE_SINC_FLIGHT"));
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
  explicit Cli(cli::Options options)
      : options_(std::move(options)),
        many_inputs_(cli::IsManyInputs(options_)),
        streams_(options_.input, options_.output) {}
  int Run();
  // With --inspect, once the header was read: what the reader found.
  const std::optional<cli::InspectionFacts>& Inspection() const { return inspection_; }
  bool WasInterrupted() const { return signals_.Received() != 0; }

 private:
  // One input of the job and the output it was to get (full paths), and
  // both as the result line shows them.
  struct Item {
    std::string input, output;
    std::string input_shown, output_shown;
  };
  // The job's inputs counted by their outcome, and the errors to report.
  struct Tally {
    int converted = 0, skipped = 0, refused = 0, declined = 0, failed = 0, stopped = 0;
    int missing = 0;                         // inputs no report came for
    int64_t clipped_samples = 0;             // over the converted files
    std::vector<std::string> clipped_files;  // names of the inputs with clipping
    std::vector<std::string> errors;
  };

  // One input file, as the window converts one; or many (several inputs, a
  // list, a directory) as one batch.
  int RunOne(app::Program& program);
  int RunMany(app::Program& program);
  // The first of `files` whose header the window accepts, read through
  // "(1)"; false when none is (each refusal reported).
  bool ReadFirstAccepted(app::Program& program, const std::vector<cli::PlannedFile>& files);
  // The output directory and, below it, the folders the outputs need; false
  // (having said why) when the output directory can't be made.
  bool MakeOutputFolders(const std::vector<cli::PlannedFile>& files);
  void AnswerDialogsAndBoxes(platform::HeadlessBackend& backend);
  void ObserveWindow(app::Program& program);
  void ApplySettings(app::MainWindow& form);
  // Reads the input through "(1)"; an exit status when the run ends there
  // (the file refused, --inspect, a signal).
  std::optional<int> ReadInput(app::Program& program);
  void NoteInspection(bool accepted);
  std::string RefusedOutputShown(const app::MainWindow& form) const;
  // A result line's output of the file name `name`: a line of one file names
  // both files alone; a --batch line names the output in --output-dir's
  // folder as typed, where it lies apart from its input.
  std::string OutputShown(const std::string& name) const;
  std::string ReadRefusal() const;
  // The output through "(2)" and its save dialog, as a user would choose it.
  void ChooseOutput(app::MainWindow& form);
  // Presses "(3)"; false (having said why) when no worker started.
  bool StartConversion(app::MainWindow& form);
  std::vector<Item> JobItems(const app::MainWindow& form, const std::string& single_output,
                             const std::string& suffix) const;
  void ReportItem(const Item& item, Tally& tally);
  void PrintBatchSummary(const std::vector<std::string>& passed_over, size_t items,
                         const Tally& tally);
  int ExitStatus(Tally& tally, size_t items);
  // The end of a run: each item's line, the summary of a `batch` (with the
  // inputs passed over), the exit status.
  int Finish(const std::vector<Item>& items, bool batch,
             const std::vector<std::string>& passed_over, Tally& tally);
  // The end of a --check run: each item's verdict (or refusal) and the
  // summary, as text or JSON; 0 when every output is done.
  int FinishCheck(const std::vector<Item>& items, Tally& tally);
  // Once per run, from the header read (IN's, a batch's first accepted
  // file's): the line telling that the output keeps fewer bits.
  void PrintNarrowingNote(const app::MainWindow& form);
  // --explain: the account of each item converted, on stderr.
  void PrintExplanations(const std::vector<Item>& items);

  void Error(const std::string& text) { std::cerr << "pelvane-cli: " << text << '\n'; }
  std::string Reason(FileResult result, const std::string& reason, const std::string& out) const;
  int Interrupted() {
    const int signo = signals_.Received() == SIGTERM ? SIGTERM : SIGINT;
    Error(std::string("interrupted by ") + (signo == SIGTERM ? "SIGTERM" : "SIGINT") +
          "; the workers have stopped");
    return kExitSignalBase + signo;
  }
  // A box's line, printed once however many workers show it.
  void PrintBox(const platform::ShownMessageBox& box);

  cli::Options options_;
  const bool many_inputs_;           // a batch of the operands and the list
  cli::Streams streams_;             // "-" as IN or as -o's FILE
  SignalWatcher signals_;            // first: blocks the signals before any thread starts
  std::string input_;                // the input's absolute path
  app::MainWindow* form_ = nullptr;  // once the program is built
  std::optional<std::string> dialog_answer_;
  std::vector<platform::ShownMessageBox> boxes_;
  std::set<std::string> box_lines_printed_;
  const bool japanese_ = cli::JapaneseMessages();
  std::map<std::string, Outcome> outcomes_;
  std::map<std::string, engine::OutputVerdict> verdicts_;  // --check's, by input path
  std::vector<std::string> worker_failures_;
  bool stop_after_create_ = false;  // PELVANE_TEST_STOP_AFTER_CREATE, until the first stop
  std::unique_ptr<cli::ProgressLine> progress_;  // on a terminal only
  std::unique_ptr<cli::Explainer> explainer_;    // --explain, from the job's start
  engine::WaveInfo inspected_wave_;              // of the last inspection
  std::optional<cli::InspectionFacts> inspection_;
};

// The quality combo box's item of a --quality name, chosen as a user would.
void SelectQuality(app::MainWindow& form, const std::string& name) {
  const std::optional<app::QualitySettings> quality = app::QualityByCliName(name);
  if (!quality) return;  // the parser allows the table's names only
  const std::vector<std::string>& items = form.QualityCombo.Items();
  const auto item = std::find(items.begin(), items.end(), quality->Item(form.Language()));
  if (item != items.end()) form.QualityCombo.UserSelect(static_cast<int>(item - items.begin()));
}

// The program and the options given that shape the samples, for the line
// an output's bext coding history gets.
std::string CodingHistoryToolOf(const cli::Options& o) {
  engine::ConversionOptionWords words;
  words.quality = o.quality.value_or("");
  words.output_24bit = o.output_24bit;
  words.output_float = o.output_float;
  words.mono = o.mono;
  words.volume_db = o.volume.value_or("");
  if (o.dither != o.no_dither) words.dither = o.dither;
  if (o.exact_length != o.no_exact_length) words.exact_length = o.exact_length;
  const auto flag = [&](bool given, const char* name) {
    if (given) words.more.emplace_back(name);
  };
  const auto value = [&](const std::optional<std::string>& given, const char* name) {
    if (given) words.more.push_back(std::string(name) + " " + *given);
  };
  flag(o.lpf_off, "--lpf-off");
  flag(o.lpf_on, "--lpf-on");
  flag(o.min_phase, "--min-phase");
  value(o.channels, "--channels");
  value(o.attenuation, "--attenuation");
  value(o.passband, "--passband");
  value(o.sum_range, "--sum-range");
  value(o.sinc_window_beta, "--sinc-window-beta");
  value(o.sinc_cutoff, "--sinc-cutoff");
  flag(o.no_skip_same_rate, "--no-skip-same-rate");
  flag(o.fft_4x, "--fft-4x");
  return engine::CodingHistoryTool(std::string("pelvane-cli ") + kVersion, words);
}

void Cli::ApplySettings(app::MainWindow& form) {
  // Check boxes first, then the typed fields, as a user sets the window:
  // checking 24-bit output rewrites the attenuation, a typed one then wins.
  if (options_.mono) form.ToMonoCheck.UserClick();
  if (options_.output_24bit) form.Output24BitCheck.UserClick();
  if (options_.no_metadata) form.KeepMetadataCheck.UserClick();
  if (options_.output_float) form.OutputFloatCheck.UserClick();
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
  // The quality preset after the check boxes (the standard one's attenuation
  // follows the 24-bit check) and before everything it sets, so that an
  // option given with it wins.
  if (options_.quality) SelectQuality(form, *options_.quality);
  // An option pair such as --lpf-off / --lpf-on sets its check either way.
  auto set_check = [](platform::TCheckBox& check, bool on, bool off) {
    if (on != off && check.Checked() != on) check.UserClick();
  };
  set_check(form.LowPassOffCheck, options_.lpf_off, options_.lpf_on);
  set_check(form.ExactLengthCheck, options_.exact_length, options_.no_exact_length);
  set_check(form.DitherCheck, options_.dither, options_.no_dither);

  if (options_.rate) form.TargetRateEdit.UserType(*options_.rate);
  if (options_.volume) form.VolumeDbEdit.UserType(*options_.volume);
  if (options_.attenuation) form.AttenuationDbEdit.UserType(*options_.attenuation);
  if (options_.passband) form.PassbandRatioEdit.UserType(*options_.passband);
  if (options_.sum_range) form.SumRangeEdit.UserType(*options_.sum_range);
  if (options_.sinc_window_beta) form.SincWindowBetaEdit.UserType(*options_.sinc_window_beta);
  if (options_.sinc_cutoff) form.SincCutoffEdit.UserType(*options_.sinc_cutoff);
  if (options_.sin_table) form.SinTableSizeEdit.SetText(*options_.sin_table);
  if (options_.fft_cutoff) form.FftCutoffEdit.SetText(*options_.fft_cutoff);
  if (options_.fft_attenuation) form.FftAttenuationDbEdit.SetText(*options_.fft_attenuation);
  if (options_.fft_width) form.FftTransitionWidthEdit.SetText(*options_.fft_width);
}

std::string Cli::Reason(FileResult result, const std::string& reason,
                        const std::string& out) const {
  if (!reason.empty()) return WithoutLogMarks(reason);
  switch (result) {
    case FileResult::Skipped: return out + " exists";
    case FileResult::Declined: return out + " exists and was kept";
    case FileResult::Refused: return "refused";
    case FileResult::Failed: return "writing " + out + " failed; the output is incomplete";
    case FileResult::Stopped: return "stopped; " + out + " holds the blocks written so far";
    case FileResult::Converted: return "";
  }
  return "";
}

int Cli::Run() {
  // "-" stays as it is: the standard stream, no path.
  input_ =
      cli::IsStandardStream(options_.input) ? options_.input : cli::AbsolutePath(options_.input);
  auto owned = std::make_unique<platform::HeadlessBackend>();
  platform::HeadlessBackend& backend = *owned;
  platform::TApplication application(std::move(owned));
  AnswerDialogsAndBoxes(backend);

  app::Program program(application);
  app::MainWindow& form = program.Window();
  form_ = &form;
  form.WorkerPlainDataBytesLimit = PlainWavLimitFromEnvironment();
  form.WorkerEngineOptions = EngineOptionsFromEnvironment();
  form.WorkerCheckOnly = options_.check;
  form.WorkerCodingHistoryTool = CodingHistoryToolOf(options_);
  form.RequestChannelSelection = options_.channel_selection;
  // Each refusal gets the lines that name its file, not the window's box.
  form.FileRefusalBoxes = false;
  // Watching before stdin is spooled and a FIFO output waits for its
  // reader: a signal ends those waits too.
  signals_.Start(application, [&form] { form.TerminateWorkers(); });
  // Stops the watcher before the program and the application go.
  struct StopWatcher {
    SignalWatcher& watcher;
    ~StopWatcher() { watcher.Stop(); }
  } stop_watcher{signals_};
  if (std::string error; !streams_.Prepare(form, error)) {
    if (signals_.Received()) return Interrupted();
    Error(error);
    return kExitFailure;
  }
  input_ = streams_.InputPath(input_);

  ObserveWindow(program);
  if (!options_.quiet && !options_.verbose && !options_.inspect && !options_.check &&
      !streams_.OutputIsStdout() && ::isatty(STDERR_FILENO)) {
    progress_ = std::make_unique<cli::ProgressLine>(form);
    form.SetObserver(progress_.get());
  }
  // The suffix first: reading the file proposes the output name with it.
  if (options_.suffix) form.OutputSuffixEdit.UserType(*options_.suffix);
  ApplySettings(form);
  if (cli::MeasureModeWanted(options_)) {
    const int status =
        cli::RunMeasureMode(form, options_, [this] { return signals_.Received() != 0; });
    return signals_.Received() ? Interrupted() : status;
  }
  // "-" (the standard stream) reaches RunOne as a one-file operand.
  return many_inputs_ ? RunMany(program) : RunOne(program);
}

int Cli::RunOne(app::Program& program) {
  app::MainWindow& form = program.Window();
  if (const std::optional<int> status = ReadInput(program)) return *status;
  if (!options_.check) {
    PrintNarrowingNote(form);
    if (!MakeOutputFolders({})) return kExitFailure;
  }
  ChooseOutput(form);
  const std::string single_output = form.OutputPathEdit.Text();
  const std::string suffix = form.OutputSuffixEdit.Text();
  if (!StartConversion(form)) return kExitFailure;
  program.RunUntilWorkersEnded();
  if (progress_) progress_->Clear();

  Tally tally;
  return Finish(JobItems(form, single_output, suffix), options_.batch, form.PassedOverLines(),
                tally);
}

int Cli::Finish(const std::vector<Item>& items, bool batch,
                const std::vector<std::string>& passed_over, Tally& tally) {
  if (options_.check) return FinishCheck(items, tally);
  for (const Item& item : items) ReportItem(item, tally);
  if (batch && !options_.quiet) PrintBatchSummary(passed_over, items.size(), tally);
  std::cout.flush();
  if (explainer_) PrintExplanations(items);
  if (signals_.Received()) return Interrupted();
  return ExitStatus(tally, items.size());
}

int Cli::FinishCheck(const std::vector<Item>& items, Tally& tally) {
  if (signals_.Received()) return Interrupted();
  std::vector<cli::CheckRow> rows;
  bool all_done = true;
  for (const Item& item : items) {
    cli::CheckRow row{item.input_shown, item.output_shown, std::nullopt, ""};
    if (auto v = verdicts_.find(item.input); v != verdicts_.end()) {
      row.verdict = v->second;
    } else {
      const auto it = outcomes_.find(item.input);
      row.refusal = it != outcomes_.end() && !it->second.Reason().empty()
                        ? it->second.Reason()
                        : std::string("not checked");
    }
    if (!cli::CheckDone(row)) all_done = false;
    rows.push_back(std::move(row));
  }
  if (options_.json)
    std::cout << cli::CheckJson(rows);
  else if (!options_.quiet)
    std::cout << cli::CheckText(rows);
  std::cout.flush();
  for (const std::string& error : tally.errors) Error(error);
  return all_done && tally.errors.empty() && worker_failures_.empty() ? kExitOk : kExitFailure;
}

void Cli::PrintExplanations(const std::vector<Item>& items) {
  for (const Item& item : items)
    if (const cli::ConversionAccount* account = explainer_->AccountOf(item.input))
      std::cerr << cli::ExplainText(*account, explainer_->Settings(), item.input_shown,
                                    item.output_shown);
  std::cerr.flush();
}

void Cli::PrintNarrowingNote(const app::MainWindow& form) {
  if (const auto note = NarrowingNote(std::atoi(form.InputBitsEdit.Text().c_str()), options_);
      note && !options_.quiet)
    std::cout << *note << '\n';
}

int Cli::RunMany(app::Program& program) {
  app::MainWindow& form = program.Window();
  std::vector<std::string> listed;
  if (options_.files_from) {
    std::string why;
    const auto lines = cli::ReadFileList(*options_.files_from, why);
    if (!lines && signals_.Received()) return Interrupted();
    if (!lines) {
      Error("--files-from " + *options_.files_from + ": " + why);
      return kExitFailure;
    }
    listed = *lines;
  }
  const cli::InputPlan plan = cli::PlanInputs(options_, listed, form.OutputSuffixEdit.Text());
  Tally tally;
  tally.errors = plan.errors;
  std::vector<std::string> passed_over = plan.passed_over;
  if (plan.files.empty()) {
    if (tally.errors.empty()) tally.errors.push_back("no input file to convert");
    return Finish({}, true, passed_over, tally);
  }
  if (!options_.check && !MakeOutputFolders(plan.files)) return kExitFailure;

  // The plan's refusals have their result lines among the others'.
  std::vector<cli::PlannedFile> to_convert;
  std::copy_if(plan.files.begin(), plan.files.end(), std::back_inserter(to_convert),
               [](const cli::PlannedFile& file) { return file.refusal.empty(); });
  auto item_of = [](const cli::PlannedFile& file) {
    return Item{file.input_path, file.output_path, file.input_shown, file.output_shown};
  };
  std::vector<Item> items;
  if (ReadFirstAccepted(program, to_convert)) {
    if (!options_.check) PrintNarrowingNote(form);
    std::vector<engine::BatchEntry> entries;
    for (const cli::PlannedFile& file : to_convert)
      entries.push_back({file.input_path, file.output_path});
    form.SetFileBatch(std::move(entries), plan.kept_inputs);
    if (!form.BatchDirectoryCheck.Checked()) form.BatchDirectoryCheck.UserClick();
    if (!StartConversion(form)) return kExitFailure;
    program.RunUntilWorkersEnded();
    if (progress_) progress_->Clear();
    // The planned files but those another process was writing (passed over).
    for (const cli::PlannedFile& file : plan.files) {
      const std::vector<engine::BatchEntry>& planned = form.FileBatchEntries();
      const bool in_batch = std::any_of(
          planned.begin(), planned.end(),
          [&file](const engine::BatchEntry& entry) { return entry.input_path == file.input_path; });
      if (in_batch || !file.refusal.empty()) items.push_back(item_of(file));
    }
    passed_over.insert(passed_over.end(), form.PassedOverLines().begin(),
                       form.PassedOverLines().end());
  } else {
    if (signals_.Received()) return Interrupted();
    // No input was accepted: each has its refusal from its reading.
    std::transform(plan.files.begin(), plan.files.end(), std::back_inserter(items), item_of);
  }
  for (const cli::PlannedFile& file : plan.files)
    if (!file.refusal.empty()) outcomes_[file.input_path].Add(FileResult::Refused, file.refusal);
  return Finish(items, true, passed_over, tally);
}

bool Cli::ReadFirstAccepted(app::Program& program, const std::vector<cli::PlannedFile>& files) {
  app::MainWindow& form = program.Window();
  for (const cli::PlannedFile& file : files) {
    dialog_answer_ = file.input_path;
    form.ReadButton.UserClick();
    program.RunUntilWorkersEnded();
    dialog_answer_.reset();
    if (signals_.Received()) return false;
    if (form.ConvertButton.Enabled()) return true;
  }
  return false;
}

bool Cli::MakeOutputFolders(const std::vector<cli::PlannedFile>& files) {
  std::string why;
  if (options_.output_dir && !cli::MakeDirectories(*options_.output_dir, why)) {
    Error(*options_.output_dir + ": the output directory cannot be made: " + why);
    return false;
  }
  // A sub-folder that can't be made leaves its files to be refused with
  // the cause when their outputs are created.
  if (options_.output_dir && options_.recursive)
    for (const cli::PlannedFile& file : files)
      cli::MakeDirectories(std::filesystem::path(file.output_path).parent_path().string(), why);
  return true;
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
      return AskOnTerminal(cli::BoxText(text, japanese_), path);
    }
    return platform::ModalResult::Cancel;
  };
  backend.on_message_box = [this](const platform::ShownMessageBox& box) {
    if (box.caption == "ご注意") {  // the start-up notice
      if (options_.verbose) PrintBox(box);
      return;
    }
    boxes_.push_back(box);
    // The replace question is put on the terminal only when it is asked
    // (--ask); answered by --replace or by its absence, it is no message.
    if (box.buttons == platform::MessageButtons::OkCancel) return;
    PrintBox(box);
  };
  backend.on_exception = [this](const std::string& message) { Error(message); };
}

void Cli::PrintBox(const platform::ShownMessageBox& box) {
  // Both workers of a batch read every header: a file's box comes twice.
  const std::string line = cli::BoxLine(box.caption, box.text, japanese_);
  if (!box_lines_printed_.insert(line).second) return;
  if (progress_) progress_->Clear();
  std::cerr << line << '\n';
}

// Log lines (printed with -v; the test stop after the output's creation),
// each input's reports and the workers that failed.
void Cli::ObserveWindow(app::Program& program) {
  const bool two_slots = (options_.batch || many_inputs_) && options_.threads == 2;
  stop_after_create_ = StopAfterCreateWanted();
  if (options_.verbose || stop_after_create_ || options_.explain) {
    // On the main thread, as every log line.
    auto log_for = [this, two_slots](const char* tag) {
      return [this, two_slots, tag](const std::string& line) {
        if (explainer_) {
          const int slot = tag[1] == '2' ? 2 : 1;
          explainer_->Line(
              slot, (slot == 2 ? form_->Slot2InputPathEdit : form_->InputPathEdit).Text(), line);
        }
        // --json keeps stdout for the JSON text.
        if (options_.verbose)
          (options_.json ? std::cerr : std::cout)
              << (two_slots ? tag : "") << streams_.ShownLine(line) << '\n';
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
  form.OnOutputCheck = [this](int, const std::string& path, const std::string&,
                              const engine::OutputVerdict& verdict) { verdicts_[path] = verdict; };
  form.OnClipping = [this](int, const std::string& path, const engine::ClipFigures& figures) {
    outcomes_[path].clipping = figures;
  };
  form.OnWorkerFailed = [this](int slot, const std::string& message) {
    worker_failures_.push_back("in worker " + std::to_string(slot) + ": " + message);
  };
  form.OnHeaderInspected = [this](int, const engine::WaveInfo& wave) { inspected_wave_ = wave; };
}

std::optional<int> Cli::ReadInput(app::Program& program) {
  app::MainWindow& form = program.Window();
  dialog_answer_ = input_;
  form.ReadButton.UserClick();
  program.RunUntilWorkersEnded();
  if (signals_.Received()) return Interrupted();

  const auto outcome = outcomes_.find(input_);
  const bool refused = outcome != outcomes_.end() && outcome->second.Final() == FileResult::Refused;
  const bool accepted = form.ConvertButton.Enabled() && boxes_.empty() && !refused;
  if (options_.inspect) NoteInspection(accepted);
  if (!accepted) {
    const std::string why = ReadRefusal();
    // Inspection's block is its result, as --check's table is; a
    // conversion's is its line.
    if (!options_.inspect && !options_.check && !options_.quiet) {
      std::cout << platform::ExtractFileName(streams_.ShownInput(input_)) << " -> "
                << RefusedOutputShown(form) << ": " << ResultWord(FileResult::Refused) << " ("
                << why << ")\n";
      std::cout.flush();
    }
    Error((streams_.InputIsStdin() ? cli::kStdinName : options_.input) + ": " + why);
    return kExitFailure;
  }
  if (options_.inspect) return kExitOk;
  return std::nullopt;
}

// The output a refused input would have had, as its result line shows it:
// no output was chosen, as the window proposes none for a refused file.
std::string Cli::RefusedOutputShown(const app::MainWindow& form) const {
  if (streams_.OutputIsStdout()) return cli::kStdoutName;
  if (options_.output) return platform::ExtractFileName(*options_.output);
  return OutputShown(engine::ProposedOutputName(
      platform::ExtractFileName(streams_.ShownInput(input_)), form.OutputSuffixEdit.Text()));
}

std::string Cli::OutputShown(const std::string& name) const {
  if (!options_.batch || !options_.output_dir) return name;
  return (std::filesystem::path(*options_.output_dir) / name).lexically_normal().string();
}

// The facts of the header read, for --inspect to print.
void Cli::NoteInspection(bool accepted) {
  inspection_ = cli::FactsOf(options_.input, inspected_wave_, accepted,
                             accepted ? std::string() : ReadRefusal());
}

// Why the input was not accepted: its reported reason, else the last box.
std::string Cli::ReadRefusal() const {
  if (auto it = outcomes_.find(input_); it != outcomes_.end() && !it->second.Reason().empty())
    return it->second.Reason();
  if (!boxes_.empty()) return cli::BoxText(boxes_.back().text, japanese_);
  if (!worker_failures_.empty()) return "the job ended " + worker_failures_.front();
  return "the header could not be read";
}

void Cli::ChooseOutput(app::MainWindow& form) {
  if (options_.output || options_.output_dir) {
    dialog_answer_ = options_.output ? cli::AbsolutePath(*options_.output)
                                     : cli::AbsolutePath(*options_.output_dir) + "/" +
                                           platform::ExtractFileName(form.OutputPathEdit.Text());
    form.SaveFileButton.UserClick();
  }
  dialog_answer_.reset();
}

bool Cli::StartConversion(app::MainWindow& form) {
  outcomes_.clear();
  if (options_.explain)
    explainer_ = std::make_unique<cli::Explainer>(cli::ExplainedSettings{
        std::atof(form.AttenuationDbEdit.Text().c_str()),
        std::atof(form.PassbandRatioEdit.Text().c_str()),
        std::atoi(form.SumRangeEdit.Text().c_str()), form.LowPassOffCheck.Checked()});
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
  auto item = [this](const std::string& input, const std::string& output) {
    return Item{input, output, platform::ExtractFileName(streams_.ShownInput(input)),
                OutputShown(platform::ExtractFileName(streams_.ShownOutput(output)))};
  };
  if (options_.batch) {
    for (const std::string& name : form.FileListEntries())
      items.push_back(
          item(form.InputDirectory() + "/" + name,
               form.OutputDirectory() + "/" + engine::ProposedOutputName(name, suffix)));
  } else {
    items.push_back(item(input_, single_output));
  }
  return items;
}

// Counts the item's outcome and prints its line (unless -q); a failure goes
// to the errors, a warning of a converted file to stderr.
void Cli::ReportItem(const Item& item, Tally& tally) {
  const std::string in_path = streams_.ShownInput(item.input);
  const std::string& in_name = item.input_shown;
  const std::string& out_name = item.output_shown;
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
    tally.errors.push_back(in_path + ": " + why);
    return;
  }
  const std::string reason =
      Reason(*result, it->second.Reason(), platform::ExtractFileName(item.output));
  switch (*result) {
    case FileResult::Converted: ++tally.converted; break;
    case FileResult::Skipped: ++tally.skipped; break;
    case FileResult::Declined: ++tally.declined; break;
    case FileResult::Refused: ++tally.refused; break;
    case FileResult::Failed: ++tally.failed; break;
    case FileResult::Stopped: ++tally.stopped; break;
  }
  const std::optional<engine::ClipFigures>& clipping = it->second.clipping;
  const bool clipped = *result == FileResult::Converted && clipping;
  if (clipped) {
    tally.clipped_samples += clipping->clipped_samples;
    tally.clipped_files.push_back(in_name);
  }
  if (!options_.quiet) {
    std::cout << in_name << " -> " << out_name << ": " << ResultWord(*result);
    if (*result == FileResult::Converted) {
      // stdout as a file is read back through its open descriptor.
      std::cout << ", "
                << (streams_.OutputIsStdoutFile() ? OutputFacts("/proc/self/fd/1")
                    : streams_.OutputIsStream()   ? std::string("WAV stream")
                                                  : OutputFacts(item.output));
      if (clipped) std::cout << "; " << ClippingText(*clipping);
      if (!reason.empty()) std::cout << "; " << reason;  // a warning
    } else {
      std::cout << " (" << reason << ")";
    }
    std::cout << '\n';
  }
  if (*result == FileResult::Converted && !reason.empty()) {
    std::cout.flush();
    Error("warning: " + in_path + ": " + reason);
  }
  // An output that exists and was kept leaves the file done: a run made
  // again over the same files succeeds.
  const bool ok = *result == FileResult::Converted || *result == FileResult::Skipped ||
                  *result == FileResult::Declined;
  if (!ok) tally.errors.push_back(in_path + ": " + reason);
}

void Cli::PrintBatchSummary(const std::vector<std::string>& passed_over, size_t items,
                            const Tally& tally) {
  for (const std::string& line : passed_over) std::cout << line << '\n';
  std::cout << "batch: " << items << " files, " << tally.converted << " converted, "
            << tally.skipped << " skipped, " << tally.refused << " refused";
  if (tally.declined) std::cout << ", " << tally.declined << " kept";
  if (tally.failed) std::cout << ", " << tally.failed << " failed";
  if (tally.stopped) std::cout << ", " << tally.stopped << " stopped";
  if (tally.missing) std::cout << ", " << tally.missing << " not reached";
  std::cout << '\n';
  if (!tally.clipped_files.empty()) {
    std::cout << "clipped: " << tally.clipped_samples << " samples in "
              << tally.clipped_files.size()
              << (tally.clipped_files.size() == 1 ? " file:" : " files:");
    for (const std::string& name : tally.clipped_files) std::cout << ' ' << name;
    std::cout << '\n';
  }
}

// 0 when nothing failed; else each error, and with several how many.
int Cli::ExitStatus(Tally& tally, size_t items) {
  std::vector<std::string>& errors = tally.errors;
  if (errors.empty() && !worker_failures_.empty())
    errors.push_back("the job ended " + worker_failures_.front());
  if (errors.empty()) return kExitOk;
  for (const std::string& error : errors) Error(error);
  if (errors.size() > 1)
    Error(std::to_string(errors.size()) + " of " + std::to_string(std::max(items, errors.size())) +
          " inputs not converted");
  return kExitFailure;
}

// --inspect: each input read by a program of its own, as one inspection
// of the window each; a block per file on stdout (an empty line between
// two), or with --json one array of them all. 0 when every file was
// accepted; a signal ends the run at the file it came in.
// The files --inspect reads: the operands as given, or, for directories and
// lists, every file they name (the pass-over of outputs is for conversions).
// Nothing, having said why, when the list can't be read.
std::optional<std::vector<std::string>> InspectedPaths(const cli::Options& options) {
  if (!cli::IsManyInputs(options)) return options.operands;
  std::vector<std::string> listed;
  if (options.files_from) {
    std::string why;
    const auto lines = cli::ReadFileList(*options.files_from, why);
    if (!lines) {
      std::cerr << "pelvane-cli: " << *options.files_from << ": " << why << '\n';
      return std::nullopt;
    }
    listed = *lines;
  }
  std::vector<std::string> paths;
  for (const cli::PlannedFile& file : cli::ListInputs(options, listed, "_b").files)
    paths.push_back(file.input_shown);
  return paths;
}

int InspectEach(const cli::Options& options) {
  const std::optional<std::vector<std::string>> paths = InspectedPaths(options);
  if (!paths) return kExitFailure;
  std::vector<cli::InspectionFacts> files;
  int status = kExitOk;
  for (const std::string& path : *paths) {
    cli::Options one = options;
    one.input = path;
    one.operands = {path};
    one.files_from.reset();
    int file_status = kExitFailure;
    std::optional<cli::InspectionFacts> facts;
    bool interrupted = false;
    try {
      Cli cli(one);
      file_status = cli.Run();
      facts = cli.Inspection();
      interrupted = cli.WasInterrupted();
    } catch (const std::exception& e) {
      std::cerr << "pelvane-cli: " << e.what() << '\n';
      facts = cli::FactsOf(path, engine::WaveInfo{}, false, e.what());
    }
    if (interrupted) return file_status;
    if (!facts) facts = cli::FactsOf(path, engine::WaveInfo{}, false, "the header was not read");
    if (!options.json) {
      if (!files.empty()) std::cout << '\n';
      std::cout << cli::InspectionText(*facts) << std::flush;
    }
    files.push_back(std::move(*facts));
    if (file_status != kExitOk) status = kExitFailure;
  }
  if (options.json) std::cout << cli::InspectionJson(files) << std::flush;
  return status;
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
  if (options->output && cli::IsManyInputs(*options)) {
    std::cerr << "pelvane-cli: -o names the output of one input file, not of a directory"
              << "\nTry 'pelvane-cli --help'.\n";
    return kExitUsage;
  }
  if (const std::string error =
          cli::StreamUsageError(options->input, options->output, options->batch, options->inspect);
      !error.empty()) {
    std::cerr << "pelvane-cli: " << error << "\nTry 'pelvane-cli --help'.\n";
    return kExitUsage;
  }
  if (options->inspect) return InspectEach(*options);
  try {
    Cli cli(*options);
    return cli.Run();
  } catch (const std::bad_alloc&) {
    std::cerr << "pelvane-cli: out of memory\n";
    return kExitFailure;
  } catch (const std::system_error& e) {
    // A thread the system refused (its stack is memory too).
    const bool no_thread = e.code() == std::errc::resource_unavailable_try_again;
    std::cerr << "pelvane-cli: " << (no_thread ? "out of memory: no thread could be started (" : "")
              << e.what() << (no_thread ? ")" : "") << '\n';
    return kExitFailure;
  } catch (const std::exception& e) {
    std::cerr << "pelvane-cli: " << e.what() << '\n';
    return kExitFailure;
  }
}
