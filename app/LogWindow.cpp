#include "app/LogWindow.h"

#include <string>

#include "app/Icons.h"

namespace app {

namespace {

// Where a slot's log window and its memo sit, and the digit of its icon.
// The two windows stand side by side under the main window (167,109,
// 675x377 with its frame), together as wide as it; each memo fills its
// window, and grows with it when the user resizes it.
struct LogWindowLayout {
  platform::Bounds window;
  platform::Bounds memo;
  char icon_digit;
};

const LogWindowLayout& LayoutOf(int slot) {
  static const LogWindowLayout kSlot1{{167, 520, 334, 240}, {4, 4, 326, 232}, '2'};
  static const LogWindowLayout kSlot2{{508, 520, 334, 240}, {4, 4, 326, 232}, '4'};
  return slot == 2 ? kSlot2 : kSlot1;
}

int SlotOrFirst(int slot) { return slot == 2 ? 2 : 1; }

}  // namespace

LogWindow::LogWindow(platform::TApplication& app, int slot)
    : platform::TForm(app, "LogWindow" + std::to_string(SlotOrFirst(slot)),
                      "Log - thread " + std::to_string(SlotOrFirst(slot)), LayoutOf(slot).window),
      LogMemo(Add<platform::TMemo>("LogMemo", LayoutOf(slot).memo, std::vector<std::string>{""})) {
  // Fixed-width: the lines are columns of labels and numbers.
  SetFont("ＭＳ ゴシック", 12);
  SetIcon(PelvaneIcon(LayoutOf(slot).icon_digit));
  SetResizableControl(&LogMemo);
}

}  // namespace app
