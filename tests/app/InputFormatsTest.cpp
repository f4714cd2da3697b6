// Inputs stored other ways than plain little-endian PCM, read and converted
// through the window as a user does it: the file line says what the file
// holds, and "(3)変換" writes the very bytes pelvane-cli writes from the same
// file with the same rate.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AppFixture.h"
#include "support/TestSupport.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::HaveProgram;
using testing_support::Quote;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;

class InputFormatsWindowTest : public app_test::ProgramTest {};

TEST_F(InputFormatsWindowTest, ThreadedRifxWave64AndALawShowTheirFormatAndConvertAsTheCommandLine) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  TempDir dir;
  const struct {
    const char* name;
    const char* sox_output;  // sox's options of the file made
    const char* file_line;
  } cases[] = {
      {"rifx.wav", "-r 44100 -c 2 -b 16 -B", "PCM 16 bit · 0:00.5"},
      {"wave64.wav", "-r 44100 -c 2 -b 24 -t w64", "PCM 24 bit · 0:00.5"},
      {"alaw.wav", "-r 8000 -c 1 -e a-law", "A-law · 0:00.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.File(c.name);
    ASSERT_EQ(RunCommand("sox -n " + std::string(c.sox_output) + " " + Quote(in) +
                         " synth 0.5 sine 997 gain -3"),
              0);
    dialog_answer = in;
    Window().ReadButton.UserClick();
    program->RunUntilWorkersEnded();
    dialog_answer.reset();
    EXPECT_EQ(Window().FileLineLabel.Text(), c.file_line);
    ASSERT_TRUE(Window().ConvertButton.Enabled());

    Window().TargetRateEdit.UserType("48000");
    Window().ConvertButton.UserClick();
    program->RunUntilWorkersEnded();
    const std::string window_out = Window().OutputPathEdit.Text();
    ASSERT_TRUE(std::filesystem::exists(window_out)) << window_out;

    const std::string cli_out = dir.File(std::string("cli_") + c.name);
    ASSERT_EQ(RunCommand(Quote(BuiltProgram("pelvane-cli")) + " -q -r 48000 -o " + Quote(cli_out) +
                         " " + Quote(in)),
              0);
    EXPECT_TRUE(ReadFile(window_out) == ReadFile(cli_out));
    const testing_support::ParsedWav parsed = testing_support::ParseWav(ReadFile(window_out));
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.rate, 48000u);
    EXPECT_EQ(parsed.format_tag, 1);
    EXPECT_EQ(parsed.bits, 16);
  }
}

}  // namespace
