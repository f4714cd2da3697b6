// The main window TForm1: every setting, the two slots' path fields and
// progress rows, the buttons that start jobs, the directory batch plan, and
// the worker::JobWindow that conversion workers see of the window.
//
// Everything here runs on the main thread. Workers reach the window only
// through JobWindow, whose calls they make synchronized (ConversionWorker::OnMain).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Forms.h"
#include "worker/JobWindow.h"
#include "worker/OutputClaims.h"

namespace worker {
class ConversionWorker;
}

namespace app {

class TForm2;
class TForm3;

// A file dialog of the window: its fixed request and the file name it holds
// (the one last chosen, or the initial one before it is shown).
struct TFileDialog {
  platform::FileDialogRequest request;
  std::string FileName;
};

class TForm1 : public platform::TForm, public worker::JobWindow {
 public:
  // Builds the window and its controls, sets the application title, shows
  // the notice box. The window is not shown yet.
  explicit TForm1(platform::TApplication& app);
  ~TForm1() override;

  // The log windows, created after this one; LogLine needs them.
  void AttachLogWindows(TForm2& form2, TForm3& form3);
  TForm2* Form2() const { return form2_; }
  TForm3* Form3() const { return form3_; }

  // --- settings ---------------------------------------------------------------
  // The ten checks of the convert button; shows the first failure's box
  // ("エラー", OK) and returns false; changes nothing.
  bool ValidateSettings();

  // --- job launch ---------------------------------------------------------------
  void PlanDirectoryBatch();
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
  std::function<void(int slot, const std::string& input_path, worker::FileResult result,
                     const std::string& reason)>
      OnFileResult;
  // A worker's body ended by an exception (for example a setting text that
  // is not a number); `message` says what.
  std::function<void(int slot, const std::string& message)> OnWorkerFailed;
  // For tests of a front end: given to every worker as its
  // output.plain_data_bytes_limit (0: the plain header's own 32-bit limit).
  int64_t WorkerPlainDataBytesLimit = 0;

  // --- worker::JobWindow ----------------------------------------------------------
  std::string Text(worker::TextField field) override;
  void SetText(worker::TextField field, const std::string& text) override;
  bool Checked(worker::CheckField field) override;
  void LogLine(int slot, const std::string& line) override;
  std::string InputPath(int slot) override;
  std::string OutputPath(int slot) override;
  void SetInputPath(int slot, const std::string& path) override;
  void SetOutputPath(int slot, const std::string& path) override;
  void SetProgress(int slot, int percent) override;
  void SetButtonEnabled(worker::JobButton button, bool enabled) override;
  std::string Title() override;
  void SetTitle(const std::string& title) override;
  worker::BoxAnswer MessageBox(const std::string& text, const std::string& caption,
                               bool ok_cancel) override;
  std::string OpenDialogFileName() override;
  std::vector<std::string> FileList() override;
  std::string InputDir() override;
  std::string OutputDir() override;
  void ConversionJobEnded() override;
  void ReportFileResult(int slot, const std::string& input_path, worker::FileResult result,
                        const std::string& reason) override;
  void WorkerEnded(worker::ConversionWorker& worker, bool by_exception) override;

