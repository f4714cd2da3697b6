// Settings and headers that would make a conversion exhaust memory, run
// through pelvane-cli: each file is refused before its output exists, with a
// line naming what is too large, the setting behind it as typed and what to
// change; exit status 1; no output file (not even an empty one, which a
// later batch would skip as done); the input as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::RunOptions;
using reliability::RunProgram;
using reliability::Take;
using testing_support::BuiltProgram;
using testing_support::PcmWav;
using testing_support::Tone;
using testing_support::UnderSanitizer;
using testing_support::WriteFile;

// A child that tried to allocate what the settings ask for would fail (or
// be killed) well before the gigabytes it needs.
RunOptions Bounded() {
  RunOptions options;
  if (!UnderSanitizer()) options.address_space_limit = int64_t{2} << 30;
  return options;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct LimitCase {
  const char* name;
  bool three_hz;  // the input's header says 3 Hz (else 44100 Hz stereo)
  std::vector<std::string> args;
  std::vector<std::string> line;  // parts of the error line, in order
  bool validation = false;        // refused by the window's validation box
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TooLarge : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TooLarge, RefusedWithItsLineAndNoOutput) {
  const LimitCase& c = GetParam();
  testing_support::TempDir dir;
  const std::string in = dir.File(c.three_hz ? "slow.wav" : "take.wav");
  WriteFile(in, c.three_hz ? PcmWav(3, 1, 16, std::vector<int32_t>(2000, 100))
                           : PcmWav(44100, 2, 16, Tone(44100, 2, 8820, 997, 8000)));
  const auto before = Take(in);
  std::vector<std::string> argv = {BuiltProgram("pelvane-cli"), in};
  argv.insert(argv.end(), c.args.begin(), c.args.end());

  const auto r = RunProgram(argv, Bounded());
  EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The box of the validation, else the command line's error line.
  size_t at = r.err.find(c.validation ? "pelvane-cli: error: " : "pelvane-cli: ");
  ASSERT_NE(at, std::string::npos) << r.Describe();
  for (const std::string& part : c.line) {
    at = r.err.find(part, at);
    ASSERT_NE(at, std::string::npos) << "missing '" << part << "' in " << r.err;
  }
  if (!c.validation) {
    EXPECT_TRUE(Contains(r.out, ": refused (")) << r.out;
  }
  EXPECT_EQ(Entries(dir.Path().string()),
            std::vector<std::string>{c.three_hz ? "slow.wav" : "take.wav"});
  EXPECT_EQ(Take(in), before);
}

const std::string kOver = " MiB, over the 1024 MiB one conversion may use; ";

INSTANTIATE_TEST_SUITE_P(
    Cases, TooLarge,
    ::testing::Values(
        LimitCase{"PassbandNearOne",
                  false,
                  {"-r", "48000", "--passband", "0.999999999"},
                  {"the low-pass filter of 25631956551 taps (減衰量 (attenuation) 100 dB, "
                   "通過域 (pass band) 0.999999999) would need ",
                   kOver + "use a pass band of at most 0.99999"}},
        LimitCase{"AttenuationTopOfInt32",
                  false,
                  {"-r", "48000", "--attenuation", "2147483647"},
                  {"the low-pass filter of 5983065783 taps (減衰量 (attenuation) 2147483647 dB, "
                   "通過域 (pass band) 0.9) would need ",
                   kOver + "use an attenuation of at most "}},
        LimitCase{"Attenuation1e8",
                  false,
                  {"-r", "48000", "--attenuation", "100000000"},
                  {"the low-pass filter of 278608191 taps (減衰量 (attenuation) 100000000 dB",
                   kOver + "use an attenuation of at most "}},
        // Typed in exponent form the attenuation is no integer: the box.
        LimitCase{"Attenuation1e8AsTyped",
                  false,
                  {"-r", "48000", "--attenuation", "1e8"},
                  {"the attenuation (--attenuation) is not an integer"},
                  true},
        LimitCase{"SinTableTopOfInt32",
                  false,
                  {"-r", "48000", "--sin-table", "2147483647"},
                  {"the sin table (sin テーブルの大きさ (sin table size) 2147483647) would need ",
                   kOver + "use a table of at most "}},
        LimitCase{"HeaderRate3Hz",
                  true,
                  {"-r", "48000"},
                  {"input rate 3 Hz to 48000 Hz needs ",
                   " MiB per block, over the 1024 MiB one conversion may use"}},
        LimitCase{"SumRange",
                  false,
                  {"-r", "48000", "--sum-range", "100000000"},
                  {"the SINC sum (積和計算する指数の範囲 (sum range) 100000000) would need ",
                   kOver + "use a sum range of at most "}},
        LimitCase{"Fft4xSumRange",
                  false,
                  {"-r", "176400", "--fft-4x", "--sum-range", "3000000"},
                  {"the FFT filter of mode 3, a kernel of 6000257 taps in a transform of 16777216 "
                   "points (積和計算する指数の範囲 (sum range) 3000000",
                   kOver + "use a smaller sum range"}},
        LimitCase{"Fft4xNoLowPassSumRange",
                  false,
                  {"-r", "176400", "--fft-4x", "--lpf-off", "--sum-range", "3000000"},
                  {"the FFT filter of mode 0, a kernel of 5999999 taps", kOver}},
        LimitCase{"Fft4xAttenuation",
                  false,
                  {"-r", "176400", "--fft-4x", "--attenuation", "10000000"},
                  {"the FFT filter of mode 3, a kernel of 27861799 taps", kOver}},
        LimitCase{"ZeroFir4xAttenuation",
                  false,
                  {"-r", "176400", "--zero-fir-4x", "--fft-attenuation", "100000000"},
                  {"the FFT filter of mode 1", "(減衰量 (FFT attenuation) 100000000 dB", kOver}},
        LimitCase{"FftSameRatePassband",
                  false,
                  {"-r", "44100", "--fft-same-rate", "--passband", "0.9999999"},
                  {"the FFT filter of mode 4", "通過域 (pass band) 0.9999999)", kOver}}),
    [](const auto& info) { return std::string(info.param.name); });

// In a two-worker batch the file that is too large is refused alone: the
// other is converted, and no output of the refused one is left to be
// skipped as done by a later batch.
TEST(TooLargeInBatch, OnlyThatFileIsRefused) {
  testing_support::TempDir dir;
  const std::string in_dir = dir.File("in"), out_dir = dir.File("out");
  std::filesystem::create_directory(in_dir);
  std::filesystem::create_directory(out_dir);
  WriteFile(in_dir + "/a.wav", PcmWav(44100, 2, 16, Tone(44100, 2, 4410, 997, 8000)));
  WriteFile(in_dir + "/slow.wav", PcmWav(3, 1, 16, std::vector<int32_t>(2000, 100)));
  const auto r = RunProgram({BuiltProgram("pelvane-cli"), in_dir + "/a.wav", "--batch",
                             "--output-dir", out_dir, "-r", "48000", "--sum-range", "50"},
                            Bounded());
  EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_TRUE(Contains(
      r.out, "slow.wav -> " + out_dir + "/slow_b.wav: refused (input rate 3 Hz to 48000 Hz needs "))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "batch: 2 files, 1 converted, 0 skipped, 1 refused")) << r.out;
  EXPECT_EQ(Entries(out_dir), std::vector<std::string>{"a_b.wav"});
  EXPECT_EQ(reliability::InvalidOutputReason(out_dir + "/a_b.wav"), "");
}

}  // namespace
