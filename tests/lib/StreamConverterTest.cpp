// The streaming converter against pelvane-cli: every channel of a stream,
// however its input is split into calls, holds the bytes pelvane-cli
// writes for that channel alone as a mono WAV file, at the default thread
// count; and a stream refuses what it can't convert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "pelvane/pelvane.h"
#include "support/TestSupport.h"

namespace {

using pelvane::Quality;
using pelvane::SampleFormat;
using testing_support::BuiltProgram;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

// Channel c of every test stream: a tone of its own with a slow sweep on
// top, 0.7 of full scale at most (float samples in -1 .. 1).
double ChannelSample(int channel, int64_t frame, int32_t rate_hz) {
  const double t = static_cast<double>(frame) / rate_hz;
  const double tone = std::sin(2 * M_PI * (440.0 * (channel + 1)) * t);
  const double sweep = std::sin(2 * M_PI * (50.0 + 4000.0 * t) * t);
  return 0.45 * tone + 0.25 * sweep;
}

// Interleaved frames of `channels` channels, as the buffers hold them.
template <class Sample>
std::vector<Sample> Interleaved(int channels, int64_t frames, int32_t rate_hz) {
  std::vector<Sample> samples(static_cast<size_t>(channels * frames));
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const double v = ChannelSample(c, f, rate_hz);
      samples[static_cast<size_t>(f * channels + c)] =
          std::is_floating_point_v<Sample> ? static_cast<Sample>(v)
                                           : static_cast<Sample>(std::lround(v * 32767));
    }
  return samples;
}

// Channel `channel` of `samples` as a mono WAV file: 16-bit PCM, or 32-bit
// or 64-bit float (format tag 3).
template <class Sample>
std::vector<uint8_t> MonoWav(const std::vector<Sample>& samples, int channels, int channel,
                             int32_t rate_hz) {
  std::vector<uint8_t> data;
  for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += channels) {
    uint8_t bytes[sizeof(Sample)];
    std::memcpy(bytes, &samples[i], sizeof(Sample));
    data.insert(data.end(), bytes, bytes + sizeof(Sample));
  }
  const bool is_float = std::is_floating_point_v<Sample>;
  std::vector<uint8_t> chunks;
  testing_support::PutChunk(
      chunks, "fmt ",
      testing_support::FmtBody(is_float ? 3 : 1, 1, static_cast<uint32_t>(rate_hz),
                               8 * sizeof(Sample)));
  testing_support::PutChunk(chunks, "data", data);
  return testing_support::RiffOf(chunks);
}

const char* CliQuality(Quality quality) {
  switch (quality) {
    case Quality::Standard: return "standard";
    case Quality::High: return "high";
    case Quality::Best: return "best";
  }
  return "standard";
}

// The data bytes pelvane-cli writes for channel `channel` alone.
template <class Sample>
std::vector<uint8_t> CliChannelBytes(const TempDir& dir, const std::vector<Sample>& samples,
                                     int channels, int channel,
                                     const pelvane::StreamSettings& settings) {
  const std::string in = dir.File("in" + std::to_string(channel) + ".wav");
  const std::string out = dir.File("out" + std::to_string(channel) + ".wav");
  testing_support::WriteFile(in, MonoWav(samples, channels, channel, settings.input_rate_hz));
  const bool is_float = std::is_floating_point_v<Sample>;
  std::string told;  // the settings given apart from the preset
  if (settings.dither) told += *settings.dither ? " --dither" : " --no-dither";
  if (settings.exact_length)
    told += *settings.exact_length ? " --exact-length" : " --no-exact-length";
  EXPECT_EQ(RunCommand(Quote(BuiltProgram("pelvane-cli")) + " -q --replace -r " +
                       std::to_string(settings.output_rate_hz) + " --quality " +
                       CliQuality(settings.quality) + (is_float ? " --float" : "") + told + " -o " +
                       Quote(out) + " " + Quote(in) + " </dev/null"),
            0);
  const std::vector<uint8_t> file = testing_support::ReadFile(out);
  const testing_support::ParsedWav wav = testing_support::ParseWav(file);
  EXPECT_TRUE(wav.ok);
  if (!wav.ok) return {};
  return std::vector<uint8_t>(
      file.begin() + static_cast<std::ptrdiff_t>(wav.data_offset),
      file.begin() + static_cast<std::ptrdiff_t>(wav.data_offset) + wav.data_size);
}

