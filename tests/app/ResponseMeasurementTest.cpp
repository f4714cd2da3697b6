// The WAV files of the measurements: the signals written, other tools'
// outputs read back, damaged files refused.
#include "app/ResponseMeasurement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testing_support::PutChunk;
using testing_support::PutId;
using testing_support::PutU32;
using testing_support::RiffOf;
using testing_support::TempDir;

// Checks the WAV reader and writer used for measurements by writing files to a temporary folder
// and reading them back. The first test covers scaling to the range -1 to 1, the choice of the
// first channel and a float round trip; the second feeds in damaged or unsupported files and
// expects no value plus a reason in the error string.
TEST(ResponseMeasurementTest, ReadsTheFirstChannelOfPcmAndFloatFiles) {
  TempDir dir;
  // 24-bit stereo, a LIST chunk between fmt and data: left -2^23 .. right.
  const std::vector<uint8_t> pcm24 =
      testing_support::SplicedWav(testing_support::PcmWav(96000, 2, 24, {-8388608, 1, 4194304, -1}),
                                  [] {
                                    std::vector<uint8_t> list;
                                    PutChunk(list, "LIST", testing_support::InfoListBody("take"));
                                    return list;
                                  }(),
                                  {});
  testing_support::WriteFile(dir.File("pcm24.wav"), pcm24);
  std::string error;
  auto wav = app::ReadWavChannel(dir.File("pcm24.wav"), error);
  ASSERT_TRUE(wav.has_value()) << error;
  EXPECT_EQ(wav->rate_hz, 96000.0);
  EXPECT_EQ(wav->format, "24bit");
  // Samples are divided by 2^23: -8388608 gives -1.0 and 4194304 gives 0.5. The right channel's 1
  // and -1 must not appear.
  EXPECT_EQ(wav->samples, (std::vector<double>{-1.0, 0.5}));

  const std::vector<double> values{0.25, -0.5, 1.0 / 3.0};
  ASSERT_TRUE(app::WriteFloatWav(dir.File("float.wav"), 44100.0, values, error)) << error;
  wav = app::ReadWavChannel(dir.File("float.wav"), error);
  ASSERT_TRUE(wav.has_value()) << error;
  EXPECT_EQ(wav->format, "float");
  ASSERT_EQ(wav->samples.size(), 3u);
  EXPECT_EQ(wav->samples[1], -0.5);
  // 1/3 has no exact float form, so the expected value is narrowed the same way; -0.5 survives
  // unchanged.
  EXPECT_EQ(wav->samples[2], static_cast<double>(static_cast<float>(1.0 / 3.0)));
  // An outside program reads the header too, but only where it is installed.
  if (testing_support::HaveProgram("soxi")) {
    EXPECT_EQ(testing_support::RunCommand("soxi -V1 " + dir.File("float.wav") + " >/dev/null"), 0);
  }
}

TEST(ResponseMeasurementTest, DamagedFilesAreRefusedWithAReason) {
  TempDir dir;
  std::vector<uint8_t> data_first, fmt_cut, alaw, no_data;
  // The data chunk comes before any fmt chunk, so its format is unknown and the message is the one
  // for an unsupported format.
  PutChunk(data_first, "data", {1, 2, 3, 4});
  PutId(fmt_cut, "fmt ");
  // Declares 16 bytes, but only four follow before the file ends.
  PutU32(fmt_cut, 16);
  fmt_cut.insert(fmt_cut.end(), {1, 0, 1, 0});
  // Format tag 6 is A-law: a well-formed header for a coding the reader does not take.
  PutChunk(alaw, "fmt ", testing_support::FmtBody(6, 1, 8000, 8));
  PutChunk(alaw, "data", {1, 2});
  PutChunk(no_data, "fmt ", testing_support::FmtBody(1, 1, 8000, 16));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  for (const Case& c : {Case{"empty.wav", {}, "not a RIFF/WAVE file"},
                        Case{"data-first.wav", RiffOf(data_first), "a format other than"},
                        Case{"fmt-cut.wav", RiffOf(fmt_cut), "no data chunk"},
                        Case{"alaw.wav", RiffOf(alaw), "a format other than"},
                        Case{"no-data.wav", RiffOf(no_data), "no data chunk"}}) {
    testing_support::WriteFile(dir.File(c.name), c.bytes);
    std::string error;
    EXPECT_FALSE(app::ReadWavChannel(dir.File(c.name), error).has_value()) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(app::ReadWavChannel(dir.File("missing.wav"), error).has_value());
  // For a file that does not exist, some reason is required but its wording is left open.
  EXPECT_FALSE(error.empty());
}

}  // namespace
