// pelvane-cli's measuring modes: the settings through the real conversion
// on generated signals, the analysis of files another tool converted, the
// response plot.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/KaiserLowPass.h"
#include "support/TestSupport.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::HaveProgram;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

constexpr double kPi = 3.141592653589793;

struct CliRun {
  int status = -1;
  std::string out;
};

// The key/value pairs of the plain line that starts with `format`.
std::map<std::string, std::string> PlainLine(const std::string& out, const std::string& format) {
  std::istringstream lines(out);
  std::string line;
  std::map<std::string, std::string> values;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, key, value;
    words >> first;
    if (first != format || line.find(" in_hz ") == std::string::npos) continue;
    while (words >> key >> value) {
      values[key] = value;
      if (key == "minus3db_hz" && value != "none") words >> value;  // "(fraction)"
    }
  }
  return values;
}

// Level in dB of the SINC path's low-pass designed for these settings, at
// f_hz, a fraction of the input's Nyquist frequency nyquist_hz.
double DesignLevelDb(float passband, double f_hz, double nyquist_hz) {
  dsp::KaiserLowPass design;
  const int32_t taps = design.DesignLowPass(100.0f, 1.0f - passband, 1.0f);
  const int32_t centre = design.taps_per_side;
  double gain = 0.0;
  for (int32_t n = 0; n < taps; ++n)
    gain += design.taps[static_cast<size_t>(n)] * std::cos(kPi * f_hz / nyquist_hz * (n - centre));
  return 20.0 * std::log10(std::fabs(gain));
}

// Where the design passes -3 dB, by bisection over its transition band.
double DesignMinus3DbHz(float passband, double nyquist_hz) {
  double low = 0.5 * passband * nyquist_hz, high = nyquist_hz;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (low + high);
    (DesignLevelDb(passband, mid, nyquist_hz) > -3.0 ? low : high) = mid;
  }
  return low;
}

class MeasureTest : public ::testing::Test {
 protected:
  CliRun Cli(const std::string& args) {
    CliRun run;
    run.status =
        RunCommand("cd " + Quote(dir.Path().string()) + " && TMPDIR=" + Quote(tmp.string()) + " " +
                       Quote(BuiltProgram("pelvane-cli")) + " " + args + " 2>&1 </dev/null",
                   &run.out);
    return run;
  }
  void SetUp() override { std::filesystem::create_directory(tmp); }
  TempDir dir;
  std::filesystem::path tmp = dir.Path() / "tmp";
};

// Up-sampling leaves the pass band to the low-pass: the measured -3 dB point
// and level at 20 kHz are those of its design, for each pass band given
// (with 0.9, 20 kHz lies in the transition band; with 0.8, in the stop band).
// The linear-phase path has no delay; the minimum-phase one keeps the
// magnitude and comes out earlier by nearly the filter's half length.
TEST_F(MeasureTest, MeasuresTheSettingsThroughTheConversion) {
  struct Case {
    const char* options;
    float passband;
    bool min_phase;
  };
  for (const Case& c : {Case{"", 0.9f, false}, Case{"--passband 0.8", 0.8f, false},
                        Case{"--min-phase", 0.9f, true}}) {
    SCOPED_TRACE(c.options);
    const CliRun run = Cli(std::string("--measure -r 48000 ") + c.options);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("conversion 44100 Hz -> 48000 Hz, lower Nyquist 22050 Hz"),
              std::string::npos);
    const double minus3_hz = DesignMinus3DbHz(c.passband, 22050.0);
    for (const char* format : {"16bit", "float"}) {
      SCOPED_TRACE(format);
      auto line = PlainLine(run.out, format);
      ASSERT_EQ(line["out_hz"], "48000") << run.out;
      EXPECT_NEAR(std::stod(line["minus3db_hz"]), minus3_hz, 40.0);
      // Deep in the stop band what is left are the interpolation's images.
      const double design_20k_db = DesignLevelDb(c.passband, 20000.0, 22050.0);
      if (design_20k_db > -40.0)
        EXPECT_NEAR(std::stod(line["level20k_db"]), design_20k_db, 0.5);
      else
        EXPECT_LT(std::stod(line["level20k_db"]), -40.0);
      EXPECT_LT(std::stod(line["alias_db"]), -40.0);
      EXPECT_LT(std::stod(line["thdn_db"]), -70.0);
      // 129 input frames of the filter's half length are 140.4 output frames.
      if (c.min_phase)
        EXPECT_LT(std::stod(line["delay_samples"]), -120.0);
      else
        EXPECT_EQ(std::stod(line["delay_samples"]), 0.0);
    }
    // The generated signals and their outputs are gone.
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
}

