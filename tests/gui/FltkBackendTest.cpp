// The FLTK backend against a small demo form, on a real (virtual) display.
// Skipped when no display is available.
//
// GoogleTest comes before the FLTK headers: X11 defines a macro None.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/fltk/FltkBackend.h"

using platform::Bounds;
using platform::TApplication;
using platform::TButton;
using platform::TCheckBox;
using platform::TComboBox;
using platform::TEdit;
using platform::TForm;
using platform::TLabel;
using platform::TMemo;
using platform::TProgressBar;
using platform::fltk::FltkBackend;

namespace {

// A form with one control of each kind, laid out as the main window's are.
struct DemoForm : TForm {
  // The control members are references bound to what Add returns. Members are initialised in the
  // order of their declaration below, so that order, not the order of this list, decides which
  // control is added first.
  explicit DemoForm(TApplication& app)
      : TForm(app, "Demo", "Demo - デモ", Bounds{40, 30, 400, 300}),
        button(Add<TButton>("Button1", Bounds{8, 8, 153, 25}, "(1)読み込み")),
        edit(Add<TEdit>("Edit1", Bounds{168, 8, 120, 20}, "44100")),
        label(Add<TLabel>("Label1", Bounds{168, 32, 0, 0}, "")),
        check(Add<TCheckBox>("CheckBox1", Bounds{8, 48, 121, 17}, "24bit 出力", false)),
        combo(Add<TComboBox>("ComboBox1", Bounds{168, 48, 65, 20}, "44100",
                             std::vector<std::string>{"48000", "44100", "直接入力"})),
        memo(Add<TMemo>("Memo1", Bounds{8, 80, 169, 120}, std::vector<std::string>{""})),
        progress(Add<TProgressBar>("ProgressBar1", Bounds{8, 210, 300, 16})),
        hidden(Add<TButton>("Button6", Bounds{300, 8, 60, 25}, "hidden")) {
    SetFont("ＭＳ Ｐゴシック", 12);
    // Set after the form's font, so that the check box differs from it: the first test expects 11
    // here and 12 on the button.
    check.SetFontPixels(11);
    hidden.SetVisible(false);
    button.OnClick = [this] { ++clicks; };
    // The handlers write to the edit, so a test can tell from its text whether a handler ran and
    // what state it saw.
    check.OnClick = [this] { edit.SetText(check.Checked() ? "110" : "100"); };
    combo.OnSelect = [this] { edit.SetText(combo.Text()); };
    OnClose = [this] { ++closes; };
  }
  TButton& button;
  TEdit& edit;
  TLabel& label;
  TCheckBox& check;
  TComboBox& combo;
  TMemo& memo;
  TProgressBar& progress;
  TButton& hidden;
  int clicks = 0;
  int closes = 0;
};

// The application owns the backend, and the fixture keeps a plain pointer to it for the checks.
// That pointer is valid only as long as app lives.
class FltkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    // A skip here keeps the test body from running, but TearDown still follows, with all three
    // members null.
    if (!display || !*display) GTEST_SKIP() << "no X display";
    auto owned = std::make_unique<FltkBackend>();
    // Taken before the move below, which leaves owned empty.
    backend = owned.get();
    app = std::make_unique<TApplication>(std::move(owned));
    backend->SetApplication(app.get());
    form = std::make_unique<DemoForm>(*app);
    app->SetMainForm(form.get());
    // The form is attached before it is shown, so its window and widgets exist when Show asks for
    // them.
    backend->Attach(*form);
    form->Show();
    Settle();
  }
  // The order matters: the backend lets go of the form while both exist, then the form goes before
  // the application it was built on, and the application last, taking the backend with it.
  void TearDown() override {
    if (form && backend) backend->Detach(*form);
    form.reset();
    app.reset();
  }
  // Lets the window come up and redraw.
  static void Settle() {
    // Each round waits at most 20 ms and returns sooner when an event arrives, so several rounds
    // are needed for a chain of events such as map, expose and draw.
    for (int i = 0; i < 5; ++i) Fl::wait(0.02);
  }
  template <class W>
  W* Widget(const platform::TControl& c) {
    // The cast is unchecked: the caller must name the class the backend made for this control, or
    // one of its bases.
    return static_cast<W*>(backend->WidgetOf(c));
  }

  FltkBackend* backend = nullptr;
  std::unique_ptr<TApplication> app;
  std::unique_ptr<DemoForm> form;
};

}  // namespace

