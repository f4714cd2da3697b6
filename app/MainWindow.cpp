/*
 * Builds the main window, turns its controls into requests for conversion jobs and shows what the
 * jobs report back. A click on convert validates the form, plans a batch or keeps the parsed
 * request, and StartWorker passes the result to a suspended JobThread before resuming it. The
 * workers' calls to the window run on the main thread, so its fields are used without a lock.
 * running_ holds the live threads and conversion_running_ those that convert; the buttons, the
 * status line and the wait at closing depend on these two sets. WorkerEnded takes a thread out of
 * them before the object is deleted.
 */
#include "app/MainWindow.h"

#include <algorithm>
#include <utility>

#include "app/Icons.h"
#include "app/JobThread.h"
#include "app/LogWindow.h"
#include "app/QualityPresets.h"
#include "app/ResponseWindow.h"
#include "jobs/ConversionWorker.h"
#include "jobs/OutputName.h"
#include "platform/Convert.h"
#include "platform/FileIO.h"
#include "resampling/ConversionPool.h"
#include "resampling/FftDesigns.h"
#include "resampling/LowPassDesigns.h"
#include "resampling/WeightRowStore.h"
#include "wav/SpeakerPositions.h"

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

// Width and height may be left out, as the labels do, and are then passed on as 0.
Bounds At(int left, int top, int width = 0, int height = 0) { return {left, top, width, height}; }

// Returns the control it was given, so the call can be wrapped round an Add in the constructor's
// initializer list, where no separate statement could set the font. Hidden and Disabled are built
// the same way.
template <class T>
T& Small(T& control) {
  control.SetFontPixels(kSmallFont);
  return control;
}

// A hidden control still takes part in a job: Text and Checked read it like the others. Its start
// value is therefore a real setting, such as 2000 entries for the sin table or 0.125 for the FFT
// cut-off.
template <class T>
T& Hidden(T& control) {
  control.SetVisible(false);
  return control;
}

// Used for the buttons that make no sense at start. An accepted inspection enables saving and
// converting, and StartWorker enables the stop button when a conversion begins.
template <class T>
T& Disabled(T& control) {
  control.SetEnabled(false);
  return control;
}

// The quality combo box's items in `language`, in the presets' order.
std::vector<std::string> QualityItems(WindowLanguage language) {
  // QualityComboSelect finds the chosen preset by the text of its item, so the texts listed here
  // must be the ones QualityByItem compares with, in the same language.
  std::vector<std::string> items;
  for (const QualitySettings& q : QualityTable()) items.push_back(q.Item(language));
  return items;
}

// The rate list's items: the rates in Hz, then the item for a rate typed in.
std::vector<std::string> RatePresetItems(WindowLanguage language) {
  // The item for a typed rate has to stay last, because TargetRateEditChange falls back to
  // items.back() when the rate is not listed.
  return {"192000", "176400", "96000", "88200",
          "48000",  "44100",  "32000", "22050",
          "16000",  "11025",  "8000",  app::Text(WindowText::kRateTypedItem, language)};
}

// Any number but 2 counts as slot 1, so SlotOf(slot) - 1 is 0 or 1 and can index the per-slot
// arrays.
int SlotOf(int slot) { return slot == 2 ? 2 : 1; }

// The controls of our own, beside the original ones in the areas those
// leave free.
enum class Own {
  QualityLabel,
  QualityCombo,
  ExactLength,
  Response,
  KeepMetadata,
  FloatOutput,
  Dither,
  SincWindowBetaLabel,
  SincWindowBeta,
  SincCutoffLabel,
  SincCutoff,
  FileLine,
  StatusLine,
  Stop,
  GainCaption,
  CutoffCaption,
  Slot2InputCaption,
  Slot2OutputCaption
};

// Where each of our own controls sits. The output options form one group
// of two rows, to the right of "24bit 出力" (160,336), on a grid of columns
// 264, 400 and 536:
//   row 316: "品質" and its preset combo, "長さを正確に", "周波数特性"
//   row 336: "32bit float 出力", "メタデータを保持", "ディザ"
// The shape of the SINC sum sits on the row of its range, after it.
Bounds OwnControlBounds(Own control) {
  switch (control) {
    case Own::QualityLabel: return At(264, 318);
    // The combo ends at 296 + 97 = 393, which leaves 7 pixels before the next column at 400. A
    // wider one would run into the exact-length box.
    case Own::QualityCombo: return At(296, 316, 97, 20);
    case Own::ExactLength: return At(400, 316, 129, 17);
    case Own::Response: return At(536, 316, 89, 19);
    case Own::Dither: return At(536, 336, 89, 17);
    case Own::SincWindowBetaLabel: return At(364, 292);
    case Own::SincWindowBeta: return At(388, 288, 36, 20);
    case Own::SincCutoffLabel: return At(430, 293);
    case Own::SincCutoff: return At(524, 288, 44, 20);
    case Own::FloatOutput: return At(264, 336, 121, 17);
    case Own::KeepMetadata: return At(400, 336, 129, 17);
    // Under the input path, right of the rate and channel labels.
    case Own::FileLine: return At(424, 33);
    // The window's last row, across it.
    case Own::StatusLine: return At(8, 358);
    // Beside "(3)変換", which it stops.
    case Own::Stop: return At(88, 210, 57, 23);
    case Own::GainCaption: return At(626, 122);
    case Own::CutoffCaption: return At(606, 227);
    // What the second worker's path fields hold, left of them.
    case Own::Slot2InputCaption: return At(96, 108);
    case Own::Slot2OutputCaption: return At(96, 140);
  }
  // Reached just for a value outside the enumerators, since the switch returns for each of them. A
  // new enumerator needs a case above, or its control lands in the window's corner.
  return At(0, 0);
}

}  // namespace

