/*
 * Keeps a form's state in memory and tells the observer, when one is set, after the state has
 * changed, so that a backend can read the new caption or visibility from the form itself.
 */
#include "platform/Forms.h"

#include "platform/Application.h"

namespace platform {

TForm::TForm(TApplication& app, std::string name, std::string caption, Bounds place)
    : app_(app), name_(std::move(name)), caption_(std::move(caption)), place_(place) {}

TForm::~TForm() = default;

void TForm::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  if (observer_) observer_->FormChanged(*this);
}

void TForm::Show() {
  if (visible_) return;
  visible_ = true;
  if (observer_) observer_->FormChanged(*this);
}

void TForm::Hide() {
  if (!visible_) return;
  visible_ = false;
  if (observer_) observer_->FormChanged(*this);
}

void TForm::Close() {
  // Runs before the form is hidden, and also when it was hidden already.
  if (OnClose) OnClose();
  Hide();
  if (app_.MainForm() == this) app_.MainFormClosed();
}

bool TForm::UserDropFiles(const std::vector<std::string>& paths) {
  if (!OnDropFiles || !visible_ || paths.empty()) return false;
  OnDropFiles(paths);
  return true;
}

// The observer is not told: the FLTK backend reads the font while it builds the widgets, so set it
// before Attach.
void TForm::SetFont(std::string name, int pixels) {
  font_name_ = std::move(name);
  font_pixels_ = pixels;
}

TControl* TForm::FindControl(const std::string& name) const {
  // With duplicate names, the control added first wins.
  for (const auto& control : controls_)
    if (control->Name() == name) return control.get();
  return nullptr;
}

void TForm::NotifyControl(TControl& control) {
  if (observer_) observer_->ControlChanged(control);
}

}  // namespace platform
