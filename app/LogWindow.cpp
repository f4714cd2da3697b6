#include "app/LogWindow.h"

#include <string>

#include "app/Icons.h"

namespace app {

namespace {

// Where a slot's log window and its memo sit, and the digit of its icon.
struct LogWindowLayout {
  platform::Bounds window;
  platform::Bounds memo;
  char icon_digit;
};

const LogWindowLayout& LayoutOf(int slot) {
  static const LogWindowLayout kSlot1{{5, 127, 209, 354}, {16, 24, 169, 265}, '2'};
  static const LogWindowLayout kSlot2{{-1, 243, 208, 354}, {24, 24, 161, 265}, '4'};
  return slot == 2 ? kSlot2 : kSlot1;
}

int SlotOrFirst(int slot) { return slot == 2 ? 2 : 1; }

}  // namespace

LogWindow::LogWindow(platform::TApplication& app, int slot)
    : platform::TForm(app, "LogWindow" + std::to_string(SlotOrFirst(slot)),
                      "Log - thread " + std::to_string(SlotOrFirst(slot)), LayoutOf(slot).window),
      LogMemo(Add<platform::TMemo>("LogMemo", LayoutOf(slot).memo, std::vector<std::string>{""})) {
  SetFont("ＭＳ Ｐゴシック", 12);
  SetIcon(PelvaneIcon(LayoutOf(slot).icon_digit));
}

}  // namespace app
