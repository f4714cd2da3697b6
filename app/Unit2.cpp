/*
 * Builds the log form of slot 1: one memo starting with a single empty line, plus font and icon.
 */
#include "app/Unit2.h"

#include "app/Icons.h"

namespace app {

TForm2::TForm2(platform::TApplication& app)
    : platform::TForm(app, "Form2", "Log - thread 1", {5, 127, 209, 354}),
      Memo1(Add<platform::TMemo>("Memo1", platform::Bounds{16, 24, 169, 265},
                                 std::vector<std::string>{""})) {
  SetFont("ＭＳ Ｐゴシック", 12);
  SetIcon(PelvaneIcon('2'));
}

}  // namespace app
