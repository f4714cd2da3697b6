// The main window's texts, as the FLTK backend draws them, stay within
// their controls: at start, after a file was read, after a format was
// refused and with the longest rate in the rate list, in each of its
// languages. The window keeps its size (it is not resizable), so that size
// is the smallest it allows too.
// The program runs on the headless backend (its boxes and dialogs answered
// there); the FLTK backend mirrors the main window's controls and measures
// their texts in their fonts. Skipped without a display.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/MainWindow.h"
#include "app/Program.h"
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
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowTextTest,
                         ::testing::Values(app::WindowLanguage::kJapanese,
                                           app::WindowLanguage::kEnglish),
                         [](const auto& info) {
                           return info.param == app::WindowLanguage::kEnglish ? "English"
                                                                              : "Japanese";
                         });

}  // namespace
