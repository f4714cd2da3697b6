// The main window: every setting, the two slots' path fields and
// progress rows, the buttons that start jobs, the directory batch plan, and
// the engine::JobReporter that conversion workers report to.
//
// Everything here runs on the main thread. Workers (each on a JobThread)
// reach the window only through JobReporter, whose calls their thread runs on
// the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/FormFields.h"
#include "app/WindowTexts.h"
#include "jobs/JobReporter.h"
#include "jobs/OutputClaims.h"
#include "platform/Application.h"
#include "platform/Forms.h"
#include "resampling/EngineOptions.h"

namespace engine {
class ConversionPool;
class ConversionWorker;
class FftDesigns;
class LowPassDesigns;
struct WaveInfo;
class WeightRowStore;
enum class JobKind;
}  // namespace engine

namespace app {

class JobThread;
class LogWindow;
class ResponseWindow;

// A file dialog of the window: its fixed request and the file name it holds
// (the one last chosen, or the initial one before it is shown).
struct FileDialogState {
  platform::FileDialogRequest request;
  std::string FileName;
};

class MainWindow : public platform::TForm, public engine::JobReporter {
 public:
  // Builds the window and its controls, sets the application title, shows
  // the notice box. The window is not shown yet. Its texts are in
  // `language`.
  explicit MainWindow(platform::TApplication& app,
                      WindowLanguage language = WindowLanguage::kJapanese);
  ~MainWindow() override;

  // The log windows, created after this one; LogLine needs them.
  void AttachLogWindows(LogWindow& slot1_log, LogWindow& slot2_log);
  // The log window of worker slot 1 or 2 (any other number: slot 1's); null
  // before AttachLogWindows.
  LogWindow* LogWindowOf(int slot) const { return slot == 2 ? slot2_log_ : slot1_log_; }
  // The response window, created after this one; ResponseButton needs it.
  void AttachResponseWindow(ResponseWindow& window) { response_window_ = &window; }

  // --- settings ---------------------------------------------------------------
  // The checks of the convert button, on the form's one parse (ParseForm):
  // shows the first refusal's box ("エラー", OK) and returns false. When it
  // takes them, a single-file job gets the request it parsed.
  bool ValidateSettings();

  // --- job launch ---------------------------------------------------------------
  void PlanDirectoryBatch();
  // Our own batch over an explicit list of files, possibly from many
  // folders: while `entries` is not empty, the convert button with
  // BatchDirectory checked runs PlanFileBatch instead of the directory plan.
  // The same workers and per-file steps convert each input into its output.
  // `kept_inputs`: files named as inputs that the batch leaves out (the
  // output of another input); no output of the batch replaces them.
  void SetFileBatch(std::vector<engine::BatchEntry> entries,
                    std::vector<std::string> kept_inputs = {});
  // The plan of the explicit list: its entries, less those another process
  // is still writing (passed over, with a line), logged as the directory
  // plan is.
  void PlanFileBatch();
  const std::vector<engine::BatchEntry>& FileBatchEntries() const { return file_batch_; }
  const std::vector<std::string>& FileListEntries() const { return file_list_; }
  // The plan's lines for the entries it passed over (being written elsewhere).
  const std::vector<std::string>& PassedOverLines() const { return passed_over_; }
  const std::string& InputDirectory() const { return input_dir_; }
  const std::string& OutputDirectory() const { return output_dir_; }

  // Workers started by this window that have not yet ended (main thread).
  bool WorkersRunning() const { return !running_.empty(); }
  int RunningConversionWorkers() const { return static_cast<int>(conversion_running_.size()); }
  // Raises the terminate request of every running worker.
  void TerminateWorkers();
  // Terminates every running worker and runs the application's loop until
  // they have ended and their threads are reaped.
  void StopWorkersAndWait();

