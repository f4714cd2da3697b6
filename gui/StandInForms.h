// Temporary stand-in for the program's forms while they are being written:
// the main window's visible controls with their places and texts, and the two
// log windows. Replaced by the app's forms.
#pragma once

#include <memory>

#include "platform/Application.h"
#include "platform/Forms.h"

namespace gui {

struct StandInProgram {
  explicit StandInProgram(platform::TApplication& app);
  std::unique_ptr<platform::TForm> form1, form2, form3;
};

}  // namespace gui
