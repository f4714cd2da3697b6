/*
 * Builds the log form of slot 2: one memo starting with a single empty line, plus font and icon.
 */
#include "app/Unit3.h"

#include "app/Icons.h"

namespace app {

TForm3::TForm3(platform::TApplication& app)
    : platform::TForm(app, "Form3", "Log - thread 2", {-1, 243, 208, 354}),
      Memo1(Add<platform::TMemo>("Memo1", platform::Bounds{24, 24, 161, 265},
                                 std::vector<std::string>{""})) {
  SetFont("ＭＳ Ｐゴシック", 12);
  SetIcon(PelvaneIcon('4'));
}

}  // namespace app
