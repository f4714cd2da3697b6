// pelvane-cli's --exact-length and --dither on inputs sox writes, measured
// with soxi, and the clip report on the result line and in the batch
// summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// A float file at the largest level the conversion carries (2^24 times
// full scale, +144 dB, with samples far beyond that held there), 3 s of
// stereo: long enough for the ranges on the pool.
std::vector<uint8_t> LoudestFloatWav() {
  const int rate = 44100, frames = 3 * rate;
  std::vector<uint8_t> data;
  for (int i = 0; i < frames; ++i) {
    for (int channel = 0; channel < 2; ++channel) {
      float v = static_cast<float>(16777216.0 * std::sin(2 * M_PI * 997 * i / rate + channel));
      if (i % 1000 == 7) v = channel ? -3e38f : 1e30f;
      const auto bits = std::bit_cast<uint32_t>(v);
      for (int b = 0; b < 4; ++b) data.push_back(static_cast<uint8_t>(bits >> (8 * b)));
    }
  }
  std::vector<uint8_t> chunks;
  testing_support::PutChunk(chunks, "fmt ", testing_support::FmtBody(3, 2, rate, 32));
  testing_support::PutChunk(chunks, "data", data);
  return testing_support::RiffOf(chunks);
}

// A volume whose gain would carry a sample past what a float output holds
// is refused before anything is converted, naming the largest; at the
// largest, every output sample of the loudest input is finite, on both
// resamplers, and the clip advice names a volume that is accepted and
// avoids the clip.
TEST_F(EncoderOptionsTest, VolumePastTheLargestGainIsRefusedAndTheLargestKeepsSamplesFinite) {
  testing_support::WriteFile(dir.File("loud.wav"), LoudestFloatWav());
  for (const char* volume : {"1e308", "578", "577.5"}) {
    SCOPED_TRACE(volume);
    const CliRun r = Cli("-r 48000 --volume " + std::string(volume) + " -o x.wav loud.wav");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind(std::string("pelvane-cli: --volume ") + volume +
                              " overflows; the largest gain is 577 dB\n",
                          0),
              0u)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
  }
  for (const std::string path : {"-r 48000", "-r 176400 --fft-4x"}) {
    SCOPED_TRACE(path);
    const CliRun loudest = Cli(path + " --float --volume 577 --replace -o f.wav loud.wav");
    ASSERT_EQ(loudest.status, 0) << loudest.err;
    const testing_support::ParsedWav out =
        testing_support::ParseWav(testing_support::ReadFile(dir.File("f.wav")));
    ASSERT_TRUE(out.ok);
    ASSERT_GT(out.samples.size(), 200000u);
    float largest = 0;
    for (const int32_t bits : out.samples) {
      const float v = std::bit_cast<float>(bits);
      ASSERT_TRUE(std::isfinite(v));
      largest = std::max(largest, std::fabs(v));
    }
    EXPECT_GT(largest, 1e36f);  // the gain was applied: 2^24 x 10^(577/20) is 1.2e36

    const CliRun clipped = Cli(path + " --volume 577 --replace -o c.wav loud.wav");
    ASSERT_EQ(clipped.status, 0) << clipped.err;
    const size_t at = clipped.out.find("; --volume ");
    ASSERT_NE(at, std::string::npos) << clipped.out;
    const std::string advice =
        clipped.out.substr(at + 11, clipped.out.find(' ', at + 11) - at - 11);
    EXPECT_LE(std::stod(advice), 577);
    const CliRun advised = Cli(path + " --volume " + advice + " --replace -o c.wav loud.wav");
    ASSERT_EQ(advised.status, 0) << advised.err;
    EXPECT_EQ(advised.out.find("clipped"), std::string::npos) << advised.out;
  }
}

}  // namespace
