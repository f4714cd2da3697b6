/*
 * Keeps a form's state in memory and reports caption and visibility changes to at most one
 * observer, which draws them; with none attached the state still changes. Setters store first and
 * notify afterwards, because the observer reads the new values back from the form.
 */
#include "platform/Forms.h"

#include <algorithm>
#include <cstdint>
#include <limits>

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
  // OnClose runs while the form is still in its old state and cannot veto the close.
  if (OnClose) OnClose();
  Hide();
  if (app_.MainForm() == this) app_.MainFormClosed();
}

bool TForm::UserDropFiles(const std::vector<std::string>& paths) {
  if (!OnDropFiles || !visible_ || paths.empty()) return false;
  OnDropFiles(paths);
  return true;
}

// Sends no notification: the FLTK backend reads the font while building widgets in Attach, so set
// it before that.
void TForm::SetFont(std::string name, int pixels) {
  font_name_ = std::move(name);
  font_pixels_ = pixels;
}

int FormObserver::TextWidthPixels(const TControl& control, std::string_view text) const {
  return FixedPitchTextWidthPixels(control, text);
}

int FixedPitchTextWidthPixels(const TControl& control, std::string_view text) {
  const int64_t em_pixels =
      control.FontPixels() > 0 ? control.FontPixels() : control.Owner().FontPixels();
  // In half ems: a code point of three or four UTF-8 bytes (kana, kanji,
  // full-width forms, typographic marks) two, any other one.
  int64_t half_ems = 0;
  for (const char byte : text) {
    const auto bits = static_cast<unsigned char>(byte);
    // Continuation bytes (10xxxxxx) match neither test, so each code point counts once, at its
    // lead byte.
    if (bits < 0x80 || (bits & 0xE0) == 0xC0) half_ems += 1;
    if ((bits & 0xE0) == 0xE0) half_ems += 2;  // 1110xxxx, 11110xxx
  }
  // A line's text is far below INT_MAX pixels; clamp anyway.
  constexpr int64_t kMostPixels = std::numeric_limits<int>::max();
  // Multiplying before halving keeps odd sizes exact: three half ems at 13 pixels give 39 / 2 =
  // 19, not 18.
  return static_cast<int>(std::min(half_ems * em_pixels / 2, kMostPixels));
}

int TForm::TextWidthPixels(const TControl& control, std::string_view text) const {
  return observer_ ? observer_->TextWidthPixels(control, text)
                   : FixedPitchTextWidthPixels(control, text);
}

TControl* TForm::FindControl(const std::string& name) const {
  // With duplicate names the control added first wins.
  for (const auto& control : controls_)
    if (control->Name() == name) return control.get();
  return nullptr;
}

void TForm::NotifyControl(TControl& control) {
  if (observer_) observer_->ControlChanged(control);
}

}  // namespace platform
