// pelvane-cli --channels and --mono over files of more than two channels
// made by sox at test time: the listed channels in their order, each the
// same bytes as that channel extracted by sox as a mono file and converted
// alone; the lists refused as usage errors; the files refused one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestSupport.h"

namespace {

using cli_test::CliRun;
using testing_support::HaveProgram;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

CliRun Cli(const TempDir& dir, const std::string& args) { return cli_test::RunCli(dir, args); }

// The data bytes of channel `channel` (0-based) of a WAV file, in order.
std::vector<uint8_t> ChannelBytes(const std::string& path, int channel) {
  const std::vector<uint8_t> bytes = testing_support::ReadFile(path);
  const testing_support::ParsedWav wav = testing_support::ParseWav(bytes);
  std::vector<uint8_t> out;
  if (!wav.ok || wav.channels == 0 || channel >= wav.channels) return out;
  const size_t frame = wav.block_align, sample = frame / wav.channels;
  for (size_t at = wav.data_offset + channel * sample;
       at + sample <= wav.data_offset + wav.data_size; at += frame)
    out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + sample);
  return out;
}

// A 6-channel 5.1 file of a different tone on each channel, long enough for
// the engine to split it into blocks and ranges on its pool.
void MakeSixChannels(const TempDir& dir, const char* name) {
  ASSERT_EQ(
      RunCommand("cd " + Quote(dir.Path().string()) + " && sox -n -r 48000 -b 24 -c 6 " + name +
                 " synth 4 sine 300 sine 500 sine 700 sine 1100 sine 1300 sine 1700"
                 " gain -3"),
      0);
}

TEST(ChannelSelection, AMalformedListIsAUsageErrorNamingTheOption) {
  TempDir dir;
  const std::string e_g = " is not a list of channels; use e.g. 1,3-4 (channels count from 1)\n";
  const struct {
    const char* args;
    std::string err;
  } cases[] = {
      {"--channels '' x.wav", "--channels: an empty text" + e_g},
      {"--channels 1,,3 x.wav", "--channels: 1,,3" + e_g},
      {"--channels 2, x.wav", "--channels: 2," + e_g},
      {"--channels=-2 x.wav", "--channels: -2" + e_g},
      {"--channels 1-3-5 x.wav", "--channels: 1-3-5" + e_g},
      {"--channels L,R x.wav", "--channels: L,R" + e_g},
      {"--channels 0,1 x.wav", "--channels: 0 is no channel; channels count from 1\n"},
      {"--channels 65536 x.wav",
       "--channels: 65536 is beyond the 65535 channels a WAV file holds\n"},
      {"--channels 1-65535,1 x.wav",
       "--channels: 1-65535,1 names more than the 65535 channels a WAV file holds\n"},
      {"--channels 1 --mono x.wav", "--mono and --channels exclude each other\n"},
      {"x.wav --channels", "option --channels needs a value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = Cli(dir, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pelvane-cli: " + c.err + "Try 'pelvane-cli --help'.\n");
  }
}