// Members are initialized in the order the class declares them, whatever the order written here,
// so the two lists should be kept alike. The initializers use the parameter `language` because
// language_ gets its value later, in the body. The free function is written app::Text because the
// member Text(TextField) hides it inside the class.
MainWindow::MainWindow(platform::TApplication& app, WindowLanguage language)
    : platform::TForm(app, "MainWindow", app::Text(WindowText::kTitle, language),
                      {167, 109, 675, 377}),
      ReadButton(Add<TButton>("ReadButton", At(8, 8, 153, 25),
                              app::Text(WindowText::kReadButton, language))),
      InputPathEdit(Add<TEdit>("InputPathEdit", At(168, 8, 385, 20), "")),
      SuffixLabel(Small(
          Add<TLabel>("SuffixLabel", At(560, 16), app::Text(WindowText::kSuffixLabel, language)))),
      InputRateLabel(Add<TLabel>("InputRateLabel", At(168, 32), "")),
      InputChannelsLabel(Add<TLabel>("InputChannelsLabel", At(368, 32), "")),
      SaveFileButton(Disabled(Add<TButton>("SaveFileButton", At(8, 48, 153, 25),
                                           app::Text(WindowText::kSaveFileButton, language)))),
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
      ToMonoCheck(Add<TCheckBox>("ToMonoCheck", At(400, 184, 121, 17),
                                 app::Text(WindowText::kToMonoCheck, language), false)),
      TargetRateLabel(Add<TLabel>("TargetRateLabel", At(88, 192),
                                  app::Text(WindowText::kTargetRateLabel, language))),
      TargetRateEdit(Add<TEdit>("TargetRateEdit", At(200, 192, 65, 20), "44100")),
      TargetRateUnitLabel(Add<TLabel>("TargetRateUnitLabel", At(272, 192), "Hz")),
      RatePresetLabel(Add<TLabel>("RatePresetLabel", At(288, 192),
                                  app::Text(WindowText::kRatePresetLabel, language))),
      RatePresetCombo(Add<TComboBox>("RatePresetCombo", At(320, 192, 75, 20), "44100",
                                     RatePresetItems(language))),
      SkipExistingCheck(Add<TCheckBox>("SkipExistingCheck", At(400, 200, 209, 17),
                                       app::Text(WindowText::kSkipExistingCheck, language), true)),
      ConvertButton(Disabled(Add<TButton>("ConvertButton", At(8, 208, 75, 25),
                                          app::Text(WindowText::kConvertButton, language)))),
      FilterHeadingLabel(Add<TLabel>("FilterHeadingLabel", At(152, 216),
                                     app::Text(WindowText::kFilterHeadingLabel, language))),
      LowPassOffCheck(Add<TCheckBox>("LowPassOffCheck", At(400, 216, 201, 17),
                                     app::Text(WindowText::kLowPassOffCheck, language), false)),
      PseudoMinPhaseCheck(
          Small(Add<TCheckBox>("PseudoMinPhaseCheck", At(160, 232, 177, 17),
                               app::Text(WindowText::kPseudoMinPhaseCheck, language), false))),
      BatchDirectoryCheck(
          Small(Add<TCheckBox>("BatchDirectoryCheck", At(8, 240, 129, 17),
                               app::Text(WindowText::kBatchDirectoryCheck, language), false))),
      AttenuationLabel(Add<TLabel>("AttenuationLabel", At(400, 240),
                                   app::Text(WindowText::kAttenuationLabel, language))),
      AttenuationDbEdit(Add<TEdit>("AttenuationDbEdit", At(488, 240, 41, 20), "100")),
      AttenuationUnitLabel(Add<TLabel>("AttenuationUnitLabel", At(536, 248), "dB")),
      CutoffRatioEdit(Add<TEdit>("CutoffRatioEdit", At(568, 240, 57, 20), "1.0")),
      PassbandLabel(Add<TLabel>("PassbandLabel", At(160, 248),
                                app::Text(WindowText::kPassbandLabel, language))),
      PassbandRatioEdit(Add<TEdit>("PassbandRatioEdit", At(312, 248, 41, 20), "0.9")),
      TwoThreadsCheck(
          Small(Add<TCheckBox>("TwoThreadsCheck", At(8, 264, 193, 17),
                               app::Text(WindowText::kTwoThreadsCheck, language), true))),
      SkipSincSameRateCheck(Add<TCheckBox>("SkipSincSameRateCheck", At(408, 264, 217, 17),
                                           app::Text(WindowText::kSkipSincSameRateCheck, language),
                                           true)),
      SincHeadingLabel(Add<TLabel>("SincHeadingLabel", At(160, 280),
                                   app::Text(WindowText::kSincHeadingLabel, language))),
      EndButton(Add<TButton>("EndButton", At(8, 288, 75, 25),
                             app::Text(WindowText::kEndButton, language))),
      SumRangeEdit(Add<TEdit>("SumRangeEdit", At(312, 288, 41, 20), "500")),
      SumRangeLabel(Add<TLabel>("SumRangeLabel", At(160, 296),
                                app::Text(WindowText::kSumRangeLabel, language))),
      ShowLogButton(Add<TButton>("ShowLogButton", At(576, 288, 57, 17),
                                 app::Text(WindowText::kShowLogButton, language))),
      Output24BitCheck(Add<TCheckBox>("Output24BitCheck", At(160, 336, 97, 17),
                                      app::Text(WindowText::kOutput24BitCheck, language), false)),
      KeepMetadataCheck(Add<TCheckBox>("KeepMetadataCheck", OwnControlBounds(Own::KeepMetadata),
                                       app::Text(WindowText::kKeepMetadataCheck, language), true)),
      OutputFloatCheck(Add<TCheckBox>("OutputFloatCheck", OwnControlBounds(Own::FloatOutput),
                                      app::Text(WindowText::kOutputFloatCheck, language), false)),
      ExactLengthCheck(Add<TCheckBox>("ExactLengthCheck", OwnControlBounds(Own::ExactLength),
                                      app::Text(WindowText::kExactLengthCheck, language), false)),
      DitherCheck(Add<TCheckBox>("DitherCheck", OwnControlBounds(Own::Dither),
                                 app::Text(WindowText::kDitherCheck, language), false)),
      QualityLabel(Add<TLabel>("QualityLabel", OwnControlBounds(Own::QualityLabel),
                               app::Text(WindowText::kQualityLabel, language))),
      QualityCombo(Add<TComboBox>("QualityCombo", OwnControlBounds(Own::QualityCombo),
                                  QualityOf(QualityPreset::Standard).Item(language),
                                  QualityItems(language))),
      SincWindowBetaLabel(Add<TLabel>("SincWindowBetaLabel",
                                      OwnControlBounds(Own::SincWindowBetaLabel),
                                      app::Text(WindowText::kSincWindowBetaLabel, language))),
      SincWindowBetaEdit(
          Add<TEdit>("SincWindowBetaEdit", OwnControlBounds(Own::SincWindowBeta), "0")),
      SincCutoffLabel(Small(Add<TLabel>("SincCutoffLabel", OwnControlBounds(Own::SincCutoffLabel),
                                        app::Text(WindowText::kSincCutoffLabel, language)))),
      SincCutoffEdit(Add<TEdit>("SincCutoffEdit", OwnControlBounds(Own::SincCutoff), "1")),
      FileLineLabel(Small(Add<TLabel>("FileLineLabel", OwnControlBounds(Own::FileLine), ""))),
      StatusLabel(Add<TLabel>("StatusLabel", OwnControlBounds(Own::StatusLine), "")),
      StopButton(Disabled(Add<TButton>("StopButton", OwnControlBounds(Own::Stop),
                                       app::Text(WindowText::kStopButton, language)))),
      VolumeGainCaption(Small(Add<TLabel>("VolumeGainCaption", OwnControlBounds(Own::GainCaption),
                                          app::Text(WindowText::kVolumeGainCaption, language)))),
      CutoffRatioCaption(
          Small(Add<TLabel>("CutoffRatioCaption", OwnControlBounds(Own::CutoffCaption),
                            app::Text(WindowText::kCutoffRatioCaption, language)))),
      Slot2InputCaption(
          Small(Add<TLabel>("Slot2InputCaption", OwnControlBounds(Own::Slot2InputCaption),
                            app::Text(WindowText::kSlot2InputCaption, language)))),
      Slot2OutputCaption(
          Small(Add<TLabel>("Slot2OutputCaption", OwnControlBounds(Own::Slot2OutputCaption),
                            app::Text(WindowText::kSlot2OutputCaption, language)))),
      Slot2ReadButton(Hidden(Add<TButton>("Slot2ReadButton", At(8, 104, 153, 25),
                                          app::Text(WindowText::kReadButton, language)))),
      Slot2SaveFileButton(Hidden(Add<TButton>("Slot2SaveFileButton", At(8, 136, 153, 25),
                                              app::Text(WindowText::kSaveFileButton, language)))),
      InputRateEdit(Hidden(Add<TEdit>("InputRateEdit", At(440, 28, 57, 20), "Edit10"))),
      InputBitsEdit(Hidden(Add<TEdit>("InputBitsEdit", At(504, 28, 41, 20), "Edit16"))),
      UseSinTableCheck(
          Hidden(Add<TCheckBox>("UseSinTableCheck", At(264, 336, 105, 17),
                                app::Text(WindowText::kUseSinTableCheck, language), false))),
      SinTableNoteLabel(Hidden(Add<TLabel>("SinTableNoteLabel", At(264, 356),
                                           app::Text(WindowText::kSinTableNoteLabel, language)))),
      SinTableSizeEdit(Hidden(Add<TEdit>("SinTableSizeEdit", At(376, 336, 41, 20), "2000"))),
      FftFourTimesCheck(
          Hidden(Add<TCheckBox>("FftFourTimesCheck", At(424, 312, 241, 17),
                                app::Text(WindowText::kFftFourTimesCheck, language), false))),
      ZeroInsertFir4xCheck(
          Hidden(Add<TCheckBox>("ZeroInsertFir4xCheck", At(424, 328, 241, 17),
                                app::Text(WindowText::kZeroInsertFir4xCheck, language), false))),
      ZeroInsertFixedFc4xCheck(Hidden(
          Add<TCheckBox>("ZeroInsertFixedFc4xCheck", At(424, 344, 241, 17),
                         app::Text(WindowText::kZeroInsertFixedFc4xCheck, language), false))),
      FftLowPassSameRateCheck(
          Hidden(Add<TCheckBox>("FftLowPassSameRateCheck", At(424, 360, 241, 17),
                                app::Text(WindowText::kFftLowPassSameRateCheck, language), false))),
      FftCutoffLabel(Hidden(Add<TLabel>("FftCutoffLabel", At(8, 320), "cut off vs fs"))),
      FftCutoffEdit(Hidden(Add<TEdit>("FftCutoffEdit", At(96, 318, 49, 18), "0.125"))),
      FftAttenuationLabel(
          Hidden(Add<TLabel>("FftAttenuationLabel", At(8, 340),
                             app::Text(WindowText::kFftAttenuationLabel, language)))),
      FftAttenuationDbEdit(Hidden(Add<TEdit>("FftAttenuationDbEdit", At(96, 338, 49, 18), "100"))),
      FftTransitionWidthLabel(
          Hidden(Add<TLabel>("FftTransitionWidthLabel", At(8, 360),
                             app::Text(WindowText::kFftTransitionWidthLabel, language)))),
      FftTransitionWidthEdit(
          Hidden(Add<TEdit>("FftTransitionWidthEdit", At(96, 357, 49, 18), "0.01"))),
      ResponseButton(Add<TButton>("ResponseButton", OwnControlBounds(Own::Response),
                                  app::Text(WindowText::kResponseButton, language))) {
  // The controls are built above, in declaration order; the lists of batch
  // files and its directories start empty.
  language_ = language;
  // Reads language_, so it has to come after the assignment above. The same holds for ShowNotice.
  SetLookAndDialogs();
  ConnectHandlers();
  Application().SetTitle("Pelvane");
  StatusLabel.SetText(app::Text(WindowText::kIdleStatus, language));
  SelectStartRate();
  ShowNotice();
}

