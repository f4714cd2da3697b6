/*
 * Lays out the converter's main window, checks its settings, launches conversion workers and
 * serves as their view of the user interface. A click handler calls StartWorker, which records the
 * worker in running_ and, for conversions, in conversion_running_ before starting it. Workers call
 * back through the JobWindow methods, which map fields and slot numbers to controls, and finish in
 * WorkerEnded, which takes them out of both sets and may enable the convert button again. Closing
 * and destruction wait until running_ is empty. A directory batch needs PlanDirectoryBatch to fill
 * file_list_ before its workers start.
 */
#include "app/main1.h"

#include "app/Icons.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "platform/Convert.h"
#include "platform/FileIO.h"
#include "worker/ConversionWorker.h"
#include "worker/OutputName.h"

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

// Most labels give a position only and leave width and height at 0.
Bounds At(int left, int top, int width = 0, int height = 0) { return {left, top, width, height}; }

// Returns the reference it was given, as Hidden and Disabled do, so that a control can be adjusted
// inside the constructor's initializer list while its member is being bound.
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

// The control members are references bound to what Add returns. C++ initializes members in the
// order the header declares them, not in the order written here, so a control moved in one place
// has to be moved in the other too.
TForm1::TForm1(platform::TApplication& app)
    : platform::TForm(app, "Form1", "Pelvane - ディレクトリ一括変換時　2 thread",
                      {167, 109, 675, 377}),
      Button1(Add<TButton>("Button1", At(8, 8, 153, 25), "(1)WAVファイルの読み込み")),
      Edit1(Add<TEdit>("Edit1", At(168, 8, 385, 20), "")),
      Label6(Small(Add<TLabel>("Label6", At(560, 16), "追加する語尾"))),
      Label1(Add<TLabel>("Label1", At(168, 32), "")),
      Label2(Add<TLabel>("Label2", At(368, 32), "")),
      Button3(Disabled(Add<TButton>("Button3", At(8, 48, 153, 25), "(2)保存ファイルの設定"))),
      Edit2(Add<TEdit>("Edit2", At(168, 48, 385, 20), "")),
      Edit8(Add<TEdit>("Edit8", At(560, 48, 57, 20), "_b")),
      Label16(Add<TLabel>("Label16", At(8, 80), "thread 1")),
      ProgressBar1(Add<TProgressBar>("ProgressBar1", At(56, 80, 569, 16))),
      Edit11(Add<TEdit>("Edit11", At(168, 104, 385, 20), "")),
      Label19(Add<TLabel>("Label19", At(568, 104), "Volume [dB]")),
      Edit17(Add<TEdit>("Edit17", At(576, 120, 33, 20), "0")),
      Edit12(Add<TEdit>("Edit12", At(168, 136, 385, 20), "")),
      Edit18(Small(Add<TEdit>("Edit18", At(624, 136, 33, 19), "-"))),
      Label15(Add<TLabel>("Label15", At(8, 168), "thread 2")),
      ProgressBar2(Add<TProgressBar>("ProgressBar2", At(56, 168, 569, 16))),
      CheckBox1(Add<TCheckBox>("CheckBox1", At(400, 184, 121, 17), "モノ信号に変換する", false)),
      Label3(Add<TLabel>("Label3", At(88, 192), "サンプリング周波数fs")),
      Edit3(Add<TEdit>("Edit3", At(200, 192, 65, 20), "44100")),
      Label5(Add<TLabel>("Label5", At(272, 192), "Hz")),
      Label4(Add<TLabel>("Label4", At(288, 192), "選択")),
      ComboBox1(Add<TComboBox>("ComboBox1", At(320, 192, 65, 20), "44100",
                               std::vector<std::string>{"192000", "176400", "96000", "88200",
                                                        "48000", "44100", "32000", "22050",
                                                        "16000", "11025", "8000", "直接入力"})),
      CheckBox6(Add<TCheckBox>("CheckBox6", At(400, 200, 209, 17),
                               "既にファイルがあるときは実行しない", true)),
      Button4(Disabled(Add<TButton>("Button4", At(8, 208, 75, 25), "(3)変換"))),
      Label9(Add<TLabel>("Label9", At(152, 216), "変換前にかける低域通過フィルターの設定")),
      CheckBox2(Add<TCheckBox>("CheckBox2", At(400, 216, 201, 17), "低域通過フィルターをオフにする",
                               false)),
      CheckBox13(Small(Add<TCheckBox>("CheckBox13", At(160, 232, 177, 17),
                                      "擬似的な最小位相フィルタを使用", false))),
      CheckBox4(Small(Add<TCheckBox>("CheckBox4", At(8, 240, 129, 17), "ディレクトリの一括変換",
                                     false))),
      Label7(Add<TLabel>("Label7", At(400, 240), "減衰量（50以上）")),
      Edit5(Add<TEdit>("Edit5", At(488, 240, 41, 20), "100")),
      Label11(Add<TLabel>("Label11", At(536, 248), "dB")),
      Edit4(Add<TEdit>("Edit4", At(568, 240, 57, 20), "1.0")),
      Label8(Add<TLabel>("Label8", At(160, 248), "通過域（fs/2 に対する比率）")),
      Edit6(Add<TEdit>("Edit6", At(312, 248, 41, 20), "0.9")),
      CheckBox7(Small(Add<TCheckBox>("CheckBox7", At(8, 264, 193, 17), "DUAL CORE用２スレッド動作",
                                     true))),
      CheckBox3(Add<TCheckBox>("CheckBox3", At(408, 264, 217, 17),
                               "周波数が同じときSINC計算を省略する", true)),
      Label10(Add<TLabel>("Label10", At(160, 280), "SINCの計算の方法")),
      Button2(Add<TButton>("Button2", At(8, 288, 75, 25), "(4)終わり")),
      Edit7(Add<TEdit>("Edit7", At(312, 288, 41, 20), "500")),
      Label12(Add<TLabel>("Label12", At(160, 296), "積和計算する指数の範囲")),
      Button5(Add<TButton>("Button5", At(576, 288, 57, 17), "Log表示")),
      CheckBox11(Add<TCheckBox>("CheckBox11", At(160, 336, 97, 17), "24bit 出力", false)),
      Button6(Hidden(Add<TButton>("Button6", At(8, 104, 153, 25), "(1)WAVファイルの読み込み"))),
      Button7(Hidden(Add<TButton>("Button7", At(8, 136, 153, 25), "(2)保存ファイルの設定"))),
      Edit10(Hidden(Add<TEdit>("Edit10", At(440, 28, 57, 20), "Edit10"))),
      Edit16(Hidden(Add<TEdit>("Edit16", At(504, 28, 41, 20), "Edit16"))),
      CheckBox5(Hidden(Add<TCheckBox>("CheckBox5", At(264, 336, 105, 17), "sinテーブルを使う",
                                      false))),
      Label13(Hidden(Add<TLabel>("Label13", At(264, 356), "sin table の方が遅い"))),
      Edit9(Hidden(Add<TEdit>("Edit9", At(376, 336, 41, 20), "2000"))),
      CheckBox8(Hidden(Add<TCheckBox>("CheckBox8", At(424, 312, 241, 17),
                                      "FFT overlap add法  4倍のfsのとき有効", false))),
      CheckBox9(Hidden(Add<TCheckBox>("CheckBox9", At(424, 328, 241, 17),
                                      "零挿入　直線位相FIR　4倍", false))),
      CheckBox10(Hidden(Add<TCheckBox>("CheckBox10", At(424, 344, 241, 17),
                                       "零挿入　直線位相 fc1/8固定　4倍", false))),
      CheckBox12(Hidden(Add<TCheckBox>("CheckBox12", At(424, 360, 241, 17),
                                       "FFT overlap add法の低域フィルタ　等倍のｆｓのとき有効",
                                       false))),
      Label14(Hidden(Add<TLabel>("Label14", At(8, 320), "cut off vs fs"))),
      Edit13(Hidden(Add<TEdit>("Edit13", At(96, 318, 49, 18), "0.125"))),
      Label17(Hidden(Add<TLabel>("Label17", At(8, 340), "減衰量"))),
      Edit14(Hidden(Add<TEdit>("Edit14", At(96, 338, 49, 18), "100"))),
      Label18(Hidden(Add<TLabel>("Label18", At(8, 360), "減衰幅 vs fs"))),
      Edit15(Hidden(Add<TEdit>("Edit15", At(96, 357, 49, 18), "0.01"))) {
  // 1. The window and its controls, from their declaration.
  SetFont("ＭＳ Ｐゴシック", 12);
  SetIcon(PelvaneIcon('1'));
  // Both requests start with an empty file name. The save handlers fill theirs in on a copy, so
  // these stay as set here.
  OpenDialog1.request = {platform::FileDialogKind::Open, "WAVファイルの選択", "*.wav|*.wav",
                         "*.wav", ""};
  SaveDialog1.request = {platform::FileDialogKind::Save, "保存するファイル名を設定",
                         "*.wav|*.wav", "*.wav", ""};

  Button1.OnClick = [this] { Button1Click(); };
  Button2.OnClick = [this] { Close(); };
  Button3.OnClick = [this] { Button3Click(); };
  Button4.OnClick = [this] { Button4Click(); };
  Button5.OnClick = [this] { Button5Click(); };
  Button6.OnClick = [this] { Button6Click(); };
  Button7.OnClick = [this] { Button7Click(); };
  ComboBox1.OnSelect = [this] { ComboBox1Select(); };
  CheckBox11.OnClick = [this] { CheckBox11Click(); };
  CheckBox9.OnClick = [this] { CheckBox9Click(); };
  CheckBox10.OnClick = [this] { CheckBox10Click(); };
  CheckBox12.OnClick = [this] { CheckBox12Click(); };
  OnClose = [this] { FormClose(); };

  // 2. InputDir and OutputDir start empty (members). 3. The title.
  Application().SetTitle("Pelvane");
  // 4. FileList starts empty (member). 5. The presets and the target rate.
  ComboBox1.SetText("44100");
  // Edit3, not the combo box, is what TargetRate reads, so the preset has to be copied over.
  Edit3.SetText(ComboBox1.Text());
  // 6. The notice, before the window is shown.
  Application().MessageBox(kNotice, "ご注意", platform::MessageButtons::Ok);
}

