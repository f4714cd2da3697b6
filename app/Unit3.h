// The log window of worker slot 2, "Log - thread 2". It has no handlers of its
// own: its memo only receives lines.
#pragma once

#include "platform/Forms.h"

namespace app {

class TForm3 : public platform::TForm {
 public:
  explicit TForm3(platform::TApplication& app);

  // Both scroll bars; holds one empty line at start.
  platform::TMemo& Memo1;
};

}  // namespace app