// The two requests filled here are templates. The click handlers copy them and add the directory
// or file name of the moment, except Slot2ReadButtonClick, which passes OpenDialog.request as it
// stands.
void MainWindow::SetLookAndDialogs() {
  SetFont("ＭＳ Ｐゴシック", 12);
  SetIcon(PelvaneIcon('1'));
  Application().SetCancelButtonText(app::Text(WindowText::kCancelButton, language_));
  OpenDialog.request = {platform::FileDialogKind::Open,
                        app::Text(WindowText::kOpenDialogTitle, language_),
                        "*.wav|*.wav",
                        "*.wav",
                        "",
                        ""};
  SaveDialog.request = {platform::FileDialogKind::Save,
                        app::Text(WindowText::kSaveDialogTitle, language_),
                        "*.wav|*.wav",
                        "*.wav",
                        "",
                        ""};
}

// The handlers capture the bare window pointer, so they must not be called once the window is
// gone. Plain settings such as the mono or dither box have no handler: their state is read when
// the form is parsed.
void MainWindow::ConnectHandlers() {
  ReadButton.OnClick = [this] { ReadButtonClick(); };
  EndButton.OnClick = [this] { Close(); };
  SaveFileButton.OnClick = [this] { SaveFileButtonClick(); };
  ConvertButton.OnClick = [this] { ConvertButtonClick(); };
  ShowLogButton.OnClick = [this] { ShowLogButtonClick(); };
  ResponseButton.OnClick = [this] { ResponseButtonClick(); };
  Slot2ReadButton.OnClick = [this] { Slot2ReadButtonClick(); };
  Slot2SaveFileButton.OnClick = [this] { Slot2SaveFileButtonClick(); };
  RatePresetCombo.OnSelect = [this] { RatePresetComboSelect(); };
  TargetRateEdit.OnChange = [this] { TargetRateEditChange(); };
  QualityCombo.OnSelect = [this] { QualityComboSelect(); };
  Output24BitCheck.OnClick = [this] { Output24BitCheckClick(); };
  ZeroInsertFir4xCheck.OnClick = [this] { ZeroInsertFir4xCheckClick(); };
  ZeroInsertFixedFc4xCheck.OnClick = [this] { ZeroInsertFixedFc4xCheckClick(); };
  FftLowPassSameRateCheck.OnClick = [this] { FftLowPassSameRateCheckClick(); };
  StopButton.OnClick = [this] { StopButtonClick(); };
  OnDropFiles = [this](const std::vector<std::string>& paths) { DropFiles(paths); };
  OnClose = [this] { WindowClosing(); };
}

// The preset 44100 chosen, and the target rate taken from it.
void MainWindow::SelectStartRate() {
  // A job takes its rate from TargetRateEdit and not from the combo box, so setting the combo
  // alone would leave the request unchanged.
  RatePresetCombo.SetText("44100");
  TargetRateEdit.SetText(RatePresetCombo.Text());
}

// The notice comes while the window is being built, before it is shown.
void MainWindow::ShowNotice() {
  Application().MessageBox(app::Text(WindowText::kNoticeText, language_),
                           app::Text(WindowText::kNoticeCaption, language_),
                           platform::MessageButtons::Ok);
}

// The body runs before any member is destroyed, so the last calls of the workers, which the wait
// lets through, still find the controls, claims_ and both thread sets alive. It covers a window
// that is destroyed without having been closed first.
MainWindow::~MainWindow() {
  // Workers hold a reference to this window and to claims_: none may outlive it.
  if (WorkersRunning()) StopWorkersAndWait();
}

// Stores addresses and takes no ownership: both log windows must live as long as this window may
// write a line to them or toggle them. ShowLogButtonClick passes over a pointer that is null.
void MainWindow::AttachLogWindows(LogWindow& slot1_log, LogWindow& slot2_log) {
  slot1_log_ = &slot1_log;
  slot2_log_ = &slot2_log;
}

// ---------------------------------------------------------------------------
// Settings

void MainWindow::ErrorBox(WindowText text) {
  // Goes straight to the application and not through ShowJobBox, so the switches that silence a
  // worker's refusals have no effect on the refusal of a setting.
  Application().MessageBox(app::Text(text, language_),
                           app::Text(WindowText::kErrorCaption, language_),
                           platform::MessageButtons::Ok);
}

// Parses the form once as slot 1 and returns false, after a box, for the first setting refused.
// For a single file the parsed request is kept in validated_request_, and StartWorker gives it to
// the job, which then gets the very values that were checked. A batch keeps none, since a request
// names one input and one output.
bool MainWindow::ValidateSettings() {
  const engine::JobKind kind =
      BatchDirectoryCheck.Checked() ? engine::JobKind::ConvertList : engine::JobKind::ConvertOne;
  const FormRequest form = ParseFormFields(1, kind);
  // Cleared before the checks, so that a refusal can't leave the request of an earlier click
  // behind for the next job.
  validated_request_.reset();
  if (form.refusal) {
    ErrorBox(*form.refusal);
    return false;
  }
  // A text the button does not judge can still be no number: with the volume "abc", refusal is
  // unset but unreadable is not. The result is then still true, but no request is kept, and a
  // later call of Request throws the conversion error.
  if (kind == engine::JobKind::ConvertOne && !form.unreadable) validated_request_ = form.request;
  return true;
}

void MainWindow::RatePresetComboSelect() { TargetRateEdit.SetText(RatePresetCombo.Text()); }

// The rate list shows the typed rate where it lists it, else its last item
// ("直接入力").
void MainWindow::TargetRateEditChange() {
  // The comparison is by text and not by value: "44100" is found in the list, while "44101" and
  // also "044100" switch the combo to its last item.
  const std::vector<std::string>& items = RatePresetCombo.Items();
  const bool listed = std::find(items.begin(), items.end(), TargetRateEdit.Text()) != items.end();
  RatePresetCombo.SetText(listed ? TargetRateEdit.Text() : items.back());
}

// The preset's texts and check states replace what the controls held; the
// standard preset's attenuation follows the 24-bit check, as that check's
// own click does.
void MainWindow::QualityComboSelect() {
  const std::optional<QualitySettings> q = QualityByItem(QualityCombo.Text(), language_);
  // A text that is no preset's item leaves the controls below as they are.
  if (!q) return;
  const engine::QualityPresetSettings& s = q->Settings();
  using engine::SettingText;
  SumRangeEdit.SetText(SettingText(s.sum_range_taps));
  AttenuationDbEdit.SetText(
      SettingText(engine::PresetAttenuationDb(s, Output24BitCheck.Checked())));
  PassbandRatioEdit.SetText(SettingText(s.passband_ratio));
  LowPassOffCheck.SetChecked(s.low_pass_off);
  SincWindowBetaEdit.SetText(SettingText(s.window_beta));
  SincCutoffEdit.SetText(SettingText(s.sinc_cutoff_ratio));
  ExactLengthCheck.SetChecked(s.exact_length);
  // The choice is made from the two format checks as they stand when the preset is picked, so the
  // output format matters at this moment and not just when the job starts.
  DitherCheck.SetChecked(
      engine::PresetDither(s, Output24BitCheck.Checked(), OutputFloatCheck.Checked()));
}

// The default attenuation of the output's bits: the standard preset's.
void MainWindow::Output24BitCheckClick() {
  // The standard preset is used whatever the quality combo shows, so a click here replaces an
  // attenuation that was typed in or set by another preset.
  AttenuationDbEdit.SetText(engine::SettingText(engine::PresetAttenuationDb(
      engine::PresetSettings(QualityPreset::Standard), Output24BitCheck.Checked())));
}

// The three 4x rows exclude one another. FftAt4x takes the first checked one and tests the
// four-times row before this one, so that row has to be cleared for this choice to count.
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

// FftAt4x tests this row last of the three, so either of the other two left checked would win over
// it. That is why both are cleared here.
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
  // Checking the same-rate low-pass takes back the setting that turns the low-pass off. Unchecking
  // it changes nothing else.
  if (FftLowPassSameRateCheck.Checked()) LowPassOffCheck.SetChecked(false);
}

// ---------------------------------------------------------------------------
// Job launch

