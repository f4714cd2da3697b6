#include "app/MainWindow.h"

#include "app/Icons.h"
#include "app/LogWindow.h"
#include "platform/Convert.h"
#include "platform/FileIO.h"
#include "worker/ConversionPool.h"
#include "worker/ConversionWorker.h"
#include "worker/LowPassDesigns.h"
#include "worker/OutputName.h"
#include "worker/WeightRowStore.h"

namespace app {

using platform::Bounds;
using platform::TButton;
using platform::TCheckBox;
using platform::TComboBox;
using platform::TEdit;
using platform::TLabel;
using platform::TProgressBar;

namespace {

constexpr int kSmallFont = 11;  // pixels

const char kNotice[] =
    "このプログラムは標本化定理にもとづいて、SINCの積和計算によって　サンプリングレート変換を"
    "するものです。動作の保障はありません。万一、データ損失などおきても責任をもてませんので　"
    "あしからず。";

Bounds At(int left, int top, int width = 0, int height = 0) { return {left, top, width, height}; }

template <class T>
T& Small(T& control) {
  control.SetFontPixels(kSmallFont);
  return control;
}

template <class T>
T& Hidden(T& control) {
  control.SetVisible(false);
  return control;
}

template <class T>
T& Disabled(T& control) {
  control.SetEnabled(false);
  return control;
}

}  // namespace

MainWindow::MainWindow(platform::TApplication& app)
    : platform::TForm(app, "MainWindow", "Pelvane - ディレクトリ一括変換時　2 thread",
                      {167, 109, 675, 377}),
      ReadButton(Add<TButton>("ReadButton", At(8, 8, 153, 25), "(1)WAVファイルの読み込み")),
      InputPathEdit(Add<TEdit>("InputPathEdit", At(168, 8, 385, 20), "")),
      SuffixLabel(Small(Add<TLabel>("SuffixLabel", At(560, 16), "追加する語尾"))),
      InputRateLabel(Add<TLabel>("InputRateLabel", At(168, 32), "")),
      InputChannelsLabel(Add<TLabel>("InputChannelsLabel", At(368, 32), "")),
      SaveFileButton(
          Disabled(Add<TButton>("SaveFileButton", At(8, 48, 153, 25), "(2)保存ファイルの設定"))),
      OutputPathEdit(Add<TEdit>("OutputPathEdit", At(168, 48, 385, 20), "")),
      OutputSuffixEdit(Add<TEdit>("OutputSuffixEdit", At(560, 48, 57, 20), "_b")),
      Slot1Label(Add<TLabel>("Slot1Label", At(8, 80), "thread 1")),
      Slot1Progress(Add<TProgressBar>("Slot1Progress", At(56, 80, 569, 16))),
      Slot2InputPathEdit(Add<TEdit>("Slot2InputPathEdit", At(168, 104, 385, 20), "")),
      VolumeLabel(Add<TLabel>("VolumeLabel", At(568, 104), "Volume [dB]")),
      VolumeDbEdit(Add<TEdit>("VolumeDbEdit", At(576, 120, 33, 20), "0")),
      Slot2OutputPathEdit(Add<TEdit>("Slot2OutputPathEdit", At(168, 136, 385, 20), "")),
      VolumeGainEdit(Small(Add<TEdit>("VolumeGainEdit", At(624, 136, 33, 19), "-"))),
      Slot2Label(Add<TLabel>("Slot2Label", At(8, 168), "thread 2")),
      Slot2Progress(Add<TProgressBar>("Slot2Progress", At(56, 168, 569, 16))),
      ToMonoCheck(
          Add<TCheckBox>("ToMonoCheck", At(400, 184, 121, 17), "モノ信号に変換する", false)),
      TargetRateLabel(Add<TLabel>("TargetRateLabel", At(88, 192), "サンプリング周波数fs")),
      TargetRateEdit(Add<TEdit>("TargetRateEdit", At(200, 192, 65, 20), "44100")),
      TargetRateUnitLabel(Add<TLabel>("TargetRateUnitLabel", At(272, 192), "Hz")),
      RatePresetLabel(Add<TLabel>("RatePresetLabel", At(288, 192), "選択")),
      RatePresetCombo(Add<TComboBox>(
          "RatePresetCombo", At(320, 192, 65, 20), "44100",
          std::vector<std::string>{"192000", "176400", "96000", "88200", "48000", "44100", "32000",
                                   "22050", "16000", "11025", "8000", "直接入力"})),
      SkipExistingCheck(Add<TCheckBox>("SkipExistingCheck", At(400, 200, 209, 17),
                                       "既にファイルがあるときは実行しない", true)),
      ConvertButton(Disabled(Add<TButton>("ConvertButton", At(8, 208, 75, 25), "(3)変換"))),
      FilterHeadingLabel(Add<TLabel>("FilterHeadingLabel", At(152, 216),
                                     "変換前にかける低域通過フィルターの設定")),
      LowPassOffCheck(Add<TCheckBox>("LowPassOffCheck", At(400, 216, 201, 17),
                                     "低域通過フィルターをオフにする", false)),
      PseudoMinPhaseCheck(Small(Add<TCheckBox>("PseudoMinPhaseCheck", At(160, 232, 177, 17),
                                               "擬似的な最小位相フィルタを使用", false))),
      BatchDirectoryCheck(Small(Add<TCheckBox>("BatchDirectoryCheck", At(8, 240, 129, 17),
                                               "ディレクトリの一括変換", false))),
      AttenuationLabel(Add<TLabel>("AttenuationLabel", At(400, 240), "減衰量（50以上）")),
      AttenuationDbEdit(Add<TEdit>("AttenuationDbEdit", At(488, 240, 41, 20), "100")),
      AttenuationUnitLabel(Add<TLabel>("AttenuationUnitLabel", At(536, 248), "dB")),
      CutoffRatioEdit(Add<TEdit>("CutoffRatioEdit", At(568, 240, 57, 20), "1.0")),
      PassbandLabel(Add<TLabel>("PassbandLabel", At(160, 248), "通過域（fs/2 に対する比率）")),
      PassbandRatioEdit(Add<TEdit>("PassbandRatioEdit", At(312, 248, 41, 20), "0.9")),
      TwoThreadsCheck(Small(Add<TCheckBox>("TwoThreadsCheck", At(8, 264, 193, 17),
                                           "DUAL CORE用２スレッド動作", true))),
      SkipSincSameRateCheck(Add<TCheckBox>("SkipSincSameRateCheck", At(408, 264, 217, 17),
                                           "周波数が同じときSINC計算を省略する", true)),
      SincHeadingLabel(Add<TLabel>("SincHeadingLabel", At(160, 280), "SINCの計算の方法")),
      EndButton(Add<TButton>("EndButton", At(8, 288, 75, 25), "(4)終わり")),
      SumRangeEdit(Add<TEdit>("SumRangeEdit", At(312, 288, 41, 20), "500")),
      SumRangeLabel(Add<TLabel>("SumRangeLabel", At(160, 296), "積和計算する指数の範囲")),
      ShowLogButton(Add<TButton>("ShowLogButton", At(576, 288, 57, 17), "Log表示")),
      Output24BitCheck(
          Add<TCheckBox>("Output24BitCheck", At(160, 336, 97, 17), "24bit 出力", false)),
      KeepMetadataCheck(
          Add<TCheckBox>("KeepMetadataCheck", At(408, 312, 137, 17), "メタデータを保持", true)),
      OutputFloatCheck(
          Add<TCheckBox>("OutputFloatCheck", At(160, 356, 121, 17), "32bit float 出力", false)),
      Slot2ReadButton(
          Hidden(Add<TButton>("Slot2ReadButton", At(8, 104, 153, 25), "(1)WAVファイルの読み込み"))),
      Slot2SaveFileButton(Hidden(
          Add<TButton>("Slot2SaveFileButton", At(8, 136, 153, 25), "(2)保存ファイルの設定"))),
      InputRateEdit(Hidden(Add<TEdit>("InputRateEdit", At(440, 28, 57, 20), "Edit10"))),
      InputBitsEdit(Hidden(Add<TEdit>("InputBitsEdit", At(504, 28, 41, 20), "Edit16"))),
      UseSinTableCheck(Hidden(
          Add<TCheckBox>("UseSinTableCheck", At(264, 336, 105, 17), "sinテーブルを使う", false))),
      SinTableNoteLabel(
          Hidden(Add<TLabel>("SinTableNoteLabel", At(264, 356), "sin table の方が遅い"))),
      SinTableSizeEdit(Hidden(Add<TEdit>("SinTableSizeEdit", At(376, 336, 41, 20), "2000"))),
      FftFourTimesCheck(Hidden(Add<TCheckBox>("FftFourTimesCheck", At(424, 312, 241, 17),
                                              "FFT overlap add法  4倍のfsのとき有効", false))),
      ZeroInsertFir4xCheck(Hidden(Add<TCheckBox>("ZeroInsertFir4xCheck", At(424, 328, 241, 17),
                                                 "零挿入　直線位相FIR　4倍", false))),
      ZeroInsertFixedFc4xCheck(
          Hidden(Add<TCheckBox>("ZeroInsertFixedFc4xCheck", At(424, 344, 241, 17),
                                "零挿入　直線位相 fc1/8固定　4倍", false))),
      FftLowPassSameRateCheck(
          Hidden(Add<TCheckBox>("FftLowPassSameRateCheck", At(424, 360, 241, 17),
                                "FFT overlap add法の低域フィルタ　等倍のｆｓのとき有効", false))),
      FftCutoffLabel(Hidden(Add<TLabel>("FftCutoffLabel", At(8, 320), "cut off vs fs"))),
      FftCutoffEdit(Hidden(Add<TEdit>("FftCutoffEdit", At(96, 318, 49, 18), "0.125"))),
      FftAttenuationLabel(Hidden(Add<TLabel>("FftAttenuationLabel", At(8, 340), "減衰量"))),
      FftAttenuationDbEdit(Hidden(Add<TEdit>("FftAttenuationDbEdit", At(96, 338, 49, 18), "100"))),
      FftTransitionWidthLabel(
          Hidden(Add<TLabel>("FftTransitionWidthLabel", At(8, 360), "減衰幅 vs fs"))),
      FftTransitionWidthEdit(
          Hidden(Add<TEdit>("FftTransitionWidthEdit", At(96, 357, 49, 18), "0.01"))) {
  // The controls are built above, in declaration order; the lists of batch
  // files and its directories start empty.
  SetLookAndDialogs();
  ConnectHandlers();
  Application().SetTitle("Pelvane");
  SelectStartRate();
  ShowNotice();
}

void MainWindow::SetLookAndDialogs() {
  SetFont("ＭＳ Ｐゴシック", 12);
  SetIcon(PelvaneIcon('1'));
  OpenDialog.request = {platform::FileDialogKind::Open, "WAVファイルの選択", "*.wav|*.wav", "*.wav",
                        ""};
  SaveDialog.request = {platform::FileDialogKind::Save, "保存するファイル名を設定", "*.wav|*.wav",
                        "*.wav", ""};
}

void MainWindow::ConnectHandlers() {
  ReadButton.OnClick = [this] { ReadButtonClick(); };
  EndButton.OnClick = [this] { Close(); };
  SaveFileButton.OnClick = [this] { SaveFileButtonClick(); };
  ConvertButton.OnClick = [this] { ConvertButtonClick(); };
  ShowLogButton.OnClick = [this] { ShowLogButtonClick(); };
  Slot2ReadButton.OnClick = [this] { Slot2ReadButtonClick(); };
  Slot2SaveFileButton.OnClick = [this] { Slot2SaveFileButtonClick(); };
  RatePresetCombo.OnSelect = [this] { RatePresetComboSelect(); };
  Output24BitCheck.OnClick = [this] { Output24BitCheckClick(); };
  ZeroInsertFir4xCheck.OnClick = [this] { ZeroInsertFir4xCheckClick(); };
  ZeroInsertFixedFc4xCheck.OnClick = [this] { ZeroInsertFixedFc4xCheckClick(); };
  FftLowPassSameRateCheck.OnClick = [this] { FftLowPassSameRateCheckClick(); };
  OnClose = [this] { WindowClosing(); };
}

// The preset 44100 chosen, and the target rate taken from it.
void MainWindow::SelectStartRate() {
  RatePresetCombo.SetText("44100");
  TargetRateEdit.SetText(RatePresetCombo.Text());
}

// The notice comes while the window is being built, before it is shown.
void MainWindow::ShowNotice() {
  Application().MessageBox(kNotice, "ご注意", platform::MessageButtons::Ok);
}

MainWindow::~MainWindow() {
  // Workers hold a reference to this window and to claims_: none may outlive it.
  if (WorkersRunning()) StopWorkersAndWait();
}

void MainWindow::AttachLogWindows(LogWindow& slot1_log, LogWindow& slot2_log) {
  slot1_log_ = &slot1_log;
  slot2_log_ = &slot2_log;
}

// ---------------------------------------------------------------------------
// Settings

void MainWindow::ErrorBox(const std::string& text) {
  Application().MessageBox(text, "エラー", platform::MessageButtons::Ok);
}

bool MainWindow::ValidateSettings() {
  struct IntCheck {
    const TEdit& edit;
    int32_t minimum;
    const char* not_integer;
    const char* out_of_range;
  };
  const IntCheck before_passband[] = {
      {TargetRateEdit, 1, "サンプリング周波数fsが整数ではありません。",
       "サンプリング周波数fsが正の整数ではありません。"},
      {SumRangeEdit, 1, "積和計算する指数の範囲が整数ではありません。",
       "積和計算する指数の範囲が正の整数ではありません。"},
      {AttenuationDbEdit, 50, "減衰量が整数ではありません。",
       "減推量が50以上の正の整数ではありません。"},
  };
  const IntCheck after_passband[] = {
      {SinTableSizeEdit, 1, "sin テーブルの大きさが整数ではありません。",
       "sin テーブルの大きさが正の整数ではありません。"},
  };
  auto check_int = [this](const IntCheck& check) {
    int32_t value = 0;
    try {
      value = platform::StrToInt(check.edit.Text());
    } catch (const platform::EConvertError&) {
      ErrorBox(check.not_integer);
      return false;
    }
    if (value < check.minimum) {
      ErrorBox(check.out_of_range);
      return false;
    }
    return true;
  };

  for (const IntCheck& check : before_passband)
    if (!check_int(check)) return false;

  double passband = 0;
  try {
    passband = platform::StrToFloat(PassbandRatioEdit.Text());
  } catch (const platform::EConvertError&) {
    ErrorBox("通過域が実数ではありません。");
    return false;
  }
  if (!(passband > 0.0 && passband < 1.0)) {
    ErrorBox("通過域が0～1内の範囲ではありません。");
    return false;
  }

  for (const IntCheck& check : after_passband)
    if (!check_int(check)) return false;
  return true;
}

void MainWindow::RatePresetComboSelect() { TargetRateEdit.SetText(RatePresetCombo.Text()); }

void MainWindow::Output24BitCheckClick() {
  AttenuationDbEdit.SetText(Output24BitCheck.Checked() ? "110" : "100");
}

void MainWindow::ZeroInsertFir4xCheckClick() {
  if (ZeroInsertFir4xCheck.Checked()) {
    ToMonoCheck.SetChecked(false);
    LowPassOffCheck.SetChecked(false);
    FftFourTimesCheck.SetChecked(false);
    ZeroInsertFixedFc4xCheck.SetChecked(false);
  } else {
    ToMonoCheck.SetVisible(true);
    LowPassOffCheck.SetVisible(true);
  }
}

void MainWindow::ZeroInsertFixedFc4xCheckClick() {
  if (ZeroInsertFixedFc4xCheck.Checked()) {
    ToMonoCheck.SetChecked(false);
    LowPassOffCheck.SetChecked(false);
    FftFourTimesCheck.SetChecked(false);
    ZeroInsertFir4xCheck.SetChecked(false);
  } else {
    ToMonoCheck.SetVisible(true);
    LowPassOffCheck.SetVisible(true);
  }
}

void MainWindow::FftLowPassSameRateCheckClick() {
  if (FftLowPassSameRateCheck.Checked()) LowPassOffCheck.SetChecked(false);
}

// ---------------------------------------------------------------------------
// Job launch

void MainWindow::StartWorker(worker::JobKind kind, int slot) {
  // The worker deletes itself after its termination handler (FreeOnTerminate);
  // WorkerEnded, which that handler calls, drops it from the sets.
  auto* worker = new worker::ConversionWorker(Application(), *this, claims_);
  worker->kind = kind;
  worker->slot = slot;
  worker->output.plain_data_bytes_limit = WorkerPlainDataBytesLimit;
  worker->engine.plain = WorkerEngineOptions.plain_kernels;
  worker->engine.threads = WorkerEngineOptions.threads;
  if (kind != worker::JobKind::Inspect) {
    if (!low_pass_designs_) low_pass_designs_ = std::make_shared<worker::LowPassDesigns>();
    worker->engine.low_pass_designs = low_pass_designs_;
    if (!WorkerEngineOptions.plain_kernels) {
      if (!worker_pool_)
        worker_pool_ = std::make_shared<worker::ConversionPool>(
            worker::ConversionPool::DefaultThreads(WorkerEngineOptions.threads));
      worker->engine.pool = worker_pool_;
      // Rows pay for their memory only over the many files of a batch.
      if (kind == worker::JobKind::ConvertList) {
        if (!row_store_) row_store_ = std::make_shared<worker::WeightRowStore>();
        worker->engine.row_store = row_store_;
      }
    }
  }
  running_.insert(worker);
  if (kind != worker::JobKind::Inspect) conversion_running_.insert(worker);
  worker->Resume();
}

void MainWindow::ReadButtonClick() {
  auto path = Application().FileDialog(OpenDialog.request);
  if (!path) return;
  OpenDialog.FileName = *path;
  LogLine(1, *path);
  LogLine(1, platform::ExtractFileDir(*path));
  InputPathEdit.SetText(*path);
  OutputPathEdit.SetText(worker::ProposedOutputName(*path, OutputSuffixEdit.Text()));
  StartWorker(worker::JobKind::Inspect, 1);
}

void MainWindow::Slot2ReadButtonClick() {
  auto path = Application().FileDialog(OpenDialog.request);
  if (!path) return;
  OpenDialog.FileName = *path;
  LogLine(1, *path);
  LogLine(1, platform::ExtractFileDir(*path));
  Slot2InputPathEdit.SetText(*path);
  Slot2OutputPathEdit.SetText(worker::ProposedOutputName(*path, OutputSuffixEdit.Text()));
  StartWorker(worker::JobKind::Inspect, 2);
}

void MainWindow::SaveFileButtonClick() {
  platform::FileDialogRequest request = SaveDialog.request;
  request.file_name = platform::ExtractFileName(OutputPathEdit.Text());
  SaveDialog.FileName = request.file_name;
  auto path = Application().FileDialog(request);
  if (!path) return;
  SaveDialog.FileName = *path;
  OutputPathEdit.SetText(*path);
}

void MainWindow::Slot2SaveFileButtonClick() {
  platform::FileDialogRequest request = SaveDialog.request;
  request.file_name = platform::ExtractFileName(Slot2OutputPathEdit.Text());
  SaveDialog.FileName = request.file_name;
  auto path = Application().FileDialog(request);
  if (!path) return;
  SaveDialog.FileName = *path;
  Slot2OutputPathEdit.SetText(*path);
}

void MainWindow::ConvertButtonClick() {
  if (!ValidateSettings()) return;
  // The job's workers disable the button themselves; doing it here as well
  // keeps a second click from re-planning the batch before they run.
  ConvertButton.SetEnabled(false);
  enable_convert_at_end_ = false;
  if (BatchDirectoryCheck.Checked()) {
    PlanDirectoryBatch();
    StartWorker(worker::JobKind::ConvertList, 1);
    if (TwoThreadsCheck.Checked()) StartWorker(worker::JobKind::ConvertList, 2);
  } else {
    StartWorker(worker::JobKind::ConvertOne, 1);
  }
}

void MainWindow::PlanDirectoryBatch() {
  input_dir_ = platform::ExtractFileDir(InputPathEdit.Text());
  output_dir_ = platform::ExtractFileDir(OutputPathEdit.Text());
  file_list_.clear();
  passed_over_.clear();
  file_list_.push_back(platform::ExtractFileName(InputPathEdit.Text()));

  const auto entries = platform::FindFiles(input_dir_, "*.wav");
  if (!entries) return;
  // Files another process is still writing (another batch's outputs) are
  // no inputs yet.
  for (const std::string& name : *entries) {
    if (name == "." || name == ".." || name == file_list_[0]) continue;
    if (platform::IsBeingWritten(input_dir_.empty() ? name : input_dir_ + "/" + name)) {
      passed_over_.push_back(name + " is being written by another process; passed over");
      continue;
    }
    file_list_.push_back(name);
  }

  std::vector<std::string> lines;
  lines.push_back(" ");
  lines.push_back("quantity of files =" +
                  platform::IntToStr(static_cast<int64_t>(file_list_.size())));
  lines.insert(lines.end(), file_list_.begin(), file_list_.end());
  lines.insert(lines.end(), passed_over_.begin(), passed_over_.end());
  const bool both = TwoThreadsCheck.Checked();
  for (const std::string& line : lines) {
    LogLine(1, line);
    if (both) LogLine(2, line);
  }
}

void MainWindow::ShowLogButtonClick() {
  auto toggle = [](platform::TForm& form) {
    if (form.Visible())
      form.Hide();
    else
      form.Show();
  };
  if (TwoThreadsCheck.Checked() && slot2_log_) toggle(*slot2_log_);
  if (slot1_log_) toggle(*slot1_log_);
}

void MainWindow::TerminateWorkers() {
  for (worker::ConversionWorker* worker : running_) worker->Terminate();
}

void MainWindow::StopWorkersAndWait() {
  TerminateWorkers();
  platform::TApplication& app = Application();
  // WorkerEnded drops a worker from running_; its thread is joined and the
  // object deleted by a call it queues right after, which RunningThreads
  // counts until it has run.
  app.RunUntil([this, &app] { return running_.empty() && app.RunningThreads() == 0; });
}

void MainWindow::WindowClosing() {
  // Running workers read FileList and this window: ask them to stop at their
  // next block and keep the loop running until they have ended.
  closing_ = true;
  if (WorkersRunning()) StopWorkersAndWait();
  file_list_.clear();
  file_list_.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// worker::JobWindow

namespace {

int SlotOf(int slot) { return slot == 2 ? 2 : 1; }

}  // namespace

std::string MainWindow::Text(worker::TextField field) {
  using worker::TextField;
  switch (field) {
    case TextField::TargetRate: return TargetRateEdit.Text();
    case TextField::SumRange: return SumRangeEdit.Text();
    case TextField::AttenuationDb: return AttenuationDbEdit.Text();
    case TextField::PassbandRatio: return PassbandRatioEdit.Text();
    case TextField::VolumeDb: return VolumeDbEdit.Text();
    case TextField::OutputSuffix: return OutputSuffixEdit.Text();
    case TextField::SinTableSize: return SinTableSizeEdit.Text();
    case TextField::FftCutoff: return FftCutoffEdit.Text();
    case TextField::FftAttenuationDb: return FftAttenuationDbEdit.Text();
    case TextField::FftTransitionWidth: return FftTransitionWidthEdit.Text();
    case TextField::InputRate: return InputRateEdit.Text();
    case TextField::InputBits: return InputBitsEdit.Text();
    case TextField::CutoffRatio: return CutoffRatioEdit.Text();
    case TextField::VolumeGain: return VolumeGainEdit.Text();
    case TextField::RateLabel: return InputRateLabel.Text();
    case TextField::ChannelLabel: return InputChannelsLabel.Text();
  }
  return std::string();
}

void MainWindow::SetText(worker::TextField field, const std::string& text) {
  using worker::TextField;
  platform::TControl* control = nullptr;
  switch (field) {
    case TextField::TargetRate: control = &TargetRateEdit; break;
    case TextField::SumRange: control = &SumRangeEdit; break;
    case TextField::AttenuationDb: control = &AttenuationDbEdit; break;
    case TextField::PassbandRatio: control = &PassbandRatioEdit; break;
    case TextField::VolumeDb: control = &VolumeDbEdit; break;
    case TextField::OutputSuffix: control = &OutputSuffixEdit; break;
    case TextField::SinTableSize: control = &SinTableSizeEdit; break;
    case TextField::FftCutoff: control = &FftCutoffEdit; break;
    case TextField::FftAttenuationDb: control = &FftAttenuationDbEdit; break;
    case TextField::FftTransitionWidth: control = &FftTransitionWidthEdit; break;
    case TextField::InputRate: control = &InputRateEdit; break;
    case TextField::InputBits: control = &InputBitsEdit; break;
    case TextField::CutoffRatio: control = &CutoffRatioEdit; break;
    case TextField::VolumeGain: control = &VolumeGainEdit; break;
    case TextField::RateLabel: control = &InputRateLabel; break;
    case TextField::ChannelLabel: control = &InputChannelsLabel; break;
  }
  if (control) control->SetText(text);
}

bool MainWindow::Checked(worker::CheckField field) {
  using worker::CheckField;
  switch (field) {
    case CheckField::ToMono: return ToMonoCheck.Checked();
    case CheckField::SkipExisting: return SkipExistingCheck.Checked();
    case CheckField::LowPassOff: return LowPassOffCheck.Checked();
    case CheckField::PseudoMinPhase: return PseudoMinPhaseCheck.Checked();
    case CheckField::SkipSincSameRate: return SkipSincSameRateCheck.Checked();
    case CheckField::Output24Bit: return Output24BitCheck.Checked();
    case CheckField::OutputFloat: return OutputFloatCheck.Checked();
    case CheckField::BatchDirectory: return BatchDirectoryCheck.Checked();
    case CheckField::TwoThreads: return TwoThreadsCheck.Checked();
    case CheckField::UseSinTable: return UseSinTableCheck.Checked();
    case CheckField::FftFourTimes: return FftFourTimesCheck.Checked();
    case CheckField::ZeroInsertFir4x: return ZeroInsertFir4xCheck.Checked();
    case CheckField::ZeroInsertFixedFc4x: return ZeroInsertFixedFc4xCheck.Checked();
    case CheckField::FftLowPassSameRate: return FftLowPassSameRateCheck.Checked();
    case CheckField::KeepMetadata: return KeepMetadataCheck.Checked();
  }
  return false;
}

void MainWindow::LogLine(int slot, const std::string& line) {
  if (LogWindow* log = LogWindowOf(SlotOf(slot))) log->LogMemo.AddLine(line);
}

std::string MainWindow::InputPath(int slot) {
  return SlotOf(slot) == 2 ? Slot2InputPathEdit.Text() : InputPathEdit.Text();
}

std::string MainWindow::OutputPath(int slot) {
  return SlotOf(slot) == 2 ? Slot2OutputPathEdit.Text() : OutputPathEdit.Text();
}

void MainWindow::SetInputPath(int slot, const std::string& path) {
  (SlotOf(slot) == 2 ? Slot2InputPathEdit : InputPathEdit).SetText(path);
}

void MainWindow::SetOutputPath(int slot, const std::string& path) {
  (SlotOf(slot) == 2 ? Slot2OutputPathEdit : OutputPathEdit).SetText(path);
}

void MainWindow::SetProgress(int slot, int percent) {
  (SlotOf(slot) == 2 ? Slot2Progress : Slot1Progress).SetPosition(percent);
}

void MainWindow::SetButtonEnabled(worker::JobButton button, bool enabled) {
  if (button == worker::JobButton::SaveFile) {
    SaveFileButton.SetEnabled(enabled);
    return;
  }
  if (enabled && !conversion_running_.empty()) {
    // An inspection accepted while a conversion job runs: the button comes
    // back when the job's last worker has ended.
    enable_convert_at_end_ = true;
    return;
  }
  ConvertButton.SetEnabled(enabled);
}

std::string MainWindow::Title() { return Application().Title(); }

void MainWindow::SetTitle(const std::string& title) { Application().SetTitle(title); }

worker::BoxAnswer MainWindow::MessageBox(const std::string& text, const std::string& caption,
                                         bool ok_cancel) {
  const platform::ModalResult result = Application().MessageBox(
      text, caption, ok_cancel ? platform::MessageButtons::OkCancel : platform::MessageButtons::Ok);
  return result == platform::ModalResult::Ok ? worker::BoxAnswer::Ok : worker::BoxAnswer::Cancel;
}

std::string MainWindow::OpenDialogFileName() { return OpenDialog.FileName; }

std::vector<std::string> MainWindow::FileList() { return file_list_; }

std::string MainWindow::InputDir() { return input_dir_; }

std::string MainWindow::OutputDir() { return output_dir_; }

void MainWindow::ConversionJobEnded() { enable_convert_at_end_ = true; }

void MainWindow::ReportFileResult(int slot, const std::string& input_path,
                                  worker::FileResult result, const std::string& reason) {
  if (OnFileResult) OnFileResult(SlotOf(slot), input_path, result, reason);
}

void MainWindow::WorkerEnded(worker::ConversionWorker& worker, bool by_exception) {
  running_.erase(&worker);
  const bool was_conversion = conversion_running_.erase(&worker) > 0;
  if (by_exception && OnWorkerFailed) OnWorkerFailed(worker.slot, worker.FatalMessage());
  if (was_conversion && conversion_running_.empty() && enable_convert_at_end_ && !closing_) {
    enable_convert_at_end_ = false;
    ConvertButton.SetEnabled(true);
  }
}

}  // namespace app
