/*
 * Keeps the state of a form's controls and reports changes to the owning form through Changed,
 * after the new value is stored. The User methods act as a user would: they return false on a
 * hidden or disabled control, and otherwise update any state before running a handler.
 */
#include "platform/Controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Forms.h"

namespace platform {

TControl::TControl(TForm& owner, std::string name, ControlKind kind, Bounds bounds,
                   std::string text)
    : owner_(owner), name_(std::move(name)), kind_(kind), bounds_(bounds), text_(std::move(text)) {}

void TControl::Changed() { owner_.NotifyControl(*this); }

void TControl::SetText(std::string text) {
  text_ = std::move(text);
  Changed();
}

void TControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed();
}

bool TControl::UserCanReach() const { return enabled_ && visible_; }

bool TButton::UserClick() {
  if (!UserCanReach()) return false;
  if (OnClick) OnClick();
  return true;
}

bool TEdit::UserType(std::string text) {
  if (!UserCanReach()) return false;
  SetText(std::move(text));
  if (OnChange) OnChange();
  return true;
}

// Setting the box from code runs OnClick too, but only on a real change, so a handler that sets
// the same value again does not recurse.
void TCheckBox::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Changed();
  if (OnClick) OnClick();
}

void TCheckBox::SetCheckedQuietly(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Changed();
}

bool TCheckBox::UserClick() {
  if (!UserCanReach()) return false;
  SetChecked(!checked_);
  return true;
}

bool TComboBox::UserSelect(int index) {
  if (!UserCanReach() || index < 0 || index >= static_cast<int>(items_.size())) return false;
  item_index_ = index;
  SetText(items_[index]);
  if (OnSelect) OnSelect();
  return true;
}

bool TComboBox::UserType(std::string text) {
  if (!UserCanReach()) return false;
  // Typed text selects no item, even when it equals one, and OnSelect does not run.
  item_index_ = -1;
  SetText(std::move(text));
  return true;
}

void TMemo::AddLine(std::string line) {
  lines_.push_back(std::move(line));
  Changed();
  // `line` was moved from above, so the handler gets the stored string.
  if (OnLineAdded) OnLineAdded(lines_.back());
}

void TMemo::Clear() {
  lines_.clear();
  Changed();
}

void TProgressBar::SetPosition(int percent) {
  // 120 is kept as 100, and -5 as 0.
  position_ = std::clamp(percent, 0, 100);
  Changed();
}

std::string PlotTickText(double value) {
  char text[32];
  // 3.0 gives "3" and 2.5 gives "2.5", but 2.96 gives "3.0".
  std::snprintf(text, sizeof text, value == std::round(value) ? "%.0f" : "%.1f", value);
  return text;
}

void TPlot::SetData(PlotData data) {
  data_ = std::move(data);
  Changed();
}

void TPlot::Clear() { SetData(PlotData{}); }

}  // namespace platform
