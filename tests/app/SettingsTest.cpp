// ValidateSettings and the window's reactions to its settings.
#include <gtest/gtest.h>

#include "AppFixture.h"

namespace {

// Drives the main window's controls and checks two things: what its validation reports, and how a
// change in one control alters others. Validate turns a run of ValidateSettings into the text of
// the box it raised, and Edit looks an edit up by name, so the larger tests can be tables of names
// and values. A test keeps one window throughout, so what a step leaves in a control is still
// there for the next; the table loops put the old text back for that reason. The last two tests go
// further, to the calls a job makes on the window and to the quality presets.
class SettingsTest : public app_test::ProgramTest {
 protected:
  // Runs the validation; returns the text of the box it showed ("" when none).
  std::string Validate(bool* passed = nullptr) {
    // Boxes recorded before this call would otherwise be counted by the size check below.
    backend->ClearShown();
    const bool ok = Window().ValidateSettings();
    // Written before the early return, so the caller gets the result when no box appeared too. An
    // empty return alone says only that no box was shown; a test of valid settings must look at
    // passed as well.
    if (passed) *passed = ok;
    if (backend->Shown().empty()) return "";
    // Any box must be the only one and must go with a false result: validation stops at its first
    // failure instead of raising one box per bad field.
    EXPECT_EQ(backend->Shown().size(), 1u);
    EXPECT_EQ(backend->Shown()[0].caption, "エラー");
    EXPECT_EQ(backend->Shown()[0].buttons, platform::MessageButtons::Ok);
    EXPECT_FALSE(ok);
    return backend->Shown()[0].text;
  }
  platform::TEdit& Edit(const std::string& name) {
    // Neither the lookup nor the cast is checked here, so the name must belong to an existing
    // control that really is a TEdit.
    return *static_cast<platform::TEdit*>(Window().FindControl(name));
  }
};

TEST_F(SettingsTest, DefaultsPass) {
  // Starts as the opposite of the expected value, so the test passes only if Validate wrote the
  // result.
  bool passed = false;
  EXPECT_EQ(Validate(&passed), "");
  EXPECT_TRUE(passed);
}

TEST_F(SettingsTest, EachStepFailsWithItsOwnMessage) {
  struct Case {
    const char* edit;
    const char* value;
    const char* message;
  };
  // Each row spoils one edit while the others hold valid text. Most fields have two messages, one
  // for text that does not parse and one for a number out of range: "44100.0" is no integer for
  // the rate, while "0" parses and then fails as not positive.
  const Case cases[] = {
      // 1, 2: TargetRate
      {"TargetRateEdit", "直接入力", "サンプリング周波数fsが整数ではありません。"},
      {"TargetRateEdit", "44100.0", "サンプリング周波数fsが整数ではありません。"},
      {"TargetRateEdit", "", "サンプリング周波数fsが整数ではありません。"},
      {"TargetRateEdit", "0", "サンプリング周波数fsが正の整数ではありません。"},
      {"TargetRateEdit", "-44100", "サンプリング周波数fsが正の整数ではありません。"},
      // 3, 4: SumRange
      {"SumRangeEdit", "abc", "積和計算する指数の範囲が整数ではありません。"},
      {"SumRangeEdit", "0", "積和計算する指数の範囲が正の整数ではありません。"},
      // 5, 6: AttenuationDb
      {"AttenuationDbEdit", "100.5", "減衰量が整数ではありません。"},
      {"AttenuationDbEdit", "49", "減推量が50以上の正の整数ではありません。"},
      {"AttenuationDbEdit", "-100", "減推量が50以上の正の整数ではありません。"},
      // 7, 8: PassbandRatio
      {"PassbandRatioEdit", "abc", "通過域が実数ではありません。"},
      {"PassbandRatioEdit", "0,9", "通過域が実数ではありません。"},
      {"PassbandRatioEdit", "0", "通過域が0～1内の範囲ではありません。"},
      {"PassbandRatioEdit", "1", "通過域が0～1内の範囲ではありません。"},
      {"PassbandRatioEdit", "1.5", "通過域が0～1内の範囲ではありません。"},
      {"PassbandRatioEdit", "-0.1", "通過域が0～1内の範囲ではありません。"},
      // 9, 10: SinTableSize (hidden, set by program)
      {"SinTableSizeEdit", "2000.0", "sin テーブルの大きさが整数ではありません。"},
      {"SinTableSizeEdit", "0", "sin テーブルの大きさが正の整数ではありません。"},
      // Then the shape of the SINC weights.
      {"SincWindowBetaEdit", "x", "窓βが実数ではありません。"},
      {"SincWindowBetaEdit", "", "窓βが実数ではありません。"},
      {"SincWindowBetaEdit", "-0.5", "窓βが0～50の範囲ではありません。"},
      {"SincWindowBetaEdit", "50.5", "窓βが0～50の範囲ではありません。"},
      {"SincCutoffEdit", "abc", "カットオフ比(SINC)が実数ではありません。"},
      {"SincCutoffEdit", "0", "カットオフ比(SINC)が0より大きく1以下の範囲ではありません。"},
      {"SincCutoffEdit", "1.01", "カットオフ比(SINC)が0より大きく1以下の範囲ではありません。"},
      {"SincCutoffEdit", "-0.9", "カットオフ比(SINC)が0より大きく1以下の範囲ではありません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " = '" + c.value + "'");
    platform::TEdit& edit = Edit(c.edit);
    // Put back at the end of the pass. If "-44100" stayed in the rate edit, the SumRange rows
    // would get the rate's message, since the rate is checked first.
    const std::string saved = edit.Text();
    edit.SetText(c.value);
    EXPECT_EQ(Validate(), c.message);
    EXPECT_EQ(edit.Text(), c.value) << "validation changes nothing";
    edit.SetText(saved);
  }
}

TEST_F(SettingsTest, BoundaryValuesPass) {
  // The outermost values accepted, to be read against the refused ones above. The limits 50 for
  // the attenuation, 0 and 50 for beta and 1 for the SINC cutoff are inclusive; the pass band
  // excludes both ends, so 0.999 passes where 1 fails. A leading plus sign and exponents parse
  // too: "9e-1" is 0.9.
  const std::pair<const char*, const char*> passing[] = {
      {"TargetRateEdit", "1"},         {"TargetRateEdit", "+48000"},
      {"SumRangeEdit", "1"},           {"AttenuationDbEdit", "50"},
      {"PassbandRatioEdit", "0.999"},  {"PassbandRatioEdit", "9e-1"},
      {"PassbandRatioEdit", "0.0001"}, {"SinTableSizeEdit", "1"},
      {"SincWindowBetaEdit", "50"},    {"SincWindowBetaEdit", "0"},
      {"SincCutoffEdit", "1"},         {"SincCutoffEdit", "1e-3"},
  };
  for (const auto& [name, value] : passing) {
    SCOPED_TRACE(std::string(name) + " = '" + value + "'");
    platform::TEdit& edit = Edit(name);
    const std::string saved = edit.Text();
    edit.SetText(value);
    // Declared inside the loop so that a true from the previous row cannot carry over.
    bool passed = false;
    EXPECT_EQ(Validate(&passed), "");
    EXPECT_TRUE(passed);
    edit.SetText(saved);
  }
}

TEST_F(SettingsTest, FirstFailureWins) {
  // Two bad fields at once: the sum range is reported because it is checked before the pass band.
  Edit("SumRangeEdit").SetText("x");
  Edit("PassbandRatioEdit").SetText("2");
  EXPECT_EQ(Validate(), "積和計算する指数の範囲が整数ではありません。");
  // The earlier two faults remain. "0" parses and fails only the range check, yet it still comes
  // before the unparsable sum range, so each field is checked completely before the next one.
  Edit("TargetRateEdit").SetText("0");
  EXPECT_EQ(Validate(), "サンプリング周波数fsが正の整数ではありません。");
}

TEST_F(SettingsTest, PresetsCopyTheirTextIntoTheTargetRate) {
  app::MainWindow& f = Window();
  const auto& items = f.RatePresetCombo.Items();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    ASSERT_TRUE(f.RatePresetCombo.UserSelect(i));
    EXPECT_EQ(f.TargetRateEdit.Text(), items[i]);
  }
  // The last item leaves its own text, which the validation refuses.
  EXPECT_EQ(f.TargetRateEdit.Text(), "直接入力");
  EXPECT_EQ(Validate(), "サンプリング周波数fsが整数ではありません。");
  f.TargetRateEdit.UserType("96000");
  EXPECT_EQ(Validate(), "");
}

TEST_F(SettingsTest, Output24BitSetsTheAttenuation) {
  app::MainWindow& f = Window();
  // A value that neither state of the check box sets. Checking replaces 75 with 110 and unchecking
  // gives 100, so the typed value is overwritten and not remembered.
  f.AttenuationDbEdit.UserType("75");
  f.Output24BitCheck.UserClick();
  EXPECT_EQ(f.AttenuationDbEdit.Text(), "110");
  f.Output24BitCheck.UserClick();
  EXPECT_EQ(f.AttenuationDbEdit.Text(), "100");
  // A value typed afterwards stays.
  f.Output24BitCheck.UserClick();
  f.AttenuationDbEdit.UserType("120");
  EXPECT_EQ(f.AttenuationDbEdit.Text(), "120");
}

TEST_F(SettingsTest, HiddenFftOptionsReactAsDeclared) {
  app::MainWindow& f = Window();
  // Sets all three boxes first, so that finding them unchecked afterwards proves they were
  // cleared.
  auto check_all = [&] {
    f.ToMonoCheck.SetChecked(true);
    f.LowPassOffCheck.SetChecked(true);
    f.FftFourTimesCheck.SetChecked(true);
  };
  check_all();
  // The two zero-insert boxes exclude each other and the later one wins: checking the second must
  // clear this one.
  f.ZeroInsertFixedFc4xCheck.SetChecked(true);
  f.ZeroInsertFir4xCheck.SetChecked(true);
  EXPECT_TRUE(f.ZeroInsertFir4xCheck.Checked());
  EXPECT_FALSE(f.ToMonoCheck.Checked());
  EXPECT_FALSE(f.LowPassOffCheck.Checked());
  EXPECT_FALSE(f.FftFourTimesCheck.Checked());
  EXPECT_FALSE(f.ZeroInsertFixedFc4xCheck.Checked());

  // ZeroInsertFir4x is still checked from the steps above, so this half tests the exclusion in the
  // other direction.
  check_all();
  f.ZeroInsertFixedFc4xCheck.SetChecked(true);
  EXPECT_TRUE(f.ZeroInsertFixedFc4xCheck.Checked());
  EXPECT_FALSE(f.ToMonoCheck.Checked());
  EXPECT_FALSE(f.LowPassOffCheck.Checked());
  EXPECT_FALSE(f.FftFourTimesCheck.Checked());
  EXPECT_FALSE(f.ZeroInsertFir4xCheck.Checked());

  // Unchecking makes the mono and low-pass boxes visible.
  f.ToMonoCheck.SetVisible(false);
  f.LowPassOffCheck.SetVisible(false);
  f.ZeroInsertFixedFc4xCheck.SetChecked(false);
  EXPECT_TRUE(f.ToMonoCheck.Visible());
  EXPECT_TRUE(f.LowPassOffCheck.Visible());
  // The other zero-insert box cleared this one earlier, so it has to be checked again before its
  // unchecking can have an effect.
  f.ZeroInsertFir4xCheck.SetChecked(true);
  f.ToMonoCheck.SetVisible(false);
  f.ZeroInsertFir4xCheck.SetChecked(false);
  EXPECT_TRUE(f.ToMonoCheck.Visible());

  // This option clears less than the zero-insert boxes do: low-pass-off goes, but mono stays
  // checked.
  f.LowPassOffCheck.SetChecked(true);
  f.ToMonoCheck.SetChecked(true);
  f.FftLowPassSameRateCheck.SetChecked(true);
  EXPECT_FALSE(f.LowPassOffCheck.Checked());
  EXPECT_TRUE(f.ToMonoCheck.Checked());
}

TEST_F(SettingsTest, JobReporterMapsSettingsToTheirControls) {
  app::MainWindow& f = Window();
  // The same window seen through the interface used for job reports; calls go in through w and
  // their effects are read from the controls through f.
  engine::JobReporter& w = f;
  using app::CheckField;
  using app::TextField;
  // The pointers are to TControl because the last two fields are labels, not edits.
  const std::pair<TextField, platform::TControl*> texts[] = {
      {TextField::TargetRate, &f.TargetRateEdit},
      {TextField::SumRange, &f.SumRangeEdit},
      {TextField::AttenuationDb, &f.AttenuationDbEdit},
      {TextField::PassbandRatio, &f.PassbandRatioEdit},
      {TextField::VolumeDb, &f.VolumeDbEdit},
      {TextField::OutputSuffix, &f.OutputSuffixEdit},
      {TextField::SinTableSize, &f.SinTableSizeEdit},
      {TextField::FftCutoff, &f.FftCutoffEdit},
      {TextField::FftAttenuationDb, &f.FftAttenuationDbEdit},
      {TextField::FftTransitionWidth, &f.FftTransitionWidthEdit},
      {TextField::SincWindowBeta, &f.SincWindowBetaEdit},
      {TextField::SincCutoffRatio, &f.SincCutoffEdit},
      {TextField::InputRate, &f.InputRateEdit},
      {TextField::InputBits, &f.InputBitsEdit},
      {TextField::CutoffRatio, &f.CutoffRatioEdit},
      {TextField::VolumeGain, &f.VolumeGainEdit},
      {TextField::RateLabel, &f.InputRateLabel},
      {TextField::ChannelLabel, &f.InputChannelsLabel},
  };
  int n = 0;
  for (const auto& [field, control] : texts) {
    // A different text for each field, "v0" to "v17", so a field wired to another field's control
    // is noticed.
    const std::string value = "v" + std::to_string(n++);
    f.SetText(field, value);
    EXPECT_EQ(control->Text(), value) << control->Name();
    EXPECT_EQ(f.Text(field), value) << control->Name();
  }
  const std::pair<CheckField, platform::TCheckBox*> checks[] = {
      {CheckField::ToMono, &f.ToMonoCheck},
      {CheckField::SkipExisting, &f.SkipExistingCheck},
      {CheckField::LowPassOff, &f.LowPassOffCheck},
      {CheckField::PseudoMinPhase, &f.PseudoMinPhaseCheck},
      {CheckField::SkipSincSameRate, &f.SkipSincSameRateCheck},
      {CheckField::Output24Bit, &f.Output24BitCheck},
      {CheckField::OutputFloat, &f.OutputFloatCheck},
      {CheckField::BatchDirectory, &f.BatchDirectoryCheck},
      {CheckField::TwoThreads, &f.TwoThreadsCheck},
      {CheckField::UseSinTable, &f.UseSinTableCheck},
      {CheckField::FftFourTimes, &f.FftFourTimesCheck},
      {CheckField::ZeroInsertFir4x, &f.ZeroInsertFir4xCheck},
      {CheckField::ZeroInsertFixedFc4x, &f.ZeroInsertFixedFc4xCheck},
      {CheckField::FftLowPassSameRate, &f.FftLowPassSameRateCheck},
  };
  for (const auto& [field, box] : checks) {
    // Read at this row and not taken from a table of defaults, because toggling an earlier box may
    // have changed this one. Comparing before and after the flip covers both states.
    const bool before = box->Checked();
    EXPECT_EQ(f.Checked(field), before) << box->Name();
    box->SetChecked(!before);
    EXPECT_EQ(f.Checked(field), !before) << box->Name();
  }

  // Slots.
  w.FileStarted(1, "/a/in1.wav", "/a/out1.wav");
  // Both slots are filled before either is read, so a second report that overwrote the first
  // slot's paths would show.
  w.FileStarted(2, "/a/in2.wav", "/a/out2.wav");
  EXPECT_EQ(f.InputPathEdit.Text(), "/a/in1.wav");
  EXPECT_EQ(f.OutputPathEdit.Text(), "/a/out1.wav");
  EXPECT_EQ(f.Slot2InputPathEdit.Text(), "/a/in2.wav");
  EXPECT_EQ(f.Slot2OutputPathEdit.Text(), "/a/out2.wav");
  EXPECT_EQ(f.InputPath(0), "/a/in1.wav") << "any slot but 2 is slot 1";
  w.Progress(1, 0, 30);
  w.Progress(2, 0, 70);
  EXPECT_EQ(f.Slot1Progress.Position(), 30);
  EXPECT_EQ(f.Slot2Progress.Position(), 70);
  w.ConversionStarted(2);
  EXPECT_EQ(f.Slot2Progress.Position(), 0);
  w.LogLine(1, "one");
  w.LogLine(2, "two");
  w.LogLine(7, "seven");
  EXPECT_EQ(Log(1), (std::vector<std::string>{"one", "seven"}));
  EXPECT_EQ(Log(2), (std::vector<std::string>{"two"}));
  // Each worker of a two-worker batch keeps the other's half of the title.
  f.TwoThreadsCheck.SetChecked(true);
  w.Progress(1, 3, 40);
  w.Progress(2, 4, 5);
  EXPECT_EQ(app->Title(), "3 40%.4 5%");
  w.Progress(1, 0, 7);
  EXPECT_EQ(app->Title(), " 7%") << "a single file's title is its percentage alone";

  // Answers every box from here on with Cancel, which AskReplace must turn into Keep: declining
  // leaves the existing file.
  backend->message_box_responder = [](const std::string&, const std::string&,
                                      platform::MessageButtons) {
    return platform::ModalResult::Cancel;
  };
  EXPECT_EQ(w.AskReplace("q"), engine::ReplaceAnswer::Keep);
  EXPECT_EQ(backend->Shown().back().caption, "確認");
  EXPECT_EQ(backend->Shown().back().buttons, platform::MessageButtons::OkCancel);
  w.Notice(engine::NoticeKind::FormatChunkBad, "e");
  EXPECT_EQ(backend->Shown().back().caption, "エラー");
  EXPECT_EQ(backend->Shown().back().buttons, platform::MessageButtons::Ok);

  w.InspectionAccepted(1, "/a/in1.wav", engine::InspectedFile{"PCM 16 bit", 44100, 2, 16, 441});
  EXPECT_TRUE(f.SaveFileButton.Enabled());
  EXPECT_TRUE(f.ConvertButton.Enabled());
}

}  // namespace

