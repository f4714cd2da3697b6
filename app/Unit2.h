// The log window of worker slot 1, "Log - thread 1". It has no handlers of its
// own: its memo only receives lines.
#pragma once

#include "platform/Forms.h"

namespace app {

class TForm2 : public platform::TForm {
 public:
  explicit TForm2(platform::TApplication& app);

  // Both scroll bars; holds one empty line at start.
  platform::TMemo& Memo1;
};

}  // namespace app