// The level in dB of a steady tone of f_hz (0.5 of full scale, 3 s of
// 32-bit float at in_rate_hz) converted by pelvane-cli with `options` to
// float: the RMS of its middle second against the input's.
double ToneLevelThroughConversionDb(const TempDir& dir, const std::string& options,
                                    uint32_t in_rate_hz, double f_hz) {
  constexpr double kAmplitude = 0.5;
  std::vector<uint8_t> samples;
  for (uint32_t n = 0; n < 3 * in_rate_hz; ++n) {
    const float v = static_cast<float>(kAmplitude * std::sin(2 * kPi * f_hz * n / in_rate_hz));
    testing_support::PutU32(samples, std::bit_cast<uint32_t>(v));
  }
  std::vector<uint8_t> chunks;
  testing_support::PutChunk(chunks, "fmt ", testing_support::FmtBody(3, 1, in_rate_hz, 32));
  testing_support::PutChunk(chunks, "data", samples);
  testing_support::WriteFile(dir.File("tone_in.wav"), testing_support::RiffOf(chunks));
  EXPECT_EQ(
      RunCommand("cd " + Quote(dir.Path().string()) + " && " + Quote(BuiltProgram("pelvane-cli")) +
                 " -q --replace --float " + options + " -o tone_out.wav tone_in.wav </dev/null"),
      0);
  const auto out = testing_support::ParseWav(testing_support::ReadFile(dir.File("tone_out.wav")));
  EXPECT_TRUE(out.ok && out.bits == 32 && out.rate > 0);
  if (!out.ok || out.rate == 0 || out.samples.size() < 3 * out.rate - 1) return 0;
  double energy = 0;
  for (size_t i = out.rate; i < 2 * out.rate; ++i) {
    const double v = std::bit_cast<float>(out.samples[i]);
    energy += v * v;
  }
  const double rms = std::sqrt(energy / out.rate);
  return 20 * std::log10(rms / (kAmplitude / std::sqrt(2.0)));
}

// The -3 dB point is measured wherever it lies up to the sweep's end, also
// in its fade-out (best's, above 0.96 of the lower Nyquist frequency): a
// steady tone 15 Hz below the frequency printed comes out less than 3 dB
// down, one 15 Hz above it more.
TEST_F(MeasureTest, TheMinus3DbPointIsWhereASteadyToneLosesThreeDb) {
  struct Case {
    const char* options;
    uint32_t in_rate_hz;
  };
  for (const Case& c :
       {Case{"--quality best -r 48000", 44100}, Case{"--quality best -r 44100", 96000},
        Case{"--quality high -r 44100", 96000}}) {
    SCOPED_TRACE(c.options);
    const CliRun run = Cli(std::string("--measure ") + c.options + " --measure-input-rate " +
                           std::to_string(c.in_rate_hz));
    ASSERT_EQ(run.status, 0) << run.out;
    const auto line = PlainLine(run.out, "float");
    ASSERT_NE(line.at("minus3db_hz"), "none") << run.out;
    const double minus3_hz = std::stod(line.at("minus3db_hz"));
    EXPECT_GT(minus3_hz, 20900.0);
    // Within 15 Hz: the bands of 1/192 octave are 76 Hz wide up there.
    EXPECT_GT(ToneLevelThroughConversionDb(dir, c.options, c.in_rate_hz, minus3_hz - 15), -3.0);
    EXPECT_LT(ToneLevelThroughConversionDb(dir, c.options, c.in_rate_hz, minus3_hz + 15), -3.0);
  }
}

// The signals unconverted are their own ideal: flat, no alias, no distortion
// beyond what their 32-bit float samples hold.
TEST_F(MeasureTest, SignalsAnalysedAsTheyAreAreIdeal) {
  ASSERT_EQ(Cli("-q --measure-signals . --measure-input-rate 48000").status, 0);
  const CliRun run = Cli("--measure-files sweep.wav tone.wav --measure-input-rate 48000");
  ASSERT_EQ(run.status, 0) << run.out;
  auto line = PlainLine(run.out, "float");
  EXPECT_LT(std::stod(line["ripple_db"]), 1e-3) << run.out;
  EXPECT_EQ(line["minus3db_hz"], "none");
  EXPECT_LT(std::stod(line["alias_db"]), -130.0);
  EXPECT_LT(std::stod(line["thdn_db"]), -130.0);
}

TEST_F(MeasureTest, AnalysesFilesConvertedBySox) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  ASSERT_EQ(Cli("-q --measure-signals . --measure-input-rate 44100").status, 0);
  for (const char* signal : {"sweep", "tone"})
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path().string()) + " && sox " + signal + ".wav -e " +
                         "floating-point -b 32 " + signal + "_48k.wav rate -v 48000"),
              0);
  const CliRun run = Cli("--measure-files sweep_48k.wav tone_48k.wav");
  ASSERT_EQ(run.status, 0) << run.out;
  auto line = PlainLine(run.out, "float");
  EXPECT_EQ(line["out_hz"], "48000") << run.out;
  EXPECT_LT(std::stod(line["ripple_db"]), 0.05);
  EXPECT_GT(std::stod(line["minus3db_hz"]), 20000.0);
  EXPECT_LT(std::stod(line["alias_db"]), -120.0);
  EXPECT_LT(std::stod(line["thdn_db"]), -120.0);
}

TEST_F(MeasureTest, PlotsTheResponseAsAnSvgFile) {
  const CliRun run = Cli("--plot-response plot.svg -r 48000");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto bytes = testing_support::ReadFile(dir.File("plot.svg"));
  const std::string svg(bytes.begin(), bytes.end());
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_NE(svg.find(">frequency [kHz]<"), std::string::npos);
  EXPECT_NE(svg.find(">level [dB]<"), std::string::npos);
  EXPECT_NE(svg.find(">20<"), std::string::npos);  // a kHz label
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 not installed";
  EXPECT_EQ(
      RunCommand("python3 -c 'import xml.dom.minidom,sys; xml.dom.minidom.parse(sys.argv[1])' " +
                 Quote(dir.File("plot.svg"))),
      0);
}

TEST_F(MeasureTest, UsageErrorsOfTheMeasuringOptions) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  for (const Case& c : {
           Case{"--measure in.wav", 2, "take no input file"},
           Case{"--measure-files only.wav", 2, "takes two files"},
           Case{"--measure --measure-input-rate fast", 2,
                "--measure-input-rate: fast is not a sampling rate in Hz"},
           Case{"--measure-files a.wav b.wav", 1, "a.wav"},
       }) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
  }
}

}  // namespace
