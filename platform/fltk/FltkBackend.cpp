#include "platform/fltk/FltkBackend.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "platform/fltk/PlotWidget.h"

namespace platform::fltk {

namespace {

// The face the forms ask for and the installed face that shows it. The first
// character tells FLTK's Xft font code the style (' ' regular, 'B' bold, 'I'
// italic, 'P' bold italic); without it the 'I' of the name would be read as
// "italic". The styles sit at font + FL_BOLD / FL_ITALIC, where widgets such
// as the file browser look for them.
constexpr int kJapaneseFont = FL_FREE_FONT;
constexpr const char* kJapaneseFaces[4] = {" IPAPGothic", "BIPAPGothic", "IIPAPGothic",
                                           "PIPAPGothic"};
// The fixed-width face, for logs: every character one cell (two for a
// Japanese one), so that columns of numbers line up.
constexpr int kFixedFont = FL_FREE_FONT + 4;
constexpr const char* kFixedFaces[4] = {" IPAGothic", "BIPAGothic", "IIPAGothic", "PIPAGothic"};

// Size of the boxes' text area, in pixels.
constexpr int kBoxTextWidth = 360;
constexpr int kBoxFontPixels = 12;

// Layout of a message box, in pixels.
constexpr int kBoxMargin = 20;
constexpr int kBoxButtonWidth = 80;
constexpr int kBoxButtonHeight = 25;
constexpr int kBoxButtonGap = 10;

std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// A menu label that FLTK shows literally: '/', '&', '_' and '\' have meanings
// in Fl_Menu_::add().
std::string MenuLabel(const std::string& item) {
  std::string out;
  for (char c : item) {
    if (c == '/' || c == '&' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Button: return "Button";
    case ControlKind::Edit: return "Edit";
    case ControlKind::Label: return "Label";
    case ControlKind::CheckBox: return "CheckBox";
    case ControlKind::ComboBox: return "ComboBox";
    case ControlKind::Memo: return "Memo";
    case ControlKind::ProgressBar: return "ProgressBar";
    case ControlKind::Plot: return "Plot";
  }
  return "?";
}

// A "desc|pattern|desc|pattern" filter as Fl_File_Chooser's patterns:
// "desc (pattern)" or the bare pattern, separated by tabs.
std::string ChooserPattern(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = filter.find('|', start);
    parts.push_back(
        filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!out.empty()) out += '\t';
    out += parts[i] == parts[i + 1] ? parts[i + 1] : parts[i] + " (" + parts[i + 1] + ")";
  }
  if (parts.size() == 1 && !parts[0].empty()) out = parts[0];
  return out;
}

// The 16-colour palette of the icon rows, in the usual 4-bit order.
constexpr unsigned char kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xc0, 0xc0, 0xc0},
    {0x80, 0x80, 0x80}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
    {0x00, 0x00, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A label: its text at the top-left corner of its box, as a desktop label
// draws it. Fl_Box would inset a left-aligned label by 3 pixels and clip the
// text measured for an auto-sized label.
class LabelBox : public Fl_Box {
 public:
  LabelBox(int x, int y, int w, int h) : Fl_Box(FL_NO_BOX, x, y, w, h, nullptr) {
    align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  }
  void draw() override { draw_label(x(), y(), w(), h(), align()); }
};

// One %XX escape of a file URI, or -1.
int EscapedByte(const std::string& text, size_t at) {
  if (at + 2 >= text.size()) return -1;
  const int high = HexDigit(text[at + 1]);
  const int low = HexDigit(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::vector<std::string> DroppedPaths(const std::string& text) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;  // text/uri-list comments
    constexpr const char kFileScheme[] = "file://";
    if (line.rfind(kFileScheme, 0) == 0) {
      line.erase(0, sizeof kFileScheme - 1);
      // "file://host/path": the host part, usually empty or localhost.
      const size_t slash = line.find('/');
      if (slash == std::string::npos) continue;
      line.erase(0, slash);
      std::string decoded;
      for (size_t i = 0; i < line.size(); ++i) {
        const int byte = line[i] == '%' ? EscapedByte(line, i) : -1;
        if (byte >= 0) {
          decoded += static_cast<char>(byte);
          i += 2;
        } else {
          decoded += line[i];
        }
      }
      line = decoded;
    }
    if (!line.empty() && line[0] == '/') paths.push_back(line);
  }
  return paths;
}

// A top-level window that takes files dropped from the desktop (XDND): the
// drop arrives as a paste of their URIs, handed to the form.
class FormWindow : public Fl_Double_Window {
 public:
  // `on_drop` receives the dropped paths, after the drop's own exchange with
  // its source has ended (the handler may show a box or start a worker).
  // `on_resize` runs after the user (or the desktop) resized the window.
  FormWindow(int x, int y, int w, int h, TForm& form,
             std::function<void(const std::vector<std::string>&)> on_drop,
             std::function<void()> on_resize)
      : Fl_Double_Window(x, y, w, h),
        form_(form),
        on_drop_(std::move(on_drop)),
        on_resize_(std::move(on_resize)) {}

  void resize(int x, int y, int w, int h) override {
    Fl_Double_Window::resize(x, y, w, h);
    if (on_resize_) on_resize_();
  }

  int handle(int event) override {
    switch (event) {
      case FL_DND_ENTER:
      case FL_DND_DRAG:
        if (!form_.OnDropFiles) break;
        // The drop is the window's, not a text field's under the pointer:
        // FLTK pastes the dropped text into the widget below the mouse.
        Fl::belowmouse(this);
        return 1;
      case FL_DND_RELEASE:
        if (!form_.OnDropFiles) break;
        return 1;
      case FL_DND_LEAVE: return 1;
      case FL_PASTE:
        if (form_.OnDropFiles && Fl::event_text()) {
          dropped_ = DroppedPaths(std::string(Fl::event_text(), Fl::event_length()));
          Fl::add_timeout(0.0, &FormWindow::DeliverDrop, this);
          return 1;
        }
        break;
      default: break;
    }
    return Fl_Double_Window::handle(event);
  }
  ~FormWindow() override { Fl::remove_timeout(&FormWindow::DeliverDrop, this); }

 private:
  static void DeliverDrop(void* data) {
    auto* self = static_cast<FormWindow*>(data);
    const std::vector<std::string> paths = std::move(self->dropped_);
    self->dropped_.clear();
    if (self->on_drop_) self->on_drop_(paths);
  }

  TForm& form_;
  std::function<void(const std::vector<std::string>&)> on_drop_;
  std::function<void()> on_resize_;
  std::vector<std::string> dropped_;
};

struct FltkBackend::ControlView {
  FltkBackend* backend = nullptr;
  TControl* control = nullptr;
  FormView* form = nullptr;
  Fl_Widget* widget = nullptr;
  Fl_Text_Buffer* buffer = nullptr;  // memo only; owned by the FormView
  size_t lines_shown = 0;            // memo only
  std::string label;                 // text the widget's label points to
};

struct FltkBackend::FormView {
  FltkBackend* backend = nullptr;
  TForm* form = nullptr;
  std::string caption;  // the window's label points here
  // Declared before the window: destroyed after it, since the displays use them.
  std::vector<std::unique_ptr<Fl_Text_Buffer>> buffers;
  std::unique_ptr<Fl_RGB_Image> icon;
  std::unique_ptr<Fl_Double_Window> window;
  std::vector<std::unique_ptr<ControlView>> controls;
};

FltkBackend::FltkBackend() {
  // FLTK's thread support: from here on the main thread holds the FLTK lock
  // except while it waits in Fl::wait(), and Fl::awake() works.
  Fl::lock();
  for (int style = 0; style < 4; ++style) {
    Fl::set_font(static_cast<Fl_Font>(kJapaneseFont + style), kJapaneseFaces[style]);
    Fl::set_font(static_cast<Fl_Font>(kFixedFont + style), kFixedFaces[style]);
  }
}

FltkBackend::~FltkBackend() {
  // The forms may already be gone: only our own windows are released here.
  controls_.clear();
  forms_.clear();
}

int FltkBackend::FontFor(const std::string& face) {
  // "ＭＳ ゴシック" (without the P) is the fixed-width one.
  if (face.find("ＭＳ ゴシック") != std::string::npos || face.find("Mono") != std::string::npos)
    return kFixedFont;
  if (face.empty() || face.find("ゴシック") != std::string::npos ||
      face.find("Gothic") != std::string::npos)
    return kJapaneseFont;
  return FL_HELVETICA;
}

void FltkBackend::Attach(TForm& form) {
  Detach(form);
  // Labels are measured in the window's font, which needs the display.
  fl_open_display();
  auto view = std::make_unique<FormView>();
  view->backend = this;
  view->form = &form;
  view->caption = form.Caption();
  const Bounds& place = form.Place();
  // A top-level window: not a child of whatever group is being built.
  Fl_Group::current(nullptr);
  view->window = std::make_unique<FormWindow>(
      place.left, place.top, place.width, place.height, form,
      [this, &form](const std::vector<std::string>& paths) {
        dirty_ = true;
        Guarded([&] { form.UserDropFiles(paths); });
      },
      [this] { dirty_ = true; });
  view->window->label(view->caption.c_str());
  // Handlers of the window reach the form through the view.
  view->window->callback(&FltkBackend::WindowCallback, view.get());
  for (const auto& control : form.Controls()) BuildControl(*view, *control);
  view->window->end();
  if (const TControl* grows = form.ResizableControl()) {
    if (Fl_Widget* widget = WidgetOf(*grows)) {
      view->window->resizable(widget);
      // A user may shrink it to half its size, not to nothing.
      view->window->size_range(place.width / 2, place.height / 2);
    }
  }
  view->icon = IconImage(form.Icon());
  if (view->icon) view->window->icon(view->icon.get());

  FormView& ref = *view;
  forms_[&form] = std::move(view);
  form.SetObserver(this);
  for (auto& cv : ref.controls) Mirror(*cv);
  MirrorForm(ref);
  dirty_ = true;
}

void FltkBackend::Detach(TForm& form) {
  auto it = forms_.find(&form);
  if (it == forms_.end()) return;
  for (auto& cv : it->second->controls) controls_.erase(cv->control);
  forms_.erase(it);
  if (form.Observer() == this) form.SetObserver(nullptr);
}

Fl_Widget* FltkBackend::WidgetOf(const TControl& control) const {
  auto it = controls_.find(&control);
  return it == controls_.end() ? nullptr : it->second->widget;
}

Fl_Double_Window* FltkBackend::WindowOf(const TForm& form) const {
  auto it = forms_.find(&form);
  return it == forms_.end() ? nullptr : it->second->window.get();
}

void FltkBackend::BuildControl(FormView& view, TControl& control) {
  auto cv = std::make_unique<ControlView>();
  cv->backend = this;
  cv->control = &control;
  cv->form = &view;
  const Bounds& b = control.GetBounds();
  const int font = FontFor(view.form->FontName());
  const int size = control.FontPixels() > 0 ? control.FontPixels() : view.form->FontPixels();
  Fl_Widget* w = nullptr;
  switch (control.Kind()) {
    case ControlKind::Button: {
      w = new Fl_Button(b.left, b.top, b.width, b.height);
      break;
    }
    case ControlKind::Edit: {
      auto* input = new Fl_Input(b.left, b.top, b.width, b.height);
      input->textfont(font);
      input->textsize(size);
      input->when(FL_WHEN_CHANGED);
      w = input;
      break;
    }
    case ControlKind::Label: {
      w = new LabelBox(b.left, b.top, b.width, b.height);
      break;
    }
    case ControlKind::CheckBox: {
      w = new Fl_Check_Button(b.left, b.top, b.width, b.height);
      break;
    }
    case ControlKind::ComboBox: {
      auto* choice = new Fl_Input_Choice(b.left, b.top, b.width, b.height);
      choice->textfont(font);
      choice->textsize(size);
      choice->input()->when(FL_WHEN_CHANGED);
      choice->input()->callback(&FltkBackend::WidgetCallback, cv.get());
      Fl_Menu_Button* menu = choice->menubutton();
      menu->textfont(font);
      menu->textsize(size);
      // Choosing the item already shown must still count as a choice.
      menu->when(FL_WHEN_RELEASE | FL_WHEN_NOT_CHANGED);
      menu->callback(&FltkBackend::WidgetCallback, cv.get());
      for (const auto& item : static_cast<TComboBox&>(control).Items())
        menu->add(MenuLabel(item).c_str(), 0, nullptr, nullptr, 0);
      w = choice;
      break;
    }
    case ControlKind::Memo: {
      auto* display = new Fl_Text_Display(b.left, b.top, b.width, b.height);
      auto buffer = std::make_unique<Fl_Text_Buffer>();
      display->buffer(buffer.get());
      display->textfont(font);
      display->textsize(size);
      cv->buffer = buffer.get();
      view.buffers.push_back(std::move(buffer));
      w = display;
      break;
    }
    case ControlKind::ProgressBar: {
      auto* progress = new Fl_Progress(b.left, b.top, b.width, b.height);
      progress->minimum(0);
      progress->maximum(100);
      // A blue light enough for the black percentage over it to be read.
      progress->selection_color(fl_rgb_color(90, 150, 230));
      progress->labelcolor(FL_BLACK);
      progress->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
      w = progress;
      break;
    }
    case ControlKind::Plot: {
      w = new PlotWidget(static_cast<const TPlot&>(control), b.left, b.top, b.width, b.height);
      break;
    }
  }
  w->labelfont(font);
  w->labelsize(size);
  if (control.Kind() != ControlKind::ComboBox) w->callback(&FltkBackend::WidgetCallback, cv.get());
  cv->widget = w;
  controls_[&control] = cv.get();
  view.controls.push_back(std::move(cv));
}

void FltkBackend::Mirror(ControlView& cv) {
  ++updating_;
  TControl& c = *cv.control;
  Fl_Widget* w = cv.widget;
  switch (c.Kind()) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
      if (cv.label != c.Text()) {
        cv.label = c.Text();
        w->label(cv.label.c_str());
      }
      if (c.Kind() == ControlKind::CheckBox)
        static_cast<Fl_Check_Button*>(w)->value(static_cast<TCheckBox&>(c).Checked() ? 1 : 0);
      break;
    case ControlKind::Label: {
      if (cv.label != c.Text()) {
        cv.label = c.Text();
        w->label(cv.label.c_str());
        const Bounds& b = c.GetBounds();
        if (b.width == 0 || b.height == 0) {
          // Sized to the text, as an auto-sized label is.
          fl_font(w->labelfont(), w->labelsize());
          int tw = 0, th = 0;
          fl_measure(cv.label.c_str(), tw, th, 0);
          w->resize(b.left, b.top, b.width ? b.width : tw, b.height ? b.height : th);
        }
        // A frameless box doesn't clear what its old text left.
        if (w->window()) w->window()->redraw();
      }
      break;
    }
    case ControlKind::Edit: {
      auto* input = static_cast<Fl_Input*>(w);
      if (c.Text() != input->value()) input->value(c.Text().c_str());
      break;
    }
    case ControlKind::ComboBox: {
      auto* choice = static_cast<Fl_Input_Choice*>(w);
      if (c.Text() != choice->value()) choice->value(c.Text().c_str());
      break;
    }
    case ControlKind::Memo: {
      const auto& lines = static_cast<TMemo&>(c).Lines();
      if (lines.size() < cv.lines_shown) {
        cv.buffer->text("");
        cv.lines_shown = 0;
      }
      if (lines.size() > cv.lines_shown) {
        std::string add;
        for (size_t i = cv.lines_shown; i < lines.size(); ++i) {
          if (i > 0) add += '\n';
          add += lines[i];
        }
        cv.buffer->append(add.c_str());
        cv.lines_shown = lines.size();
        // The new last line comes into view from its first column, as in a log.
        auto* display = static_cast<Fl_Text_Display*>(w);
        display->insert_position(cv.buffer->line_start(cv.buffer->length()));
        display->show_insert_position();
      }
      break;
    }
    case ControlKind::ProgressBar: {
      // The bar carries its percentage as its label, drawn over it.
      const int position = static_cast<TProgressBar&>(c).Position();
      auto* progress = static_cast<Fl_Progress*>(w);
      progress->value(static_cast<float>(position));
      const std::string label = std::to_string(position) + "%";
      if (cv.label != label) {
        cv.label = label;
        progress->label(cv.label.c_str());
      }
      break;
    }
    case ControlKind::Plot: w->redraw(); break;
  }
  if (c.Enabled() && !w->active()) w->activate();
  if (!c.Enabled() && w->active()) w->deactivate();
  if (c.Visible() && !w->visible()) w->show();
  if (!c.Visible() && w->visible()) {
    w->hide();
    if (w->window()) w->window()->redraw();
  }
  --updating_;
}

void FltkBackend::MirrorForm(FormView& view) {
  Fl_Double_Window& win = *view.window;
  if (view.caption != view.form->Caption() || win.label() != view.caption.c_str()) {
    view.caption = view.form->Caption();
    win.label(view.caption.c_str(), win.iconlabel());
  }
  ApplyTitle(false);
  if (view.form->Visible() && !(win.shown() && win.visible())) win.show();
  if (!view.form->Visible() && win.shown()) win.hide();
}

void FltkBackend::ApplyTitle(bool force) {
  // The desktop shows the program's task-bar text as the main window's icon
  // name. FLTK keeps the pointer, which title_ owns.
  for (auto& [form, view] : forms_) {
    const bool main = app_ && app_->MainForm() == form;
    const char* want = main && !title_.empty() ? title_.c_str() : nullptr;
    if (force || view->window->iconlabel() != want) view->window->iconlabel(want);
  }
}

void FltkBackend::ControlChanged(TControl& control) {
  dirty_ = true;
  auto it = controls_.find(&control);
  if (it != controls_.end()) Mirror(*it->second);
}

void FltkBackend::FormChanged(TForm& form) {
  dirty_ = true;
  auto it = forms_.find(&form);
  if (it != forms_.end()) MirrorForm(*it->second);
}

int FltkBackend::TextWidthPixels(const TControl& control, std::string_view text) const {
  Fl_Widget* widget = WidgetOf(control);
  if (!widget) return FixedPitchTextWidthPixels(control, text);
  if (control.Kind() == ControlKind::Edit) {
    auto* input = static_cast<Fl_Input*>(widget);
    fl_font(input->textfont(), input->textsize());
  } else {
    fl_font(widget->labelfont(), widget->labelsize());
  }
  // Whole pixels, rounded up: a text said to fit is never a fraction over.
  const size_t bytes = std::min<size_t>(text.size(), std::numeric_limits<int>::max());
  return static_cast<int>(std::ceil(fl_width(text.data(), static_cast<int>(bytes))));
}

void FltkBackend::TitleChanged(const std::string& title) {
  dirty_ = true;
  title_ = title;
  // The text behind the pointer FLTK holds has changed: set it again.
  ApplyTitle(true);
}

void FltkBackend::WidgetCallback(Fl_Widget* widget, void* data) {
  auto* cv = static_cast<ControlView*>(data);
  cv->backend->Guarded([cv, widget] { cv->backend->OnWidget(*cv, widget); });
}

void FltkBackend::Guarded(const std::function<void()>& action) {
  // A handler's exception stops here, inside FLTK's callback: the exception
  // box shows it and the loop goes on.
  try {
    action();
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("unknown exception");
  }
}

void FltkBackend::OnWidget(ControlView& cv, Fl_Widget* source) {
  if (updating_ > 0) return;
  dirty_ = true;
  TControl& c = *cv.control;
  switch (c.Kind()) {
    case ControlKind::Button: static_cast<TButton&>(c).UserClick(); break;
    case ControlKind::CheckBox: static_cast<TCheckBox&>(c).UserClick(); break;
    case ControlKind::Edit:
      static_cast<TEdit&>(c).UserType(static_cast<Fl_Input*>(cv.widget)->value());
      break;
    case ControlKind::ComboBox: {
      auto* choice = static_cast<Fl_Input_Choice*>(cv.widget);
      auto& combo = static_cast<TComboBox&>(c);
      if (source == choice->menubutton()) {
        combo.UserSelect(choice->menubutton()->value());
      } else {
        combo.UserType(choice->input()->value());
      }
      break;
    }
    case ControlKind::Label:
    case ControlKind::Memo:
    case ControlKind::ProgressBar:
    case ControlKind::Plot: break;
  }
  // The control may have refused (or a handler changed it again): the widget
  // shows what the control holds. The view may be gone if a handler detached
  // the form, so look it up again.
  auto it = controls_.find(&c);
  if (it != controls_.end()) Mirror(*it->second);
}

void FltkBackend::WindowCallback(Fl_Widget* widget, void* data) {
  auto* view = static_cast<FormView*>(data);
  (void)widget;
  // Escape is not a way to close these windows; the close box is.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  view->backend->Guarded([view] { view->form->Close(); });
}

void FltkBackend::ModalLoop(const std::function<bool()>& open) {
  while (open()) {
    // Workers' calls keep running while a box is up, as under the loop.
    if (app_) app_->ProcessMessages();
    if (!open()) break;
    if (dirty_) WriteStateDump();
    Fl::wait(1e20);
  }
}

namespace {
struct BoxState {
  bool done = false;
  ModalResult result = ModalResult::Ok;
  ModalResult on_close = ModalResult::Ok;
};
}  // namespace

ModalResult FltkBackend::ShowMessageBox(const std::string& text, const std::string& caption,
                                        MessageButtons buttons) {
  shown_boxes_.push_back({caption, text});
  dirty_ = true;

  const int font = kJapaneseFont;
  fl_font(font, kBoxFontPixels);
  const std::string wrapped = WrapText(text, kBoxTextWidth);
  int tw = 0, th = 0;
  fl_measure(wrapped.c_str(), tw, th, 0);
  const int nbuttons = buttons == MessageButtons::OkCancel ? 2 : 1;
  const int row = nbuttons * kBoxButtonWidth + (nbuttons - 1) * kBoxButtonGap;
  const int w = std::max(tw, row) + 2 * kBoxMargin;
  const int h = kBoxMargin + th + kBoxMargin + kBoxButtonHeight + kBoxMargin / 2 + 5;

  BoxState state;
  state.on_close = buttons == MessageButtons::OkCancel ? ModalResult::Cancel : ModalResult::Ok;
  // The window owns and deletes its child widgets.
  Fl_Group::current(nullptr);
  auto win = std::make_unique<Fl_Window>((Fl::w() - w) / 2, (Fl::h() - h) / 2, w, h);
  win->label(caption.c_str());
  auto* box = new Fl_Box(FL_NO_BOX, kBoxMargin, kBoxMargin, tw, th, wrapped.c_str());
  box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  box->labelfont(font);
  box->labelsize(kBoxFontPixels);
  const int by = kBoxMargin + th + kBoxMargin;
  int bx = (w - row) / 2;
  auto* ok = new Fl_Return_Button(bx, by, kBoxButtonWidth, kBoxButtonHeight, "OK");
  ok->labelfont(font);
  ok->labelsize(kBoxFontPixels);
  ok->callback(
      [](Fl_Widget*, void* d) {
        auto* s = static_cast<BoxState*>(d);
        s->result = ModalResult::Ok;
        s->done = true;
      },
      &state);
  if (nbuttons == 2) {
    bx += kBoxButtonWidth + kBoxButtonGap;
    auto* cancel = new Fl_Button(bx, by, kBoxButtonWidth, kBoxButtonHeight, cancel_text_.c_str());
    cancel->labelfont(font);
    cancel->labelsize(kBoxFontPixels);
    cancel->callback(
        [](Fl_Widget*, void* d) {
          auto* s = static_cast<BoxState*>(d);
          s->result = ModalResult::Cancel;
          s->done = true;
        },
        &state);
  }
  win->end();
  // The close box (and Escape) answer as the box's last button would.
  win->callback(
      [](Fl_Widget*, void* d) {
        auto* s = static_cast<BoxState*>(d);
        s->result = s->on_close;
        s->done = true;
      },
      &state);
  win->set_modal();
  win->show();
  ModalLoop([&] { return !state.done && win->visible(); });
  win->hide();
  dirty_ = true;
  return buttons == MessageButtons::Ok ? ModalResult::Ok : state.result;
}

void FltkBackend::ShowException(const std::string& message) {
  exceptions_.push_back(message);
  ShowMessageBox(message, title_.empty() ? std::string("Pelvane") : title_, MessageButtons::Ok);
}

namespace {

// True when FLTK's native chooser will show the desktop's (GTK's) dialog:
// the library is there and FLTK is allowed to use it.
bool DesktopDialogAvailable() {
  if (!Fl::option(Fl::OPTION_FNFC_USES_GTK)) return false;
  if (const char* forced = std::getenv("PELVANE_FILE_DIALOG");
      forced && std::strcmp(forced, "fltk") == 0)
    return false;
  static const bool found = [] {
    for (const char* name : {"libgtk-x11-2.0.so.0", "libgtk-x11-2.0.so"}) {
      if (void* library = dlopen(name, RTLD_LAZY)) {
        dlclose(library);
        return true;
      }
    }
    return false;
  }();
  return found;
}

// A save name typed without an extension gets the request's default one.
std::string WithDefaultExtension(std::string path, const FileDialogRequest& request) {
  std::string ext = request.default_ext;
  if (ext.rfind("*", 0) == 0) ext.erase(0, 1);
  if (!ext.empty() && ext[0] != '.') ext = std::string(".") + ext;
  if (request.kind == FileDialogKind::Save && ext.size() > 1) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.find('.') == std::string::npos) path += ext;
  }
  return path;
}

