// pelvane-cli on files of more than two channels, made by sox at test time
// with a tone of its own in every channel: each output channel holds the
// bytes of the conversion of that channel alone (sox's `remix k` mono
// file), on every path and preset, with one thread and with all; the
// output's extensible header carries the input's speakers, and sox,
// ffprobe, sndfile-info and mediainfo read its layout; a channel count
// beyond the memory budget is refused with its reason, and a full disk
// ends a multichannel output as a valid file of whole frames.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::HaveProgram;
using testing_support::ParsedWav;
using testing_support::ParseWav;
using testing_support::Quote;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::U16At;
using testing_support::U32At;

// sox's synth arguments for `channels` channels, a different tone in each.
std::string Tones(int channels) {
  std::string tones;
  for (int c = 0; c < channels; ++c) tones += " sine " + std::to_string(150 + 97 * c);
  return tones;
}

// Makes `name` in `dir`: `channels` channels of `bits`-bit samples at
// 44100 Hz, `seconds` long.
std::string MakeInput(const TempDir& dir, const std::string& name, int channels, int bits,
                      double seconds) {
  const std::string path = dir.File(name);
  EXPECT_EQ(RunCommand("sox -n -r 44100 -b " + std::to_string(bits) + " -c " +
                       std::to_string(channels) + " " + Quote(path) + " synth " +
                       std::to_string(seconds) + Tones(channels) + " gain -4 2>/dev/null"),
            0);
  return path;
}

// pelvane-cli with `args` from `in` to `out`; its exit status.
int Convert(const std::string& env, const std::string& args, const std::string& in,
            const std::string& out, std::string* err = nullptr) {
  const std::string err_file = out + ".err";
  const int rc =
      RunCommand(env + " " + Quote(BuiltProgram("pelvane-cli")) + " -q --replace " + args + " -o " +
                 Quote(out) + " " + Quote(in) + " 2>" + Quote(err_file) + " </dev/null");
  if (err) {
    const auto bytes = ReadFile(err_file);
    err->assign(bytes.begin(), bytes.end());
  }
  return rc;
}

// The data bytes of channel `k` (zero-based) of a parsed file.
std::vector<uint8_t> ChannelBytes(const std::vector<uint8_t>& file, const ParsedWav& wav, int k) {
  const size_t sample_bytes = wav.bits / 8;
  const size_t frame_bytes = sample_bytes * wav.channels;
  std::vector<uint8_t> bytes;
  for (size_t at = wav.data_offset + k * sample_bytes;
       at + sample_bytes <= wav.data_offset + wav.data_size; at += frame_bytes)
    bytes.insert(bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                 file.begin() + static_cast<std::ptrdiff_t>(at + sample_bytes));
  return bytes;
}

struct ChannelCase {
  const char* name;
  int channels;
  int bits;  // of the input
  double seconds;
  const char* args;  // the conversion's options
  const char* env;   // the engine's switches
};

// Long enough for the reads of many blocks and the ranges on the pool,
// but for 64 channels (short, each of them compared).
const ChannelCase kChannelCases[] = {
    {"three_standard_16", 3, 16, 4, "-r 48000", ""},
    {"four_high_24bit_one_thread", 4, 24, 4, "-r 48000 --quality high --24bit",
     "PELVANE_THREADS=1"},
    {"six_best_float", 6, 16, 4, "-r 96000 --quality best --float", ""},
    {"six_best_16_dither", 6, 24, 3, "-r 32000 --quality best", ""},
    {"eight_standard_24bit_dither", 8, 24, 3, "-r 48000 --24bit --dither", ""},
    {"eight_blocks_one_thread", 8, 16, 3, "-r 22050",
     "PELVANE_THREADS=1 PELVANE_SINC_FLIGHT=blocks"},
    {"sixteen_fft_4x", 16, 16, 2, "-r 176400 --fft-4x", ""},
    {"five_fft_zero_fir_one_thread", 5, 24, 2, "-r 176400 --zero-fir-4x --24bit",
     "PELVANE_THREADS=1"},
    {"sixty_four_short", 64, 16, 0.4, "-r 48000", ""},
};

class ChannelEqualityTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelEqualityTest, ThreadedEachChannelIsItsMonoFileConverted) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  const ChannelCase& c = GetParam();
  TempDir dir;
  const std::string in = MakeInput(dir, "in.wav", c.channels, c.bits, c.seconds);
  const std::string out = dir.File("out.wav");
  ASSERT_EQ(Convert(c.env, c.args, in, out), 0);
  const std::vector<uint8_t> file = ReadFile(out);
  const ParsedWav wav = ParseWav(file);
  ASSERT_TRUE(wav.ok);
  ASSERT_EQ(wav.channels, c.channels);
  for (int k = 0; k < c.channels; ++k) {
    const std::string mono_in = dir.File("in" + std::to_string(k + 1) + ".wav");
    const std::string mono_out = dir.File("out" + std::to_string(k + 1) + ".wav");
    ASSERT_EQ(RunCommand("sox " + Quote(in) + " " + Quote(mono_in) + " remix " +
                         std::to_string(k + 1) + " 2>/dev/null"),
              0);
    ASSERT_EQ(Convert(c.env, c.args, mono_in, mono_out), 0);
    const std::vector<uint8_t> mono = ReadFile(mono_out);
    const ParsedWav mono_wav = ParseWav(mono);
    ASSERT_TRUE(mono_wav.ok);
    ASSERT_EQ(mono_wav.channels, 1);
    EXPECT_EQ(ChannelBytes(file, wav, k), ChannelBytes(mono, mono_wav, 0)) << "channel " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelEqualityTest, ::testing::ValuesIn(kChannelCases),
                         [](const ::testing::TestParamInfo<ChannelCase>& info) {
                           return std::string(info.param.name);
                         });

// The fmt chunk of the output: WAVE_FORMAT_EXTENSIBLE with the container's
// bits valid, the input's mask (sox gives 6 channels 5.1's), the sub-format
// of the samples; and the readers of three other programs see the layout.
TEST(ChannelsTest, ThreadedOutputIsExtensibleWithTheInputsSpeakers) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  const std::string in = MakeInput(dir, "in.wav", 6, 16, 1);
  struct Form {
    const char* args;
    uint16_t bits;
    uint16_t sub_format;
  };
  for (const Form form : {Form{"", 16, 1}, Form{"--24bit", 24, 1}, Form{"--float", 32, 3}}) {
    SCOPED_TRACE(form.args);
    const std::string out = dir.File("out.wav");
    ASSERT_EQ(Convert("", std::string("-r 48000 ") + form.args, in, out), 0);
    const std::vector<uint8_t> file = ReadFile(out);
    ASSERT_GE(file.size(), 68u);
    ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "fmt ");
    EXPECT_EQ(U32At(file, 16), 40u);
    EXPECT_EQ(U16At(file, 20), 0xFFFE);
    EXPECT_EQ(U16At(file, 22), 6);
    EXPECT_EQ(U32At(file, 24), 48000u);
    EXPECT_EQ(U16At(file, 32), 6 * form.bits / 8);
    EXPECT_EQ(U16At(file, 34), form.bits);
    EXPECT_EQ(U16At(file, 36), 22);         // cbSize
    EXPECT_EQ(U16At(file, 38), form.bits);  // valid bits
    EXPECT_EQ(U32At(file, 40), 0x3Fu);      // L R C LFE Ls Rs
    EXPECT_EQ(U16At(file, 44), form.sub_format);
    const uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    EXPECT_EQ(std::memcmp(file.data() + 46, guid_tail, sizeof guid_tail), 0);
    const ParsedWav wav = ParseWav(file);
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.data_size % (6u * form.bits / 8), 0u);

    std::string text;
    ASSERT_EQ(RunCommand("soxi -c " + Quote(out), &text), 0);
    EXPECT_EQ(text, "6\n");
    if (HaveProgram("ffprobe")) {
      ASSERT_EQ(RunCommand("ffprobe -v error -show_entries stream=channels,channel_layout -of "
                           "default=noprint_wrappers=1 " +
                               Quote(out),
                           &text),
                0);
      EXPECT_NE(text.find("channels=6"), std::string::npos) << text;
      EXPECT_NE(text.find("channel_layout=5.1"), std::string::npos) << text;
    }
    if (HaveProgram("sndfile-info")) {
      ASSERT_EQ(RunCommand("sndfile-info " + Quote(out), &text), 0);
      EXPECT_NE(text.find("Channel Mask  : 0x3F (L, R, C, LFE, Ls, Rs)"), std::string::npos)
          << text;
    }
    if (HaveProgram("mediainfo")) {
      ASSERT_EQ(RunCommand("mediainfo " + Quote(out), &text), 0);
      EXPECT_NE(text.find("6 channels"), std::string::npos) << text;
      EXPECT_NE(text.find("L R C LFE"), std::string::npos) << text;
    }
  }
}