TForm1::~TForm1() {
  // Workers hold a reference to this window and to claims_: none may outlive it.
  if (WorkersRunning()) StopWorkersAndWait();
}

// Until this is called both pointers are null: LogLine drops its lines and Button5Click toggles
// nothing.
void TForm1::AttachLogWindows(TForm2& form2, TForm3& form3) {
  form2_ = &form2;
  form3_ = &form3;
}

// ---------------------------------------------------------------------------
// Settings

void TForm1::ErrorBox(const std::string& text) {
  Application().MessageBox(text, "エラー", platform::MessageButtons::Ok);
}

bool TForm1::ValidateSettings() {
  // One whole-number field with its smallest allowed value and the two messages for text that does
  // not parse and for a value that is too small.
  struct IntCheck {
    const TEdit& edit;
    int32_t minimum;
    const char* not_integer;
    const char* out_of_range;
  };
  // Checks run in table order and stop at the first failure, so the order decides which box the
  // user sees. In Edit5, "abc" gives the not-an-integer message, "49" the out-of-range one, and
  // "50" passes.
  const IntCheck before_passband[] = {
      {Edit3, 1, "サンプリング周波数fsが整数ではありません。",
       "サンプリング周波数fsが正の整数ではありません。"},
      {Edit7, 1, "積和計算する指数の範囲が整数ではありません。",
       "積和計算する指数の範囲が正の整数ではありません。"},
      {Edit5, 50, "減衰量が整数ではありません。", "減推量が50以上の正の整数ではありません。"},
  };
  // Edit9 is hidden but still checked. Its initial "2000" passes.
  const IntCheck after_passband[] = {
      {Edit9, 1, "sin テーブルの大きさが整数ではありません。",
       "sin テーブルの大きさが正の整数ではありません。"},
  };
  // Returns true when the field holds an integer of at least the minimum; otherwise it shows the
  // matching box and returns false. The minimum itself is accepted.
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
    passband = platform::StrToFloat(Edit6.Text());
  } catch (const platform::EConvertError&) {
    ErrorBox("通過域が実数ではありません。");
    return false;
  }
  // Both ends are excluded: 0.9 passes, 0 and 1 do not. Written as a negated range so that a NaN,
  // for which both comparisons are false, is refused as well.
  if (!(passband > 0.0 && passband < 1.0)) {
    ErrorBox("通過域が0～1内の範囲ではありません。");
    return false;
  }

  for (const IntCheck& check : after_passband)
    if (!check_int(check)) return false;
  return true;
}