// The filter as the native chooser takes it: "desc\tpattern" lines.
std::string NativeFilter(const std::string& filter) {
  std::string pattern = ChooserPattern(filter);
  // ChooserPattern's "desc (pattern)" entries are separated by tabs; the
  // native chooser wants them one a line.
  std::replace(pattern.begin(), pattern.end(), '\t', '\n');
  return pattern;
}

}  // namespace

std::optional<std::string> FltkBackend::ShowFileDialog(const FileDialogRequest& request) {
  if (DesktopDialogAvailable()) return ShowDesktopFileDialog(request);
  // FLTK's own chooser: it runs in our loop, so the workers' calls keep
  // running while it is up, as they do under a box.
  const std::string pattern = ChooserPattern(request.filter);
  const std::string directory = request.directory.empty() ? "." : request.directory;
  Fl_File_Chooser chooser(
      directory.c_str(), pattern.empty() ? nullptr : pattern.c_str(),
      request.kind == FileDialogKind::Save ? Fl_File_Chooser::CREATE : Fl_File_Chooser::SINGLE,
      request.title.c_str());
  chooser.textfont(kJapaneseFont);
  chooser.textsize(kBoxFontPixels);
  chooser.preview(0);
  if (!request.file_name.empty()) {
    // A name with a folder would move the chooser there; the request's
    // folder comes first.
    const std::string preset =
        request.directory.empty() ? request.file_name : request.directory + "/" + request.file_name;
    chooser.value(preset.c_str());
  }
  chooser.show();
  ModalLoop([&chooser] { return chooser.shown() != 0; });
  if (chooser.count() < 1 || !chooser.value() || !*chooser.value()) return std::nullopt;
  return WithDefaultExtension(chooser.value(), request);
}

