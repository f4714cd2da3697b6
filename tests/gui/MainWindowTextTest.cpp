// The main window's texts, as the FLTK backend draws them, stay within
// their controls: at start, after a file was read, after a format was
// refused, with the longest rate and each item in the lists, through a
// session's conversions, refusals and batch, and every status line with
// usual names and with very long ones, in each of its languages. The window keeps its size (it is
// not resizable), so that size is the smallest it allows too. The program runs on the headless
// backend (its boxes and dialogs answered there); the FLTK backend mirrors the main window's
// controls and measures their texts in their fonts. Skipped without a display.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/WindowTexts.h"
#include "platform/Application.h"
#include "platform/Headless.h"
#include "platform/fltk/FltkBackend.h"

namespace {

using platform::ControlKind;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

class MainWindowTextTest : public ::testing::TestWithParam<app::WindowLanguage> {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    auto owned = std::make_unique<platform::HeadlessBackend>();
    headless = owned.get();
    headless->file_dialog_responder = [this](const platform::FileDialogRequest&) {
      return dialog_answer;
    };
    app = std::make_unique<platform::TApplication>(std::move(owned));
    program = std::make_unique<app::Program>(*app, GetParam());
    fltk = std::make_unique<platform::fltk::FltkBackend>();
    fltk->Attach(program->Window());
    program->Window().Show();
    dir = std::filesystem::temp_directory_path() / ("pelvane-text-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (fltk && program) fltk->Detach(program->Window());
    program.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  void Read(const std::string& path) {
    dialog_answer = path;
    program->Window().ReadButton.UserClick();
    program->RunUntilWorkersEnded();
    dialog_answer.reset();
  }
  std::string Sox(const std::string& name, const std::string& format) {
    const std::string path = (dir / name).string();
    EXPECT_EQ(std::system(("sox -n " + format + " " + Quote(path) + " synth 0.5 sine 440").c_str()),
              0);
    return path;
  }

  // Every visible control whose text passes its box, as "name: text".
  // Path fields scroll their text by design and are left out.
  std::vector<std::string> TextsPastTheirBoxes() {
    std::vector<std::string> past;
    const int window_width = fltk->WindowOf(program->Window())->w();
    for (const auto& control : program->Window().Controls()) {
      Fl_Widget* widget = fltk->WidgetOf(*control);
      if (!widget || !control->Visible() || control->Text().empty()) continue;
      if (control->Name().find("PathEdit") != std::string::npos) continue;
      int room = 0, text_width = 0;
      switch (control->Kind()) {
        case ControlKind::Label: {
          fl_font(widget->labelfont(), widget->labelsize());
          text_width = static_cast<int>(fl_width(control->Text().c_str()));
          // A label sized to its text ends where the window does at most.
          room = control->GetBounds().width ? widget->w() : window_width - widget->x();
          break;
        }
        case ControlKind::Button:
        case ControlKind::CheckBox: {
          fl_font(widget->labelfont(), widget->labelsize());
          text_width = static_cast<int>(fl_width(control->Text().c_str()));
          // A check box's mark takes the height of its box and a gap.
          room = widget->w() - (control->Kind() == ControlKind::CheckBox ? widget->h() + 2 : 4);
          break;
        }
        case ControlKind::Edit: {
          auto* input = static_cast<Fl_Input*>(widget);
          fl_font(input->textfont(), input->textsize());
          text_width = static_cast<int>(fl_width(control->Text().c_str()));
          room = input->w() - Fl::box_dw(input->box()) - 2;
          break;
        }
        case ControlKind::ComboBox: {
          auto* choice = static_cast<Fl_Input_Choice*>(widget);
          fl_font(choice->textfont(), choice->textsize());
          text_width = static_cast<int>(fl_width(control->Text().c_str()));
          room = choice->input()->w() - Fl::box_dw(choice->input()->box()) - 2;
          break;
        }
        default: continue;
      }
      if (text_width > room)
        past.push_back(control->Name() + ": " + control->Text() + " (" +
                       std::to_string(text_width) + " px in " + std::to_string(room) + ")");
    }
    return past;
  }

  platform::HeadlessBackend* headless = nullptr;
  std::unique_ptr<platform::TApplication> app;
  std::unique_ptr<app::Program> program;
  std::unique_ptr<platform::fltk::FltkBackend> fltk;
  std::optional<std::string> dialog_answer;
  std::filesystem::path dir;
};

TEST_P(MainWindowTextTest, NoTextPassesItsControl) {
  app::MainWindow& window = program->Window();
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "at start";

  Read(Sox("テイク1.wav", "-r 96000 -c 2 -b 24"));
  EXPECT_EQ(window.FileLineLabel.Text(), "PCM 24 bit · 0:00.5");
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "after reading a file";

  Read(Sox("ima.wav", "-r 44100 -c 2 -e ima-adpcm"));
  EXPECT_NE(window.FileLineLabel.Text().find("IMA ADPCM"), std::string::npos);
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "after a refusal";

  Read(Sox("six.wav", "-r 44100 -c 6 -b 16"));
  EXPECT_EQ(window.FileLineLabel.Text(), GetParam() == app::WindowLanguage::kEnglish
                                             ? "PCM 16 bit · 5.1 (6 ch) · 0:00.5"
                                             : "PCM 16 bit · 5.1 (6ch) · 0:00.5");
  EXPECT_FALSE(window.ToMonoCheck.Enabled());
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "after six channels";

  // The measure finds a text that does pass its control.
  window.StatusLabel.SetText(std::string(200, 'W'));
  EXPECT_EQ(TextsPastTheirBoxes().size(), 1u);
  window.StatusLabel.SetText("");

  for (const char* rate : {"192000", "176400", "44100"}) {
    window.TargetRateEdit.UserType(rate);
    EXPECT_EQ(window.RatePresetCombo.Text(), rate);
    EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << rate;
  }
  // A rate the list does not hold: its last item.
  window.TargetRateEdit.UserType("12345");
  EXPECT_EQ(window.RatePresetCombo.Text(), window.RatePresetCombo.Items().back());
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "a typed rate";
  for (int item = 0; item < static_cast<int>(window.QualityCombo.Items().size()); ++item) {
    ASSERT_TRUE(window.QualityCombo.UserSelect(item));
    EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << window.QualityCombo.Text();
  }
}

// A session's lines as the window shows them: a conversion running and
// done, its skip, the replace question declined, a file the reader refuses,
// a batch's summary, a folder dropped without the batch check.
TEST_P(MainWindowTextTest, ThreadedNoLineOfASessionPassesItsControl) {
  app::MainWindow& window = program->Window();
  window.Show();  // a drop reaches a window on the screen only
  Read(Sox("take1.wav", "-r 44100 -c 2 -b 16"));
  window.TargetRateEdit.UserType("48000");
  window.ConvertButton.UserClick();
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "converting";
  program->RunUntilWorkersEnded();
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "converted";
  window.ConvertButton.UserClick();
  program->RunUntilWorkersEnded();
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "skipped";
  window.SkipExistingCheck.UserClick();
  headless->message_box_responder = [](const std::string&, const std::string&,
                                       platform::MessageButtons) {
    return platform::ModalResult::Cancel;
  };
  window.ConvertButton.UserClick();
  program->RunUntilWorkersEnded();
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "kept";

  const std::string cut = (dir / "cut.wav").string();
  std::FILE* file = std::fopen(cut.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("RIFF", file);
  std::fclose(file);
  Read(cut);
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "a header cut short";

  std::filesystem::create_directories(dir / "in");
  std::filesystem::copy_file(dir / "take1.wav", dir / "in" / "a.wav");
  std::filesystem::copy_file(cut, dir / "in" / "bad.wav");
  ASSERT_TRUE(window.UserDropFiles({(dir / "in").string()}));
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "a folder without the check";
  window.BatchRefusalBoxes = false;
  window.BatchDirectoryCheck.UserClick();
  ASSERT_TRUE(window.UserDropFiles({(dir / "in").string()}));
  program->RunUntilWorkersEnded();
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "a batch's summary";
}

// Every text of the status line, with names and reasons as long as a
// user's usually are, and the file line's reasons for a file refused.
TEST_P(MainWindowTextTest, EveryStatusAndFileLineTextFitsWithUsualNames) {
  using app::FilledText;
  using T = app::WindowText;
  const app::WindowLanguage language = GetParam();
  app::MainWindow& window = program->Window();
  const std::string input = "take12_2027-01-04.wav", output = "take12_2027-01-04_b.wav";
  const std::string folder = "/home/user/recordings/2027-01-04";
  auto words = [language](T role) { return app::Text(role, language); };
  const std::string other_settings =
      FilledText(T::kOtherSettingsReason, language, {"48000 Hz, not 44100"});
  const std::string redone = FilledText(T::kIncompleteRedoneReason, language, {"0:02 of 0:04"});
  const std::string tally = FilledText(T::kBatchTally, language, {"120", "12", "3", "1"}) +
                            FilledText(T::kBatchTallyStopped, language, {"1"});
  const std::vector<std::string> status_lines = {
      FilledText(T::kReadStatus, language, {input}),
      FilledText(T::kNotReadStatus, language, {input, words(T::kEndsInHeaderReason)}),
      FilledText(T::kConvertingStatus, language, {input, output}),
      FilledText(T::kConvertingFolderStatus, language, {folder}),
      FilledText(T::kConvertedStatus, language, {output, "12.3 s"}) +
          FilledText(T::kConvertedNote, language, {redone}),
      FilledText(T::kSkippedStatus, language, {words(T::kReplaceDeclinedReason), output}),
      FilledText(T::kRefusedStatus, language, {input, other_settings}),
      FilledText(T::kFailedStatus, language, {output, "No space left on device"}),
      FilledText(T::kStoppedStatus, language, {output}),
      words(T::kStoppingStatus),
      FilledText(T::kBatchDoneStatus, language, {tally}),
      FilledText(T::kBatchStoppedStatus, language, {tally}),
      FilledText(T::kFolderNeedsBatchStatus, language, {words(T::kBatchDirectoryCheck)}),
      words(T::kFolderWhileConvertingStatus),
      FilledText(T::kFolderWithoutWavStatus, language, {folder}),
  };
  for (const std::string& line : status_lines) {
    window.StatusLabel.SetText(line);
    EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << line;
  }
  window.StatusLabel.SetText("");
  for (const T reason : {T::kCantOpenReason, T::kEmptyFileReason, T::kEndsInHeaderReason}) {
    window.FileLineLabel.SetText("× " + words(reason));
    EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << words(reason);
  }
  window.FileLineLabel.SetText("× " + FilledText(T::kNotConvertedReason, language, {"IMA ADPCM"}));
  EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << window.FileLineLabel.Text();
}

// Every line that shows a file's name or a folder's path, with a name of
// 200 characters (ASCII and Japanese): the name shortened in its middle,
// its start and its end kept, the line within its control.
TEST_P(MainWindowTextTest, EveryLineWithAVeryLongNameEndsWithinItsControl) {
  using app::NameValue;
  using T = app::WindowText;
  const app::WindowLanguage language = GetParam();
  app::MainWindow& window = program->Window();
  auto repeated = [](const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
  };
  // 16 * 12 + 8 and 8 * 24 + 8 code points.
  const std::string ascii = repeated("take_2027-01-04_", 12) + "_001.wav";
  const std::string japanese = repeated("長い録音のテイク", 24) + "_001.wav";
  const std::string reason = app::Text(T::kEndsInHeaderReason, language);
  for (const std::string& name : {ascii, japanese}) {
    const std::string folder = "/home/user/" + name;
    const std::vector<std::function<void()>> lines = {
        [&] { window.ShowStatus(T::kReadStatus, {NameValue(name)}); },
        [&] {
          window.ShowStatus(T::kNotReadStatus, {NameValue(name), reason});
        },
        [&] {
          window.ShowStatus(T::kConvertingStatus, {NameValue(name), NameValue(name)});
        },
        [&] { window.ShowStatus(T::kConvertingFolderStatus, {NameValue(folder)}); },
        [&] {
          window.ShowStatus(T::kConvertedStatus, {NameValue(name), "12.3 s"});
        },
        [&] {
          window.ShowStatus(T::kSkippedStatus, {reason, NameValue(name)});
        },
        [&] {
          window.ShowStatus(T::kRefusedStatus, {NameValue(name), reason});
        },
        [&] {
          window.ShowStatus(T::kFailedStatus, {NameValue(name), "No space left on device"});
        },
        [&] { window.ShowStatus(T::kStoppedStatus, {NameValue(name)}); },
        [&] { window.ShowStatus(T::kFolderWithoutWavStatus, {NameValue(folder)}); },
    };
    for (const auto& show_line : lines) {
      show_line();
      const std::string& shown = window.StatusLabel.Text();
      EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << shown;
      EXPECT_NE(shown.find("…"), std::string::npos) << shown;
      EXPECT_NE(shown.find(name.substr(0, 6)), std::string::npos) << shown;
      EXPECT_NE(shown.find("_001.wav"), std::string::npos) << shown;
    }
  }
}

// Files read and converted under long names: the status line shortens
// them, the path fields keep them whole.
TEST_P(MainWindowTextTest, ThreadedLongFileNamesOfASessionEndWithinTheStatusLine) {
  app::MainWindow& window = program->Window();
  // At most 255 bytes with the output's suffix: 200 ASCII characters, and
  // 80 Japanese ones of three bytes each.
  std::string japanese;
  for (int i = 0; i < 8; ++i) japanese += "長い録音のテイク";
  for (const std::string& stem : {std::string(196, 'a'), japanese + "_001"}) {
    const std::string input = Sox(stem + ".wav", "-r 44100 -c 2 -b 16");
    Read(input);
    EXPECT_EQ(window.InputPathEdit.Text(), input);
    EXPECT_NE(window.StatusLabel.Text().find("…"), std::string::npos);
    EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "read";
    window.TargetRateEdit.UserType("48000");
    window.ConvertButton.UserClick();
    EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "converting";
    program->RunUntilWorkersEnded();
    EXPECT_TRUE(std::filesystem::exists(window.OutputPathEdit.Text()));
    EXPECT_NE(window.StatusLabel.Text().find("…"), std::string::npos);
    EXPECT_EQ(TextsPastTheirBoxes(), std::vector<std::string>{}) << "converted";
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowTextTest,
                         ::testing::Values(app::WindowLanguage::kJapanese,
                                           app::WindowLanguage::kEnglish),
                         [](const auto& info) {
                           return info.param == app::WindowLanguage::kEnglish ? "English"
                                                                              : "Japanese";
                         });

}  // namespace
