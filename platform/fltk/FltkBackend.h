// The FLTK backend of our framework layer.
//
// Each attached TForm becomes an Fl_Double_Window placed at the form's
// (left, top) with the form's client size; each control becomes an FLTK
// widget at its Bounds. Changes the program makes to forms and controls reach
// the widgets through FormObserver; a user's actions on the widgets go back
// through the controls' User* operations, so the forms' handlers run exactly
// as they do with the headless backend.
//
// Threads: the backend and every widget belong to the main thread (the one
// that constructed the TApplication). The FLTK lock is taken once by the
// constructor and held by the main thread except while it waits inside
// Fl::wait(). Other threads only reach Wake(), which calls Fl::awake().
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Forms.h"

class Fl_Widget;
class Fl_Double_Window;
class Fl_RGB_Image;

namespace platform::fltk {

class FltkBackend : public Backend, public FormObserver {
 public:
  FltkBackend();
  ~FltkBackend() override;
  FltkBackend(const FltkBackend&) = delete;
  FltkBackend& operator=(const FltkBackend&) = delete;

  // The application whose queue the modal loops keep serving and whose title
  // and main form the backend shows. Must be set before the first Attach.
  void SetApplication(TApplication* app) { app_ = app; }

  // Builds the window and widgets of `form` from its current state, becomes
  // its observer and shows it when the form is visible. The form must outlive
  // the backend or be detached first.
  void Attach(TForm& form);
  void Detach(TForm& form);

  // Debugging aid: after each batch of events the state of every attached
  // form (captions, visibility, texts, check states, memo lines) and the
  // boxes shown so far are written to `path` as "key=value" lines; the file
  // is replaced atomically. Empty path: off.
  void EnableStateDump(std::string path);
  void WriteStateDump();

  // The widget that shows `control`, nullptr when not attached. For tests.
  Fl_Widget* WidgetOf(const TControl& control) const;
  Fl_Double_Window* WindowOf(const TForm& form) const;

  // Backend
  ModalResult ShowMessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons) override;
  std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) override;
  void ShowException(const std::string& message) override;
  void TitleChanged(const std::string& title) override;
  void CancelButtonTextChanged(const std::string& text) override { cancel_text_ = text; }
  void WaitForEvents(std::unique_lock<std::mutex>& queue_lock,
                     std::condition_variable& queue_changed) override;
  void Wake() override;

  // FormObserver
  void ControlChanged(TControl& control) override;
  void FormChanged(TForm& form) override;
  // In the font of the control's widget, as its label or text is drawn.
  int TextWidthPixels(const TControl& control, std::string_view text) const override;

  // The FLTK font number used for a form font face ("ＭＳ Ｐゴシック" maps to
  // IPA P Gothic); FL_HELVETICA for faces we don't know.
  static int FontFor(const std::string& face);

 private:
  struct ControlView;
  struct FormView;

  void BuildControl(FormView& view, TControl& control);
  void Mirror(ControlView& cv);
  void MirrorForm(FormView& view);
  void ApplyTitle(bool force);
  void OnWidget(ControlView& cv, Fl_Widget* source);
  static void WidgetCallback(Fl_Widget* widget, void* data);
  static void WindowCallback(Fl_Widget* widget, void* data);
  void Guarded(const std::function<void()>& action);
  // The desktop's own file dialog (GTK's, through FLTK's native chooser).
  std::optional<std::string> ShowDesktopFileDialog(const FileDialogRequest& request);
  // Runs FLTK's loop while `open` holds, serving the application's queue.
  void ModalLoop(const std::function<bool()>& open);

  TApplication* app_ = nullptr;
  std::map<const TForm*, std::unique_ptr<FormView>> forms_;
  std::map<const TControl*, ControlView*> controls_;
  std::string title_;
  std::string cancel_text_ = "キャンセル";  // the boxes' cancel button
  std::string dump_path_;
  bool dirty_ = false;
  int updating_ = 0;  // >0 while widgets are being set from the controls
  struct ShownBox {
    std::string caption, text;
  };
  std::vector<ShownBox> shown_boxes_;
  std::vector<std::string> exceptions_;
};

// The local paths of a drop's text: a text/uri-list ("file:///a%20b.wav"
// lines, '#' comments) or plain absolute paths, one a line.
std::vector<std::string> DroppedPaths(const std::string& text);

// Breaks `text` into lines no wider than `max_width` pixels in the current
// fl_font, at spaces where possible, else between any two characters (the
// Japanese texts have no spaces). Existing newlines are kept.
std::string WrapText(const std::string& text, int max_width);

// The RGB image of a 32x32 icon in the rows format of TForm::Icon() (one
// character per pixel, '0'-'9' and 'a'-'f' index the 16-colour palette);
// nullptr when the rows are not 32 rows of 32 such characters.
std::unique_ptr<Fl_RGB_Image> IconImage(const std::vector<std::string>& rows);

}  // namespace platform::fltk
