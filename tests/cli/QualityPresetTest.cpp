// pelvane-cli's --quality: the standard preset is the defaults to the byte,
// the others are their settings given by hand, an option given with a
// preset wins over it, and out-of-range shapes are refused by the window's
// validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;

class QualityPresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::WriteFile(
        dir.File("in.wav"),
        testing_support::PcmWav(44100, 2, 16, testing_support::Tone(44100, 2, 20000, 997, 12000)));
  }
  // Converts in.wav with `args` to 48000 Hz; the output's bytes (empty when
  // it failed), the exit status in `status`, stderr in `err`.
  std::vector<uint8_t> Convert(const std::string& args, int* status = nullptr,
                               std::string* err = nullptr) {
    const std::string out = dir.File("out.wav");
    const std::string err_file = dir.File("err.txt");
    std::remove(out.c_str());
    const int rc =
        RunCommand("cd '" + dir.Path().string() + "' && '" + BuiltProgram("pelvane-cli") +
                   "' -q --replace -r 48000 " + args + " -o out.wav in.wav 2>err.txt </dev/null");
    if (status) *status = rc;
    if (err) {
      const auto bytes = ReadFile(err_file);
      err->assign(bytes.begin(), bytes.end());
    }
    return rc == 0 ? ReadFile(out) : std::vector<uint8_t>{};
  }
  TempDir dir;
};

TEST_F(QualityPresetTest, ThreadedPresetsAreTheirSettingsAndOptionsGivenWithThemWin) {
  const auto defaults = Convert("");
  ASSERT_GT(defaults.size(), 46u);
  EXPECT_EQ(Convert("--quality standard"), defaults);
  EXPECT_EQ(Convert("--24bit --quality standard"), Convert("--24bit"));

  // The presets also make the length exact and dither 16-bit output.
  const std::string high =
      "--lpf-off --sum-range 110 --sinc-window-beta 14.5 --sinc-cutoff 0.958 --exact-length "
      "--dither";
  const auto by_hand = Convert(high);
  EXPECT_NE(by_hand, defaults);
  EXPECT_EQ(Convert("--quality high"), by_hand);
  EXPECT_EQ(Convert("--quality=best"), Convert("--lpf-off --sum-range 148 --sinc-window-beta 17 "
                                               "--sinc-cutoff 0.963 --exact-length --dither"));
  EXPECT_EQ(Convert("--quality high --no-dither --no-exact-length"),
            Convert("--lpf-off --sum-range 110 --sinc-window-beta 14.5 --sinc-cutoff 0.958"));
  // 24-bit output keeps the exact length but is not dithered.
  EXPECT_EQ(Convert("--24bit --quality high"),
            Convert("--24bit --lpf-off --sum-range 110 --sinc-window-beta 14.5 --sinc-cutoff 0.958 "
                    "--attenuation 120 --passband 0.95 --exact-length"));
  // Options after (or before) the preset change what they name.
  EXPECT_EQ(Convert("--quality high --sinc-window-beta 8"),
            Convert(high + " --sinc-window-beta 8"));
  EXPECT_EQ(Convert("--sum-range 40 --quality high"), Convert(high + " --sum-range 40"));
  EXPECT_EQ(Convert("--quality high --lpf-off"), by_hand);
  EXPECT_EQ(Convert("--quality high --lpf-on --attenuation 120 --passband 0.95"),
            Convert("--sum-range 110 --sinc-window-beta 14.5 --sinc-cutoff 0.958 "
                    "--attenuation 120 --passband 0.95 --exact-length --dither"));
}

// The 24-bit output of a conversion against its float output (the same
// settings), in 24-bit LSB: the lowest, the highest and the mean error. The
// input (6 s, at most 0.2 of full scale, where a float sample is within 1/16
// LSB of the sum it holds) is long enough for the pool to split it.
TEST_F(QualityPresetTest, ThreadedTwentyFourBitOutputOfThePresetsRoundsToNearest) {
  testing_support::WriteFile(
      dir.File("in.wav"),
      testing_support::PcmWav(44100, 2, 16, testing_support::Tone(44100, 2, 6 * 44100, 997, 6500)));
  struct Case {
    const char* args;
    double lowest_lsb, highest_lsb, mean_lsb;
  };
  const Case cases[] = {
      {"--quality best", -0.5, 0.5, 0},
      {"--quality high", -0.5, 0.5, 0},
      {"--quality best --dither", -1.5, 1.5, 0},
      // The default keeps its rounding: the 32-bit value's low bits dropped.
      {"--attenuation 110", -1, 0, -0.5},
  };
  constexpr double kFloatLsb = 1.0 / 16;  // a float sample's own rounding, at most
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto fixed = testing_support::ParseWav(Convert(std::string(c.args) + " --24bit"));
    const auto floats = testing_support::ParseWav(Convert(std::string(c.args) + " --float"));
    ASSERT_TRUE(fixed.ok && floats.ok);
    ASSERT_EQ(fixed.bits, 24);
    ASSERT_EQ(floats.bits, 32);
    ASSERT_EQ(fixed.samples.size(), floats.samples.size());
    ASSERT_GT(fixed.samples.size(), 500000u);
    double lowest = 0, highest = 0, sum = 0;
    for (size_t i = 0; i < fixed.samples.size(); ++i) {
      const double error = fixed.samples[i] - std::bit_cast<float>(floats.samples[i]) * 8388608.0;
      lowest = std::min(lowest, error);
      highest = std::max(highest, error);
      sum += error;
    }
    EXPECT_GE(lowest, c.lowest_lsb - kFloatLsb);
    EXPECT_LE(highest, c.highest_lsb + kFloatLsb);
    EXPECT_NEAR(sum / static_cast<double>(fixed.samples.size()), c.mean_lsb, 0.02);
    // The whole interval is used: the rounding is not finer than it says.
    EXPECT_GT(highest - lowest, 0.9 * (c.highest_lsb - c.lowest_lsb));
  }
}

TEST_F(QualityPresetTest, ThreadedBadNamesAndShapesAreRefused) {
  struct Case {
    const char* args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"--quality ultra", 2, "--quality takes standard, high or best"},
      {"--lpf-off --lpf-on", 2, "--lpf-off and --lpf-on exclude each other"},
      {"--sinc-window-beta 51", 1, "the window beta (--sinc-window-beta) is not between 0 and 50"},
      {"--sinc-window-beta x", 2, "--sinc-window-beta: x is not a Kaiser beta"},
      {"--sinc-cutoff 0", 1, "the SINC cut-off (--sinc-cutoff) is not above 0 and at most 1"},
      {"--quality high --sinc-cutoff 1.5", 1,
       "the SINC cut-off (--sinc-cutoff) is not above 0 and at most 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    int status = 0;
    std::string err;
    EXPECT_TRUE(Convert(c.args, &status, &err).empty());
    EXPECT_EQ(status, c.status);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
}

}  // namespace