// An input without a mask (a plain fmt chunk of 3 channels, built here:
// sox writes none) gives an extensible output with mask 0; mono and stereo
// inputs keep their plain 18-byte fmt chunk.
TEST(ChannelsTest, ThreadedPlainInputsGiveMaskZeroAndStereoStaysPlain) {
  TempDir dir;
  const std::string three = dir.File("three.wav");
  testing_support::WriteFile(
      three,
      testing_support::PcmWav(44100, 3, 16, testing_support::Tone(44100, 3, 30000, 440, 9000)));
  const std::string out = dir.File("out.wav");
  ASSERT_EQ(Convert("", "-r 48000", three, out), 0);
  std::vector<uint8_t> file = ReadFile(out);
  ASSERT_GE(file.size(), 68u);
  EXPECT_EQ(U16At(file, 20), 0xFFFE);
  EXPECT_EQ(U16At(file, 22), 3);
  EXPECT_EQ(U32At(file, 40), 0u);

  const std::string two = dir.File("two.wav");
  testing_support::WriteFile(
      two,
      testing_support::PcmWav(44100, 2, 16, testing_support::Tone(44100, 2, 30000, 440, 9000)));
  ASSERT_EQ(Convert("", "-r 48000", two, out), 0);
  file = ReadFile(out);
  EXPECT_EQ(U32At(file, 16), 18u);
  EXPECT_EQ(U16At(file, 20), 1);
}

// More channels than the budget holds at once: refused before any output
// exists, with the channels, the memory and what would fit.
TEST(ChannelsTest, ThreadedChannelsBeyondTheBudgetAreRefused) {
  TempDir dir;
  const std::string in = dir.File("wide.wav");
  constexpr int kChannels = 4000;
  testing_support::WriteFile(
      in, testing_support::PcmWav(8000, kChannels, 16,
                                  std::vector<int32_t>(static_cast<size_t>(kChannels) * 200, 0)));
  const std::string out = dir.File("out.wav");
  std::string err;
  EXPECT_NE(Convert("", "-r 48000", in, out, &err), 0);
  EXPECT_NE(err.find("4000 channels would need "), std::string::npos) << err;
  EXPECT_NE(err.find("MiB one conversion may use; convert at most "), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A disk that fills while a 6-channel output is written (the file size
// limit of the process): the failure names the cause, and what is left is
// a valid file of whole frames, each channel a prefix of its whole
// conversion.
TEST(ChannelsTest, ThreadedFullDiskLeavesWholeFramesOfEveryChannel) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  const std::string in = MakeInput(dir, "in.wav", 6, 16, 6);
  const std::string whole = dir.File("whole.wav");
  ASSERT_EQ(Convert("", "-r 48000", in, whole), 0);
  const std::string cut = dir.File("cut.wav");
  std::string err;
  EXPECT_NE(Convert("ulimit -f 1024;", "-r 48000", in, cut, &err), 0);
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  const std::vector<uint8_t> file = ReadFile(cut);
  const ParsedWav wav = ParseWav(file);
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.channels, 6);
  EXPECT_EQ(wav.data_size % 12, 0u);
  EXPECT_GT(wav.data_size, 0u);
  const std::vector<uint8_t> full = ReadFile(whole);
  const ParsedWav full_wav = ParseWav(full);
  ASSERT_TRUE(full_wav.ok);
  ASSERT_LT(wav.data_size, full_wav.data_size);
  EXPECT_TRUE(
      std::equal(file.begin() + static_cast<std::ptrdiff_t>(wav.data_offset),
                 file.begin() + static_cast<std::ptrdiff_t>(wav.data_offset + wav.data_size),
                 full.begin() + static_cast<std::ptrdiff_t>(full_wav.data_offset)));
}

}  // namespace