// The last entry, "直接入力", is copied like a rate. ValidateSettings then refuses it as a non-integer
// until a number is typed into Edit3.
void TForm1::ComboBox1Select() { Edit3.SetText(ComboBox1.Text()); }

// Replaces whatever attenuation was typed before, in both directions: ticking the box gives 110,
// clearing it gives 100.
void TForm1::CheckBox11Click() { Edit5.SetText(CheckBox11.Checked() ? "110" : "100"); }

// Ticking this box clears the other choices it cannot be combined with, among them CheckBox10,
// whose own handler clears this one in return.
void TForm1::CheckBox9Click() {
  if (CheckBox9.Checked()) {
    CheckBox1.SetChecked(false);
    CheckBox2.SetChecked(false);
    CheckBox8.SetChecked(false);
    CheckBox10.SetChecked(false);
  } else {
    CheckBox1.SetVisible(true);
    CheckBox2.SetVisible(true);
  }
}

// Mirror image of CheckBox9Click: the same boxes are cleared, with CheckBox9 in place of
// CheckBox10. A new mode that excludes both has to be added to both handlers.
void TForm1::CheckBox10Click() {
  if (CheckBox10.Checked()) {
    CheckBox1.SetChecked(false);
    CheckBox2.SetChecked(false);
    CheckBox8.SetChecked(false);
    CheckBox9.SetChecked(false);
  } else {
    CheckBox1.SetVisible(true);
    CheckBox2.SetVisible(true);
  }
}