  // --- controls, in declaration order -------------------------------------------
  platform::TButton& Button1;         // "(1)WAVファイルの読み込み"
  platform::TEdit& Edit1;             // input path, slot 1
  platform::TLabel& Label6;           // "追加する語尾" (11 px)
  platform::TLabel& Label1;           // input rate of the last header read
  platform::TLabel& Label2;           // channels of the last header read
  platform::TButton& Button3;         // "(2)保存ファイルの設定", disabled
  platform::TEdit& Edit2;             // output path, slot 1
  platform::TEdit& Edit8;             // OutputSuffix
  platform::TLabel& Label16;          // "thread 1"
  platform::TProgressBar& ProgressBar1;
  platform::TEdit& Edit11;            // input path, slot 2
  platform::TLabel& Label19;          // "Volume [dB]"
  platform::TEdit& Edit17;            // VolumeDb
  platform::TEdit& Edit12;            // output path, slot 2
  platform::TEdit& Edit18;            // VolumeGain display (11 px)
  platform::TLabel& Label15;          // "thread 2"
  platform::TProgressBar& ProgressBar2;
  platform::TCheckBox& CheckBox1;     // ToMono
  platform::TLabel& Label3;           // "サンプリング周波数fs"
  platform::TEdit& Edit3;             // TargetRate, Hz
  platform::TLabel& Label5;           // "Hz"
  platform::TLabel& Label4;           // "選択"
  platform::TComboBox& ComboBox1;     // rate presets
  platform::TCheckBox& CheckBox6;     // SkipExisting
  platform::TButton& Button4;         // "(3)変換", disabled
  platform::TLabel& Label9;           // filter settings heading
  platform::TCheckBox& CheckBox2;     // LowPassOff
  platform::TCheckBox& CheckBox13;    // PseudoMinPhase (11 px)
  platform::TCheckBox& CheckBox4;     // BatchDirectory (11 px)
  platform::TLabel& Label7;           // "減衰量（50以上）"
  platform::TEdit& Edit5;             // AttenuationDb, dB
  platform::TLabel& Label11;          // "dB"
  platform::TEdit& Edit4;             // CutoffRatio display
  platform::TLabel& Label8;           // "通過域（fs/2 に対する比率）"
  platform::TEdit& Edit6;             // PassbandRatio, fraction of fs/2
  platform::TCheckBox& CheckBox7;     // TwoThreads (11 px)
  platform::TCheckBox& CheckBox3;     // SkipSincSameRate
  platform::TLabel& Label10;          // SINC settings heading
  platform::TButton& Button2;         // "(4)終わり"
  platform::TEdit& Edit7;             // SumRange, taps per side
  platform::TLabel& Label12;          // "積和計算する指数の範囲"
  platform::TButton& Button5;         // "Log表示"
  platform::TCheckBox& CheckBox11;    // Output24Bit
  // Hidden controls, declared invisible and never shown.
  platform::TButton& Button6;         // slot-2 twin of Button1
  platform::TButton& Button7;         // slot-2 twin of Button3
  platform::TEdit& Edit10;            // input rate of the last header read, Hz
  platform::TEdit& Edit16;            // input bits of the last header read
  platform::TCheckBox& CheckBox5;     // UseSinTable
  platform::TLabel& Label13;          // "sin table の方が遅い"
  platform::TEdit& Edit9;             // SinTableSize, entries
  platform::TCheckBox& CheckBox8;     // FftFourTimes
  platform::TCheckBox& CheckBox9;     // ZeroInsertFir4x
  platform::TCheckBox& CheckBox10;    // ZeroInsertFixedFc4x
  platform::TCheckBox& CheckBox12;    // FftLowPassSameRate
  platform::TLabel& Label14;          // "cut off vs fs"
  platform::TEdit& Edit13;            // FftCutoff, fraction of fs
  platform::TLabel& Label17;          // "減衰量"
  platform::TEdit& Edit14;            // FftAttenuationDb, dB
  platform::TLabel& Label18;          // "減衰幅 vs fs"
  platform::TEdit& Edit15;            // FftTransitionWidth, fraction of fs

  TFileDialog OpenDialog1;
  TFileDialog SaveDialog1;

 private:
  void Button1Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  void ComboBox1Select();
  void CheckBox11Click();
  void CheckBox9Click();
  void CheckBox10Click();
  void CheckBox12Click();
  void FormClose();

  // Creates a worker (suspended), sets its job, starts it and tracks it.
  void StartWorker(worker::JobKind kind, int slot);
  // Shows a box "エラー" with OK.
  void ErrorBox(const std::string& text);

  TForm2* form2_ = nullptr;
  TForm3* form3_ = nullptr;

  std::vector<std::string> file_list_;    // bare names; the chosen file first
  std::vector<std::string> passed_over_;  // the last plan's passed-over lines
  std::string input_dir_;
  std::string output_dir_;

  worker::OutputClaims claims_;  // shared by every worker of this window
  std::set<worker::ConversionWorker*> running_;
  std::set<worker::ConversionWorker*> conversion_running_;
  // Some worker of the running conversion job ended normally, or an accepted
  // inspection asked for the convert button while the job ran.
  bool enable_convert_at_end_ = false;
  bool closing_ = false;
};

}  // namespace app