std::optional<std::string> FltkBackend::ShowDesktopFileDialog(const FileDialogRequest& request) {
  Fl_Native_File_Chooser chooser(request.kind == FileDialogKind::Save
                                     ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                                     : Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.title(request.title.c_str());
  const std::string filter = NativeFilter(request.filter);
  if (!filter.empty()) chooser.filter(filter.c_str());
  // Without a folder of its own the dialog opens in the working folder, as
  // FLTK's does (GTK's would show its recently used files).
  std::error_code error;
  const std::string directory =
      request.directory.empty() ? std::filesystem::current_path(error).string() : request.directory;
  if (!directory.empty()) chooser.directory(directory.c_str());
  if (!request.file_name.empty()) chooser.preset_file(request.file_name.c_str());
  chooser.options(Fl_Native_File_Chooser::NEW_FOLDER);
  // The desktop's dialog runs its own loop; the application's queued calls
  // wait until it has closed (a worker's next call then goes on).
  dirty_ = true;
  const int outcome = chooser.show();
  dirty_ = true;
  if (outcome != 0 || !chooser.filename() || !*chooser.filename()) return std::nullopt;
  return WithDefaultExtension(chooser.filename(), request);
}

void FltkBackend::WaitForEvents(std::unique_lock<std::mutex>& queue_lock,
                                std::condition_variable& /*queue_changed*/) {
  if (dirty_) WriteStateDump();
  queue_lock.unlock();
  // A call queued after the unlock writes to FLTK's wake-up pipe, which ends
  // this wait at once; none is lost.
  Fl::wait(1e20);
  queue_lock.lock();
}

void FltkBackend::Wake() { Fl::awake(); }

void FltkBackend::EnableStateDump(std::string path) {
  dump_path_ = std::move(path);
  dirty_ = true;
}

void FltkBackend::WriteStateDump() {
  dirty_ = false;
  if (dump_path_.empty()) return;
  const std::string tmp = dump_path_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return;
    out << "app.title=" << Escape(title_) << '\n';
    for (const auto& [key, view] : forms_) {
      const TForm& f = *view->form;
      const std::string p = f.Name() + ".";
      out << p << "caption=" << Escape(f.Caption()) << '\n';
      out << p << "visible=" << (f.Visible() ? 1 : 0) << '\n';
      out << p << "shown=" << (view->window->shown() && view->window->visible() ? 1 : 0) << '\n';
      for (const auto& c : f.Controls()) {
        const std::string q = p + c->Name() + ".";
        out << q << "kind=" << KindName(c->Kind()) << '\n';
        out << q << "text=" << Escape(c->Text()) << '\n';
        out << q << "enabled=" << (c->Enabled() ? 1 : 0) << '\n';
        out << q << "visible=" << (c->Visible() ? 1 : 0) << '\n';
        if (auto* cb = dynamic_cast<const TCheckBox*>(c.get()))
          out << q << "checked=" << (cb->Checked() ? 1 : 0) << '\n';
        if (auto* combo = dynamic_cast<const TComboBox*>(c.get()))
          out << q << "itemindex=" << combo->ItemIndex() << '\n';
        if (auto* bar = dynamic_cast<const TProgressBar*>(c.get()))
          out << q << "position=" << bar->Position() << '\n';
        if (auto* plot = dynamic_cast<const TPlot*>(c.get()))
          out << q << "points=" << plot->Data().points.size() << '\n';
        if (auto* memo = dynamic_cast<const TMemo*>(c.get())) {
          out << q << "lines=" << memo->Lines().size() << '\n';
          for (size_t i = 0; i < memo->Lines().size(); ++i)
            out << q << "line" << i << '=' << Escape(memo->Lines()[i]) << '\n';
        }
        if (auto it = controls_.find(c.get()); it != controls_.end()) {
          const Fl_Widget* w = it->second->widget;
          out << q << "geometry=" << w->x() << ',' << w->y() << ',' << w->w() << ',' << w->h()
              << '\n';
        }
      }
    }
    out << "boxes=" << shown_boxes_.size() << '\n';
    for (size_t i = 0; i < shown_boxes_.size(); ++i) {
      out << "box" << i << ".caption=" << Escape(shown_boxes_[i].caption) << '\n';
      out << "box" << i << ".text=" << Escape(shown_boxes_[i].text) << '\n';
    }
    out << "exceptions=" << exceptions_.size() << '\n';
    for (size_t i = 0; i < exceptions_.size(); ++i)
      out << "exception" << i << '=' << Escape(exceptions_[i]) << '\n';
    out << "end=1\n";
  }
  std::rename(tmp.c_str(), dump_path_.c_str());
}

