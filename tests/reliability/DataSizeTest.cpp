// Data size fields at and above 2^31 bytes: a recorder that could not close
// its file leaves 0xFFFFFFFF (or another size past the end) in the data
// chunk. The samples that follow must be converted, not dropped while the
// job reports success.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reliability/Jobs.h"
#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using testing_support::PcmWav;
using testing_support::Tone;

TEST(DataSize, SizesFromTwoGigabytesUpConvertTheSamplesPresent) {
  for (const uint32_t size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    reliability::JobBench bench;
    testing_support::TempDir dir;
    const std::string in = dir.File("rec.wav"), out = dir.File("rec_b.wav");
    std::vector<uint8_t> bytes = PcmWav(44100, 2, 16, Tone(44100, 2, 20000, 440, 8000));
    for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<uint8_t>(size >> (8 * i));
    testing_support::WriteFile(in, bytes);
    bench.request.target_rate_hz = 48000;
    bench.request.sum_range_taps = 50;
    auto inspected = bench.Inspect(in);
    ASSERT_FALSE(bench.reporter.accepted.empty());
    bench.reporter.output_path[1] = out;
    auto w = bench.Run(engine::JobKind::ConvertOne);
    EXPECT_EQ(bench.reporter.ResultsFor(in),
              std::vector<engine::FileResult>{engine::FileResult::Converted});
    ASSERT_EQ(reliability::InvalidOutputReason(out), "");
    // 20000 frames at 48000/44100, less what the end pass leaves out.
    EXPECT_GT(reliability::OutputFrames(out), 20000);
  }
}

// A ds64 chunk may claim up to 2^64 - 1 bytes: the inspection and the
// conversion take the frames the file holds, and a file holding more frames
// than the resamplers can place at its rates (a sparse file here, which
// costs no disk space) is refused before anything of it is read.
TEST(DataSize, Ds64SizesUpToTheLargestConvertWhatIsPresentOrAreRefusedWithALine) {
  testing_support::TempDir dir;
  const std::string cli = testing_support::BuiltProgram("pelvane-cli");
  const std::vector<uint8_t> plain = PcmWav(44100, 2, 16, Tone(44100, 2, 20000, 440, 8000));
  const std::vector<uint8_t> samples(plain.begin() + 44, plain.end());
  const std::string claims = dir.File("claims.wav");
  testing_support::WriteFile(
      claims, testing_support::Rf64Of(testing_support::FmtBody(1, 2, 44100, 16), samples,
                                      0x7FFFFFFFFFFFFFFFull));
  const auto inspected = reliability::RunProgram({cli, "--inspect", "--json", claims});
  EXPECT_EQ(inspected.exit_code, 0) << inspected.Describe();
  EXPECT_TRUE(reliability::Contains(inspected.out, "\"frames\": 20000,")) << inspected.Describe();
  const std::string out = dir.File("claims_b.wav");
  const auto converted = reliability::RunProgram({cli, claims, "-o", out, "-r", "48000"});
  EXPECT_EQ(converted.exit_code, 0) << converted.Describe();
  EXPECT_FALSE(converted.SanitizerReport()) << converted.Describe();
  ASSERT_EQ(reliability::InvalidOutputReason(out), "");
  EXPECT_GT(reliability::OutputFrames(out), 20000);

  // 2^32 + 1000 frames of 8-bit mono at 2147483647 Hz, to 2147483646 Hz.
  const uint64_t frames = (uint64_t{1} << 32) + 1000;
  const std::string sparse = dir.File("sparse.wav");
  std::vector<uint8_t> head =
      testing_support::Rf64Of(testing_support::FmtBody(1, 1, 2147483647u, 8), {}, frames);
  testing_support::WriteFile(sparse, head);
  std::filesystem::resize_file(sparse, head.size() + frames);
  const std::string sparse_out = dir.File("sparse_b.wav");
  const auto refused = reliability::RunProgram({cli, sparse, "-o", sparse_out, "-r", "2147483646"});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_TRUE(
      reliability::Contains(refused.err, "pelvane-cli: " + sparse +
                                             ": 4294968296 frames at 2147483646 Hz are more "
                                             "than a conversion can count"))
      << refused.Describe();
  EXPECT_FALSE(std::filesystem::exists(sparse_out));
}

}  // namespace