void MainWindow::StartWorker(engine::JobKind kind, int slot) {
  // The thread deletes itself after its termination handler (FreeOnTerminate);
  // WorkerEnded, which that handler calls, drops it from the sets.
  auto* thread = new JobThread(
      Application(), *this, claims_,
      [this](JobThread& ended, bool by_exception) { WorkerEnded(ended, by_exception); });
  // The thread was created suspended, so its job can be set up from here without a race. That
  // lasts until Resume at the end of this method.
  engine::ConversionWorker* worker = &thread->Job();
  worker->kind = kind;
  worker->slot = slot;
  if (kind == engine::JobKind::Inspect) worker->inspect_path = OpenDialog.FileName;
  // Both workers of a batch are given the same whole plan, built from the fields that
  // PlanDirectoryBatch or PlanFileBatch filled. The planning therefore has to be finished before
  // the first worker is started.
  if (kind == engine::JobKind::ConvertList) worker->batch = PlannedBatch();
  if (kind == engine::JobKind::ConvertOne) worker->given_request = std::move(validated_request_);
  // An optional that was moved from still counts as holding a value, so it is emptied by hand.
  // Other kinds of job drop a leftover request here too.
  validated_request_.reset();
  // The window's worker settings are read anew at each start, so a changed one applies from the
  // next worker on.
  worker->Output().File().plain_data_bytes_limit = WorkerPlainDataBytesLimit;
  worker->engine.plain = WorkerEngineOptions.plain_kernels;
  worker->engine.threads = WorkerEngineOptions.threads;
  worker->engine.flight = WorkerEngineOptions.flight;
  worker->Output().File().stream_descriptor = WorkerOutputStreamFd;
  worker->Output().check_only = WorkerCheckOnly;
  worker->Output().coding_history_tool = WorkerCodingHistoryTool;
  worker->Output().File().file_descriptor = WorkerOutputFileFd;
  worker->stream_input_path = WorkerStreamInputPath;
  // An inspection gets neither the shared designs nor the pool. For conversions they are made at
  // first need and then kept by the window, so that the second worker of a batch and later jobs
  // find the same objects. The shared pointers keep them alive for whoever still holds one.
  if (kind != engine::JobKind::Inspect) {
    if (!low_pass_designs_) low_pass_designs_ = std::make_shared<engine::LowPassDesigns>();
    worker->engine.low_pass_designs = low_pass_designs_;
    if (!fft_designs_) fft_designs_ = std::make_shared<engine::FftDesigns>();
    worker->engine.fft_designs = fft_designs_;
    if (!WorkerEngineOptions.plain_kernels) {
      // Made once, with the thread setting of the first conversion that needs it. Later
      // conversions reuse this pool, whatever the setting says by then.
      if (!worker_pool_)
        worker_pool_ = std::make_shared<engine::ConversionPool>(
            engine::ConversionPool::DefaultThreads(WorkerEngineOptions.threads));
      worker->engine.pool = worker_pool_;
      // Rows pay for their memory only over the many files of a batch.
      if (kind == engine::JobKind::ConvertList) {
        if (!row_store_) row_store_ = std::make_shared<engine::WeightRowStore>();
        worker->engine.row_store = row_store_;
      }
    }
  }
  // Both sets are filled before Resume, so that the job's reports find its thread counted.
  // FileStarted, for one, sets no start time and shows no status while conversion_running_ is
  // empty.
  running_.insert(thread);
  if (kind != engine::JobKind::Inspect) {
    ConvertButton.SetEnabled(false);
    conversion_running_.insert(thread);
    StopButton.SetEnabled(true);
    const int index = SlotOf(slot) - 1;
    // A first start time for the slot. FileStarted overwrites it with each file it reports during
    // the conversion.
    file_started_[index] = std::chrono::steady_clock::now();
    if (kind == engine::JobKind::ConvertOne) {
      current_output_[index] = platform::ExtractFileName(OutputPathEdit.Text());
      ShowStatus(WindowText::kConvertingStatus,
                 {NameValue(platform::ExtractFileName(InputPathEdit.Text())),
                  NameValue(current_output_[index])});
    } else {
      // A batch has no current file yet, so the line names the folder. FileStarted replaces it
      // with the names of the first file.
      ShowStatus(WindowText::kConvertingFolderStatus,
                 {NameValue(platform::ExtractFileDir(InputPathEdit.Text()))});
    }
  }
  // The last step: from here on the worker may run, and its job's settings must not be touched any
  // more.
  thread->Resume();
}

void MainWindow::ReadButtonClick() {
  // A copy, so that the directory set for this click does not stay in the template.
  platform::FileDialogRequest request = OpenDialog.request;
  // The dialog opens where the last input was.
  request.directory = platform::ExtractFileDir(InputPathEdit.Text());
  auto path = Application().FileDialog(request);
  if (!path) return;
  InspectChosenFile(1, *path);
}

// Passes the template as it stands, without the directory of the last input that the first slot's
// button fills in.
void MainWindow::Slot2ReadButtonClick() {
  auto path = Application().FileDialog(OpenDialog.request);
  if (!path) return;
  InspectChosenFile(2, *path);
}

// The common path of both read buttons and of a dropped file. The path fields and the proposed
// output name are set at once, before the header is known. The inspection then answers through
// FormatRead and InspectionAccepted, or through ReportOutcome when it refuses the file.
void MainWindow::InspectChosenFile(int slot, const std::string& path) {
  // StartWorker takes the path of an inspection from this field, for slot 2 as well, so it must be
  // set before that call.
  OpenDialog.FileName = path;
  LogLine(1, path);
  LogLine(1, platform::ExtractFileDir(path));
  (slot == 2 ? Slot2InputPathEdit : InputPathEdit).SetText(path);
  (slot == 2 ? Slot2OutputPathEdit : OutputPathEdit)
      .SetText(engine::ProposedOutputName(path, OutputSuffixEdit.Text()));
  if (slot != 2) {
    // Nothing of the previous file stays: the inspection fills these again
    // from this file's header.
    InputRateLabel.SetText("");
    InputChannelsLabel.SetText("");
    FileLineLabel.SetText("");
  }
  // NoteFileResult compares a refusal's path with this one. If a second file is chosen while the
  // first is still being inspected, a late refusal of the first does not overwrite the file line
  // of the second.
  inspected_path_ = path;
  StartWorker(engine::JobKind::Inspect, slot);
}

void MainWindow::DropFiles(const std::vector<std::string>& paths) {
  // The list must hold at least one path, as front() has no answer for an empty one. Further paths
  // are ignored.
  const std::string& path = paths.front();
  if (platform::DirectoryExists(path)) {
    // A folder is accepted just as a batch. With the batch box unchecked the status line names
    // that box, and nothing starts.
    if (!BatchDirectoryCheck.Checked()) {
      ShowStatus(WindowText::kFolderNeedsBatchStatus, {BatchDirectoryCheck.Text()});
      return;
    }
    StartBatchOnFolder(path);
    return;
  }
  InspectChosenFile(1, path);
}

// Does what choosing the folder's first file and clicking convert would do: it fills the path
// fields and lets ConvertButtonClick validate and plan from them. DropFiles has made sure that the
// batch box is checked; without it, the first file alone would be converted.
void MainWindow::StartBatchOnFolder(const std::string& folder) {
  // The convert button is off during a conversion, but a folder can still be dropped, so the
  // running job is checked for here.
  if (!conversion_running_.empty()) {
    ShowStatus(WindowText::kFolderWhileConvertingStatus, {});
    return;
  }
  auto entries = platform::FindFiles(folder, "*.wav");
  std::vector<std::string> names;
  // When the folder can't be listed, names stays empty and the user gets the same line as for a
  // folder without WAV files.
  if (entries)
    for (const std::string& name : *entries)
      if (name != "." && name != ".." && !platform::DirectoryExists(folder + "/" + name))
        names.push_back(name);
  if (names.empty()) {
    ShowStatus(WindowText::kFolderWithoutWavStatus, {NameValue(folder)});
    return;
  }
  // Sorted so that the first file does not depend on the order in which the folder is listed.
  // PlanDirectoryBatch puts this file first and takes the others in the order it finds them.
  std::sort(names.begin(), names.end());
  const std::string first = folder + "/" + names.front();
  LogLine(1, first);
  LogLine(1, folder);
  InputPathEdit.SetText(first);
  // The folder of this proposed name becomes the output folder of the whole batch, as
  // PlanDirectoryBatch takes it from this field.
  OutputPathEdit.SetText(engine::ProposedOutputName(first, OutputSuffixEdit.Text()));
  // Called directly, so the batch starts even if the button is still disabled because no file has
  // been read yet.
  ConvertButtonClick();
}

void MainWindow::SaveFileButtonClick() {
  platform::FileDialogRequest request = SaveDialog.request;
  request.file_name = platform::ExtractFileName(OutputPathEdit.Text());
  // The dialog opens where the output is proposed (beside its input).
  request.directory = platform::ExtractFileDir(OutputPathEdit.Text());
  // An output name typed without a folder makes the dialog open at the input's folder instead.
  if (request.directory.empty()) request.directory = platform::ExtractFileDir(InputPathEdit.Text());
  // If the dialog gives no path, SaveDialog.FileName keeps this proposed name and the output field
  // keeps its text.
  SaveDialog.FileName = request.file_name;
  auto path = Application().FileDialog(request);
  if (!path) return;
  SaveDialog.FileName = *path;
  OutputPathEdit.SetText(*path);
}