  // Optional observers for front ends.
  std::function<void(int slot, const std::string& input_path, engine::FileResult result,
                     const std::string& reason)>
      OnFileResult;
  // A worker's body ended by an exception (for example a setting text that
  // is not a number); `message` says what.
  std::function<void(int slot, const std::string& message)> OnWorkerFailed;
  // An inspection (the read button's job) has ended: the header facts its
  // worker read, as far as it got.
  std::function<void(int slot, const engine::WaveInfo& wave)> OnHeaderInspected;
  // A converted file whose encoder clipped samples.
  std::function<void(int slot, const std::string& input_path, const engine::ClipFigures& figures)>
      OnClipping;
  // For tests of a front end: given to every worker as its
  // output.plain_data_bytes_limit (0: the plain header's own 32-bit limit).
  int64_t WorkerPlainDataBytesLimit = 0;
  // True (the default): a box a batch worker shows for one of its files
  // holds it up until answered, as for a single file. False (the window
  // program): such a box is not shown; the file's refusal is counted and
  // shown in the status line, and the batch goes on.
  bool BatchRefusalBoxes = true;
  // True (the default): a worker's box about a file it refuses (one that
  // can't be opened, a header it does not convert) is shown. False (the
  // command line): it is not; the front end tells the refusal, with the
  // file's name, from the file's report (OnFileResult).
  bool FileRefusalBoxes = true;
  // How every worker's SINC engine runs; the front end sets it from its
  // environment before the first job.
  engine::EngineOptions WorkerEngineOptions;
  // For a front end that streams: given to every worker. An open descriptor
  // (stdout) every conversion writes its output to as a WAV stream instead
  // of a file; and the path of an input file spooled from a stream (stdin),
  // whose unknown sizes run to its end.
  std::optional<int> WorkerOutputStreamFd;
  std::string WorkerStreamInputPath;
  // Or an open descriptor on an empty regular file at its start (stdout
  // redirected to a file), which every conversion writes as it writes a
  // file of its own, sizes patched and metadata kept.
  std::optional<int> WorkerOutputFileFd;
  // For a front end that checks outputs: every worker converts nothing and
  // reports its verdict on each file's existing output (OnOutputCheck).
  bool WorkerCheckOnly = false;
  // For a front end that picks channels (the command line's --channels):
  // every conversion's request selects these input channels, zero-based,
  // in the output's order (ConversionRequest::selected_channels); empty:
  // all. No control of the window sets it.
  std::vector<int32_t> RequestChannelSelection;
  // The program and its options for the coding history line a conversion
  // adds to an output's bext chunk (OutputWriter::coding_history_tool).
  std::string WorkerCodingHistoryTool = "pelvane";
  std::function<void(int slot, const std::string& input_path, const std::string& output_path,
                     const engine::OutputVerdict& verdict)>
      OnOutputCheck;

  // The language of the window's texts.
  WindowLanguage Language() const { return language_; }

  // The settings' fields, by name (the response window and the command
  // line read and set them too).
  std::string Text(TextField field);
  void SetText(TextField field, const std::string& text);
  bool Checked(CheckField field);

  // --- engine::JobReporter --------------------------------------------------------
  engine::ConversionRequest Request(int slot, engine::JobKind kind) override;
  // The form's one parse for `slot`'s paths and a job of `kind`.
  FormRequest ParseFormFields(int slot, engine::JobKind kind);
  void LogLine(int slot, const std::string& line) override;
  void FormatRead(int32_t rate_hz, int channels, int bits_per_sample) override;
  void CutoffRatio(float ratio) override;
  void VolumeGain(double gain) override;
  // The slot's path fields and the status line.
  void FileStarted(int slot, const std::string& input_path,
                   const std::string& output_path) override;
  void ConversionStarted(int slot) override;
  // The slot's progress bar and the application title (task-bar text).
  void Progress(int slot, int file_no, int percent) override;
  void Notice(engine::NoticeKind kind, const std::string& text) override;
  engine::ReplaceAnswer AskReplace(const std::string& text) override;
  void ReportOutcome(int slot, const std::string& input_path, engine::FileResult result,
                     const std::string& reason) override;
  void Clipping(int slot, const std::string& input_path,
                const engine::ClipFigures& figures) override;
  void OutputChecked(int slot, const std::string& input_path, const std::string& output_path,
                     const engine::OutputVerdict& verdict) override;
  // The file line and the status line; the save and convert buttons come on.
  void InspectionAccepted(int slot, const std::string& input_path,
                          const engine::InspectedFile& file) override;
  void JobEnded(int slot) override;

  // The path fields of worker slot 1 or 2 (any other number: slot 1's).
  std::string InputPath(int slot);
  std::string OutputPath(int slot);