TEST_F(FltkBackendTest, WindowAndWidgetsFollowTheDeclaration) {
  Fl_Double_Window* win = backend->WindowOf(*form);
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->shown());
  EXPECT_EQ(win->x(), 40);
  EXPECT_EQ(win->y(), 30);
  EXPECT_EQ(win->w(), 400);
  EXPECT_EQ(win->h(), 300);
  EXPECT_STREQ(win->label(), "Demo - デモ");

  auto* button = Widget<Fl_Button>(form->button);
  EXPECT_EQ(button->x(), 8);
  EXPECT_EQ(button->y(), 8);
  EXPECT_EQ(button->w(), 153);
  EXPECT_EQ(button->h(), 25);
  EXPECT_STREQ(button->label(), "(1)読み込み");
  // The Japanese font name must map to a font of its own; falling back to FL_HELVETICA, FLTK's
  // default label font, would fail the next check.
  EXPECT_EQ(button->labelfont(), FltkBackend::FontFor("ＭＳ Ｐゴシック"));
  EXPECT_NE(button->labelfont(), FL_HELVETICA);
  EXPECT_EQ(button->labelsize(), 12);
  EXPECT_EQ(Widget<Fl_Check_Button>(form->check)->labelsize(), 11);

  EXPECT_STREQ(Widget<Fl_Input>(form->edit)->value(), "44100");
  EXPECT_STREQ(Widget<Fl_Input_Choice>(form->combo)->value(), "44100");
  // FLTK counts the empty item that ends a menu, hence one more than the three entries.
  EXPECT_EQ(Widget<Fl_Input_Choice>(form->combo)->menubutton()->size(), 3 + 1);
  // A hidden control still has a widget, only an invisible one, so it can be shown later without
  // attaching again.
  EXPECT_FALSE(backend->WidgetOf(form->hidden)->visible());
  EXPECT_TRUE(backend->WidgetOf(form->button)->visible());
}

// Covers the direction from program to screen: each setter must update the widget at once, since
// no event loop runs between a change and its check.
TEST_F(FltkBackendTest, ProgramChangesReachTheWidgets) {
  form->edit.SetText("96000");
  EXPECT_STREQ(Widget<Fl_Input>(form->edit)->value(), "96000");

  form->button.SetEnabled(false);
  EXPECT_FALSE(backend->WidgetOf(form->button)->active());
  form->button.SetEnabled(true);
  EXPECT_TRUE(backend->WidgetOf(form->button)->active());

  form->check.SetChecked(true);  // runs OnClick as well
  EXPECT_EQ(Widget<Fl_Check_Button>(form->check)->value(), 1);
  EXPECT_STREQ(Widget<Fl_Input>(form->edit)->value(), "110");

  form->combo.SetText("8000");
  EXPECT_STREQ(Widget<Fl_Input_Choice>(form->combo)->value(), "8000");

  form->memo.AddLine("freq=44100");
  form->memo.AddLine("nbit=16");
  auto* display = Widget<Fl_Text_Display>(form->memo);
  // text() returns a copy allocated with malloc, so each one is released with free.
  char* text = display->buffer()->text();
  // The memo starts with one empty line, so the first added line stands after a newline.
  EXPECT_STREQ(text, "\nfreq=44100\nnbit=16");
  free(text);
  form->memo.Clear();
  // Clear removes that empty first line too, so the new line has no newline before it.
  form->memo.AddLine("again");
  text = display->buffer()->text();
  EXPECT_STREQ(text, "again");
  free(text);

  form->progress.SetPosition(42);
  EXPECT_FLOAT_EQ(Widget<Fl_Progress>(form->progress)->value(), 42.0f);
  EXPECT_STREQ(Widget<Fl_Progress>(form->progress)->label(), "42%");

  // An auto-sized label grows with its text.
  Fl_Widget* label = backend->WidgetOf(form->label);
  form->label.SetText("サンプリング周波数 44100 Hz");
  EXPECT_STREQ(label->label(), "サンプリング周波数 44100 Hz");
  // Kept as a number, because the same widget is resized by the next SetText.
  const int wide = label->w();
  EXPECT_GT(wide, 100);
  EXPECT_GT(label->h(), 8);
  form->label.SetText("モノ");
  EXPECT_LT(label->w(), wide);

  form->hidden.SetVisible(true);
  EXPECT_TRUE(backend->WidgetOf(form->hidden)->visible());

  form->SetCaption("新しい題");
  EXPECT_STREQ(backend->WindowOf(*form)->label(), "新しい題");
  // Hiding must keep the window itself: WindowOf is asked again while the form is hidden and has
  // to return a window that can be shown once more.
  form->Hide();
  EXPECT_FALSE(backend->WindowOf(*form)->shown());
  form->Show();
  EXPECT_TRUE(backend->WindowOf(*form)->shown());
}

