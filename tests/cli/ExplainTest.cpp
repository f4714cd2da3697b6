// --explain: each conversion told in words on stderr, from what the
// workers reported; the -v log lines as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestSupport.h"

namespace {

using cli_test::CliRun;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

// ASSERT_EQ returns only from this helper, so a failed sox run is recorded but the calling test
// carries on.
void Sox(const TempDir& dir, const std::string& name, int rate, int seconds) {
  ASSERT_EQ(
      RunCommand("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 " + Quote(dir.File(name)) +
                 " synth " + std::to_string(seconds) + " sine 1000 vol 0.5"),
      0);
}

TEST(ExplainTest, TellsTheFilterAndThePathOfEachConversion) {
  struct Case {
    const char* what;
    int input_rate;
    std::string args;
    // Pieces of stderr, each sought on its own, so their order is not checked. The numbers follow
    // from the rates: 10 s at 96000 Hz is 960000 frames, which become 441000 at 44100 Hz, and the
    // -6 dB point is 0.45 of the lower rate (19845 for 44100, 21600 for 48000).
    std::vector<std::string> told;
  } cases[] = {
      {"down-sampling",
       96000,
       "--rate 44100",
       {"in.wav -> out.wav:\n", "  input: 96000 Hz, 2 ch, 16-bit, 960000 frames (10.000 s)\n",
        "  output: 44100 Hz, 16-bit, 441000 frames\n",
        "a windowed sinc of 259 taps at 96000 Hz (Kaiser window, beta 10.06), -6 dB at 19845 Hz",
        "stop band from about", "attenuated 100 dB",
        "each output sample a SINC product sum over 500 input samples on each side",
        "converted at once on", "real time\n"}},
      {"exact 2x", 48000, "--rate 96000", {"exactly 2x the input's", "-6 dB at 21600 Hz"}},
      {"equal rates",
       48000,
       "--rate 48000 --24bit",
       {"the rates are equal", "output: 48000 Hz, 24-bit"}},
      {"no low-pass", 96000, "--rate 44100 --lpf-off", {"no low-pass before the conversion"}},
      {"a longer sum, more attenuation",
       96000,
       "--rate 48000 --sum-range 800 --attenuation 120",
       {"over 800 input samples", "attenuated 120 dB"}},
  };
  // A new directory for each case, so no out.wav of an earlier case is in the way.
  for (const Case& c : cases) {
    TempDir dir;
    Sox(dir, "in.wav", c.input_rate, 10);
    const CliRun run = cli_test::RunCli(dir, "--explain in.wav -o out.wav " + c.args);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    for (const std::string& text : c.told)
      EXPECT_NE(run.err.find(text), std::string::npos) << c.what << ": " << text << "\n" << run.err;
    // The result line stays on stdout while the explanation goes to stderr.
    EXPECT_NE(run.out.find("in.wav -> out.wav: converted"), std::string::npos) << run.out;
  }
}

TEST(ExplainTest, EachFileOfABatchAndTheLogLinesUnchanged) {
  TempDir dir;
  // a and c share a rate with b's between them, so c comes after a design for another rate.
  Sox(dir, "a.wav", 96000, 5);
  Sox(dir, "b.wav", 48000, 5);
  Sox(dir, "c.wav", 96000, 5);
  const CliRun run = cli_test::RunCli(dir, "--explain a.wav b.wav c.wav --output-dir out -r 44100");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* heading :
       {"a.wav -> out/a_b.wav:\n", "b.wav -> out/b_b.wav:\n", "c.wav -> out/c_b.wav:\n"})
    EXPECT_NE(run.err.find(heading), std::string::npos) << heading << "\n" << run.err;
  // The design of each rate, also where a later file of that rate reused it.
  EXPECT_EQ(run.err.find("not reported"), std::string::npos) << run.err;
  // The filter is stated at the input's rate, so this text can only come from b.wav.
  EXPECT_NE(run.err.find("at 48000 Hz (Kaiser"), std::string::npos) << run.err;

  const CliRun plain = cli_test::RunCli(dir, "-v a.wav -o v1.wav -r 44100");
  const CliRun told = cli_test::RunCli(dir, "-v --explain a.wav -o v2.wav -r 44100");
  // Guards the comparison below, which two empty logs would also pass. These are the figures told
  // in words as 259 taps and beta 10.06.
  EXPECT_NE(told.out.find("norder=259 alfa0=10.06126\n"), std::string::npos) << told.out;
  // The same log but for the output's name and the time lines.
  auto log_without_times = [](std::string text, const std::string& name) {
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      // A last line without a newline runs to the end of the text; at then passes the size and the
      // loop ends.
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      // A line naming the output becomes a fixed mark, so its place in the log still counts but
      // its other words do not.
      if (line.find("process time") == std::string::npos && line.find(" est=") != 0)
        kept += line.find(name) == std::string::npos ? line + "\n" : "(output)\n";
      at = end + 1;
    }
    return kept;
  };
  EXPECT_EQ(log_without_times(told.out, "v2.wav"), log_without_times(plain.out, "v1.wav"));
  // "frames (" is part of the explanation's input line, so without --explain it must be absent.
  EXPECT_EQ(plain.err.find("frames ("), std::string::npos) << plain.err;
}

}  // namespace