  // --- controls, in declaration order -------------------------------------------
  // Each comment gives the control's caption as the window shows it, or, for
  // a control without one, what it holds.
  platform::TButton& ReadButton;           // "(1)WAVファイルの読み込み"
  platform::TEdit& InputPathEdit;          // input path, slot 1
  platform::TLabel& SuffixLabel;           // "追加する語尾" (11 px)
  platform::TLabel& InputRateLabel;        // input rate of the last header read
  platform::TLabel& InputChannelsLabel;    // channels of the last header read
  platform::TButton& SaveFileButton;       // "(2)保存ファイルの設定", disabled
  platform::TEdit& OutputPathEdit;         // output path, slot 1
  platform::TEdit& OutputSuffixEdit;       // OutputSuffix, "_b"
  platform::TLabel& Slot1Label;            // "thread 1"
  platform::TProgressBar& Slot1Progress;   // progress of slot 1, percent
  platform::TEdit& Slot2InputPathEdit;     // input path, slot 2
  platform::TLabel& VolumeLabel;           // "Volume [dB]"
  platform::TEdit& VolumeDbEdit;           // VolumeDb, "0"
  platform::TEdit& Slot2OutputPathEdit;    // output path, slot 2
  platform::TEdit& VolumeGainEdit;         // VolumeGain display, "-" (11 px)
  platform::TLabel& Slot2Label;            // "thread 2"
  platform::TProgressBar& Slot2Progress;   // progress of slot 2, percent
  platform::TCheckBox& ToMonoCheck;        // "モノ信号に変換する"
  platform::TLabel& TargetRateLabel;       // "サンプリング周波数fs"
  platform::TEdit& TargetRateEdit;         // TargetRate, Hz, "44100"
  platform::TLabel& TargetRateUnitLabel;   // "Hz"
  platform::TLabel& RatePresetLabel;       // "選択"
  platform::TComboBox& RatePresetCombo;    // rate presets, "44100"
  platform::TCheckBox& SkipExistingCheck;  // "既にファイルがあるときは実行しない"
  platform::TButton& ConvertButton;        // "(3)変換", disabled
  platform::TLabel& FilterHeadingLabel;  // "変換前にかける低域通過フィルターの設定"
  platform::TCheckBox& LowPassOffCheck;      // "低域通過フィルターをオフにする"
  platform::TCheckBox& PseudoMinPhaseCheck;  // "擬似的な最小位相フィルタを使用" (11 px)
  platform::TCheckBox& BatchDirectoryCheck;    // "ディレクトリの一括変換" (11 px)
  platform::TLabel& AttenuationLabel;          // "減衰量（50以上）"
  platform::TEdit& AttenuationDbEdit;          // AttenuationDb, dB, "100"
  platform::TLabel& AttenuationUnitLabel;      // "dB"
  platform::TEdit& CutoffRatioEdit;            // CutoffRatio display, "1.0"
  platform::TLabel& PassbandLabel;             // "通過域（fs/2 に対する比率）"
  platform::TEdit& PassbandRatioEdit;          // PassbandRatio, fraction of fs/2, "0.9"
  platform::TCheckBox& TwoThreadsCheck;        // "DUAL CORE用２スレッド動作" (11 px)
  platform::TCheckBox& SkipSincSameRateCheck;  // "周波数が同じときSINC計算を省略する"
  platform::TLabel& SincHeadingLabel;          // "SINCの計算の方法"
  platform::TButton& EndButton;                // "(4)終わり"
  platform::TEdit& SumRangeEdit;               // SumRange, taps per side, "500"
  platform::TLabel& SumRangeLabel;             // "積和計算する指数の範囲"
  platform::TButton& ShowLogButton;            // "Log表示"
  platform::TCheckBox& Output24BitCheck;       // "24bit 出力"
  platform::TCheckBox& KeepMetadataCheck;      // "メタデータを保持"
  // --- our own controls, placed by OwnControlBounds (MainWindow.cpp) ---------
  // Float samples, over the 24-bit output when both are checked.
  platform::TCheckBox& OutputFloatCheck;  // "32bit float 出力"
  // Our own: the output as long as the input's duration at the new rate.
  platform::TCheckBox& ExactLengthCheck;  // "長さを正確に"
  // Our own: TPDF dither before the rounding to 16 or 24 bits.
  platform::TCheckBox& DitherCheck;  // "ディザ"
  // Our own: the quality presets and the shape of the SINC weights.
  platform::TLabel& QualityLabel;         // "品質"
  platform::TComboBox& QualityCombo;      // "標準", "高", "最高"; "標準" at start
  platform::TLabel& SincWindowBetaLabel;  // "窓β"
  platform::TEdit& SincWindowBetaEdit;    // SincWindowBeta, 0 .. 50, "0"
  platform::TLabel& SincCutoffLabel;      // "カットオフ比(SINC)" (11 px)
  platform::TEdit& SincCutoffEdit;        // SincCutoffRatio, fraction of the lower fs/2, "1"
  // What the last accepted inspection found ("PCM 24 bit · 96000 Hz ·
  // ステレオ · 3:12.5"), or why the file was refused (11 px).
  platform::TLabel& FileLineLabel;
  // What is being converted, then how the last file or batch ended.
  platform::TLabel& StatusLabel;
  platform::TButton& StopButton;         // "中止", enabled while a conversion runs
  platform::TLabel& VolumeGainCaption;   // "倍率", over VolumeGainEdit (11 px)
  platform::TLabel& CutoffRatioCaption;  // "カットオフ比", over CutoffRatioEdit (11 px)
  platform::TLabel& Slot2InputCaption;   // "入力ファイル", before Slot2InputPathEdit (11 px)
  platform::TLabel& Slot2OutputCaption;  // "保存ファイル", before Slot2OutputPathEdit (11 px)
  // Hidden controls, declared invisible and never shown.
  platform::TButton& Slot2ReadButton;             // "(1)WAVファイルの読み込み", slot 2
  platform::TButton& Slot2SaveFileButton;         // "(2)保存ファイルの設定", slot 2
  platform::TEdit& InputRateEdit;                 // input rate of the last header read, Hz
  platform::TEdit& InputBitsEdit;                 // input bits of the last header read
  platform::TCheckBox& UseSinTableCheck;          // "sinテーブルを使う"
  platform::TLabel& SinTableNoteLabel;            // "sin table の方が遅い"
  platform::TEdit& SinTableSizeEdit;              // SinTableSize, entries, "2000"
  platform::TCheckBox& FftFourTimesCheck;         // "FFT overlap add法  4倍のfsのとき有効"
  platform::TCheckBox& ZeroInsertFir4xCheck;      // "零挿入　直線位相FIR　4倍"
  platform::TCheckBox& ZeroInsertFixedFc4xCheck;  // "零挿入　直線位相 fc1/8固定　4倍"
  // "FFT overlap add法の低域フィルタ　等倍のｆｓのとき有効"
  platform::TCheckBox& FftLowPassSameRateCheck;
  platform::TLabel& FftCutoffLabel;           // "cut off vs fs"
  platform::TEdit& FftCutoffEdit;             // FftCutoff, fraction of fs, "0.125"
  platform::TLabel& FftAttenuationLabel;      // "減衰量"
  platform::TEdit& FftAttenuationDbEdit;      // FftAttenuationDb, dB, "100"
  platform::TLabel& FftTransitionWidthLabel;  // "減衰幅 vs fs"
  platform::TEdit& FftTransitionWidthEdit;    // FftTransitionWidth, fraction of fs, "0.01"
  // Our own: the current settings' magnitude response in a window.
  platform::TButton& ResponseButton;  // "周波数特性"

