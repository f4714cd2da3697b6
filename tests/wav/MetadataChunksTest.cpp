// Frame positions of metadata moved to a new rate, and a conversion stopped
// between blocks, which ends without the metadata.
#include "wav/MetadataChunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/SincHarness.h"

namespace {

using engine::CheckField;
using engine::FileResult;
using engine::TextField;
using testing_support::ParseWav;
using testing_support::PutChunk;
using testing_support::ReadFile;

TEST(MetadataChunks, RescaleFrameRoundsToTheNearestFrameWithoutOverflow) {
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t frame;
    int32_t from_hz, to_hz;
    uint64_t max_frame, expected;
  } cases[] = {
      {22050, 44100, 48000, kMax32, 24000},
      {1, 44100, 48000, kMax32, 1},            // 1.088 -> 1
      {11, 44100, 48000, kMax32, 12},          // rounds 11.97 up to 12
      {1, 96000, 44100, kMax32, 0},            // 0.459 -> 0
      {3, 96000, 32000, kMax32, 1},            // exactly 1.0
      {3, 2, 1, kMax32, 2},                    // 1.5: halves go up
      {kMax32, 44100, 48000, kMax32, kMax32},  // past a 32-bit field: its largest
      {kMax64, 48000, 48000, kMax64, kMax64},
      {kMax64, 44100, 96000, kMax64, kMax64},
      {uint64_t{1} << 40, 48000, 44100, kMax64, 1010176308019},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::RescaleFrame(c.frame, c.from_hz, c.to_hz, c.max_frame), c.expected)
        << c.frame << " " << c.from_hz << " -> " << c.to_hz;
}

// A chunk whose size runs past the end of the file is left out; the whole
// chunks before it are kept, the RIFF size counting them.
TEST(MetadataChunks, ChunkRunningPastTheEndIsNotCopied) {
  const auto samples = testing_support::Tone(44100, 1, 4410, 997, 8000);
  std::vector<uint8_t> input = testing_support::PcmWav(44100, 1, 16, samples);
  std::vector<uint8_t> cue;
  PutChunk(cue, "cue ", testing_support::CueBody({22050}));
  input.insert(input.end(), cue.begin(), cue.end());
  std::vector<uint8_t> cut;
  PutChunk(cut, "LIST", testing_support::InfoListBody("take 1"));
  cut.resize(cut.size() - 4);
  input.insert(input.end(), cut.begin(), cut.end());
  sinc_test::Harness h;
  h.InputBytes(44100, 16, input);
  h.Target(48000);
  h.Set(TextField::SumRange, "50");
  ASSERT_TRUE(h.Run());
  EXPECT_TRUE(h.window.Logged(" +metadata kept: cue  28 bytes"));
  EXPECT_FALSE(h.window.LoggedPrefix(" +metadata kept: LIST"));
  const auto bytes = ReadFile(h.out);
  const auto out = ParseWav(bytes);
  ASSERT_TRUE(out.ok);
  const size_t data_end = 46 + out.data_size + out.data_size % 2;
  ASSERT_EQ(bytes.size(), data_end + cue.size());
  EXPECT_EQ(out.riff_size, bytes.size() - 8);
  EXPECT_EQ(std::string(bytes.begin() + data_end, bytes.begin() + data_end + 4), "cue ");
}

TEST(MetadataChunks, StoppedConversionEndsAtItsDataWithoutTheMetadata) {
  const auto samples = testing_support::Tone(44100, 1, 100000, 997, 8000);
  std::vector<uint8_t> input = testing_support::PcmWav(44100, 1, 16, samples);
  PutChunk(input, "cue ", testing_support::CueBody({22050}));
  PutChunk(input, "LIST", testing_support::InfoListBody("take 1"));
  const auto riff = static_cast<uint32_t>(input.size() - 8);
  for (int i = 0; i < 4; ++i) input[4 + i] = static_cast<uint8_t>(riff >> (8 * i));

  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  sinc_test::StopWindow window;
  engine::OutputClaims claims;
  testing_support::TempDir dir;
  engine::ConversionWorker w(app, window, claims);
  testing_support::UseEngineSwitches(w);
  window.worker = &w;
  window.input_path[1] = dir.File("in.wav");
  window.output_path[1] = dir.File("out.wav");
  testing_support::WriteFile(window.input_path[1], input);
  window.texts[TextField::InputRate] = "44100";
  window.texts[TextField::InputBits] = "16";
  window.texts[TextField::TargetRate] = "48000";
  window.texts[TextField::SumRange] = "50";
  ASSERT_TRUE(window.checks[CheckField::KeepMetadata]);
  w.PrepareConversion();
  EXPECT_FALSE(w.ConvertBySinc(0));
  EXPECT_EQ(window.reports.back().result, FileResult::Stopped);
  EXPECT_FALSE(window.LoggedPrefix(" +metadata kept"));

  const auto bytes = ReadFile(window.output_path[1]);
  const auto part = ParseWav(bytes);
  ASSERT_TRUE(part.ok);
  ASSERT_GT(part.samples.size(), 0u);
  ASSERT_LT(part.samples.size(), 100000u);
  EXPECT_EQ(bytes.size(), 46 + part.data_size + part.data_size % 2);
  EXPECT_EQ(part.riff_size, bytes.size() - 8);
}

}  // namespace
