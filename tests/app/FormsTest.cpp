// Start-up, the windows as declared, the log-window button and closing.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/LogWindow.h"

namespace {

using app_test::ProgramTest;
using platform::ControlKind;

// Checks the program's windows as they stand right after start-up, on a headless backend, then
// what the rate list, the log button and the end button do to them. The first test builds its own
// application and program, because its message box hook has to be in place before the program is
// constructed; the others use the program that the ProgramTest fixture holds. The expected layout
// sits in tables of rows, looked up in the window by control name and compared value by value. A
// control moved, renamed or given another default therefore needs its row changed along with it.
const char kNotice[] =
    "このプログラムは標本化定理にもとづいて、SINCの積和計算によって　サンプリングレート変換をするも"
    "の"
    "です。動作の保障はありません。万一、データ損失などおきても責任をもてませんので　あしからず。";

// The program's constructor shows the notice itself, so the test looks at the state from inside
// the message box callback and again after the constructor has returned.
TEST(StartUp, NoticeComesWhileTheMainWindowIsBuiltAndBeforeItShows) {
  auto owned = std::make_unique<platform::HeadlessBackend>();
  // The raw pointer is taken before the move, which leaves `owned` null; from then on the
  // application owns the backend, and the pointer is good only as long as `app` lives.
  auto* backend = owned.get();
  platform::TApplication app(std::move(owned));
  // Starts as true, the failing value, so that a callback that is never called cannot pass for a
  // notice shown in time.
  bool main_form_set_at_notice = true;
  // Set before Program is constructed: the box appears during construction, and a hook set
  // afterwards would miss it.
  backend->on_message_box = [&](const platform::ShownMessageBox&) {
    main_form_set_at_notice = app.MainForm() != nullptr;
  };
  app::Program program(app);
  // Exactly one box, and an ASSERT, since the next line takes element 0.
  ASSERT_EQ(backend->Shown().size(), 1u);
  const auto& box = backend->Shown()[0];
  EXPECT_EQ(box.text, kNotice);
  EXPECT_EQ(box.caption, "ご注意");
  EXPECT_EQ(box.buttons, platform::MessageButtons::Ok);
  // Null at the time of the notice, yet the program's window two lines down: the main form is
  // registered only after the notice has been answered.
  EXPECT_FALSE(main_form_set_at_notice);
  EXPECT_FALSE(program.Window().Visible());
  EXPECT_EQ(app.MainForm(), &program.Window());
}

class FormsTest : public ProgramTest {};

// The state before any file is read. Saving and converting are disabled until a file has been
// inspected, reading is open from the start, and neither the file list nor the two directories
// hold anything yet.
TEST_F(FormsTest, StartUpState) {
  app::MainWindow& f = Window();
  EXPECT_EQ(app->Title(), "Pelvane");
  EXPECT_EQ(f.RatePresetCombo.Text(), "44100");
  EXPECT_EQ(f.TargetRateEdit.Text(), "44100");
  EXPECT_FALSE(f.SaveFileButton.Enabled());
  EXPECT_FALSE(f.ConvertButton.Enabled());
  EXPECT_TRUE(f.ReadButton.Enabled());
  EXPECT_TRUE(f.FileListEntries().empty());
  EXPECT_TRUE(f.InputDirectory().empty());
  EXPECT_TRUE(f.OutputDirectory().empty());
  EXPECT_FALSE(program->LogWindowOf(1).Visible());
  EXPECT_FALSE(program->LogWindowOf(2).Visible());
  // A memo without text counts as one empty line, not as no lines, hence the vector with a single
  // empty string.
  EXPECT_EQ(program->LogWindowOf(1).LogMemo.Lines(), std::vector<std::string>{""});
  EXPECT_EQ(program->LogWindowOf(2).LogMemo.Lines(), std::vector<std::string>{""});
  EXPECT_FALSE(f.WorkersRunning());
}

// The rate list follows the typed rate: the listed rate, else "直接入力".
TEST_F(FormsTest, RateListFollowsTheTypedRate) {
  app::MainWindow& f = Window();
  // The rows run on one window, each from the state the last one left. So 192000 after 12345 also
  // shows that the list finds its way back from "直接入力" to a listed rate, and the last row leaves
  // the field empty for the choice below.
  for (const auto& [typed, shown] : std::vector<std::pair<std::string, std::string>>{
           {"48000", "48000"}, {"12345", "直接入力"}, {"192000", "192000"}, {"", "直接入力"}}) {
    f.TargetRateEdit.UserType(typed);
    EXPECT_EQ(f.RatePresetCombo.Text(), shown) << typed;
    // The list must follow without writing back: if its move to "直接入力" changed the field, the
    // typed 12345 would be lost.
    EXPECT_EQ(f.TargetRateEdit.Text(), typed);
  }
  // A choice from the list sets the field, as before.
  f.RatePresetCombo.UserSelect(5);
  // Items count from zero: 192000, 176400, 96000, 88200, 48000, then 44100 as item 5. The field
  // was empty before, so this text can only come from the choice.
  EXPECT_EQ(f.TargetRateEdit.Text(), "44100");
}

TEST_F(FormsTest, WindowsCaptionsPlacesAndFonts) {
  struct Row {
    platform::TForm* form;
    const char* caption;
    platform::Bounds place;
  };
  // Places are left, top, width, height. The logs lie side by side below the main window, which
  // ends at 109 + 377 = 486 while they start at 520. The first ends at 167 + 334 = 501, before the
  // second's 508, and the second ends at 508 + 334 = 842, level with the main window's right edge,
  // 167 + 675.
  const Row rows[] = {
      {&Window(), "Pelvane - ディレクトリ一括変換時　2 thread", {167, 109, 675, 377}},
      {&program->LogWindowOf(1), "Log - thread 1", {167, 520, 334, 240}},
      {&program->LogWindowOf(2), "Log - thread 2", {508, 520, 334, 240}},
  };
  for (const Row& row : rows) {
    // Names the window in each failure message, as the checks below read the same for all three.
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(row.form->Caption(), row.caption);
    EXPECT_EQ(row.form->Place().left, row.place.left);
    EXPECT_EQ(row.form->Place().top, row.place.top);
    EXPECT_EQ(row.form->Place().width, row.place.width);
    EXPECT_EQ(row.form->Place().height, row.place.height);
    // The logs are fixed-width, for their columns of numbers.
    EXPECT_EQ(row.form->FontName(), row.form == &Window() ? "ＭＳ Ｐゴシック" : "ＭＳ ゴシック");
    EXPECT_EQ(row.form->FontPixels(), 12);
    // 32 rows of 32 palette indices.
    ASSERT_EQ(row.form->Icon().size(), 32u);
    // One character is one pixel, a lowercase hexadecimal digit for one of 16 colours; an
    // uppercase digit would fail.
    for (const std::string& icon_row : row.form->Icon()) {
      ASSERT_EQ(icon_row.size(), 32u);
      for (char c : icon_row) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
  }
  // The memo leaves the same margin on all sides of its 334 by 240 window: 4 + 326 + 4 = 334 and 4
  // + 232 + 4 = 240.
  const auto& m2 = program->LogWindowOf(1).LogMemo.GetBounds();
  const auto& m3 = program->LogWindowOf(2).LogMemo.GetBounds();
  // The four numbers are put in vectors so that one comparison covers them and a failure prints
  // them together.
  EXPECT_EQ((std::vector<int>{m2.left, m2.top, m2.width, m2.height}),
            (std::vector<int>{4, 4, 326, 232}));
  EXPECT_EQ((std::vector<int>{m3.left, m3.top, m3.width, m3.height}),
            (std::vector<int>{4, 4, 326, 232}));
  // Each memo grows with its window; the main window keeps its size.
  EXPECT_EQ(program->LogWindowOf(1).ResizableControl(), &program->LogWindowOf(1).LogMemo);
  EXPECT_EQ(program->LogWindowOf(2).ResizableControl(), &program->LogWindowOf(2).LogMemo);
  EXPECT_EQ(Window().ResizableControl(), nullptr);
}

// Each row is one visible control with its kind, place, text, state and font size; the hidden ones
// have their own test below. Check box states are not in the rows and are compared after the loop.
TEST_F(FormsTest, ControlsAsDeclared) {
  struct Row {
    const char* name;
    ControlKind kind;
    // Left, top, width and height. The rows of labels give 0 by 0 for the size, so only their
    // position is pinned.
    platform::Bounds at;
    // What Text() returns depends on the kind: the caption of a button, label or check box, the
    // content of an edit field, the chosen item of a combo box. The progress bars have none.
    const char* text;
    bool visible;
    // False in three rows only, for saving, converting and stopping, which have nothing to act on
    // at start.
    bool enabled;
    int font;  // 0: the form's
  };
  using K = ControlKind;
  const Row rows[] = {
      {"ReadButton", K::Button, {8, 8, 153, 25}, "(1)WAVファイルの読み込み", true, true, 0},
      {"InputPathEdit", K::Edit, {168, 8, 385, 20}, "", true, true, 0},
      {"SuffixLabel", K::Label, {560, 16, 0, 0}, "追加する語尾", true, true, 11},
      {"InputRateLabel", K::Label, {168, 32, 0, 0}, "", true, true, 0},
      {"InputChannelsLabel", K::Label, {368, 32, 0, 0}, "", true, true, 0},
      {"SaveFileButton", K::Button, {8, 48, 153, 25}, "(2)保存ファイルの設定", true, false, 0},
      {"OutputPathEdit", K::Edit, {168, 48, 385, 20}, "", true, true, 0},
      {"OutputSuffixEdit", K::Edit, {560, 48, 57, 20}, "_b", true, true, 0},
      {"Slot1Label", K::Label, {8, 80, 0, 0}, "thread 1", true, true, 0},
      {"Slot1Progress", K::ProgressBar, {56, 80, 569, 16}, "", true, true, 0},
      {"Slot2InputPathEdit", K::Edit, {168, 104, 385, 20}, "", true, true, 0},
      {"VolumeLabel", K::Label, {568, 104, 0, 0}, "Volume [dB]", true, true, 0},
      {"VolumeDbEdit", K::Edit, {576, 120, 33, 20}, "0", true, true, 0},
      {"Slot2OutputPathEdit", K::Edit, {168, 136, 385, 20}, "", true, true, 0},
      {"VolumeGainEdit", K::Edit, {624, 136, 33, 19}, "-", true, true, 11},
      {"Slot2Label", K::Label, {8, 168, 0, 0}, "thread 2", true, true, 0},
      {"Slot2Progress", K::ProgressBar, {56, 168, 569, 16}, "", true, true, 0},
      {"ToMonoCheck", K::CheckBox, {400, 184, 121, 17}, "モノ信号に変換する", true, true, 0},
      {"TargetRateLabel", K::Label, {88, 192, 0, 0}, "サンプリング周波数fs", true, true, 0},
      {"TargetRateEdit", K::Edit, {200, 192, 65, 20}, "44100", true, true, 0},
      {"TargetRateUnitLabel", K::Label, {272, 192, 0, 0}, "Hz", true, true, 0},
      {"RatePresetLabel", K::Label, {288, 192, 0, 0}, "選択", true, true, 0},
      {"RatePresetCombo", K::ComboBox, {320, 192, 75, 20}, "44100", true, true, 0},
      {"SkipExistingCheck",
       K::CheckBox,
       {400, 200, 209, 17},
       "既にファイルがあるときは実行しない",
       true,
       true,
       0},
      {"ConvertButton", K::Button, {8, 208, 75, 25}, "(3)変換", true, false, 0},
      {"FilterHeadingLabel",
       K::Label,
       {152, 216, 0, 0},
       "変換前にかける低域通過フィルターの設定",
       true,
       true,
       0},
      {"LowPassOffCheck",
       K::CheckBox,
       {400, 216, 201, 17},
       "低域通過フィルターをオフにする",
       true,
       true,
       0},
      {"PseudoMinPhaseCheck",
       K::CheckBox,
       {160, 232, 177, 17},
       "擬似的な最小位相フィルタを使用",
       true,
       true,
       11},
      {"BatchDirectoryCheck",
       K::CheckBox,
       {8, 240, 129, 17},
       "ディレクトリの一括変換",
       true,
       true,
       11},
      {"AttenuationLabel", K::Label, {400, 240, 0, 0}, "減衰量（50以上）", true, true, 0},
      {"AttenuationDbEdit", K::Edit, {488, 240, 41, 20}, "100", true, true, 0},
      {"AttenuationUnitLabel", K::Label, {536, 248, 0, 0}, "dB", true, true, 0},
      {"CutoffRatioEdit", K::Edit, {568, 240, 57, 20}, "1.0", true, true, 0},
      {"PassbandLabel", K::Label, {160, 248, 0, 0}, "通過域（fs/2 に対する比率）", true, true, 0},
      {"PassbandRatioEdit", K::Edit, {312, 248, 41, 20}, "0.9", true, true, 0},
      {"TwoThreadsCheck",
       K::CheckBox,
       {8, 264, 193, 17},
       "DUAL CORE用２スレッド動作",
       true,
       true,
       11},
      {"SkipSincSameRateCheck",
       K::CheckBox,
       {408, 264, 217, 17},
       "周波数が同じときSINC計算を省略する",
       true,
       true,
       0},
      {"SincHeadingLabel", K::Label, {160, 280, 0, 0}, "SINCの計算の方法", true, true, 0},
      {"EndButton", K::Button, {8, 288, 75, 25}, "(4)終わり", true, true, 0},
      {"SumRangeEdit", K::Edit, {312, 288, 41, 20}, "500", true, true, 0},
      {"SumRangeLabel", K::Label, {160, 296, 0, 0}, "積和計算する指数の範囲", true, true, 0},
      {"ShowLogButton", K::Button, {576, 288, 57, 17}, "Log表示", true, true, 0},
      {"Output24BitCheck", K::CheckBox, {160, 336, 97, 17}, "24bit 出力", true, true, 0},
      {"OutputFloatCheck", K::CheckBox, {264, 336, 121, 17}, "32bit float 出力", true, true, 0},
      {"KeepMetadataCheck", K::CheckBox, {400, 336, 129, 17}, "メタデータを保持", true, true, 0},
      {"ExactLengthCheck", K::CheckBox, {400, 316, 129, 17}, "長さを正確に", true, true, 0},
      {"DitherCheck", K::CheckBox, {536, 336, 89, 17}, "ディザ", true, true, 0},
      {"QualityLabel", K::Label, {264, 318, 0, 0}, "品質", true, true, 0},
      {"QualityCombo", K::ComboBox, {296, 316, 97, 20}, "標準", true, true, 0},
      {"SincWindowBetaLabel", K::Label, {364, 292, 0, 0}, "窓β", true, true, 0},
      {"SincWindowBetaEdit", K::Edit, {388, 288, 36, 20}, "0", true, true, 0},
      {"SincCutoffLabel", K::Label, {430, 293, 0, 0}, "カットオフ比(SINC)", true, true, 11},
      {"SincCutoffEdit", K::Edit, {524, 288, 44, 20}, "1", true, true, 0},
      {"ResponseButton", K::Button, {536, 316, 89, 19}, "周波数特性", true, true, 0},
      {"FileLineLabel", K::Label, {424, 33, 0, 0}, "", true, true, 11},
      {"StatusLabel",
       K::Label,
       {8, 358, 0, 0},
       "WAV ファイルを (1) で選ぶか、このウィンドウに置いてください",
       true,
       true,
       0},
      {"StopButton", K::Button, {88, 210, 57, 23}, "中止", true, false, 0},
      {"VolumeGainCaption", K::Label, {626, 122, 0, 0}, "倍率", true, true, 11},
      {"CutoffRatioCaption", K::Label, {606, 227, 0, 0}, "カットオフ比", true, true, 11},
      {"Slot2InputCaption", K::Label, {96, 108, 0, 0}, "入力ファイル", true, true, 11},
      {"Slot2OutputCaption", K::Label, {96, 140, 0, 0}, "保存ファイル", true, true, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const platform::TControl* c = Window().FindControl(row.name);
    // Ends the test at the first name not found, because the lines below go through the pointer;
    // later rows are then not compared.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Kind(), row.kind);
    EXPECT_EQ(c->GetBounds().left, row.at.left);
    EXPECT_EQ(c->GetBounds().top, row.at.top);
    EXPECT_EQ(c->GetBounds().width, row.at.width);
    EXPECT_EQ(c->GetBounds().height, row.at.height);
    EXPECT_EQ(c->Text(), row.text);
    EXPECT_EQ(c->Visible(), row.visible);
    EXPECT_EQ(c->Enabled(), row.enabled);
    EXPECT_EQ(c->FontPixels(), row.font);
  }
  // Check states at start.
  app::MainWindow& f = Window();
  EXPECT_FALSE(f.ToMonoCheck.Checked());
  // Of the boxes checked here, three start ticked: this one, TwoThreadsCheck and
  // SkipSincSameRateCheck. Tests that click one of them once are therefore turning it off, and a
  // batch uses two workers unless told otherwise.
  EXPECT_TRUE(f.SkipExistingCheck.Checked());
  EXPECT_FALSE(f.LowPassOffCheck.Checked());
  EXPECT_FALSE(f.PseudoMinPhaseCheck.Checked());
  EXPECT_FALSE(f.BatchDirectoryCheck.Checked());
  EXPECT_TRUE(f.TwoThreadsCheck.Checked());
  EXPECT_TRUE(f.SkipSincSameRateCheck.Checked());
  EXPECT_FALSE(f.Output24BitCheck.Checked());
  EXPECT_FALSE(f.OutputFloatCheck.Checked());
  // The order counts as well as the content, because a choice is made by index;
  // RateListFollowsTheTypedRate picks 44100 as item 5. The entry for a rate that is not listed
  // comes last.
  EXPECT_EQ(f.RatePresetCombo.Items(),
            (std::vector<std::string>{"192000", "176400", "96000", "88200", "48000", "44100",
                                      "32000", "22050", "16000", "11025", "8000", "直接入力"}));
}

// These controls exist and keep their texts but are not shown. Their places and fonts are not
// compared, only that they are hidden, what they hold and that their check boxes are clear.
TEST_F(FormsTest, HiddenControlsWithTheirDefaults) {
  struct Row {
    const char* name;
    const char* text;
  };
  const Row rows[] = {
      {"Slot2ReadButton", "(1)WAVファイルの読み込み"},
      {"Slot2SaveFileButton", "(2)保存ファイルの設定"},
      {"InputRateEdit", "Edit10"},
      {"InputBitsEdit", "Edit16"},
      {"UseSinTableCheck", "sinテーブルを使う"},
      {"SinTableSizeEdit", "2000"},
      {"FftFourTimesCheck", "FFT overlap add法  4倍のfsのとき有効"},
      {"ZeroInsertFir4xCheck", "零挿入　直線位相FIR　4倍"},
      {"ZeroInsertFixedFc4xCheck", "零挿入　直線位相 fc1/8固定　4倍"},
      {"FftLowPassSameRateCheck", "FFT overlap add法の低域フィルタ　等倍のｆｓのとき有効"},
      {"FftCutoffEdit", "0.125"},
      {"FftAttenuationDbEdit", "100"},
      {"FftTransitionWidthEdit", "0.01"},
      {"SinTableNoteLabel", "sin table の方が遅い"},
      {"FftCutoffLabel", "cut off vs fs"},
      {"FftAttenuationLabel", "減衰量"},
      {"FftTransitionWidthLabel", "減衰幅 vs fs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const platform::TControl* c = Window().FindControl(row.name);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->Visible());
    EXPECT_EQ(c->Text(), row.text);
    // The kind is tested first because static_cast does no check of its own, and only a check box
    // has a checked state.
    if (c->Kind() == ControlKind::CheckBox) {
      EXPECT_FALSE(static_cast<const platform::TCheckBox*>(c)->Checked());
    }
  }
  // Hidden means unreachable for a user.
  EXPECT_FALSE(Window().FftFourTimesCheck.UserClick());
  EXPECT_FALSE(Window().Slot2ReadButton.UserClick());
}

// The button flips the first log at each click, and the second only if TwoThreadsCheck is ticked
// at that moment. Each window turns over its own visibility; they are not both set to one common
// state, which the last step tells apart.
TEST_F(FormsTest, LogButtonTogglesEachLogWindowOnItsOwn) {
  app::MainWindow& f = Window();
  app::LogWindow& log1 = program->LogWindowOf(1);
  app::LogWindow& log2 = program->LogWindowOf(2);
  // The steps below count on the box being ticked at the start, since every later click on it only
  // reverses it.
  ASSERT_TRUE(f.TwoThreadsCheck.Checked());
  f.ShowLogButton.UserClick();
  EXPECT_TRUE(log1.Visible());
  EXPECT_TRUE(log2.Visible());
  f.ShowLogButton.UserClick();
  EXPECT_FALSE(log1.Visible());
  EXPECT_FALSE(log2.Visible());

  // Without TwoThreads only the first toggles.
  f.TwoThreadsCheck.UserClick();
  // Both logs are hidden here. The click shows the first and leaves the second as it was, so the
  // two now differ.
  f.ShowLogButton.UserClick();
  EXPECT_TRUE(log1.Visible());
  EXPECT_FALSE(log2.Visible());
  // Back with TwoThreads and only the first shown: each flips.
  f.TwoThreadsCheck.UserClick();
  // From shown and hidden to hidden and shown. A button that set both windows alike would fail
  // here, though it would pass the first two clicks.
  f.ShowLogButton.UserClick();
  EXPECT_FALSE(log1.Visible());
  EXPECT_TRUE(log2.Visible());
}

TEST_F(FormsTest, EndButtonClosesTheMainWindowAndEndsTheLoop) {
  // The window is not visible after construction, so it has to be shown first for the check after
  // the click to mean that it was closed.
  Window().Show();
  Window().EndButton.UserClick();
  EXPECT_FALSE(Window().Visible());
  // The loop has not run yet: closing the main window marks the application as ended on its own,
  // and the mark still holds when Run is called.
  EXPECT_TRUE(app->Terminated());
  app->Run();  // returns at once: the main form has closed
}

}  // namespace
