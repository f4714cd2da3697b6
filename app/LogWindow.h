// A log window of one worker slot: "Log - thread 1" for slot 1, "Log - thread 2"
// for slot 2. It has no handlers of its own: its memo only receives lines.
#pragma once

#include "platform/Forms.h"

namespace app {

class LogWindow : public platform::TForm {
 public:
  // `slot` is 1 or 2; each slot has its own caption, place and icon.
  LogWindow(platform::TApplication& app, int slot);

  // Both scroll bars; holds one empty line at start; fills the window and
  // grows with it.
  platform::TMemo& LogMemo;
};

}  // namespace app