// Covers the direction from screen to program. do_callback runs a widget's callback as a user's
// action would but leaves its value alone, so the tests set the value first and then call it.
TEST_F(FltkBackendTest, UserActionsRunTheFormsHandlers) {
  backend->WidgetOf(form->button)->do_callback();
  EXPECT_EQ(form->clicks, 1);

  // A disabled control refuses, whatever the widget reports.
  form->button.SetEnabled(false);
  // do_callback does not look at whether the widget is active, so the refusal has to come from the
  // code behind the callback.
  backend->WidgetOf(form->button)->do_callback();
  EXPECT_EQ(form->clicks, 1);

  auto* check = Widget<Fl_Check_Button>(form->check);
  check->value(1);
  check->do_callback();
  EXPECT_TRUE(form->check.Checked());
  EXPECT_EQ(form->edit.Text(), "110");
  check->value(0);
  check->do_callback();
  EXPECT_FALSE(form->check.Checked());
  EXPECT_EQ(form->edit.Text(), "100");

  auto* input = Widget<Fl_Input>(form->edit);
  input->value("22050");
  input->do_callback();
  EXPECT_EQ(form->edit.Text(), "22050");

  auto* choice = Widget<Fl_Input_Choice>(form->combo);
  // Item 0 is "48000". The choice has to reach the combo's index and text, run OnSelect, which
  // copies the text to the edit, and show in the input field.
  choice->menubutton()->value(0);
  choice->menubutton()->do_callback();
  EXPECT_EQ(form->combo.ItemIndex(), 0);
  EXPECT_EQ(form->combo.Text(), "48000");
  EXPECT_EQ(form->edit.Text(), "48000");
  EXPECT_STREQ(choice->value(), "48000");
  choice->menubutton()->value(2);
  choice->menubutton()->do_callback();
  EXPECT_EQ(form->edit.Text(), "直接入力");

  // Typed text that matches no entry gives index -1. OnSelect does not run, so the edit keeps the
  // text of the last choice.
  choice->input()->value("12345");
  choice->input()->do_callback();
  EXPECT_EQ(form->combo.Text(), "12345");
  EXPECT_EQ(form->combo.ItemIndex(), -1);
  EXPECT_EQ(form->edit.Text(), "直接入力");  // typing is not a choice

  // The close box closes the form, which ends the loop of the main form.
  backend->WindowOf(*form)->do_callback();
  // Closing runs OnClose once and hides the form; the loop ends because SetUp made this the main
  // form.
  EXPECT_EQ(form->closes, 1);
  EXPECT_FALSE(form->Visible());
  EXPECT_TRUE(app->Terminated());
}

// The worker hands 200 calls to the main thread, which runs them from its event loop. The counters
// are atomic because both threads may touch them.
TEST_F(FltkBackendTest, WorkersSynchronizedCallsRunInTheLoop) {
  constexpr int kCalls = 200;
  std::atomic<int> ran{0};
  std::atomic<bool> on_main{true};
  std::thread worker([&] {
    for (int i = 0; i < kCalls; ++i) {
      // The call reads i by reference, so the test relies on Synchronize returning only after the
      // call has run; otherwise i could move on, or be gone, before it is read.
      app->Synchronize([&] {
        if (!app->OnMainThread()) on_main = false;
        form->progress.SetPosition(i % 101);
        ++ran;
      });
    }
  });
  // The loop must run before the join: the worker waits for calls that only this thread serves, so
  // joining first would block both.
  app->RunUntil([&] { return ran.load() == kCalls; });
  worker.join();
  EXPECT_EQ(ran.load(), kCalls);
  EXPECT_TRUE(on_main.load());
  // The last call has i = 199, and 199 % 101 = 98.
  EXPECT_FLOAT_EQ(Widget<Fl_Progress>(form->progress)->value(), float((kCalls - 1) % 101));
}