// Each list, preset and path: the output holds the listed channels in the
// list's order, each byte for byte the conversion of that channel alone.
TEST(ChannelSelection, ThreadedTheListedChannelsInTheirOrderAreEachAsConvertedAlone) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  TempDir dir;
  MakeSixChannels(dir, "six.wav");
  const struct {
    const char* list;
    std::vector<int> channels;  // 1-based, as listed
    const char* options;
  } cases[] = {
      {"1,3-4", {1, 3, 4}, "-r 44100"},
      {"6-1", {6, 5, 4, 3, 2, 1}, "-r 96000 --quality best --24bit"},
      {"2,2", {2, 2}, "-r 44100 --float --quality high"},
      {"5", {5}, "-r 192000 --fft-4x"},
  };
  for (int channel = 1; channel <= 6; ++channel)
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path().string()) + " && sox six.wav alone" +
                         std::to_string(channel) + ".wav remix " + std::to_string(channel)),
              0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.options);
    const std::string options = std::string(c.options) + " --replace";
    const CliRun run = Cli(dir, options + " --channels " + c.list + " -o picked.wav six.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    const testing_support::ParsedWav picked =
        testing_support::ParseWav(testing_support::ReadFile(dir.File("picked.wav")));
    ASSERT_TRUE(picked.ok);
    EXPECT_EQ(picked.channels, c.channels.size());
    for (size_t k = 0; k < c.channels.size(); ++k) {
      const std::string alone = "alone" + std::to_string(c.channels[k]);
      ASSERT_EQ(Cli(dir, options + " -o " + alone + "_b.wav " + alone + ".wav").status, 0);
      const std::vector<uint8_t> expected = ChannelBytes(dir.File(alone + "_b.wav"), 0);
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(ChannelBytes(dir.File("picked.wav"), static_cast<int>(k)) == expected)
          << "output channel " << k + 1 << " (input channel " << c.channels[k] << ")";
    }
  }
}

// A file that lacks a listed channel, and --mono on more than two channels:
// refused with the reason on the file's line, alone or in a batch whose
// other files are converted; exit status 1.
TEST(ChannelSelection, ThreadedAFileTheChannelsDoNotFitIsRefusedWithItsReason) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  TempDir dir;
  ASSERT_EQ(RunCommand("cd " + Quote(dir.Path().string()) +
                       " && sox -n -r 44100 -b 16 -c 2 two.wav synth 0.5 sine 440"
                       " && sox -n -r 44100 -b 16 -c 4 four.wav synth 0.5 sine 440"
                       " && sox -n -r 44100 -b 16 -c 6 six.wav synth 0.5 sine 440"),
            0);
  const std::string lacks_3 = "--channels names channel 3; the file has 2 channels";
  const std::string lacks_4 = "--channels names channel 4; the file has 2 channels";
  const std::string mono = "--mono mixes stereo only; pick channels with --channels";
  const struct {
    const char* args;
    std::vector<std::string> lines;  // of stdout, in order
    std::string reason;              // on stderr, after the file's name
    std::vector<std::string> written;
  } cases[] = {
      {"--channels 3 two.wav", {"two.wav -> two_b.wav: refused (" + lacks_3 + ")"}, lacks_3, {}},
      {"--channels 4,3 two.wav four.wav",
       {"two.wav -> two_b.wav: refused (" + lacks_4 + ")", "four.wav -> four_b.wav: converted"},
       lacks_4,
       {"four_b.wav"}},
      {"--mono six.wav", {"six.wav -> six_b.wav: refused (" + mono + ")"}, mono, {}},
      {"--mono two.wav four.wav six.wav",
       {"two.wav -> two_b.wav: converted", "four.wav -> four_b.wav: refused (" + mono + ")",
        "six.wav -> six_b.wav: refused (" + mono + ")"},
       mono,
       {"two_b.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    for (const char* name : {"two_b.wav", "four_b.wav", "six_b.wav"})
      std::filesystem::remove(dir.File(name));
    const CliRun run = Cli(dir, std::string("--threads 1 ") + c.args);
    EXPECT_EQ(run.status, 1);
    size_t from = 0;
    for (const std::string& line : c.lines) {
      const size_t at = run.out.find(line, from);
      EXPECT_NE(at, std::string::npos) << line << "\n" << run.out;
      if (at != std::string::npos) from = at + line.size();
    }
    EXPECT_NE(run.err.find(".wav: " + c.reason + "\n"), std::string::npos) << run.err;
    for (const char* name : {"two_b.wav", "four_b.wav", "six_b.wav"}) {
      const bool expected = std::count(c.written.begin(), c.written.end(), name) > 0;
      EXPECT_EQ(std::filesystem::exists(dir.File(name)), expected) << name;
    }
  }
}

}  // namespace