// Works like the first slot's button on the second slot's output field, but has no fallback to the
// input's folder when the name has none.
void MainWindow::Slot2SaveFileButtonClick() {
  platform::FileDialogRequest request = SaveDialog.request;
  request.file_name = platform::ExtractFileName(Slot2OutputPathEdit.Text());
  request.directory = platform::ExtractFileDir(Slot2OutputPathEdit.Text());
  SaveDialog.FileName = request.file_name;
  auto path = Application().FileDialog(request);
  if (!path) return;
  SaveDialog.FileName = *path;
  Slot2OutputPathEdit.SetText(*path);
}

void MainWindow::ConvertButtonClick() {
  // A refused setting ends the click here, with the button, the tally and the last plan left as
  // they were.
  if (!ValidateSettings()) return;
  // Off until the job's last worker has ended (StartWorker keeps it off);
  // a second click can't re-plan the batch before they run.
  ConvertButton.SetEnabled(false);
  // WorkerEnded enables the button again when it finds this flag set, which JobEnded or an
  // inspection accepted meanwhile does. One left over from an earlier job must not count for this
  // one.
  enable_convert_at_end_ = false;
  // A fresh tally for each click. Both workers of a batch report into it, so it has to be in place
  // before either starts.
  tally_ = JobTally{};
  tally_.batch = BatchDirectoryCheck.Checked();
  if (BatchDirectoryCheck.Checked()) {
    // A list given through SetFileBatch goes before the folder in the path fields. It is not used
    // up by the click: later batches plan from it again until another list is set.
    if (file_batch_requested_.empty())
      PlanDirectoryBatch();
    else
      PlanFileBatch();
    // The plan is made once and before both starts, so the second worker gets the same list as the
    // first.
    StartWorker(engine::JobKind::ConvertList, 1);
    if (TwoThreadsCheck.Checked()) StartWorker(engine::JobKind::ConvertList, 2);
  } else {
    StartWorker(engine::JobKind::ConvertOne, 1);
  }
}

// Builds the list from the path fields: first the chosen file, then the folder's other WAV files
// that no process is writing, less those that are the output of another file on the list. What is
// left out goes to passed_over_ with its reason, and LogPlan shows both.
void MainWindow::PlanDirectoryBatch() {
  input_dir_ = platform::ExtractFileDir(InputPathEdit.Text());
  output_dir_ = platform::ExtractFileDir(OutputPathEdit.Text());
  file_list_.clear();
  passed_over_.clear();
  outputs_in_list_.clear();
  file_batch_.clear();
  file_list_.push_back(platform::ExtractFileName(InputPathEdit.Text()));

  const auto entries = platform::FindFiles(input_dir_, "*.wav");
  // The folder can't be listed: the plan is then the chosen file alone, which was put in the list
  // above for this case. No plan is logged.
  if (!entries) return;
  // A path typed without a folder gives a bare name. Putting "/" before it would turn it into a
  // file of the root directory.
  auto input_path = [this](const std::string& name) {
    return input_dir_.empty() ? name : input_dir_ + "/" + name;
  };
  // Files another process is still writing (another batch's outputs) are
  // no inputs yet.
  std::vector<std::string> names = {file_list_[0]};
  for (const std::string& name : *entries) {
    // The chosen file already heads the list and would be converted twice if it were added again.
    if (name == "." || name == ".." || name == file_list_[0]) continue;
    if (platform::IsBeingWritten(input_path(name))) {
      passed_over_.push_back(name + " is being written by another process; passed over");
      continue;
    }
    names.push_back(name);
  }
  // Nor is a file that is the output of another file of the folder (a
  // previous run's take1_b.wav beside take1.wav), which would be converted
  // again into take1_b_b.wav.
  const std::string suffix = OutputSuffixEdit.Text();
  std::vector<engine::BatchEntry> batch;
  for (const std::string& name : names)
    batch.push_back(
        {input_path(name), output_dir_ + "/" + engine::ProposedOutputName(name, suffix)});
  // The result runs parallel to names: where names[i] is the output of another file, output_of[i]
  // holds that file's index, otherwise nothing. With the suffix _b, the names take1.wav and
  // take1_b.wav give an unset entry and then 0, so the second one is passed over.
  const std::vector<std::optional<size_t>> output_of = engine::OutputsOfOtherEntries(batch, suffix);
  // The list is rebuilt from scratch, the chosen file included: if that file is itself the output
  // of another one, it is passed over as well.
  file_list_.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    if (output_of[i]) {
      passed_over_.push_back(names[i] + " is the output of " + names[*output_of[i]] +
                             "; passed over");
      // The bare name is kept beside the log text because PlannedBatch gives the workers this list
      // too.
      outputs_in_list_.push_back(names[i]);
    } else {
      file_list_.push_back(names[i]);
    }
  }

  LogPlan(file_list_);
}

// Stores the list and starts nothing. It takes effect at the next click on convert with the batch
// box checked, and an empty list brings back the planning by folder.
void MainWindow::SetFileBatch(std::vector<engine::BatchEntry> entries,
                              std::vector<std::string> kept_inputs) {
  file_batch_requested_ = std::move(entries);
  file_batch_kept_inputs_ = std::move(kept_inputs);
}

void MainWindow::PlanFileBatch() {
  // The directory plan's fields stay empty: the workers take FileBatch.
  input_dir_.clear();
  output_dir_.clear();
  file_list_.clear();
  passed_over_.clear();
  outputs_in_list_.clear();
  file_batch_.clear();
  std::vector<std::string> lines;
  for (const engine::BatchEntry& entry : file_batch_requested_) {
    // Tested at each planning. The entry stays in file_batch_requested_, so a later click tries it
    // again once the other process is done.
    if (platform::IsBeingWritten(entry.input_path)) {
      passed_over_.push_back(platform::ExtractFileName(entry.input_path) +
                             " is being written by another process; passed over");
      continue;
    }
    file_batch_.push_back(entry);
    lines.push_back(entry.input_path);
  }
  LogPlan(lines);
}

void MainWindow::LogPlan(const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  lines.push_back(" ");
  // The number counts the files to be converted. With three entries and one file passed over, the
  // line says 3 and four lines follow it.
  lines.push_back("quantity of files =" + platform::IntToStr(static_cast<int64_t>(entries.size())));
  lines.insert(lines.end(), entries.begin(), entries.end());
  lines.insert(lines.end(), passed_over_.begin(), passed_over_.end());
  // The same check decides in ConvertButtonClick whether a second worker starts, so the second log
  // gets the plan when there is a worker to use it.
  const bool both = TwoThreadsCheck.Checked();
  for (const std::string& line : lines) {
    LogLine(1, line);
    if (both) LogLine(2, line);
  }
}

void MainWindow::ShowLogButtonClick() {
  // Each window is toggled by its own state, so one shown and one hidden window change places.
  auto toggle = [](platform::TForm& form) {
    if (form.Visible())
      form.Hide();
    else
      form.Show();
  };
  if (TwoThreadsCheck.Checked() && slot2_log_) toggle(*slot2_log_);
  if (slot1_log_) toggle(*slot1_log_);
}

// The response of the settings as they stand, for the rate of the last
// header read (44100 Hz before any).
void MainWindow::ResponseButtonClick() {
  if (!response_window_) return;
  MeasureRequest request;
  request.settings = CopyConversionSettings(*this);
  request.formats = {MeasuredFormat::Float32};
  request.with_tone = false;
  request.engine = WorkerEngineOptions;
  request.language = language_;
  try {
    // Before any header is read the hidden field holds the text "Edit10", which is no integer.
    // StrToInt throws, and the request keeps the rate it was built with.
    const int32_t rate_hz = platform::StrToInt(InputRateEdit.Text());
    // A rate under 1000 Hz is not taken over either, and the default stays.
    if (rate_hz >= 1000) request.input_rate_hz = rate_hz;
  } catch (const platform::EConvertError&) {
    // No header read yet: the default rate.
  }
  response_window_->Measure(std::move(request));
}

void MainWindow::StopButtonClick() {
  if (conversion_running_.empty()) return;
  // Set before the workers come to their end: FileStarted then leaves the stopping line in place,
  // and ShowJobEnd words the end of a batch as stopped.
  tally_.stop_requested = true;
  // Terminate asks and does not wait: the job sees the request through StopRequested, and the
  // thread stays in the set until WorkerEnded. An inspection running beside the conversion is not
  // asked to stop.
  for (JobThread* thread : conversion_running_) thread->Terminate();
  StopButton.SetEnabled(false);
  ShowStatus(WindowText::kStoppingStatus, {});
}

// Unlike the stop button, this reaches inspections too. It returns at once, so a caller that needs
// the threads gone must wait, as StopWorkersAndWait does.
void MainWindow::TerminateWorkers() {
  for (JobThread* thread : running_) thread->Terminate();
}

// Has to run on the main thread and keep its loop turning. The workers' calls to the window are
// carried out there, so a plain blocking wait would leave a worker waiting for its call and this
// method waiting for the worker.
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
  // closing_ is set before the wait because WorkerEnded runs during it. With the flag set, it
  // neither writes the end of the job to the status line nor enables the convert button.
  if (WorkersRunning()) StopWorkersAndWait();
  file_list_.clear();
  file_list_.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// engine::JobReporter

