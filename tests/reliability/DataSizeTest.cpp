// Data size fields at and above 2^31 bytes: a recorder that could not close
// its file leaves 0xFFFFFFFF (or another size past the end) in the data
// chunk. The samples that follow must be converted, not dropped while the
// job reports success.
#include <gtest/gtest.h>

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
    bench.window.texts[worker::TextField::TargetRate] = "48000";
    bench.window.texts[worker::TextField::SumRange] = "50";
    auto inspected = bench.Inspect(in);
    ASSERT_TRUE(bench.window.convert_enabled);
    bench.window.output_path[1] = out;
    auto w = bench.Run(worker::JobKind::ConvertOne);
    EXPECT_EQ(bench.window.ResultsFor(in),
              std::vector<worker::FileResult>{worker::FileResult::Converted});
    ASSERT_EQ(reliability::InvalidOutputReason(out), "");
    // 20000 frames at 48000/44100, less what the end pass leaves out.
    EXPECT_GT(reliability::OutputFrames(out), 20000);
  }
}

}  // namespace