namespace {
// Presses the button labelled `label` of the topmost modal window.
bool PressBoxButton(const char* label) {
  Fl_Window* modal = Fl::modal();
  if (!modal) return false;
  // Only direct children are searched, so a button inside a nested group would not be found.
  for (int i = 0; i < modal->children(); ++i) {
    Fl_Widget* child = modal->child(i);
    if (child->label() && std::strcmp(child->label(), label) == 0) {
      // The callback may close the box, so the function returns without touching the child again.
      child->do_callback();
      return true;
    }
  }
  return false;
}
}  // namespace

TEST_F(FltkBackendTest, MessageBoxesAreModalAndReturnTheButtonPressed) {
  // A worker answers the box through the queue, which the box's loop serves.
  auto answer = [&](const char* label) {
    // The label is captured as a pointer, which holds because the callers pass string literals.
    // The thread starts before the box is up, so it may find no button and tries again every 10
    // ms.
    return std::thread([this, label] {
      bool pressed = false;
      while (!pressed) {
        app->Synchronize([&] { pressed = PressBoxButton(label); });
        if (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  };
  // Started before the call, since MessageBox blocks until the box is answered.
  std::thread t1 = answer("キャンセル");
  auto r1 = app->MessageBox("上書きしますか？", "確認", platform::MessageButtons::OkCancel);
  t1.join();
  EXPECT_EQ(r1, platform::ModalResult::Cancel);

  std::thread t2 = answer("OK");
  auto r2 = app->MessageBox(
      "このプログラムは標本化定理にもとづいて、SINCの積和計算によって　"
      "サンプリングレート変換をするものです。",
      "ご注意", platform::MessageButtons::Ok);
  t2.join();
  EXPECT_EQ(r2, platform::ModalResult::Ok);
  // An answered box must not stay modal, or it would keep input from the other windows.
  EXPECT_EQ(Fl::modal(), nullptr);
}

namespace {
// Goes through the shown windows and returns the first whose label equals the title, or null.
// Windows without a label are passed over. It walks FLTK's own window list, so workers call it
// through Synchronize.
Fl_Window* WindowTitled(const std::string& title) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && title == w->label()) return w;
  return nullptr;
}
// Searches depth first and returns the first child of class W, or of a class derived from it. A
// null label accepts any child of that class; otherwise the text must match too.
template <class W>
W* FindChild(Fl_Group* group, const char* label = nullptr) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* child = group->child(i);
    if (auto* hit = dynamic_cast<W*>(child))
      if (!label || (child->label() && std::strcmp(child->label(), label) == 0)) return hit;
    // as_group gives null for a widget that is not a group, which ends the descent there.
    if (Fl_Group* inner = child->as_group())
      if (W* hit = FindChild<W>(inner, label)) return hit;
  }
  return nullptr;
}
}  // namespace

