// ValidateSettings and the window's reactions to its settings.
#include <gtest/gtest.h>

#include "AppFixture.h"

namespace {

class SettingsTest : public app_test::ProgramTest {
 protected:
  // Runs the validation; returns the text of the box it showed ("" when none).
  std::string Validate(bool* passed = nullptr) {
    backend->ClearShown();
    const bool ok = Window().ValidateSettings();
    if (passed) *passed = ok;
    if (backend->Shown().empty()) return "";
    EXPECT_EQ(backend->Shown().size(), 1u);
    EXPECT_EQ(backend->Shown()[0].caption, "エラー");
    EXPECT_EQ(backend->Shown()[0].buttons, platform::MessageButtons::Ok);
    EXPECT_FALSE(ok);
    return backend->Shown()[0].text;
  }
  platform::TEdit& Edit(const std::string& name) {
    return *static_cast<platform::TEdit*>(Window().FindControl(name));
  }
};

TEST_F(SettingsTest, DefaultsPass) {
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
  const Case cases[] = {
      // 1, 2: TargetRate
      {"Edit3", "直接入力", "サンプリング周波数fsが整数ではありません。"},
      {"Edit3", "44100.0", "サンプリング周波数fsが整数ではありません。"},
      {"Edit3", "", "サンプリング周波数fsが整数ではありません。"},
      {"Edit3", "0", "サンプリング周波数fsが正の整数ではありません。"},
      {"Edit3", "-44100", "サンプリング周波数fsが正の整数ではありません。"},
      // 3, 4: SumRange
      {"Edit7", "abc", "積和計算する指数の範囲が整数ではありません。"},
      {"Edit7", "0", "積和計算する指数の範囲が正の整数ではありません。"},
      // 5, 6: AttenuationDb
      {"Edit5", "100.5", "減衰量が整数ではありません。"},
      {"Edit5", "49", "減推量が50以上の正の整数ではありません。"},
      {"Edit5", "-100", "減推量が50以上の正の整数ではありません。"},
      // 7, 8: PassbandRatio
      {"Edit6", "abc", "通過域が実数ではありません。"},
      {"Edit6", "0,9", "通過域が実数ではありません。"},
      {"Edit6", "0", "通過域が0～1内の範囲ではありません。"},
      {"Edit6", "1", "通過域が0～1内の範囲ではありません。"},
      {"Edit6", "1.5", "通過域が0～1内の範囲ではありません。"},
      {"Edit6", "-0.1", "通過域が0～1内の範囲ではありません。"},
      // 9, 10: SinTableSize (hidden, set by program)
      {"Edit9", "2000.0", "sin テーブルの大きさが整数ではありません。"},
      {"Edit9", "0", "sin テーブルの大きさが正の整数ではありません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " = '" + c.value + "'");
    platform::TEdit& edit = Edit(c.edit);
    const std::string saved = edit.Text();
    edit.SetText(c.value);
    EXPECT_EQ(Validate(), c.message);
    EXPECT_EQ(edit.Text(), c.value) << "validation changes nothing";
    edit.SetText(saved);
  }
}

TEST_F(SettingsTest, BoundaryValuesPass) {
  const std::pair<const char*, const char*> passing[] = {
      {"Edit3", "1"},    {"Edit3", "+48000"}, {"Edit7", "1"},     {"Edit5", "50"},
      {"Edit6", "0.999"}, {"Edit6", "9e-1"},  {"Edit6", "0.0001"}, {"Edit9", "1"},
  };
  for (const auto& [name, value] : passing) {
    SCOPED_TRACE(std::string(name) + " = '" + value + "'");
    platform::TEdit& edit = Edit(name);
    const std::string saved = edit.Text();
    edit.SetText(value);
    bool passed = false;
    EXPECT_EQ(Validate(&passed), "");
    EXPECT_TRUE(passed);
    edit.SetText(saved);
  }
}

TEST_F(SettingsTest, FirstFailureWins) {
  Edit("Edit7").SetText("x");
  Edit("Edit6").SetText("2");
  EXPECT_EQ(Validate(), "積和計算する指数の範囲が整数ではありません。");
  Edit("Edit3").SetText("0");
  EXPECT_EQ(Validate(), "サンプリング周波数fsが正の整数ではありません。");
}

TEST_F(SettingsTest, PresetsCopyTheirTextIntoTheTargetRate) {
  app::MainWindow& f = Window();
  const auto& items = f.ComboBox1.Items();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    ASSERT_TRUE(f.ComboBox1.UserSelect(i));
    EXPECT_EQ(f.Edit3.Text(), items[i]);
  }
  // The last item leaves its own text, which the validation refuses.
  EXPECT_EQ(f.Edit3.Text(), "直接入力");
  EXPECT_EQ(Validate(), "サンプリング周波数fsが整数ではありません。");
  f.Edit3.UserType("96000");
  EXPECT_EQ(Validate(), "");
}

TEST_F(SettingsTest, Output24BitSetsTheAttenuation) {
  app::MainWindow& f = Window();
  f.Edit5.UserType("75");
  f.CheckBox11.UserClick();
  EXPECT_EQ(f.Edit5.Text(), "110");
  f.CheckBox11.UserClick();
  EXPECT_EQ(f.Edit5.Text(), "100");
  // A value typed afterwards stays.
  f.CheckBox11.UserClick();
  f.Edit5.UserType("120");
  EXPECT_EQ(f.Edit5.Text(), "120");
}

TEST_F(SettingsTest, HiddenFftOptionsReactAsDeclared) {
  app::MainWindow& f = Window();
  auto check_all = [&] {
    f.CheckBox1.SetChecked(true);
    f.CheckBox2.SetChecked(true);
    f.CheckBox8.SetChecked(true);
  };
  check_all();
  f.CheckBox10.SetChecked(true);
  f.CheckBox9.SetChecked(true);
  EXPECT_TRUE(f.CheckBox9.Checked());
  EXPECT_FALSE(f.CheckBox1.Checked());
  EXPECT_FALSE(f.CheckBox2.Checked());
  EXPECT_FALSE(f.CheckBox8.Checked());
  EXPECT_FALSE(f.CheckBox10.Checked());

  check_all();
  f.CheckBox10.SetChecked(true);
  EXPECT_TRUE(f.CheckBox10.Checked());
  EXPECT_FALSE(f.CheckBox1.Checked());
  EXPECT_FALSE(f.CheckBox2.Checked());
  EXPECT_FALSE(f.CheckBox8.Checked());
  EXPECT_FALSE(f.CheckBox9.Checked());

  // Unchecking makes the mono and low-pass boxes visible.
  f.CheckBox1.SetVisible(false);
  f.CheckBox2.SetVisible(false);
  f.CheckBox10.SetChecked(false);
  EXPECT_TRUE(f.CheckBox1.Visible());
  EXPECT_TRUE(f.CheckBox2.Visible());
  f.CheckBox9.SetChecked(true);
  f.CheckBox1.SetVisible(false);
  f.CheckBox9.SetChecked(false);
  EXPECT_TRUE(f.CheckBox1.Visible());

  f.CheckBox2.SetChecked(true);
  f.CheckBox1.SetChecked(true);
  f.CheckBox12.SetChecked(true);
  EXPECT_FALSE(f.CheckBox2.Checked());
  EXPECT_TRUE(f.CheckBox1.Checked());
}

TEST_F(SettingsTest, JobWindowMapsSettingsToTheirControls) {
  app::MainWindow& f = Window();
  worker::JobWindow& w = f;
  using worker::CheckField;
  using worker::TextField;
  const std::pair<TextField, platform::TControl*> texts[] = {
      {TextField::TargetRate, &f.Edit3},       {TextField::SumRange, &f.Edit7},
      {TextField::AttenuationDb, &f.Edit5},    {TextField::PassbandRatio, &f.Edit6},
      {TextField::VolumeDb, &f.Edit17},        {TextField::OutputSuffix, &f.Edit8},
      {TextField::SinTableSize, &f.Edit9},     {TextField::FftCutoff, &f.Edit13},
      {TextField::FftAttenuationDb, &f.Edit14}, {TextField::FftTransitionWidth, &f.Edit15},
      {TextField::InputRate, &f.Edit10},       {TextField::InputBits, &f.Edit16},
      {TextField::CutoffRatio, &f.Edit4},      {TextField::VolumeGain, &f.Edit18},
      {TextField::RateLabel, &f.Label1},       {TextField::ChannelLabel, &f.Label2},
  };
  int n = 0;
  for (const auto& [field, control] : texts) {
    const std::string value = "v" + std::to_string(n++);
    w.SetText(field, value);
    EXPECT_EQ(control->Text(), value) << control->Name();
    EXPECT_EQ(w.Text(field), value) << control->Name();
  }
  const std::pair<CheckField, platform::TCheckBox*> checks[] = {
      {CheckField::ToMono, &f.CheckBox1},           {CheckField::SkipExisting, &f.CheckBox6},
      {CheckField::LowPassOff, &f.CheckBox2},       {CheckField::PseudoMinPhase, &f.CheckBox13},
      {CheckField::SkipSincSameRate, &f.CheckBox3}, {CheckField::Output24Bit, &f.CheckBox11},
      {CheckField::BatchDirectory, &f.CheckBox4},   {CheckField::TwoThreads, &f.CheckBox7},
      {CheckField::UseSinTable, &f.CheckBox5},      {CheckField::FftFourTimes, &f.CheckBox8},
      {CheckField::ZeroInsertFir4x, &f.CheckBox9},  {CheckField::ZeroInsertFixedFc4x, &f.CheckBox10},
      {CheckField::FftLowPassSameRate, &f.CheckBox12},
  };
  for (const auto& [field, box] : checks) {
    const bool before = box->Checked();
    EXPECT_EQ(w.Checked(field), before) << box->Name();
    box->SetChecked(!before);
    EXPECT_EQ(w.Checked(field), !before) << box->Name();
  }

  // Slots.
  w.SetInputPath(1, "/a/in1.wav");
  w.SetOutputPath(1, "/a/out1.wav");
  w.SetInputPath(2, "/a/in2.wav");
  w.SetOutputPath(2, "/a/out2.wav");
  EXPECT_EQ(f.Edit1.Text(), "/a/in1.wav");
  EXPECT_EQ(f.Edit2.Text(), "/a/out1.wav");
  EXPECT_EQ(f.Edit11.Text(), "/a/in2.wav");
  EXPECT_EQ(f.Edit12.Text(), "/a/out2.wav");
  EXPECT_EQ(w.InputPath(0), "/a/in1.wav") << "any slot but 2 is slot 1";
  w.SetProgress(1, 30);
  w.SetProgress(2, 70);
  EXPECT_EQ(f.ProgressBar1.Position(), 30);
  EXPECT_EQ(f.ProgressBar2.Position(), 70);
  w.LogLine(1, "one");
  w.LogLine(2, "two");
  w.LogLine(7, "seven");
  EXPECT_EQ(Log(1), (std::vector<std::string>{"one", "seven"}));
  EXPECT_EQ(Log(2), (std::vector<std::string>{"two"}));
  w.SetTitle("1 3%.2 5%");
  EXPECT_EQ(app->Title(), "1 3%.2 5%");
  EXPECT_EQ(w.Title(), "1 3%.2 5%");

  backend->message_box_responder = [](const std::string&, const std::string&,
                                      platform::MessageButtons) {
    return platform::ModalResult::Cancel;
  };
  EXPECT_EQ(w.MessageBox("q", "確認", true), worker::BoxAnswer::Cancel);
  EXPECT_EQ(w.MessageBox("e", "エラー", false), worker::BoxAnswer::Ok);
  EXPECT_EQ(backend->Shown().back().buttons, platform::MessageButtons::Ok);

  w.SetButtonEnabled(worker::JobButton::SaveFile, true);
  w.SetButtonEnabled(worker::JobButton::Convert, true);
  EXPECT_TRUE(f.Button3.Enabled());
  EXPECT_TRUE(f.Button4.Enabled());
}

}  // namespace