std::string MainWindow::Text(app::TextField field) {
  // This switch and the one in SetText must name the same fields. A field without a case would
  // read as an empty text here and would be dropped without a word there.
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
    case TextField::SincWindowBeta: return SincWindowBetaEdit.Text();
    case TextField::SincCutoffRatio: return SincCutoffEdit.Text();
    case TextField::InputRate: return InputRateEdit.Text();
    case TextField::InputBits: return InputBitsEdit.Text();
    case TextField::CutoffRatio: return CutoffRatioEdit.Text();
    case TextField::VolumeGain: return VolumeGainEdit.Text();
    case TextField::RateLabel: return InputRateLabel.Text();
    case TextField::ChannelLabel: return InputChannelsLabel.Text();
  }
  return std::string();
}

void MainWindow::SetText(app::TextField field, const std::string& text) {
  // A pointer to the common base lets edits and labels share the one call at the end. It stays
  // null for a value outside the enumerators, and nothing is written then.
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
    case TextField::SincWindowBeta: control = &SincWindowBetaEdit; break;
    case TextField::SincCutoffRatio: control = &SincCutoffEdit; break;
    case TextField::InputRate: control = &InputRateEdit; break;
    case TextField::InputBits: control = &InputBitsEdit; break;
    case TextField::CutoffRatio: control = &CutoffRatioEdit; break;
    case TextField::VolumeGain: control = &VolumeGainEdit; break;
    case TextField::RateLabel: control = &InputRateLabel; break;
    case TextField::ChannelLabel: control = &InputChannelsLabel; break;
  }
  if (control) control->SetText(text);
}

// A new check field needs a case here, or the setting reads as unchecked whatever its box shows.
bool MainWindow::Checked(app::CheckField field) {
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
    case CheckField::ExactLength: return ExactLengthCheck.Checked();
    case CheckField::Dither: return DitherCheck.Checked();
  }
  return false;
}

// Gives ParseForm the controls as two functions. The slot chooses the two paths and nothing else,
// so both workers of a batch share one set of settings.
FormRequest MainWindow::ParseFormFields(int slot, engine::JobKind kind) {
  FormRequest form = ParseForm([this](TextField field) { return Text(field); },
                               [this](CheckField field) { return Checked(field); }, kind,
                               InputPath(slot), OutputPath(slot));
  // The channel selection has no control in the form, so it is added after the parse.
  form.request.selected_channels = RequestChannelSelection;
  return form;
}

// Parses the form anew at each call, so a setting changed during a batch shows in the requests
// made after the change. Throws EConvertError when a text that a job needs is no number.
engine::ConversionRequest MainWindow::Request(int slot, engine::JobKind kind) {
  return ParseFormFields(slot, kind).Take();
}

void MainWindow::FormatRead(int32_t rate_hz, int channels, int bits_per_sample) {
  // The hidden fields for rate and bits carry the header's numbers to ParseForm, and the rate to
  // ResponseButtonClick as well. The labels beside them are for the reader's eyes.
  InputRateEdit.SetText(platform::IntToStr(rate_hz));
  InputRateLabel.SetText(RateLabelText(rate_hz, language_));
  InputChannelsLabel.SetText(ChannelLabelText(channels, language_));
  // Only a stereo file has two channels to mix: the box follows the file
  // read by itself (not each file of a batch, whose mix the user may still
  // change), and keeps its check for the next one.
  if (conversion_running_.empty()) ToMonoCheck.SetEnabled(channels <= 2);
  InputBitsEdit.SetText(platform::IntToStr(bits_per_sample));
}

// For display: ParseForm reads neither this box nor the one for the gain, so a number typed into
// them does not change a request.
void MainWindow::CutoffRatio(float ratio) { CutoffRatioEdit.SetText(platform::FloatToStr(ratio)); }

void MainWindow::VolumeGain(double gain) { VolumeGainEdit.SetText(platform::FloatToStr(gain)); }

void MainWindow::LogLine(int slot, const std::string& line) {
  // A line for a slot without a log window is dropped.
  if (LogWindow* log = LogWindowOf(SlotOf(slot))) log->LogMemo.AddLine(line);
}

// FileStarted writes the file in work into these same fields, so during a batch the two path
// methods follow the worker from file to file.
std::string MainWindow::InputPath(int slot) {
  return SlotOf(slot) == 2 ? Slot2InputPathEdit.Text() : InputPathEdit.Text();
}

std::string MainWindow::OutputPath(int slot) {
  return SlotOf(slot) == 2 ? Slot2OutputPathEdit.Text() : OutputPathEdit.Text();
}

void MainWindow::FileStarted(int slot, const std::string& input_path,
                             const std::string& output_path) {
  (SlotOf(slot) == 2 ? Slot2InputPathEdit : InputPathEdit).SetText(input_path);
  (SlotOf(slot) == 2 ? Slot2OutputPathEdit : OutputPathEdit).SetText(output_path);
  // Without a conversion the path fields are all there is to update: the start time and the output
  // name below serve the status line of a conversion.
  if (conversion_running_.empty()) return;
  const int index = SlotOf(slot) - 1;
  file_started_[index] = std::chrono::steady_clock::now();
  // Kept by slot because an outcome is reported with the input's path and without the output's.
  // NoteFileResult takes the name for its status line from here.
  current_output_[index] = platform::ExtractFileName(output_path);
  if (!tally_.stop_requested)
    ShowStatus(WindowText::kConvertingStatus, {NameValue(platform::ExtractFileName(input_path)),
                                               NameValue(current_output_[index])});
}

void MainWindow::ConversionStarted(int slot) {
  (SlotOf(slot) == 2 ? Slot2Progress : Slot1Progress).SetPosition(0);
}

void MainWindow::Progress(int slot, int file_no, int percent) {
  (SlotOf(slot) == 2 ? Slot2Progress : Slot1Progress).SetPosition(percent);
  // The title holds the progress of both workers, so it is read back and just the reporting slot's
  // half is replaced. With the title "3 40%.5 10%", a report of 20 percent for file 5 from slot 2
  // gives "3 40%.5 20%".
  Application().SetTitle(
      ProgressTitle(Application().Title(), slot, file_no, percent, TwoThreadsCheck.Checked()));
}

void MainWindow::EnableConvertButton() {
  if (!conversion_running_.empty()) {
    // An inspection accepted while a conversion job runs: the button comes
    // back when the job's last worker has ended.
    enable_convert_at_end_ = true;
    return;
  }
  ConvertButton.SetEnabled(true);
}