void TForm1::CheckBox12Click() {
  // This works one way: ticking CheckBox2 later does not clear CheckBox12, since CheckBox2 has no
  // handler here.
  if (CheckBox12.Checked()) CheckBox2.SetChecked(false);
}

// ---------------------------------------------------------------------------
// Job launch

void TForm1::StartWorker(worker::JobKind kind, int slot) {
  // The worker deletes itself after its termination handler (FreeOnTerminate);
  // WorkerEnded, which that handler calls, drops it from the sets.
  auto* worker = new worker::ConversionWorker(Application(), *this, claims_);
  // The job is described while the worker is still suspended. Once Resume has been called, its
  // thread may read these fields at any moment.
  worker->kind = kind;
  worker->slot = slot;
  worker->output.plain_data_bytes_limit = WorkerPlainDataBytesLimit;
  // Registered before Resume, so that WorkerEnded finds the worker however soon it ends. An
  // Inspect worker goes into running_ alone: closing waits for it, but it does not hold back the
  // convert button.
  running_.insert(worker);
  if (kind == worker::JobKind::ConvertOne || kind == worker::JobKind::ConvertList)
    conversion_running_.insert(worker);
  worker->Resume();
}

void TForm1::Button1Click() {
  auto path = Application().FileDialog(OpenDialog1.request);
  // A cancelled dialog leaves the paths as they were and starts no worker.
  if (!path) return;
  OpenDialog1.FileName = *path;
  LogLine(1, *path);
  LogLine(1, platform::ExtractFileDir(*path));
  Edit1.SetText(*path);
  // Both path fields are set before the inspection starts, because InputPath and OutputPath read
  // the controls at the time a worker asks. The suffix in Edit8 is applied now, so changing it
  // later does not alter a name already proposed.
  Edit2.SetText(worker::ProposedOutputName(*path, Edit8.Text()));
  StartWorker(worker::JobKind::Inspect, 1);
}

