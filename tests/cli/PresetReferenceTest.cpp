// The presets high and best against their design computed the plain way:
// one loop over the whole signal, each output frame the windowed SINC sum of
// the preset's shape over every input frame its taps reach, in the reference
// kernel's order, with no blocks, ranges, rows or threads. pelvane-cli at its
// default threads, on inputs long enough for the pool to split them into
// ranges, must write the same float bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "jobs/QualityPresets.h"
#include "resampling/SincKernels.h"
#include "support/TestSupport.h"
#include "wav/SampleCodec.h"

namespace {

using testing_support::TempDir;

struct Case {
  engine::QualityPreset preset;
  int in_rate_hz, out_rate_hz, channels;
  int64_t frames;
};

// A sweep, full-scale square runs and noise, in turns of 3000 frames: every
// tap of a sum meets large and small values.
std::vector<int32_t> Signal(const Case& c) {
  std::mt19937 rng(777u + static_cast<unsigned>(c.in_rate_hz));
  std::uniform_int_distribution<int32_t> noise(-32767, 32767);
  std::vector<int32_t> s(static_cast<size_t>(c.frames * c.channels));
  for (int64_t i = 0; i < c.frames; ++i) {
    const double t = static_cast<double>(i) / c.in_rate_hz;
    const double sweep = std::sin(2 * 3.141592653589793 * (30 * t + 9000 * t * t));
    for (int ch = 0; ch < c.channels; ++ch) {
      const int64_t turn = (i / 3000) % 3;
      int32_t v = turn == 0   ? static_cast<int32_t>(30000 * sweep)
                  : turn == 1 ? (i % 5 < 2 ? 32767 : -32768)
                              : noise(rng);
      s[static_cast<size_t>(i * c.channels + ch)] = ch == 1 ? -v / 2 : v;
    }
  }
  return s;
}

// The preset's taps on each side of an instant: its sum range, counted at
// the output rate when down-sampling.
int32_t TapsPerSide(const engine::QualityPresetSettings& p, const Case& c) {
  if (c.out_rate_hz >= c.in_rate_hz) return p.sum_range_taps;
  return static_cast<int32_t>(std::ceil(static_cast<double>(p.sum_range_taps) * c.in_rate_hz /
                                        static_cast<double>(c.out_rate_hz)));
}

// The float bytes of `out_frames` output frames computed the plain way.
std::vector<uint8_t> PlainFloatOutput(const Case& c, const std::vector<int32_t>& input,
                                      int64_t out_frames) {
  const engine::QualityPresetSettings& p = engine::PresetSettings(c.preset);
  std::vector<double> frames(input.begin(), input.end());  // 16-bit units
  const engine::FrameWindow whole{frames, c.channels, 0, c.frames - 1};
  const int32_t taps = TapsPerSide(p, c);
  const engine::SincWindow window = engine::MakeSincWindow(
      p.window_beta, engine::SincScale(p.sinc_cutoff_ratio, c.in_rate_hz, c.out_rate_hz), taps);
  std::vector<double> acc(static_cast<size_t>(c.channels));
  std::vector<uint8_t> bytes(static_cast<size_t>(out_frames * c.channels) * 4);
  for (int64_t v = 0; v < out_frames; ++v) {
    const int64_t centre = v * c.in_rate_hz / c.out_rate_hz;
    engine::InterpolateGeneral(whole, v, centre, c.in_rate_hz, c.out_rate_hz, taps, {}, acc,
                               window);
    for (int ch = 0; ch < c.channels; ++ch)
      engine::EncodeSampleFloat(acc[static_cast<size_t>(ch)], 1.0,
                                bytes.data() + static_cast<size_t>(v * c.channels + ch) * 4);
  }
  return bytes;
}

TEST(PresetReferenceTest, ThreadedPresetsWriteThePlainSumOfTheirDesign) {
  const Case cases[] = {
      {engine::QualityPreset::Best, 44100, 48000, 2, 44100},
      {engine::QualityPreset::Best, 96000, 44100, 2, 57600},
      {engine::QualityPreset::High, 44100, 48000, 2, 44100},
      {engine::QualityPreset::High, 96000, 44100, 1, 96000},
      {engine::QualityPreset::Best, 44100, 88200, 1, 30000},
  };
  for (const Case& c : cases) {
    const engine::QualityPresetSettings& p = engine::PresetSettings(c.preset);
    const std::string name = std::string(p.name) + " " + std::to_string(c.in_rate_hz) + " -> " +
                             std::to_string(c.out_rate_hz) + ", " + std::to_string(c.channels) +
                             " channels";
    SCOPED_TRACE(name);
    TempDir dir;
    const std::vector<int32_t> input = Signal(c);
    testing_support::WriteFile(
        dir.File("in.wav"), testing_support::PcmWav(static_cast<uint32_t>(c.in_rate_hz),
                                                    static_cast<uint16_t>(c.channels), 16, input));
    const cli_test::CliRun run =
        cli_test::RunCli(dir, std::string("-q --quality ") + p.name + " --float -r " +
                                  std::to_string(c.out_rate_hz) + " -o out.wav in.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> out = testing_support::ReadFile(dir.File("out.wav"));
    const testing_support::ParsedWav parsed = testing_support::ParseWav(out);
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.bits, 32);
    // The exact length of the presets.
    const int64_t out_frames = parsed.data_size / 4 / c.channels;
    EXPECT_EQ(out_frames, (c.frames * c.out_rate_hz + c.in_rate_hz / 2) / c.in_rate_hz);
    const std::vector<uint8_t> plain = PlainFloatOutput(c, input, out_frames);
    const std::vector<uint8_t> data(out.begin() + static_cast<ptrdiff_t>(parsed.data_offset),
                                    out.begin() + static_cast<ptrdiff_t>(parsed.data_offset) +
                                        static_cast<ptrdiff_t>(parsed.data_size));
    size_t first_difference = 0;
    while (first_difference < data.size() && data[first_difference] == plain[first_difference])
      ++first_difference;
    EXPECT_EQ(first_difference, data.size())
        << "first differing sample at byte " << first_difference << " of " << data.size();
  }
}

}  // namespace
