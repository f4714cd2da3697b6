// A form: a top-level window holding controls, with its caption, place,
// client size, font and icon. Forms belong to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Controls.h"

namespace platform {

class TApplication;

class FormObserver : public ControlObserver {
 public:
  // The form's own caption or visibility changed.
  virtual void FormChanged(class TForm& form) = 0;
  // How wide `text` is drawn in `control`'s font, in pixels. An observer
  // that draws nothing keeps the fixed-pitch stand-in.
  virtual int TextWidthPixels(const TControl& control, std::string_view text) const;
};

// A stand-in for a font where there is none, as a terminal counts
// columns: a code point of the wide scripts (three or more UTF-8 bytes)
// as wide as the control's font is high, any other half that.
int FixedPitchTextWidthPixels(const TControl& control, std::string_view text);

class TForm {
 public:
  // left/top place the window on the desktop; width/height are the client area.
  TForm(TApplication& app, std::string name, std::string caption, Bounds place);
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;
  virtual ~TForm();

  TApplication& Application() const { return app_; }
  const std::string& Name() const { return name_; }
  const Bounds& Place() const { return place_; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

  bool Visible() const { return visible_; }
  void Show();
  void Hide();

  // Closing runs OnClose, then hides the form. Closing the main form ends the
  // application's message loop.
  void Close();
  std::function<void()> OnClose;

  // Files or folders a user dropped on the form, as full paths. A form
  // without the handler takes no drops.
  std::function<void(const std::vector<std::string>& paths)> OnDropFiles;
  // A user's drop: runs OnDropFiles while the form is visible. False when it
  // does not take drops (or nothing was dropped).
  bool UserDropFiles(const std::vector<std::string>& paths);

  // The control that grows and shrinks with the form when the user resizes
  // it; null (the default) for a form of fixed size.
  TControl* ResizableControl() const { return resizable_control_; }
  void SetResizableControl(TControl* control) { resizable_control_ = control; }

  // Form font: face name and height in pixels. Controls with their own pixel
  // height keep the face.
  const std::string& FontName() const { return font_name_; }
  int FontPixels() const { return font_pixels_; }
  void SetFont(std::string name, int pixels);

  // Icon: 32x32 pixels, one character per pixel as an index into a 16-colour
  // palette ('0'-'9', 'a'-'f'); empty for the backend's default.
  const std::vector<std::string>& Icon() const { return icon_; }
  void SetIcon(std::vector<std::string> rows) { icon_ = std::move(rows); }

  // Controls in declaration order; the form owns them.
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
  TControl* FindControl(const std::string& name) const;

  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto control = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T& ref = *control;
    controls_.push_back(std::move(control));
    return ref;
  }

  void SetObserver(FormObserver* observer) { observer_ = observer; }
  FormObserver* Observer() const { return observer_; }
  // How wide `text` is drawn in `control`, in pixels: measured by the
  // observer that draws the form, else by the fixed-pitch stand-in.
  int TextWidthPixels(const TControl& control, std::string_view text) const;

 private:
  friend class TControl;
  void NotifyControl(TControl& control);

  TApplication& app_;
  std::string name_;
  std::string caption_;
  Bounds place_;
  bool visible_ = false;
  std::string font_name_;
  int font_pixels_ = 12;
  std::vector<std::string> icon_;
  std::vector<std::unique_ptr<TControl>> controls_;
  FormObserver* observer_ = nullptr;
  TControl* resizable_control_ = nullptr;
};

}  // namespace platform