// Slot 2's counterpart of Button1Click: it fills Edit11 and Edit12, the fields InputPath and
// OutputPath use for slot 2. The chosen name goes into the same OpenDialog1 that slot 1 uses.
void TForm1::Button6Click() {
  auto path = Application().FileDialog(OpenDialog1.request);
  if (!path) return;
  OpenDialog1.FileName = *path;
  LogLine(1, *path);
  LogLine(1, platform::ExtractFileDir(*path));
  Edit11.SetText(*path);
  Edit12.SetText(worker::ProposedOutputName(*path, Edit8.Text()));
  StartWorker(worker::JobKind::Inspect, 2);
}

void TForm1::Button3Click() {
  // Works on a copy, so the suggested name does not stay behind in the dialog's fixed request.
  platform::FileDialogRequest request = SaveDialog1.request;
  request.file_name = platform::ExtractFileName(Edit2.Text());
  // Stored before the dialog opens: after a cancel, FileName holds the suggestion, while Edit2
  // keeps its path.
  SaveDialog1.FileName = request.file_name;
  auto path = Application().FileDialog(request);
  if (!path) return;
  SaveDialog1.FileName = *path;
  Edit2.SetText(*path);
}

// The same steps as Button3Click for slot 2's output path in Edit12. SaveDialog1 is shared, so its
// FileName reflects whichever of the two buttons was used last.
void TForm1::Button7Click() {
  platform::FileDialogRequest request = SaveDialog1.request;
  request.file_name = platform::ExtractFileName(Edit12.Text());
  SaveDialog1.FileName = request.file_name;
  auto path = Application().FileDialog(request);
  if (!path) return;
  SaveDialog1.FileName = *path;
  Edit12.SetText(*path);
}

void TForm1::Button4Click() {
  if (!ValidateSettings()) return;
  // The job's workers disable the button themselves; doing it here as well
  // keeps a second click from re-planning the batch before they run.
  Button4.SetEnabled(false);
  // Starts each job cleared. The button comes back at the job's end only if ConversionJobEnded or
  // an accepted inspection sets this flag while the job runs.
  enable_convert_at_end_ = false;
  if (CheckBox4.Checked()) {
    // The plan must be complete before the first worker starts, since the workers fetch the list
    // and both directories from this window.
    PlanDirectoryBatch();
    StartWorker(worker::JobKind::ConvertList, 1);
    // The second worker gets the same job kind and works from the same plan and the same claims_;
    // it differs in its slot, and so in its log, progress bar and path fields.
    if (CheckBox7.Checked()) StartWorker(worker::JobKind::ConvertList, 2);
  } else {
    StartWorker(worker::JobKind::ConvertOne, 1);
  }
}

