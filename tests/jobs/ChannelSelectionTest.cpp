// The channels a request picks: the output holds them in the order asked,
// each the bytes of that channel in the conversion of the whole file (whose
// channels are each their mono file's, tests/cli/ChannelsTest.cpp); an
// index past the file's channels is refused; the speaker mask of a pick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/SincHarness.h"
#include "wav/OutputFile.h"

namespace {

using engine::FileResult;
using sinc_test::Harness;
using testing_support::ParsedWav;

// Channel `k` of a parsed file's samples.
std::vector<int32_t> Channel(const ParsedWav& wav, int k) {
  std::vector<int32_t> samples;
  for (size_t at = static_cast<size_t>(k); at < wav.samples.size(); at += wav.channels)
    samples.push_back(wav.samples[at]);
  return samples;
}

// Four channels of different tones, long enough for several blocks.
std::vector<int32_t> FourTones(size_t frames) {
  std::vector<int32_t> samples;
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < 4; ++c)
      samples.push_back(
          static_cast<int32_t>(9000 * std::sin(0.01 * (c + 1) * static_cast<double>(f))));
  return samples;
}

TEST(ChannelSelection, ThreadedPickedChannelsAreTheWholeFilesInTheOrderAsked) {
  const std::vector<int32_t> input = FourTones(120000);
  Harness whole;
  whole.Input(44100, 4, 16, input);
  whole.Target(48000);
  ASSERT_TRUE(whole.Run());
  const ParsedWav all = whole.Output();
  ASSERT_TRUE(all.ok);
  ASSERT_EQ(all.channels, 4);

  const std::vector<std::vector<int32_t>> picks = {{3, 1}, {1}, {0, 1, 2, 3}, {2, 2, 0}};
  for (const std::vector<int32_t>& pick : picks) {
    SCOPED_TRACE(::testing::PrintToString(pick));
    Harness h;
    h.Input(44100, 4, 16, input);
    h.Target(48000);
    h.request.selected_channels = pick;
    ASSERT_TRUE(h.Run());
    const ParsedWav out = h.Output();
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.channels, pick.size());
    for (size_t k = 0; k < pick.size(); ++k)
      EXPECT_EQ(Channel(out, static_cast<int>(k)), Channel(all, pick[k])) << "output channel " << k;
  }
}

TEST(ChannelSelection, ThreadedAChannelPastTheFilesIsRefusedBeforeAnyOutput) {
  Harness h;
  h.Input(44100, 4, 16, FourTones(1000));
  h.Target(48000);
  h.request.selected_channels = {0, 4};
  EXPECT_FALSE(h.Run());
  ASSERT_FALSE(h.reporter.reports.empty());
  EXPECT_EQ(h.reporter.reports.back().result, FileResult::Refused);
  EXPECT_EQ(h.reporter.reports.back().reason,
            "--channels names channel 5; the file has 4 channels");
  EXPECT_FALSE(std::filesystem::exists(h.out));
}

TEST(ChannelSelection, MaskOfThePickedSpeakers) {
  struct Case {
    uint32_t input_mask;
    std::vector<int32_t> channels;
    uint32_t mask;
  } cases[] = {
      {0x3F, {}, 0x3F},       // every channel: the input's
      {0x3F, {0, 2}, 0x5},    // L and C, in order
      {0x3F, {2, 0}, 0},      // out of the mask's order: none
      {0x3F, {3}, 0x8},       // the LFE alone
      {0x3, {0, 1, 2}, 0x3},  // a third channel has no speaker
      {0, {1, 0}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::PickedChannelMask(c.input_mask, c.channels), c.mask)
        << ::testing::PrintToString(c.channels);
  EXPECT_FALSE(engine::NeedsExtensibleFormat(2, 0x3));
  EXPECT_FALSE(engine::NeedsExtensibleFormat(1, 0x4));
  EXPECT_FALSE(engine::NeedsExtensibleFormat(2, 0));
  EXPECT_TRUE(engine::NeedsExtensibleFormat(2, 0x30));
  EXPECT_TRUE(engine::NeedsExtensibleFormat(1, 0x8));
  EXPECT_TRUE(engine::NeedsExtensibleFormat(3, 0));
}

}  // namespace