TEST_F(FltkBackendTest, FileDialogsHaveTheirTitleAndAnswerOrCancel) {
  // FLTK's own chooser, the one shown where the desktop's is not installed.
  ::setenv("PELVANE_FILE_DIALOG", "fltk", 1);
  // A save request with a suggested name and folder. The default extension is given in the form of
  // a pattern, and the test expects just its ".wav" to be added.
  platform::FileDialogRequest save;
  save.kind = platform::FileDialogKind::Save;
  save.title = "保存するファイル名を設定";
  save.filter = "*.wav|*.wav";
  save.default_ext = "*.wav";
  save.file_name = "take1_b.wav";
  save.directory = ::testing::TempDir();
  const std::string chosen = ::testing::TempDir() + "out_c";

  // A worker plays the user: it types a name and confirms, through the queue
  // that the dialog's loop serves.
  std::string seen_name;
  // Everything is captured by reference, so the thread must be joined before these locals go. FLTK
  // is touched only inside Synchronize, on the thread that runs the dialog.
  std::thread user([&] {
    bool done = false;
    int sightings = 0;
    while (!done) {
      app->Synchronize([&] {
        Fl_Window* win = WindowTitled(save.title);
        // Let the chooser draw its list (directories in the bold face) first.
        if (!win || ++sightings < 3) return;
        // The fields are found by class, not by label, so the test does not depend on the
        // chooser's wording.
        auto* name = FindChild<Fl_File_Input>(win);
        auto* ok = FindChild<Fl_Return_Button>(win);
        if (!name || !ok) return;
        // The suggestion is saved before it is overwritten, and checked after the join.
        seen_name = name->value();
        name->value(chosen.c_str());
        ok->do_callback();
        done = true;
      });
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Blocks until the worker confirms. The typed name ends in "out_c", without an extension, so the
  // returned path ends in "out_c.wav".
  auto path = app->FileDialog(save);
  user.join();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, chosen + ".wav");  // the default extension is added
  EXPECT_NE(seen_name.find("take1_b.wav"), std::string::npos) << seen_name;
  // In the request's folder, not the working one.
  EXPECT_EQ(seen_name.rfind(::testing::TempDir(), 0), 0u) << seen_name;

  // The kind stays at its default. The title differs from the save request's, so the search below
  // cannot take one dialog for the other.
  platform::FileDialogRequest open;
  open.title = "WAVファイルの選択";
  open.filter = "*.wav|*.wav";
  std::thread cancel([&] {
    bool done = false;
    while (!done) {
      app->Synchronize([&] {
        Fl_Window* win = WindowTitled(open.title);
        if (!win) return;
        // The chooser's close box cancels, as its Cancel button does.
        win->do_callback();
        done = true;
      });
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto none = app->FileDialog(open);
  cancel.join();
  // A cancelled dialog gives an empty optional, not an empty path.
  EXPECT_FALSE(none.has_value());
}

// A drop from the desktop reaches FLTK as DND events, then a paste of the
// dropped files' URIs (text/uri-list); the test hands the window that paste.
TEST_F(FltkBackendTest, FilesDroppedOnAWindowReachTheFormAsPaths) {
  Fl_Double_Window* win = backend->WindowOf(*form);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->handle(FL_DND_ENTER), 0);  // no handler: no drops taken

  std::vector<std::string> dropped;
  // Setting the handler is what makes the window accept drops: the same event that returned 0
  // above now returns 1.
  form->OnDropFiles = [&](const std::vector<std::string>& paths) { dropped = paths; };
  EXPECT_EQ(win->handle(FL_DND_ENTER), 1);
  EXPECT_EQ(win->handle(FL_DND_RELEASE), 1);
  std::string uris = "file:///tmp/take%201.wav\r\nfile://localhost/tmp/%E3%83%86.wav\r\n";
  // FLTK's event text points straight into uris, so the string must outlive the paste. Both fields
  // are reset afterwards, so that no later event reads a pointer to this local.
  Fl::e_text = uris.data();
  Fl::e_length = static_cast<int>(uris.size());
  EXPECT_EQ(win->handle(FL_PASTE), 1);
  Fl::e_text = nullptr;
  Fl::e_length = 0;
  // The form hears of it from the loop, after the drop's own exchange.
  EXPECT_TRUE(dropped.empty());
  // Running the loop delivers the paths. "%20" becomes a space, the bytes E3 83 86 become one
  // character, and the host name localhost is dropped.
  Settle();
  EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/take 1.wav", "/tmp/テ.wav"}));
}

TEST_F(FltkBackendTest, AHandlersExceptionGoesToTheExceptionBoxAndTheLoopGoesOn) {
  app->SetTitle("Pelvane");
  form->button.OnClick = [] { throw std::runtime_error("handler failed"); };
  std::thread user([&] {
    bool pressed = false;
    while (!pressed) {
      // Both conditions are needed: the title shows that the box carries the application's name,
      // and the button press answers it.
      app->Synchronize([&] { pressed = WindowTitled("Pelvane") && PressBoxButton("OK"); });
      if (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // The exception must not leave this call: it would pass through the toolkit's code and end the
  // test here. The box runs its own loop, which serves the worker's queue.
  backend->WidgetOf(form->button)->do_callback();  // returns once the box is answered
  user.join();

  const std::string path = ::testing::TempDir() + "pelvane-gui-exception.txt";
  // The dump needs its path before it can be written; it then holds the exception's message and
  // the caption of the box that showed it.
  backend->EnableStateDump(path);
  backend->WriteStateDump();
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_NE(all.str().find("exception0=handler failed\n"), std::string::npos) << all.str();
  EXPECT_NE(all.str().find("box0.caption=Pelvane\n"), std::string::npos);
  std::remove(path.c_str());
}

TEST_F(FltkBackendTest, TitleIsTheMainWindowsIconNameAndTheDumpShowsState) {
  app->SetTitle("Pelvane");
  EXPECT_STREQ(backend->WindowOf(*form)->iconlabel(), "Pelvane");
  // A percent sign must arrive unchanged, neither doubled nor taken as a format.
  app->SetTitle("50% Pelvane");
  EXPECT_STREQ(backend->WindowOf(*form)->iconlabel(), "50% Pelvane");

  const std::string path = ::testing::TempDir() + "pelvane-gui-dump.txt";
  backend->EnableStateDump(path);
  // Runs the handler as well, so the dump must show "110" in the edit besides the checked box.
  form->check.SetChecked(true);
  backend->WriteStateDump();
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  const std::string dump = all.str();
  EXPECT_NE(dump.find("app.title=50% Pelvane\n"), std::string::npos);
  EXPECT_NE(dump.find("Demo.CheckBox1.checked=1\n"), std::string::npos);
  EXPECT_NE(dump.find("Demo.Edit1.text=110\n"), std::string::npos);
  EXPECT_NE(dump.find("Demo.Button1.geometry=8,8,153,25\n"), std::string::npos);
  // One line, because the memo starts with a single empty one.
  EXPECT_NE(dump.find("Demo.Memo1.lines=1\n"), std::string::npos);
  EXPECT_NE(dump.find("end=1\n"), std::string::npos);
  std::remove(path.c_str());
}

TEST(FltkHelpers, WrapTextKeepsEveryCharacterWithinTheWidth) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  FltkBackend backend;  // registers the font
  // Sets the font that fl_width measures with; the check of the line widths below depends on it.
  fl_font(FltkBackend::FontFor("ＭＳ Ｐゴシック"), 12);
  const std::string text =
      "このプログラムは標本化定理にもとづいて、SINCの積和計算によって　サンプリングレート変換を"
      "するものです。動作の保障はありません。";
  for (int width : {80, 200, 360}) {
    const std::string wrapped = platform::fltk::WrapText(text, width);
    std::string joined;
    std::istringstream lines(wrapped);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ++count;
      // Closing punctuation may hang over by one character.
      EXPECT_LE(fl_width(line.c_str()), width + 14) << line;
      joined += line;
    }
    // Joining the lines without any separator must give the text back, so wrapping may add
    // newlines but drop nothing, not even the full-width space.
    EXPECT_EQ(joined, text) << width;
    EXPECT_GT(count, 1) << width;
  }
  // A newline already in the text stays, and a line that fits is not broken at its space.
  EXPECT_EQ(platform::fltk::WrapText("a b\nc", 1000), "a b\nc");
  EXPECT_EQ(platform::fltk::WrapText("", 100), "");
}

TEST(FltkHelpers, DroppedTextGivesLocalPaths) {
  using platform::fltk::DroppedPaths;
  // Both line endings are accepted. The comment line, the relative name and the http address are
  // left out; "%25" is decoded to "%", and a plain absolute path is taken as it stands.
  EXPECT_EQ(DroppedPaths("# a comment\r\nfile:///a/b%25c.wav\r\n/plain/path.wav\nrelative.wav\n"
                         "http://example.org/x.wav\n"),
            (std::vector<std::string>{"/a/b%c.wav", "/plain/path.wav"}));
  EXPECT_TRUE(DroppedPaths("").empty());
  // An escape cut short after one digit is kept literally and does not cause the path to be
  // refused.
  EXPECT_EQ(DroppedPaths("file:///bad%2"), (std::vector<std::string>{"/bad%2"}));
}

TEST(FltkHelpers, IconRowsBecomeA32x32Image) {
  // Each character is one pixel, a hex digit that selects a colour; '0' gives black.
  std::vector<std::string> rows(32, std::string(32, '0'));
  rows[0][0] = 'f';    // white
  rows[31][31] = 'c';  // blue
  auto image = platform::fltk::IconImage(rows);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->w(), 32);
  EXPECT_EQ(image->h(), 32);
  const auto* data = reinterpret_cast<const unsigned char*>(image->data()[0]);
  EXPECT_EQ(data[0], 0xff);
  EXPECT_EQ(data[2], 0xff);
  // Three bytes a pixel, row after row: the last pixel is number 31 * 32 + 31 = 1023 and starts at
  // byte 3069.
  EXPECT_EQ(data[(31 * 32 + 31) * 3 + 0], 0x00);
  EXPECT_EQ(data[(31 * 32 + 31) * 3 + 2], 0xff);
  EXPECT_EQ(data[3], 0x00);

  auto bad_char = rows;
  // 'g' is no hex digit. One bad character, a missing row or no rows at all gives null, not a
  // partial image.
  bad_char[3][3] = 'g';
  EXPECT_EQ(platform::fltk::IconImage(bad_char), nullptr);
  auto short_rows = rows;
  short_rows.pop_back();
  EXPECT_EQ(platform::fltk::IconImage(short_rows), nullptr);
  EXPECT_EQ(platform::fltk::IconImage({}), nullptr);
}

// A plot control's widget draws the curve in its frame from the control's
// data: a point on the diagonal of the frame is the curve's, one off it is
// the white ground.
TEST_F(FltkBackendTest, PlotDrawsItsCurve) {
  // A second form next to the fixture's, living on the stack, so it has to be detached before the
  // test returns.
  struct PlotForm : TForm {
    explicit PlotForm(TApplication& app)
        : TForm(app, "PlotForm", "Plot", Bounds{60, 60, 300, 200}),
          plot(Add<platform::TPlot>("Plot1", Bounds{0, 0, 300, 200})) {}
    platform::TPlot& plot;
  } plot_form(*app);
  backend->Attach(plot_form);
  plot_form.Show();
  platform::PlotData data;
  data.x_min = 0.0, data.x_max = 1.0, data.y_min = 0.0, data.y_max = 1.0;
  // With both ranges 0 to 1, these points draw a line from the lower left to the upper right
  // corner of the frame.
  data.points = {{0.0, 0.0}, {1.0, 1.0}};
  plot_form.plot.SetData(data);
  Settle();
  Fl_Double_Window* win = backend->WindowOf(plot_form);
  ASSERT_NE(win, nullptr);
  // fl_read_image reads from the current window, so this one is selected before any pixel is
  // taken.
  win->make_current();
  // The frame spans x 52 .. 288 and y 24 .. 162 of the 300 x 200 widget.
  auto pixel = [](int x, int y) {
    uchar rgb[3] = {0, 0, 0};
    fl_read_image(rgb, x, y, 1, 1);
    return std::vector<int>{rgb[0], rgb[1], rgb[2]};
  };
  // At x = 170, half way across, the line has climbed 118 * 138 / 236 = 69 pixels, so y_on is 162
  // - 69 = 93. The point at y = 140 lies 47 pixels below it, clear of the curve.
  const int x = 170, y_on = 162 - (x - 52) * (162 - 24) / (288 - 52);
  // A loaded X server maps and draws the window some time after the show:
  // wait (up to 5 s) for the frame's white inside.
  for (int tries = 0; tries < 250 && pixel(x, 140) != std::vector<int>{255, 255, 255}; ++tries) {
    win->redraw();
    Settle();
    // Settle may draw other windows, so this one is made current again before the next read.
    win->make_current();
  }
  const std::vector<int> on = pixel(x, y_on);
  // Only blue against red is compared, which leaves room for the exact shade of the curve.
  EXPECT_GT(on[2], on[0] + 60) << on[0] << ' ' << on[1] << ' ' << on[2];
  EXPECT_EQ(pixel(x, 140), (std::vector<int>{255, 255, 255}));
  backend->Detach(plot_form);
}