  FileDialogState OpenDialog;
  FileDialogState SaveDialog;

  // The status line: the text of `role` with its places filled by
  // `values`, then `tail`; the names among the values shortened in their
  // middle as far as the line needs to end within the window. The path
  // fields keep the names whole.
  void ShowStatus(WindowText role, std::initializer_list<LineValue> values,
                  const std::string& tail = "");

 private:
  // The language of the window's texts, fixed at construction.
  WindowLanguage language_ = WindowLanguage::kJapanese;

  // Start-up, in this order.
  void SetLookAndDialogs();
  void ConnectHandlers();
  void SelectStartRate();
  void ShowNotice();

  void ReadButtonClick();
  void SaveFileButtonClick();
  void ConvertButtonClick();
  void ShowLogButtonClick();
  void ResponseButtonClick();
  void Slot2ReadButtonClick();
  void TargetRateEditChange();
  void Slot2SaveFileButtonClick();
  void RatePresetComboSelect();
  void QualityComboSelect();
  void Output24BitCheckClick();
  void ZeroInsertFir4xCheckClick();
  void ZeroInsertFixedFc4xCheckClick();
  void FftLowPassSameRateCheckClick();
  void StopButtonClick();
  void WindowClosing();
  void DropFiles(const std::vector<std::string>& paths);