namespace {

// The quality combo box fills the controls of its preset; the standard one
// gives back the window's defaults, and every control stays the user's.
TEST_F(SettingsTest, QualityPresetsFillTheirControlsAndStayEditable) {
  auto& form = Window();
  const std::vector<std::string> items{"標準", "高", "最高"};
  ASSERT_EQ(form.QualityCombo.Items(), items);
  EXPECT_EQ(form.QualityCombo.Text(), "標準");
  struct Expected {
    int item;
    const char *sum_range, *attenuation, *passband, *beta, *cutoff;
    bool low_pass_off;
  };
  // The standard preset comes last on purpose: it is selected at the start, so only after another
  // preset can it show that it restores the values.
  const Expected rows[] = {
      {1, "110", "120", "0.95", "14.5", "0.958", true},
      {2, "148", "140", "0.96", "17", "0.963", true},
      {0, "500", "100", "0.9", "0", "1", false},
  };
  for (const Expected& row : rows) {
    SCOPED_TRACE(items[static_cast<size_t>(row.item)]);
    ASSERT_TRUE(form.QualityCombo.UserSelect(row.item));
    EXPECT_EQ(form.SumRangeEdit.Text(), row.sum_range);
    EXPECT_EQ(form.AttenuationDbEdit.Text(), row.attenuation);
    EXPECT_EQ(form.PassbandRatioEdit.Text(), row.passband);
    EXPECT_EQ(form.SincWindowBetaEdit.Text(), row.beta);
    EXPECT_EQ(form.SincCutoffEdit.Text(), row.cutoff);
    EXPECT_EQ(form.LowPassOffCheck.Checked(), row.low_pass_off);
    EXPECT_EQ(Validate(), "");
  }
  // Standard with 24-bit output: the attenuation that check gives.
  form.Output24BitCheck.UserClick();
  // The preset's 120 replaces the 110 set by the check box. Going back to standard gives 110 and
  // not 100, so that preset takes the 24-bit check into account.
  ASSERT_TRUE(form.QualityCombo.UserSelect(1));
  EXPECT_EQ(form.AttenuationDbEdit.Text(), "120");
  ASSERT_TRUE(form.QualityCombo.UserSelect(0));
  EXPECT_EQ(form.AttenuationDbEdit.Text(), "110");
  // A hand setting after a preset holds.
  ASSERT_TRUE(form.QualityCombo.UserSelect(2));
  form.SincWindowBetaEdit.UserType("9");
  // The preset checked this box, so the click unchecks it. The sum range still at 148 shows that
  // editing two controls leaves the rest of the preset in place.
  form.LowPassOffCheck.UserClick();
  EXPECT_EQ(form.SincWindowBetaEdit.Text(), "9");
  EXPECT_FALSE(form.LowPassOffCheck.Checked());
  EXPECT_EQ(form.SumRangeEdit.Text(), "148");
}

}  // namespace