// Rebuilds the batch from the paths of slot 1, discarding the previous plan. Just the directory
// part of the output path is used; its file name plays no role in the plan.
void TForm1::PlanDirectoryBatch() {
  input_dir_ = platform::ExtractFileDir(Edit1.Text());
  output_dir_ = platform::ExtractFileDir(Edit2.Text());
  file_list_.clear();
  passed_over_.clear();
  // The chosen file goes first without being looked up on disk. The loop below compares against
  // file_list_[0] to keep it from being listed twice.
  file_list_.push_back(platform::ExtractFileName(Edit1.Text()));

  const auto entries = platform::FindFiles(input_dir_, "*.wav");
  // Without a directory listing the batch consists of the chosen file alone, and no summary is
  // logged.
  if (!entries) return;
  // Files another process is still writing (another batch's outputs) are
  // no inputs yet.
  for (const std::string& name : *entries) {
    if (name == "." || name == ".." || name == file_list_[0]) continue;
    // With no directory part the bare name is tested, because "/" + name would point to the root
    // directory.
    if (platform::IsBeingWritten(input_dir_.empty() ? name : input_dir_ + "/" + name)) {
      passed_over_.push_back(name + " is being written by another process; passed over");
      continue;
    }
    file_list_.push_back(name);
  }

  std::vector<std::string> lines;
  lines.push_back(" ");
  // Counts the files to convert, without those passed over. If a.wav is chosen and the directory
  // holds a.wav, b.wav and c.wav, with c.wav still being written, this logs 2, then a.wav and
  // b.wav, then the line about c.wav.
  lines.push_back("quantity of files =" + platform::IntToStr(static_cast<int64_t>(file_list_.size())));
  lines.insert(lines.end(), file_list_.begin(), file_list_.end());
  lines.insert(lines.end(), passed_over_.begin(), passed_over_.end());
  const bool both = CheckBox7.Checked();
  for (const std::string& line : lines) {
    LogLine(1, line);
    if (both) LogLine(2, line);
  }
}

void TForm1::Button5Click() {
  // Each window is flipped on its own, so if one is visible and the other hidden, they swap.
  auto toggle = [](platform::TForm& form) {
    if (form.Visible())
      form.Hide();
    else
      form.Show();
  };
  // With the two-thread box cleared, the second log window keeps its present state; if it is open,
  // this button does not hide it.
  if (CheckBox7.Checked() && form3_) toggle(*form3_);
  if (form2_) toggle(*form2_);
}

// Only asks the workers to stop and returns at once. They stay in running_ until WorkerEnded
// removes them, so a caller that needs them gone uses StopWorkersAndWait.
void TForm1::TerminateWorkers() {
  for (worker::ConversionWorker* worker : running_) worker->Terminate();
}

void TForm1::StopWorkersAndWait() {
  TerminateWorkers();
  platform::TApplication& app = Application();
  // WorkerEnded drops a worker from running_; its thread is joined and the
  // object deleted by a call it queues right after, which RunningThreads
  // counts until it has run.
  app.RunUntil([this, &app] { return running_.empty() && app.RunningThreads() == 0; });
}