  // The chosen input into the slot's path fields and the log, then its
  // inspection (the steps of the read button after its dialog).
  void InspectChosenFile(int slot, const std::string& path);
  // A dropped folder as the batch's directory: its first .wav file becomes
  // the chosen one, then the convert button's steps.
  void StartBatchOnFolder(const std::string& folder);

  // The status line after one file's outcome, and the batch's tally.
  void NoteFileResult(int slot, const std::string& input_path, engine::FileResult result,
                      const std::string& reason);
  // The status line once the last conversion worker of a job has ended.
  void ShowJobEnd();

  // Creates a worker thread (suspended) for a job of `kind` in `slot` (1 or
  // 2), starts it and tracks it.
  void StartWorker(engine::JobKind kind, int slot);
  // A worker thread's body has ended (by_exception: it threw), on the main
  // thread; the thread is deleted right after.
  void WorkerEnded(JobThread& thread, bool by_exception);
  // Shows a box under the error caption ("エラー") with OK and the text
  // of `text`.
  void ErrorBox(WindowText text);
  // A job's box as a user reads it (a refusal is shown only where the
  // window's options ask for it): true when it was answered OK.
  bool ShowJobBox(const std::string& text, const std::string& caption, bool ok_cancel);
  // The convert button on, or once the running conversion job has ended.
  void EnableConvertButton();
  // The batch plan a ConvertList worker is created with.
  engine::BatchPlan PlannedBatch() const;

  LogWindow* slot1_log_ = nullptr;
  LogWindow* slot2_log_ = nullptr;
  ResponseWindow* response_window_ = nullptr;

  std::vector<std::string> file_list_;        // bare names; the chosen file first
  std::vector<std::string> outputs_in_list_;  // the directory plan's files passed over as outputs
  std::vector<std::string> passed_over_;      // the last plan's passed-over lines
  std::string input_dir_;
  std::string output_dir_;
  std::vector<engine::BatchEntry> file_batch_requested_;  // SetFileBatch's list
  std::vector<std::string> file_batch_kept_inputs_;       // and its inputs left out
  std::vector<engine::BatchEntry> file_batch_;            // the last file plan's entries
  // Plan lines (" ", the count, the entries, then the passed-over lines) into
  // slot 1's log, and slot 2's when TwoThreads is checked.
  void LogPlan(const std::vector<std::string>& entries);

  engine::OutputClaims claims_;  // shared by every worker of this window
  // The SINC engine's threads, low-pass designs and weight rows, and the
  // FFT path's designs, shared by every worker of this window (both of a
  // batch); made with the first conversion, the pool sized from
  // WorkerEngineOptions.
  std::shared_ptr<engine::ConversionPool> worker_pool_;
  std::shared_ptr<engine::LowPassDesigns> low_pass_designs_;
  std::shared_ptr<engine::FftDesigns> fft_designs_;
  std::shared_ptr<engine::WeightRowStore> row_store_;
  std::set<JobThread*> running_;
  std::set<JobThread*> conversion_running_;
  // Some worker of the running conversion job ended normally, or an accepted
  // inspection asked for the convert button while the job ran.
  bool enable_convert_at_end_ = false;
  bool closing_ = false;
  // The request the convert button's checks parsed for a single-file job,
  // unset when they refused a setting or a text was no number (the job
  // then reads the fields itself and meets the error as it always has).
  std::optional<engine::ConversionRequest> validated_request_;

  // What the status line tells about the running conversion job.
  struct JobTally {
    bool batch = false;
    bool stop_requested = false;
    // Per input path, the outcome that counts: both workers of a batch
    // walk the list, so a file one of them wrote counts as written whatever
    // the other met, and a skip counts over a refusal.
    std::map<std::string, engine::FileResult> outcomes;
    void Add(const std::string& input_path, engine::FileResult result);
    int Count(engine::FileResult result) const;
  };
  JobTally tally_;
  // Per slot (index 0 for slot 1): when its current file started, and its
  // output's name.
  std::chrono::steady_clock::time_point file_started_[2];
  std::string current_output_[2];
  // The path whose inspection runs (a refusal of it is the file line's).
  std::string inspected_path_;
};

}  // namespace app