// How a test splits its input into calls: the frames of each call in turn
// (the last one repeated), and the room of each call's output, frames.
struct Split {
  const char* name;
  std::vector<int64_t> input_frames;
  int64_t output_room_frames;
};

std::vector<Split> Splits(int64_t total_frames) {
  std::mt19937 random(20270104);
  std::vector<int64_t> random_sizes;
  for (int64_t sum = 0; sum < total_frames;) {
    const int64_t size = std::uniform_int_distribution<int64_t>(0, 40000)(random);
    random_sizes.push_back(size);
    sum += size;
  }
  return {
      {"one_call", {total_frames}, 1 << 22},
      {"frames_of_one", {1}, 3},
      {"primes", {7, 1009, 32771, 3, 65537}, 997},
      {"random", random_sizes, 4093},
  };
}

// The stream's output of `samples` split as `split` says, interleaved.
template <class Sample>
std::vector<Sample> StreamOutput(const pelvane::StreamSettings& settings,
                                 const std::vector<Sample>& samples, const Split& split) {
  pelvane::StreamConverter converter(settings);
  const size_t channels = static_cast<size_t>(settings.channels);
  std::vector<Sample> out;
  std::vector<Sample> room(static_cast<size_t>(split.output_room_frames) * channels);
  auto keep = [&](int64_t frames) {
    out.insert(out.end(), room.begin(),
               room.begin() + static_cast<std::ptrdiff_t>(frames * channels));
  };
  size_t at = 0;
  for (size_t call = 0; at < samples.size(); ++call) {
    const int64_t frames = split.input_frames[std::min(call, split.input_frames.size() - 1)];
    const size_t take = std::min(samples.size() - at, static_cast<size_t>(frames) * channels);
    const pelvane::StreamProgress progress =
        converter.Process(std::span<const Sample>(samples.data() + at, take), room);
    EXPECT_EQ(progress.frames_consumed, static_cast<int64_t>(take / channels));
    keep(progress.frames_produced);
    at += take;
  }
  while (const int64_t frames = converter.Flush(room)) keep(frames);
  EXPECT_EQ(converter.PendingFrames(), 0);
  return out;
}

// Channel `channel` of interleaved samples, as the bytes of a file's data:
// double samples as the 32-bit floats they widen.
template <class Sample>
std::vector<uint8_t> ChannelBytes(const std::vector<Sample>& samples, int channels, int channel) {
  using Stored = std::conditional_t<std::is_same_v<Sample, double>, float, Sample>;
  std::vector<uint8_t> bytes;
  for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += channels) {
    const Stored stored = static_cast<Stored>(samples[i]);
    EXPECT_EQ(static_cast<Sample>(stored), samples[i]);
    uint8_t b[sizeof(Stored)];
    std::memcpy(b, &stored, sizeof(Stored));
    bytes.insert(bytes.end(), b, b + sizeof(Stored));
  }
  return bytes;
}

struct StreamCase {
  const char* name;
  int32_t input_rate_hz, output_rate_hz;
  Quality quality;
  SampleFormat format;
  std::optional<bool> dither, exact_length;  // unset: as the preset says
};

// Long enough for the engine's blocks and its ranges on the pool.
constexpr double kSeconds = 1.6;
constexpr int kMostChannels = 5;

template <class Sample>
void ExpectEveryChannelAsAlone(const StreamCase& c) {
  TempDir dir;
  const int64_t frames = static_cast<int64_t>(kSeconds * c.input_rate_hz);
  const std::vector<Sample> wide = Interleaved<Sample>(kMostChannels, frames, c.input_rate_hz);
  pelvane::StreamSettings settings;
  settings.input_rate_hz = c.input_rate_hz;
  settings.output_rate_hz = c.output_rate_hz;
  settings.quality = c.quality;
  settings.format = c.format;
  settings.dither = c.dither;
  settings.exact_length = c.exact_length;
  std::vector<std::vector<uint8_t>> alone;
  for (int channel = 0; channel < kMostChannels; ++channel)
    alone.push_back(CliChannelBytes(dir, wide, kMostChannels, channel, settings));
  ASSERT_GT(alone.back().size(), static_cast<size_t>(frames));
  for (const int channels : {1, 2, kMostChannels}) {
    settings.channels = channels;
    const std::vector<Sample> samples = Interleaved<Sample>(channels, frames, c.input_rate_hz);
    for (const Split& split : Splits(frames)) {
      if (split.input_frames[0] == 1 && channels > 2) continue;  // frames of one: 1 and 2 channels
      SCOPED_TRACE(std::string(split.name) + ", " + std::to_string(channels) + " channels");
      const std::vector<Sample> out = StreamOutput(settings, samples, split);
      for (int channel = 0; channel < channels; ++channel)
        EXPECT_TRUE(ChannelBytes(out, channels, channel) == alone[static_cast<size_t>(channel)])
            << "channel " << channel;
    }
  }
}

class StreamEqualityTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamEqualityTest, EveryChannelHoldsTheBytesOfTheCommandLineForAnySplit) {
  switch (GetParam().format) {
    case SampleFormat::Int16: return ExpectEveryChannelAsAlone<int16_t>(GetParam());
    case SampleFormat::Float32: return ExpectEveryChannelAsAlone<float>(GetParam());
    case SampleFormat::Float64: return ExpectEveryChannelAsAlone<double>(GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamEqualityTest,
    ::testing::Values(
        StreamCase{"standard_int16_up", 44100, 48000, Quality::Standard, SampleFormat::Int16},
        StreamCase{"high_int16_down_dither", 48000, 44100, Quality::High, SampleFormat::Int16},
        StreamCase{"best_float_up", 44100, 96000, Quality::Best, SampleFormat::Float32},
        StreamCase{"standard_float_twice", 44100, 88200, Quality::Standard, SampleFormat::Float32},
        StreamCase{"best_int16_up_no_dither_usual_length", 44100, 48000, Quality::Best,
                   SampleFormat::Int16, false, false},
        StreamCase{"standard_int16_up_dither_exact", 44100, 96000, Quality::Standard,
                   SampleFormat::Int16, true, true},
        StreamCase{"high_double_down", 96000, 44100, Quality::High, SampleFormat::Float64}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(StreamConverterThreadTest, OutputDoesNotDependOnTheThreadCount) {
  pelvane::StreamSettings settings;
  settings.input_rate_hz = 44100;
  settings.output_rate_hz = 48000;
  settings.channels = 2;
  settings.quality = Quality::High;
  const std::vector<float> samples = Interleaved<float>(2, 70000, settings.input_rate_hz);
  const Split split = Splits(70000)[3];
  const std::vector<float> pooled = StreamOutput(settings, samples, split);
  settings.threads = 1;
  EXPECT_TRUE(StreamOutput(settings, samples, split) == pooled);
}

TEST(StreamConverterTest, RefusesSettingsOutOfRange) {
  struct Case {
    const char* name;
    int32_t input_rate_hz, output_rate_hz;
    int channels;
    int32_t threads;
  } cases[] = {
      {"input rate 0", 0, 48000, 1, pelvane::kAllProcessors},
      {"output rate negative", 44100, -1, 1, pelvane::kAllProcessors},
      {"no channels", 44100, 48000, 0, pelvane::kAllProcessors},
      {"too many channels", 44100, 48000, pelvane::kMostStreamChannels + 1,
       pelvane::kAllProcessors},
      {"threads", 44100, 48000, 1, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pelvane::StreamSettings settings;
    settings.input_rate_hz = c.input_rate_hz;
    settings.output_rate_hz = c.output_rate_hz;
    settings.channels = c.channels;
    settings.threads = c.threads;
    EXPECT_THROW(pelvane::StreamConverter{settings}, std::invalid_argument);
  }
}

TEST(StreamConverterTest, RefusesBuffersOfAnotherShapeAndInputAfterTheEnd) {
  pelvane::StreamSettings settings;
  settings.channels = 2;
  settings.format = SampleFormat::Float32;
  pelvane::StreamConverter converter(settings);
  std::vector<int16_t> int_samples(8);
  std::vector<float> samples(8), room(64);
  EXPECT_THROW(converter.Process(int_samples, std::span<int16_t>(int_samples)),
               std::invalid_argument);
  std::vector<double> double_samples(8);
  EXPECT_THROW(converter.Process(double_samples, std::span<double>(double_samples)),
               std::invalid_argument);
  EXPECT_THROW(converter.Process(std::span<const float>(samples.data(), 3), room),
               std::invalid_argument);  // not a whole frame
  converter.Process(samples, room);
  while (converter.Flush(room) > 0) {
  }
  EXPECT_EQ(converter.Flush(room), 0);
  EXPECT_THROW(converter.Process(samples, room), std::invalid_argument);
}

}  // namespace