namespace {

// The worker's one-line reasons that a user meets most, in the window's
// words; any other reason is shown as the worker gave it.
std::string ReasonInWords(const std::string& reason, WindowLanguage language) {
  using T = WindowText;
  // The texts on the left are keys compared with the whole reason. They must match the worker's
  // wording to the letter, or the user sees the reason as the worker gave it.
  static const std::pair<const char*, WindowText> kWords[] = {
      {"the output exists", T::kOutputExistsReason},
      {"the file can't be opened", T::kCantOpenReason},
      {"the file is empty", T::kEmptyFileReason},
      {"the file ends inside the header", T::kEndsInHeaderReason},
      {"the output path names the input file", T::kOutputIsInputReason},
      {"the output file cannot be created", T::kCantCreateReason},
      {"replacing the existing output was declined", T::kReplaceDeclinedReason},
      {"stopped on request", T::kStoppedReason},
  };
  for (const auto& [said, words] : kWords)
    if (reason == said) return Text(words, language);
  auto words = [language](WindowText role) { return Text(role, language); };
  auto filled = [language](WindowText role, const std::string& value) {
    return FilledText(role, language, {value});
  };
  // Reasons that name a file or carry the system's cause after a colon.
  auto ends_with = [&reason](const std::string& tail) {
    // The length is tested first, because the subtraction on unsigned sizes would wrap round for a
    // reason shorter than the tail.
    return reason.size() >= tail.size() &&
           reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0;
  };
  // Takes the text from the last colon on, with the colon kept, so that it can be put right after
  // the window's words: "cannot be created in out: disk full" gives ": disk full". Without a colon
  // it gives nothing.
  auto cause = [&reason] {
    const size_t colon = reason.rfind(": ");
    return colon == std::string::npos ? std::string() : reason.substr(colon);
  };
  if (ends_with(" exists")) return words(T::kOutputExistsReason);
  // The verdicts on an existing output that is not done (ExistingOutput.h).
  auto between = [&reason](const std::string& open, const std::string& close) {
    // Finds the first `open` and then the next `close` behind it, and gives what lies between:
    // "a.wav is incomplete (half written): converted again" yields "half written". If either is
    // not there, the result is empty.
    const size_t from = reason.find(open);
    if (from == std::string::npos) return std::string();
    const size_t to = reason.find(close, from + open.size());
    return to == std::string::npos ? std::string()
                                   : reason.substr(from + open.size(), to - from - open.size());
  };
  if (ends_with(" is being written by another process; passed over"))
    return words(T::kBeingWrittenReason);
  if (ends_with("): converted again"))
    return filled(T::kIncompleteRedoneReason, between(" is incomplete (", "): converted again"));
  // Must come before the next test on --replace, whose shorter ending also fits these reasons. A
  // reason with this ending that does not speak of a WAV file falls through to that test.
  if (ends_with("); --replace converts it again") &&
      reason.find(" exists and is not a WAV file (") != std::string::npos)
    return filled(T::kNotWavOutputReason,
                  between(" is not a WAV file (", "); --replace converts it again"));
  if (ends_with("; --replace converts it again"))
    return filled(T::kOtherSettingsReason,
                  between(" exists with ", "; --replace converts it again"));
  if (ends_with(" is a folder, not a file name")) return words(T::kOutputFolderReason);
  // The mono mix of a file of more than two channels (its box is greyed for
  // such a file read by itself; a batch meets them with the box checked).
  if (reason.rfind("--mono mixes stereo only", 0) == 0) return words(T::kMonoMixStereoOnlyReason);
  // The bare sentence was already met in the table above, so a reason that gets here says more,
  // and the cause after its last colon is kept.
  if (reason.rfind("the file can't be opened", 0) == 0) return words(T::kCantOpenReason) + cause();
  // A format or channel count not converted: what it is, without the list
  // of what is (a line of the window holds the short form).
  if (ends_with(" are converted)")) {
    // Cuts at the last opening bracket, where the list of what is converted begins. "IMA ADPCM
    // (format tag 17) (PCM and float are converted)" becomes "IMA ADPCM (format tag 17)", and the
    // step below takes the tag off too.
    std::string what = reason.substr(0, reason.rfind(" ("));
    // For a channel count just the leading number is kept: "9 channels" becomes "9", and the
    // window's own words are put round it.
    if (ends_with(" channels are converted)"))
      what = filled(T::kChannelCountWords, what.substr(0, what.find(' ')));
    // "IMA ADPCM (format tag 17)": the name alone where there is one.
    if (const size_t tag = what.find(" (format tag "); tag != std::string::npos) what.erase(tag);
    return filled(T::kNotConvertedReason, what);
  }
  if (reason.find(" cannot be created in ") != std::string::npos)
    return words(T::kCantCreateReason) + cause();
  return reason;
}

// Seconds with one decimal: "1.2 s".
std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  // The time is cut and not rounded: 1290 ms are 12 whole tenths, and these are shown as "1.2 s".
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
  return platform::IntToStr(tenths / 10) + "." + platform::IntToStr(tenths % 10) + " s";
}

}  // namespace

// Returns true when the box was answered with Ok. A box that is left out counts as answered that
// way, which is possible because both tests below let a question through to the user.
bool MainWindow::ShowJobBox(const std::string& text, const std::string& caption, bool ok_cancel) {
  // A worker's only boxes without a question are those of the refusals it
  // reports.
  if (!ok_cancel && !FileRefusalBoxes) return true;
  // A batch's refusal of one file is counted from its report and shown in
  // the status line; the batch goes on without waiting for an answer.
  // An inspection running beside the batch may be the one asking: its box
  // is shown.
  const bool only_batch_workers =
      !conversion_running_.empty() && running_.size() == conversion_running_.size();
  // Compares the sizes of the two thread sets. With two batch workers alone they are 2 and 2, and
  // the refusal goes to the status line; an inspection beside them makes it 3 and 2, and the box
  // is shown.
  if (!ok_cancel && !BatchRefusalBoxes && tally_.batch && only_batch_workers) {
    // Takes the first line alone. Without a line break, find gives npos and substr takes the whole
    // text.
    StatusLabel.SetText(text.substr(0, text.find('\n')));
    return true;
  }
  const platform::ModalResult result = Application().MessageBox(
      text, caption, ok_cancel ? platform::MessageButtons::OkCancel : platform::MessageButtons::Ok);
  // Any answer but Ok counts as a no, which AskReplace turns into keeping the file.
  return result == platform::ModalResult::Ok;
}

namespace {

// A notice's first line and the advice under it, by its kind.
struct NoticeTexts {
  WindowText first_line;
  WindowText advice;
};

NoticeTexts NoticeTextsOf(engine::NoticeKind kind) {
  switch (kind) {
    case engine::NoticeKind::FileUnopenable:
      return {WindowText::kFileUnopenableNotice, WindowText::kFileUnopenableAdvice};
    case engine::NoticeKind::FormatChunkBad:
      return {WindowText::kFormatChunkBadNotice, WindowText::kFormatChunkBadAdvice};
    case engine::NoticeKind::NotSupported:
      return {WindowText::kNotSupportedNotice, WindowText::kNotSupportedAdvice};
  }
  // Catches a value outside the enumerators, with the texts for a file that can't be opened.
  return {WindowText::kFileUnopenableNotice, WindowText::kFileUnopenableAdvice};
}

}  // namespace

// A worker's notice as a user reads it, in one language: its kind's first
// line, the worker's reason under it (the lines after its own first) in the
// window's words, then what to do; under the usual caption, also for the
// malformed format chunk whose box had its developer's "ErrorMessage".
void MainWindow::Notice(engine::NoticeKind kind, const std::string& text) {
  const NoticeTexts texts = NoticeTextsOf(kind);
  std::string words = app::Text(texts.first_line, language_);
  // A text without a line break carries no reason, so the advice then follows the first line at
  // once.
  if (const size_t reason = text.find('\n'); reason != std::string::npos)
    words += "\n" + ReasonInWords(text.substr(reason + 1), language_);
  words += "\n" + app::Text(texts.advice, language_);
  // Passed as no question, so ShowJobBox may turn it into a status line during a batch. The first
  // line of the words must therefore make sense by itself.
  ShowJobBox(words, app::Text(WindowText::kErrorCaption, language_), false);
}

// The engine asks one question only: whether its existing output may be
// replaced.
engine::ReplaceAnswer MainWindow::AskReplace(const std::string& /*text*/) {
  // Asked as a question, so it reaches the user even when the refusal boxes are switched off. Any
  // answer but Ok keeps the existing output.
  return ShowJobBox(app::Text(WindowText::kReplaceQuestion, language_),
                    app::Text(WindowText::kQuestionCaption, language_), true)
             ? engine::ReplaceAnswer::Replace
             : engine::ReplaceAnswer::Keep;
}

// Carries either the folder plan or a list of entries: each of the two planning methods clears the
// fields of the other, so the two are not mixed in one plan.
engine::BatchPlan MainWindow::PlannedBatch() const {
  engine::BatchPlan plan;
  plan.file_list = file_list_;
  plan.input_dir = input_dir_;
  plan.output_dir = output_dir_;
  plan.outputs_in_list = outputs_in_list_;
  // Only for the job PlanFileBatch planned: a directory plan made after it
  // leaves the list empty again.
  plan.entries = file_batch_;
  // The kept inputs belong to a list from SetFileBatch and stay stored when a folder is planned,
  // so they are passed on just together with entries.
  if (!file_batch_.empty()) plan.kept_inputs = file_batch_kept_inputs_;
  return plan;
}

// Sets the flag and leaves the button alone. WorkerEnded enables it once the other worker has
// ended too.
void MainWindow::JobEnded(int /*slot*/) { enable_convert_at_end_ = true; }

void MainWindow::ReportOutcome(int slot, const std::string& input_path, engine::FileResult result,
                               const std::string& reason) {
  // The window notes the result before the handler hears of it, so a handler that looks at the
  // window finds the tally and the status line up to date.
  NoteFileResult(SlotOf(slot), input_path, result, reason);
  if (OnFileResult) OnFileResult(SlotOf(slot), input_path, result, reason);
}

void MainWindow::Clipping(int slot, const std::string& input_path,
                          const engine::ClipFigures& figures) {
  // Passed on with the slot brought to 1 or 2, like the check of an output below. The window
  // itself shows nothing of either, so without a handler the report is dropped.
  if (OnClipping) OnClipping(SlotOf(slot), input_path, figures);
}

void MainWindow::OutputChecked(int slot, const std::string& input_path,
                               const std::string& output_path,
                               const engine::OutputVerdict& verdict) {
  if (OnOutputCheck) OnOutputCheck(SlotOf(slot), input_path, output_path, verdict);
}

// Keeps one outcome for each input path, since both workers of a batch can report the same file.
// Converted, Failed and Stopped rank above the rest and replace whatever was there; a skip
// replaces an outcome of the lower rank.
void MainWindow::JobTally::Add(const std::string& input_path, engine::FileResult result) {
  using engine::FileResult;
  auto wrote = [](FileResult r) {
    return r == FileResult::Converted || r == FileResult::Failed || r == FileResult::Stopped;
  };
  // emplace leaves an entry that is already there untouched and returns it, so `before` is the
  // earlier outcome.
  const auto [it, fresh] = outcomes.emplace(input_path, result);
  if (fresh) return;
  const FileResult before = it->second;
  // Refused and then Converted ends as Converted, and Converted and then Skipped stays Converted.
  // Refused and then Skipped ends as Skipped, and the reverse order gives the same.
  if (wrote(result) || (!wrote(before) && result == FileResult::Skipped)) it->second = result;
}