void TForm1::FormClose() {
  // Running workers read FileList and this window: ask them to stop at their
  // next block and keep the loop running until they have ended.
  closing_ = true;
  if (WorkersRunning()) StopWorkersAndWait();
  // Comes after the wait, when no worker is left to ask for the list.
  file_list_.clear();
  file_list_.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// worker::JobWindow

namespace {

// Maps a slot number to one of the two existing slots: 2 stays 2, and everything else, such as 0
// or 3, counts as slot 1. The slot methods below rely on it and so need no range check.
int SlotOf(int slot) { return slot == 2 ? 2 : 1; }

}  // namespace

std::string TForm1::Text(worker::TextField field) {
  using worker::TextField;
  // Must name the same control for a field as SetText does, or a worker would not read back what
  // it wrote. A value outside the enumeration yields an empty string.
  switch (field) {
    case TextField::TargetRate: return Edit3.Text();
    case TextField::SumRange: return Edit7.Text();
    case TextField::AttenuationDb: return Edit5.Text();
    case TextField::PassbandRatio: return Edit6.Text();
    case TextField::VolumeDb: return Edit17.Text();
    case TextField::OutputSuffix: return Edit8.Text();
    case TextField::SinTableSize: return Edit9.Text();
    case TextField::FftCutoff: return Edit13.Text();
    case TextField::FftAttenuationDb: return Edit14.Text();
    case TextField::FftTransitionWidth: return Edit15.Text();
    // Edit10 and Edit16 are invisible and act as storage: what is written to them through SetText
    // can be read back here as text.
    case TextField::InputRate: return Edit10.Text();
    case TextField::InputBits: return Edit16.Text();
    case TextField::CutoffRatio: return Edit4.Text();
    case TextField::VolumeGain: return Edit18.Text();
    case TextField::RateLabel: return Label1.Text();
    case TextField::ChannelLabel: return Label2.Text();
  }
  return std::string();
}

void TForm1::SetText(worker::TextField field, const std::string& text) {
  using worker::TextField;
  // Edits and labels are both set through their common base class. The pointer stays null for a
  // value outside the enumeration, and nothing is written then.
  platform::TControl* control = nullptr;
  switch (field) {
    case TextField::TargetRate: control = &Edit3; break;
    case TextField::SumRange: control = &Edit7; break;
    case TextField::AttenuationDb: control = &Edit5; break;
    case TextField::PassbandRatio: control = &Edit6; break;
    case TextField::VolumeDb: control = &Edit17; break;
    case TextField::OutputSuffix: control = &Edit8; break;
    case TextField::SinTableSize: control = &Edit9; break;
    case TextField::FftCutoff: control = &Edit13; break;
    case TextField::FftAttenuationDb: control = &Edit14; break;
    case TextField::FftTransitionWidth: control = &Edit15; break;
    case TextField::InputRate: control = &Edit10; break;
    case TextField::InputBits: control = &Edit16; break;
    case TextField::CutoffRatio: control = &Edit4; break;
    case TextField::VolumeGain: control = &Edit18; break;
    case TextField::RateLabel: control = &Label1; break;
    case TextField::ChannelLabel: control = &Label2; break;
  }
  if (control) control->SetText(text);
}

bool TForm1::Checked(worker::CheckField field) {
  using worker::CheckField;
  // The state is read at the moment of the call, so a box changed during a job affects later
  // queries. Hidden boxes are read like visible ones; they start cleared.
  switch (field) {
    case CheckField::ToMono: return CheckBox1.Checked();
    case CheckField::SkipExisting: return CheckBox6.Checked();
    case CheckField::LowPassOff: return CheckBox2.Checked();
    case CheckField::PseudoMinPhase: return CheckBox13.Checked();
    case CheckField::SkipSincSameRate: return CheckBox3.Checked();
    case CheckField::Output24Bit: return CheckBox11.Checked();
    case CheckField::BatchDirectory: return CheckBox4.Checked();
    case CheckField::TwoThreads: return CheckBox7.Checked();
    case CheckField::UseSinTable: return CheckBox5.Checked();
    case CheckField::FftFourTimes: return CheckBox8.Checked();
    case CheckField::ZeroInsertFir4x: return CheckBox9.Checked();
    case CheckField::ZeroInsertFixedFc4x: return CheckBox10.Checked();
    case CheckField::FftLowPassSameRate: return CheckBox12.Checked();
  }
  return false;
}

// Lines go to the log window of the slot whether or not it is visible, and are dropped if no log
// window has been attached.
void TForm1::LogLine(int slot, const std::string& line) {
  if (SlotOf(slot) == 2) {
    if (form3_) form3_->Memo1.AddLine(line);
  } else {
    if (form2_) form2_->Memo1.AddLine(line);
  }
}

// Returns the field's current text, including edits typed by hand since the file was chosen.
std::string TForm1::InputPath(int slot) { return SlotOf(slot) == 2 ? Edit11.Text() : Edit1.Text(); }

std::string TForm1::OutputPath(int slot) {
  return SlotOf(slot) == 2 ? Edit12.Text() : Edit2.Text();
}

void TForm1::SetInputPath(int slot, const std::string& path) {
  (SlotOf(slot) == 2 ? Edit11 : Edit1).SetText(path);
}

void TForm1::SetOutputPath(int slot, const std::string& path) {
  (SlotOf(slot) == 2 ? Edit12 : Edit2).SetText(path);
}

// The percentage is handed to the slot's bar as given; no range is enforced here.
void TForm1::SetProgress(int slot, int percent) {
  (SlotOf(slot) == 2 ? ProgressBar2 : ProgressBar1).SetPosition(percent);
}

// SaveFile addresses Button3 and takes effect at once. Other values address Button4, where
// enabling may be postponed.
void TForm1::SetButtonEnabled(worker::JobButton button, bool enabled) {
  if (button == worker::JobButton::SaveFile) {
    Button3.SetEnabled(enabled);
    return;
  }
  // Only enabling waits for the job. A request to disable falls through and acts immediately, even
  // while a conversion runs.
  if (enabled && !conversion_running_.empty()) {
    // An inspection accepted while a conversion job runs: the button comes
    // back when the job's last worker has ended.
    enable_convert_at_end_ = true;
    return;
  }
  Button4.SetEnabled(enabled);
}

// This is the application's title, not the caption of this form, which keeps the text given in the
// constructor.
std::string TForm1::Title() { return Application().Title(); }

void TForm1::SetTitle(const std::string& title) { Application().SetTitle(title); }

worker::BoxAnswer TForm1::MessageBox(const std::string& text, const std::string& caption,
                                     bool ok_cancel) {
  const platform::ModalResult result = Application().MessageBox(
      text, caption, ok_cancel ? platform::MessageButtons::OkCancel : platform::MessageButtons::Ok);
  // Whatever is not Ok counts as Cancel, and this holds for a box with just an OK button too.
  return result == platform::ModalResult::Ok ? worker::BoxAnswer::Ok : worker::BoxAnswer::Cancel;
}

// The file last chosen with either load button, since both store their choice in OpenDialog1.
std::string TForm1::OpenDialogFileName() { return OpenDialog1.FileName; }

// Returns a copy, so a list a worker has already fetched is not affected when the plan is rebuilt
// or cleared.
std::vector<std::string> TForm1::FileList() { return file_list_; }

// Set by PlanDirectoryBatch alone. During a single-file job this and OutputDir still hold the last
// batch's directories, or are empty if there was none.
std::string TForm1::InputDir() { return input_dir_; }

std::string TForm1::OutputDir() { return output_dir_; }

// Just records that the button may come back. Enabling it here would allow a new job while the
// other worker of a batch is still converting.
void TForm1::ConversionJobEnded() { enable_convert_at_end_ = true; }

void TForm1::ReportFileResult(int slot, const std::string& input_path, worker::FileResult result,
                              const std::string& reason) {
  // The observer receives the normalized slot, 1 or 2. Without an observer the result is dropped
  // here.
  if (OnFileResult) OnFileResult(SlotOf(slot), input_path, result, reason);
}

void TForm1::WorkerEnded(worker::ConversionWorker& worker, bool by_exception) {
  running_.erase(&worker);
  // erase returns how many entries it removed, so this is false for an inspection, whose end must
  // not enable the button.
  const bool was_conversion = conversion_running_.erase(&worker) > 0;
  // The message is read while the worker still exists; it deletes itself after this handler.
  if (by_exception && OnWorkerFailed) OnWorkerFailed(worker.slot, worker.FatalMessage());
  // In a batch with two workers, the first to end leaves one entry in the set and nothing happens;
  // the second empties it, and the button returns if the flag was set. While closing it stays
  // disabled, so no new job can be started from it during the wait.
  if (was_conversion && conversion_running_.empty() && enable_convert_at_end_ && !closing_) {
    // The request is used up here, so it does not carry over to a later job.
    enable_convert_at_end_ = false;
    Button4.SetEnabled(true);
  }
}

}  // namespace app