std::string WrapText(const std::string& text, int max_width) {
  std::string out;
  size_t para_start = 0;
  while (para_start <= text.size()) {
    size_t para_end = text.find('\n', para_start);
    if (para_end == std::string::npos) para_end = text.size();
    std::string line;
    size_t i = para_start;
    while (i < para_end) {
      int len = fl_utf8len1(text[i]);
      if (len < 1 || i + len > para_end) len = 1;
      std::string ch = text.substr(i, len);
      std::string candidate = line + ch;
      const bool fits = fl_width(candidate.c_str()) <= max_width;
      // Closing punctuation stays at the end of its line.
      const bool closing = ch == "、" || ch == "。" || ch == "）" || ch == "」" || ch == "," ||
                           ch == "." || ch == ")";
      if (fits || line.empty() || closing) {
        line = candidate;
        i += len;
        continue;
      }
      // Break at the last space when there is one, else before this character.
      size_t space = line.find_last_of(' ');
      if (ch == " ") {
        out += line + '\n';
        line.clear();
        i += len;
      } else if (space != std::string::npos && space > 0) {
        out += line.substr(0, space) + '\n';
        line = line.substr(space + 1);
      } else {
        out += line + '\n';
        line.clear();
      }
    }
    out += line;
    if (para_end >= text.size()) break;
    out += '\n';
    para_start = para_end + 1;
  }
  return out;
}

std::unique_ptr<Fl_RGB_Image> IconImage(const std::vector<std::string>& rows) {
  constexpr int kSize = 32;
  if (rows.size() != kSize) return nullptr;
  for (const auto& row : rows) {
    if (row.size() != kSize) return nullptr;
    for (char c : row)
      if (HexDigit(c) < 0) return nullptr;
  }
  // Fl_RGB_Image keeps the pointer; with alloc_array it frees the array.
  auto* data = new unsigned char[kSize * kSize * 3];
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      std::memcpy(data + (y * kSize + x) * 3, kPalette[HexDigit(rows[y][x])], 3);
  auto image = std::make_unique<Fl_RGB_Image>(data, kSize, kSize, 3);
  image->alloc_array = 1;
  return image;
}

}  // namespace platform::fltk