int MainWindow::JobTally::Count(engine::FileResult result) const {
  // A declined replacement keeps the output: counted with the skips.
  auto same = [result](engine::FileResult r) {
    // Asking for the skips adds the declined files: three skipped and one declined give 4. Asking
    // for Declined gives that 1 alone.
    if (result == engine::FileResult::Skipped)
      return r == result || r == engine::FileResult::Declined;
    return r == result;
  };
  return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                        [&](const auto& entry) { return same(entry.second); }));
}

void MainWindow::NoteFileResult(int slot, const std::string& input_path, engine::FileResult result,
                                const std::string& reason) {
  using engine::FileResult;
  const std::string input_name = platform::ExtractFileName(input_path);
  const std::string words = ReasonInWords(reason, language_);
  // Outside a conversion, a result is shown if it belongs to slot 1 and to the file chosen last.
  // It does not enter the tally, which belongs to a conversion.
  if (conversion_running_.empty()) {
    // An inspection's refusal: the file line says why, nothing of the file
    // is shown.
    if (slot == 1 && input_path == inspected_path_) {
      FileLineLabel.SetText("× " + words);
      ShowStatus(WindowText::kNotReadStatus, {NameValue(input_name), words});
    }
    return;
  }
  // Counted before the early return below, so the refusal of a file that the other worker is
  // writing is noted as well. Add lets that worker's own result replace it.
  tally_.Add(input_path, result);
  // The other worker of a batch writing this file's output is no news.
  if (result == FileResult::Refused && reason == "another worker is writing the output") return;
  // Needs a slot of 1 or 2, which ReportOutcome has seen to with SlotOf.
  const int index = slot - 1;
  const std::string& output_name = current_output_[index];
  using T = WindowText;
  switch (result) {
    case FileResult::Converted: {
      const std::string took = Seconds(std::chrono::steady_clock::now() - file_started_[index]);
      // A converted file may come with a reason too. It is then added as a note behind the line,
      // and otherwise the tail stays empty.
      ShowStatus(T::kConvertedStatus, {NameValue(output_name), took},
                 words.empty() ? "" : FilledText(T::kConvertedNote, language_, {words}));
      break;
    }
    case FileResult::Skipped:
    case FileResult::Declined:
      ShowStatus(T::kSkippedStatus, {words, NameValue(output_name)});
      break;
    case FileResult::Refused: ShowStatus(T::kRefusedStatus, {NameValue(input_name), words}); break;
    case FileResult::Failed: ShowStatus(T::kFailedStatus, {NameValue(output_name), words}); break;
    case FileResult::Stopped: ShowStatus(T::kStoppedStatus, {NameValue(output_name)}); break;
  }
}

void MainWindow::ShowStatus(WindowText role, std::initializer_list<LineValue> values,
                            const std::string& tail) {
  // The line starts at the window's left margin and ends at the same margin
  // on its right.
  const int room_pixels = Place().width - 2 * StatusLabel.GetBounds().left;
  // FittedText gets the measuring as a function and can try a line before it is shown. With the
  // window 675 wide, as it is built, and the label 8 pixels from its left edge, the room is 675 -
  // 16 = 659 pixels.
  StatusLabel.SetText(FittedText(role, language_, values, tail, [&](const std::string& line) {
    return TextWidthPixels(StatusLabel, line) <= room_pixels;
  }));
}

// Called by WorkerEnded when the last conversion thread has left the set, so the counts are final
// and both workers of a batch are in them.
void MainWindow::ShowJobEnd() {
  StopButton.SetEnabled(false);
  if (!tally_.batch) return;  // the file's own outcome stays
  using engine::FileResult;
  auto count = [this](FileResult result) { return platform::IntToStr(tally_.Count(result)); };
  // The second count includes the declined replacements, as Count adds them to the skips. Stopped
  // files get a part of their own, and just when there are some.
  std::string tally = FilledText(WindowText::kBatchTally, language_,
                                 {count(FileResult::Converted), count(FileResult::Skipped),
                                  count(FileResult::Refused), count(FileResult::Failed)});
  if (tally_.Count(FileResult::Stopped) > 0)
    tally += FilledText(WindowText::kBatchTallyStopped, language_, {count(FileResult::Stopped)});
  ShowStatus(tally_.stop_requested ? WindowText::kBatchStoppedStatus : WindowText::kBatchDoneStatus,
             {tally});
}

void MainWindow::InspectionAccepted(int slot, const std::string& input_path,
                                    const engine::InspectedFile& file) {
  SaveFileButton.SetEnabled(true);
  // While a conversion runs, this just sets the flag that brings the button back at the end of the
  // job.
  EnableConvertButton();
  // The file line and the status below describe the first slot's file. An inspection for slot 2
  // goes no further than the two buttons.
  if (SlotOf(slot) != 1) return;
  // Duration in tenths of a second, as m:ss.d (h:mm:ss.d from an hour on).
  // The whole seconds and the tenth apart: the frame count may be as large
  // as a header can claim, and no product of it is formed.
  const int64_t seconds = file.rate_hz > 0 ? file.frames / file.rate_hz : 0;
  // The remainder is smaller than the rate, so ten times it stays small. For 5000000 frames at
  // 44100 Hz the seconds are 113, the remainder 16700 and the tenth 167000 / 44100 = 3, shown as
  // 1:53.3.
  const int64_t tenth = file.rate_hz > 0 ? file.frames % file.rate_hz * 10 / file.rate_hz : 0;
  // Pads to two digits for the places after a colon. 3725 seconds are 1 hour, 62 % 60 = 2 minutes
  // and 5 seconds, shown as 1:02:05 before the tenth; 65 seconds are shown as 1:05.
  auto two = [](int64_t value) { return (value < 10 ? "0" : "") + platform::IntToStr(value); };
  std::string duration = seconds >= 3600
                             ? platform::IntToStr(seconds / 3600) + ":" + two(seconds / 60 % 60)
                             : platform::IntToStr(seconds / 60);
  duration += ":" + two(seconds % 60) + "." + platform::IntToStr(tenth);
  // How the header spells the format (extensible or not) is no news here.
  std::string format = file.format_name;
  // An array and not a pointer, so that sizeof gives its length. That counts the closing zero as
  // well, hence the 1 taken off where the text is erased.
  constexpr const char kExtensible[] = " (extensible)";
  if (const size_t at = format.find(kExtensible); at != std::string::npos)
    format.erase(at, sizeof kExtensible - 1);
  // The rate and the channels have their labels before this line; the
  // channel label has no word for more than two: their count and layout
  // here.
  std::string channels;
  if (file.channels > 2) {
    const std::string count = platform::IntToStr(file.channels);
    // When no layout name is found for the mask and count, the number of channels stands alone.
    const auto layout = engine::LayoutName(file.channel_mask, file.channels);
    channels = (layout ? FilledText(WindowText::kChannelLayoutShort, language_, {*layout, count})
                       : FilledText(WindowText::kChannelCountShort, language_, {count})) +
               " · ";
  }
  // The channel part brings its own separator, so that one or two channels, where the part is
  // empty, leave no double dot.
  FileLineLabel.SetText(format + " · " + channels + duration);
  ShowStatus(WindowText::kReadStatus, {NameValue(platform::ExtractFileName(input_path))});
}

// Runs on the main thread from the thread's termination handler, after the job's files have been
// closed. The thread object is still valid during this call and is deleted right after, so nothing
// may keep a reference to it.
void MainWindow::WorkerEnded(JobThread& thread, bool by_exception) {
  // Taken out of the sets first, so that the handlers called below already see this thread as
  // ended.
  running_.erase(&thread);
  // erase gives the number of elements removed: 1 for a conversion and 0 for an inspection, whose
  // end must not close the job.
  const bool was_conversion = conversion_running_.erase(&thread) > 0;
  const engine::ConversionWorker& worker = thread.Job();
  if (by_exception && OnWorkerFailed) OnWorkerFailed(worker.slot, thread.FatalMessage());
  // Called at the end of each inspection, whether the file was accepted or not, with the header
  // data as the worker left it.
  if (worker.kind == engine::JobKind::Inspect && OnHeaderInspected)
    OnHeaderInspected(worker.slot, worker.wave);
  // Of two batch workers, the first to end still finds the other in the set and leaves the job
  // open. The second finds the set empty and closes it.
  if (was_conversion && conversion_running_.empty() && !closing_) ShowJobEnd();
  if (was_conversion && conversion_running_.empty() && enable_convert_at_end_ && !closing_) {
    // Used up here, so that it can't enable the button again at the end of a later job.
    enable_convert_at_end_ = false;
    ConvertButton.SetEnabled(true);
  }
}

}  // namespace app
