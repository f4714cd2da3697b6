// pelvane-cli's --exact-length and --dither on inputs sox writes, measured
// with soxi, and the clip report on the result line and in the batch
// summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CliRun.h"
#include "support/TestSupport.h"

namespace {

using testing_support::HaveProgram;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

using cli_test::CliRun;

class EncoderOptionsTest : public ::testing::Test {
 protected:
  CliRun Cli(const std::string& args) { return cli_test::RunCli(dir, args); }
  // One second of a sine at `level` (sox's gain in dB) into `name`.
  void SoxTone(const std::string& name, int rate, int channels, const std::string& level) {
    ASSERT_EQ(RunCommand("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                         " -b 16 " + Quote(dir.File(name)) + " synth 1 sine 997 gain " + level),
              0);
  }
  int64_t SoxiFrames(const std::string& name) {
    std::string out;
    if (RunCommand("soxi -s " + Quote(dir.File(name)), &out) != 0) return -1;
    return std::stoll(out);
  }
  TempDir dir;
};

TEST_F(EncoderOptionsTest, ExactLengthGivesTheTargetRatesSecond) {
  if (!HaveProgram("sox") || !HaveProgram("soxi")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    int rate;
    int64_t plain_frames;
  };
  for (const Case& c : {Case{44100, 47956}, Case{22050, 48000 - 589}}) {
    SCOPED_TRACE(c.rate);
    const std::string in = "in" + std::to_string(c.rate) + ".wav";
    SoxTone(in, c.rate, 2, "-6");
    ASSERT_EQ(Cli("-q -r 48000 -o plain.wav " + in).status, 0);
    EXPECT_EQ(SoxiFrames("plain.wav"), c.plain_frames);
    ASSERT_EQ(Cli("-q -r 48000 --exact-length -o exact.wav " + in).status, 0);
    EXPECT_EQ(SoxiFrames("exact.wav"), 48000);
    ASSERT_EQ(Cli("-q -r 48000 --exact-length --dither --24bit -o dither.wav " + in).status, 0);
    EXPECT_EQ(SoxiFrames("dither.wav"), 48000);
    for (const char* out : {"plain.wav", "exact.wav", "dither.wav"})
      std::filesystem::remove(dir.File(out));
  }
}

// The count on the result line is the worker's (its log line with -v); the
// suggested volume is the peak rounded up, negated; the batch summary adds
// the counts of the files that clipped and names them.
TEST_F(EncoderOptionsTest, ClippingOnTheResultLineAndInTheBatchSummary) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  SoxTone("loud.wav", 44100, 2, "-1");
  SoxTone("quiet.wav", 44100, 2, "-20");
  std::filesystem::create_directory(dir.Path() / "out");
  const CliRun loud = Cli("-v -r 48000 --volume 3 -o out/single.wav loud.wav");
  ASSERT_EQ(loud.status, 0) << loud.out;
  const size_t at = loud.out.find("\nclipped ");
  ASSERT_NE(at, std::string::npos) << loud.out;
  const std::string logged = loud.out.substr(at + 1, loud.out.find('\n', at + 1) - at - 1);
  // sox's -1 dB sine, 3 dB louder, peaks near +2 dBFS.
  EXPECT_NE(logged.find(" samples, peak +2."), std::string::npos) << logged;
  EXPECT_NE(loud.out.find("loud.wav -> single.wav: converted, 48000 Hz, 2 ch, 16 bit; " + logged +
                          "; --volume 0 avoids it\n"),
            std::string::npos)
      << loud.out;
  const int64_t count = std::stoll(logged.substr(8));
  EXPECT_GT(count, 1000);

  const CliRun quiet = Cli("-r 48000 -o out/quiet.wav quiet.wav");
  EXPECT_EQ(quiet.out, "quiet.wav -> quiet.wav: converted, 48000 Hz, 2 ch, 16 bit\n");
  const CliRun batch = Cli("--batch -r 48000 --volume 3 --output-dir out loud.wav");
  ASSERT_EQ(batch.status, 0) << batch.out;
  EXPECT_NE(
      batch.out.find("loud.wav -> out/loud_b.wav: converted, 48000 Hz, 2 ch, 16 bit; " + logged),
      std::string::npos)
      << batch.out;
  EXPECT_NE(
      batch.out.find("\nclipped: " + std::to_string(count) + " samples in 1 file: loud.wav\n"),
      std::string::npos)
      << batch.out;
  const CliRun unclipped = Cli("--batch --replace -r 48000 --output-dir out loud.wav");
  EXPECT_EQ(unclipped.out.find("clipped"), std::string::npos) << unclipped.out;
}

}  // namespace
