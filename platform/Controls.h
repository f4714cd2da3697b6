// Forms and controls of our framework layer.
//
// A control is a plain in-memory object: its text, check state, enabled and
// visible flags, place and size live here. A backend (headless or FLTK)
// observes changes through ControlObserver and feeds user actions back through
// the User* operations, which behave as a user's click or typing would:
// nothing happens on a disabled or hidden control.
//
// Every control and form belongs to the main thread. Workers reach them only
// through TThread::Synchronize.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class TForm;

enum class ControlKind { Button, Edit, Label, CheckBox, ComboBox, Memo, ProgressBar, Plot };

// Place and size in pixels, relative to the form's client area.
struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;   // 0 for labels: sized to their text
  int height = 0;  // 0 for labels: sized to their text
};

// Told about every change a program makes to a control, so that a backend can
// mirror it. Called on the main thread.
class ControlObserver {
 public:
  virtual ~ControlObserver() = default;
  virtual void ControlChanged(class TControl& control) = 0;
};

class TControl {
 public:
  TControl(TForm& owner, std::string name, ControlKind kind, Bounds bounds, std::string text);
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  virtual ~TControl() = default;

  const std::string& Name() const { return name_; }
  ControlKind Kind() const { return kind_; }
  TForm& Owner() const { return owner_; }
  const Bounds& GetBounds() const { return bounds_; }

  // Caption of buttons, labels and check boxes; contents of edits and combo boxes.
  const std::string& Text() const { return text_; }
  void SetText(std::string text);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  // Font height in pixels; 0 means the form's font.
  int FontPixels() const { return font_pixels_; }
  void SetFontPixels(int pixels) { font_pixels_ = pixels; }

  // What a user can do to a control. They return false and do nothing when the
  // control is disabled or hidden (or its form is not usable).
  bool UserCanReach() const;

 protected:
  void Changed();

 private:
  TForm& owner_;
  std::string name_;
  ControlKind kind_;
  Bounds bounds_;
  std::string text_;
  bool enabled_ = true;
  bool visible_ = true;
  int font_pixels_ = 0;
};

class TButton : public TControl {
 public:
  TButton(TForm& owner, std::string name, Bounds bounds, std::string caption)
      : TControl(owner, std::move(name), ControlKind::Button, bounds, std::move(caption)) {}
  std::function<void()> OnClick;
  // A user's click: runs OnClick when the button is reachable.
  bool UserClick();
};

class TEdit : public TControl {
 public:
  TEdit(TForm& owner, std::string name, Bounds bounds, std::string text)
      : TControl(owner, std::move(name), ControlKind::Edit, bounds, std::move(text)) {}
  // A user's typing: replaces the whole text, then OnChange runs.
  bool UserType(std::string text);
  std::function<void()> OnChange;
};

class TLabel : public TControl {
 public:
  TLabel(TForm& owner, std::string name, Bounds bounds, std::string caption)
      : TControl(owner, std::move(name), ControlKind::Label, bounds, std::move(caption)) {}
};

class TCheckBox : public TControl {
 public:
  TCheckBox(TForm& owner, std::string name, Bounds bounds, std::string caption, bool checked)
      : TControl(owner, std::move(name), ControlKind::CheckBox, bounds, std::move(caption)),
        checked_(checked) {}
  bool Checked() const { return checked_; }
  // Setting the state by program runs OnClick when the state changes, as the
  // original framework does; the window's reactions rely on that.
  void SetChecked(bool checked);
  // Sets the state without running OnClick: for a setting given from outside
  // the window (a command-line option), which must hold as given rather than
  // switch other settings off.
  void SetCheckedQuietly(bool checked);
  // A user's click: toggles the state.
  bool UserClick();
  std::function<void()> OnClick;

 private:
  bool checked_;
};

class TComboBox : public TControl {
 public:
  TComboBox(TForm& owner, std::string name, Bounds bounds, std::string text,
            std::vector<std::string> items)
      : TControl(owner, std::move(name), ControlKind::ComboBox, bounds, std::move(text)),
        items_(std::move(items)) {}
  const std::vector<std::string>& Items() const { return items_; }
  // Index of the item last chosen from the list, -1 when none.
  int ItemIndex() const { return item_index_; }
  // A user's choice from the drop-down list: the text becomes the item's and
  // OnSelect runs. False for an index out of range.
  bool UserSelect(int index);
  // A user's typing into the edit part.
  bool UserType(std::string text);
  std::function<void()> OnSelect;

 private:
  std::vector<std::string> items_;
  int item_index_ = -1;
};

// A multi-line text field. Lines are kept as a list; Text() is not used.
class TMemo : public TControl {
 public:
  TMemo(TForm& owner, std::string name, Bounds bounds, std::vector<std::string> lines)
      : TControl(owner, std::move(name), ControlKind::Memo, bounds, std::string()),
        lines_(std::move(lines)) {}
  const std::vector<std::string>& Lines() const { return lines_; }
  void AddLine(std::string line);
  void Clear();
  // Runs after each appended line; the command line streams the log through it.
  std::function<void(const std::string&)> OnLineAdded;

 private:
  std::vector<std::string> lines_;
};

// Position 0 to 100.
class TProgressBar : public TControl {
 public:
  TProgressBar(TForm& owner, std::string name, Bounds bounds)
      : TControl(owner, std::move(name), ControlKind::ProgressBar, bounds, std::string()) {}
  int Position() const { return position_; }
  void SetPosition(int percent);  // clamped to 0 .. 100

 private:
  int position_ = 0;
};

// What a plot control shows: a curve of points over a frame of two linear
// axes with their grid lines and labels, in the units of the axes.
struct PlotPoint {
  double x = 0.0;
  double y = 0.0;
};

struct PlotData {
  std::string title;
  std::string x_label;
  std::string y_label;
  double x_min = 0.0, x_max = 1.0;
  double y_min = 0.0, y_max = 1.0;
  std::vector<double> x_ticks;  // grid lines and labels along x
  std::vector<double> y_ticks;  // along y
  std::vector<PlotPoint> points;
};

// A tick's number as a plot shows it: no decimals for whole numbers, else one.
std::string PlotTickText(double value);

// A curve drawn by the backend; the headless one only keeps the data.
class TPlot : public TControl {
 public:
  TPlot(TForm& owner, std::string name, Bounds bounds)
      : TControl(owner, std::move(name), ControlKind::Plot, bounds, std::string()) {}
  const PlotData& Data() const { return data_; }
  void SetData(PlotData data);
  void Clear();

 private:
  PlotData data_;
};

}  // namespace platform
