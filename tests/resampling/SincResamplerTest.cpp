// ConvertBySinc end to end on the test's thread: the output lengths and log
// lines of known conversions, exact copies where the arithmetic allows them,
// and a block-free oracle (the filtered stream of the whole file, then every
// output frame from its own window) that must give the same bytes as the
// block loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/KaiserLowPass.h"
#include "dsp/MinimumPhase.h"
#include "platform/Convert.h"
#include "resampling/SincKernels.h"
#include "support/SincHarness.h"
#include "wav/SampleCodec.h"

namespace {

using engine::FileResult;
using sinc_test::Harness;
using testing_support::Tone;

// A deterministic test signal: two tones and some noise, `amplitude` in the
// sample's integer units.
std::vector<int32_t> Signal(uint32_t rate, uint16_t channels, size_t frames, double amplitude) {
  // The tones peak at 0.5 and 0.3 of `amplitude` and the noise below at 0.1, so the sum stays
  // within about 0.9 of it: 20000 fits 16 bits and 5000000 fits 24 bits without clipping.
  std::vector<int32_t> s = Tone(rate, channels, frames, 997.0, amplitude * 0.5);
  const std::vector<int32_t> t = Tone(rate, channels, frames, 5003.0, amplitude * 0.3);
  // The seed is fixed, so the input and the results compared with it are the same on each run. The
  // generator steps once per sample, not per frame, so the channels of a frame get different
  // noise.
  uint32_t lcg = 12345;
  for (size_t i = 0; i < s.size(); ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(lcg >> 8) / 16777216.0 - 0.5) * amplitude * 0.2;
    s[i] += t[i] + static_cast<int32_t>(noise);
  }
  return s;
}

// Zero channels, as from a header that did not parse, give 0 frames instead of a division by zero.
size_t Frames(const testing_support::ParsedWav& w) {
  return w.channels ? w.samples.size() / w.channels : 0;
}

// --- the lengths and lines of known conversions -----------------------------

struct LengthCase {
  const char* name;
  uint32_t rate, target;
  uint16_t channels;
  size_t frames;
  size_t expected_frames;
  const char* last_line;  // the "(last)v1=" line, or "" when none
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by it; without it
// the struct would be printed as raw bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class SincLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SincLengths, OutputLengthAndLogLines) {
  const LengthCase& c = GetParam();
  Harness h;
  h.Input(c.rate, c.channels, 16, Signal(c.rate, c.channels, c.frames, 8000));
  h.Target(c.target);
  ASSERT_TRUE(h.Run());
  const auto w = h.Output();
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(Frames(w), c.expected_frames);
  EXPECT_EQ(w.rate, c.target);
  EXPECT_EQ(w.channels, c.channels);
  EXPECT_EQ(w.data_size, c.expected_frames * c.channels * 2);
  // An empty `last_line` is a check too: no line with that prefix may appear.
  if (*c.last_line)
    EXPECT_TRUE(h.reporter.Logged(c.last_line));
  else
    EXPECT_FALSE(h.reporter.LoggedPrefix("(last)v1="));
  EXPECT_TRUE(h.reporter.Logged("v1=" + std::to_string(c.expected_frames) +
                                " n_count0=" + std::to_string(c.frames)));
  EXPECT_TRUE(h.reporter.Logged("data=" + std::to_string(2 * c.expected_frames * c.channels)));
  ASSERT_EQ(h.reporter.reports.size(), 1u);
  EXPECT_EQ(h.reporter.reports[0].result, FileResult::Converted);
}

// The lengths follow the rule min(B, A + 501) that Oracle computes. For 44100 frames at 4x, 174396
// output frames have a centre up to 43598, and 501 more make 174897, short of B = 176400. For 48
// to 44.1 kHz, A + 501 = 44141 passes B = 44100, so the input's end sets the length; that is the
// case here that expects the "(last)v1=" line.
INSTANTIATE_TEST_SUITE_P(
    Known, SincLengths,
    ::testing::Values(LengthCase{"Up4xMono", 44100, 176400, 1, 44100, 174897, ""},
                      LengthCase{"Down48To44Stereo", 48000, 44100, 2, 48000, 44100,
                                 "(last)v1=44100 m_center=48000 n_count0=48000"},
                      LengthCase{"Up44To48Stereo", 44100, 48000, 2, 44100, 47956, ""},
                      LengthCase{"ThousandFramesMono", 44100, 48000, 1, 1000, 1045, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// 44100 -> 48000 Hz stereo at the defaults (a filter delay of 129 frames,
// 500 taps per side): 129 + 2 x 16384 frames make two full reads, and the second, the last,
// holds 16384 + 129 frames with the filter's flush, whose output (17973
// frames) is more than the output block's 17840. All of them are kept: with
// W = 32897, A = 35261 frames have m_center <= W - 502 and B = 35807 have
// m_center <= W - 1, so the file gives min(B, A + 501) = 35762 frames, as a
// file whose last block fits does.
TEST(SincResampler, LastBlockBeyondOutBlockKeepsItsFrames) {
  // Both settings of `plain` must keep the same number of frames, so the message names the one
  // that failed.
  for (const bool plain : {true, false}) {
    Harness h;
    h.worker->engine.plain = plain;
    h.Input(44100, 2, 16, Signal(44100, 2, 32897, 8000));
    h.Target(48000);
    ASSERT_TRUE(h.Run());
    EXPECT_EQ(Frames(h.Output()), 35762u) << (plain ? "plain" : "fast");
    EXPECT_TRUE(h.reporter.Logged("v1=35762 n_count0=32897")) << (plain ? "plain" : "fast");
  }
}

TEST(SincResampler, LogLinesOfANormalConversionInOrder) {
  Harness h;
  // With 3000 frames the input's end sets the length (B = 2757, A + 501 = 2797), so the
  // "(last)v1=" line is among those expected.
  h.Input(48000, 2, 16, Signal(48000, 2, 3000, 8000));
  h.Target(44100);
  ASSERT_TRUE(h.Run());
  const auto& log = h.Log();
  std::vector<std::string> heads;
  // Lines with other beginnings are skipped, so the test pins the order and number of the listed
  // lines only. The match is anchored at the start: "(last)v1=" does not also count as "v1=".
  for (const auto& l : log) {
    for (const char* p :
         {"freq2= ", " +outbits are ", "open hozon file", "norder=", "com_order=", "wc0=", " est=",
          "(last)v1=", "v1=", " process time is ", "close file_handle", "data="})
      if (l.rfind(p, 0) == 0) heads.push_back(p);
  }
  const std::vector<std::string> expected = {"freq2= ",
                                             " +outbits are ",
                                             "open hozon file",
                                             "norder=",
                                             "com_order=",
                                             "wc0=",
                                             " est=",
                                             "(last)v1=",
                                             "v1=",
                                             " process time is ",
                                             "close file_handle",
                                             "data="};
  EXPECT_EQ(heads, expected);
  EXPECT_TRUE(h.reporter.Logged(" +outbits are 16 inputs are 16"));
  EXPECT_TRUE(h.reporter.Logged("open hozon file (trans0)"));
  EXPECT_TRUE(h.reporter.Logged("norder=259 alfa0=10.06126"));
  // This is the float ratio 44100 / 48000 = 0.918749988079071 times 1 minus 0.1 as a float, which
  // is why the digits stray from 0.826875.
  EXPECT_TRUE(h.reporter.Logged("wc0=0.82687498790212"));
  ASSERT_TRUE(h.reporter.cutoff_ratio);
  EXPECT_EQ(platform::FloatToStr(*h.reporter.cutoff_ratio), "0.918749988079071");
  EXPECT_EQ(h.reporter.progress[1], 100);
  // The last report: the single file at 100 %.
  ASSERT_FALSE(h.reporter.progress_reports.empty());
  EXPECT_EQ(h.reporter.progress_reports.back().file_no, 0);
  EXPECT_EQ(h.reporter.progress_reports.back().percent, 100);
}

TEST(SincResampler, DesignLinesGoToSlotOneFromSlotTwo) {
  Harness h;
  // The worker runs as slot 2, so the paths have to be entered under that index as well.
  h.worker->slot = 2;
  h.reporter.input_path[2] = h.in;
  h.reporter.output_path[2] = h.out;
  h.Input(44100, 1, 16, Signal(44100, 1, 2000, 8000));
  h.request.min_phase = true;
  h.Target(48000);
  ASSERT_TRUE(h.Run());
  EXPECT_TRUE(h.reporter.LoggedPrefix("norder=", 1));
  EXPECT_TRUE(h.reporter.Logged("LPF change to approximately min phase FIR by FFT", 1));
  // The design lines must be moved, not copied: they are absent from slot 2, while the line about
  // opening the file stays there.
  EXPECT_FALSE(h.reporter.LoggedPrefix("norder=", 2));
  EXPECT_TRUE(h.reporter.Logged("open hozon file (trans0)", 2));
  // By the length rule 2000 input frames give min(2177, 1632 + 501) = 2133, so a truncated output
  // fails here.
  EXPECT_GT(Frames(h.Output()), 2000u);
}

// --- exact copies ---------------------------------------------------------------

TEST(SincResampler, EqualRatesWithoutLowPassCopyTheInput) {
  for (uint16_t bits : {16, 24}) {
    Harness h;
    // The whole vector is compared, so the length must match too. One tap per side gives A =
    // 39998, and the 2 frames added to it reach the full 40000.
    const auto in = Signal(44100, 2, 40000, bits == 16 ? 20000 : 5000000);
    h.Input(44100, 2, bits, in);
    h.Target(44100);
    h.request.low_pass_off = true;
    // A 16-bit output would drop the low 8 bits of the 24-bit samples, and no exact copy would be
    // possible.
    if (bits == 24) h.request.output_format = engine::OutputFormat::Pcm24;
    ASSERT_TRUE(h.Run());
    EXPECT_TRUE(h.reporter.Logged("set as sinc calculation omitted, set nstep0 as 1. "));
    const auto w = h.Output();
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.bits, bits);
    EXPECT_EQ(w.samples, in) << bits << " bits";
  }
}

TEST(SincResampler, TablePathsCopyTheInputAtPhaseZero) {
  for (uint32_t factor : {2u, 4u}) {
    Harness h;
    const auto in = Signal(22050, 1, 6000, 12000);
    h.Input(22050, 1, 16, in);
    h.Target(22050 * factor);
    h.request.low_pass_off = true;
    h.request.sum_range_taps = 64;
    ASSERT_TRUE(h.Run());
    EXPECT_TRUE(h.reporter.Logged(" Speed= " + std::to_string(factor) + " times"));
    const auto w = h.Output();
    ASSERT_TRUE(w.ok);
    // The loops below run over whatever was written, so an empty or short output would pass them
    // unnoticed. With 64 taps, 2x gives 11935 frames and 4x gives 23805.
    ASSERT_GT(w.samples.size(), factor * 5000);
    for (size_t v = 0; v < w.samples.size(); v += factor)
      ASSERT_EQ(w.samples[v], in[v / factor]) << "factor " << factor << " frame " << v;
    // The other phases interpolate: a band-limited signal stays close to
    // the tone's own values there.
    size_t differ = 0;
    // Phase 1 lies between input frames. If the engine merely repeated the last input frame, this
    // count would be 0; more than half of these samples must differ.
    for (size_t v = 1; v < w.samples.size(); v += factor) differ += w.samples[v] != in[v / factor];
    EXPECT_GT(differ, w.samples.size() / factor / 2);
  }
}

// --- the block-free oracle ----------------------------------------------------

struct OracleCase {
  const char* name;
  uint32_t rate, target;
  uint16_t channels, bits;
  size_t frames;
  int sum_range;
  // The cases below set these by position, so a new flag in the middle would shift the meaning of
  // the later arguments.
  bool to_mono = false, out24 = false, lowpass_off = false, min_phase = false, sin_table = false;
  double volume_db = 0;
  size_t cut_bytes = 0;  // bytes cut off the end of the file (data size unchanged)
};

// The whole conversion without blocks: decode, filter the whole stream,
// then each output frame from its own window; same arithmetic, same order
// of summation.
std::vector<int32_t> Oracle(const OracleCase& c, const std::vector<int32_t>& samples,
                            size_t whole_frames) {
  // `samples` may hold more frames than the file kept after a cut; only the first `whole_frames`
  // are read. The result is interleaved, in the integer units of the output format.
  const int och = c.to_mono ? 1 : c.channels;
  const int64_t W = static_cast<int64_t>(whole_frames);
  std::vector<double> x(static_cast<size_t>(W) * och);
  for (int64_t f = 0; f < W; ++f) {
    double s[2];
    for (int k = 0; k < c.channels; ++k) {
      const int32_t v = samples[f * c.channels + k];
      // 24-bit samples are brought to the 16-bit scale, so 256 becomes 1.0. Dividing by a power of
      // two is exact in a double, so no rounding enters here.
      s[k] = c.bits == 24 ? v / 256.0 : v;
    }
    if (c.to_mono && c.channels == 2) s[0] = (s[0] + s[1]) * 0.5;
    for (int k = 0; k < och; ++k) x[f * och + k] = s[k];
  }

  std::vector<double> y = x;
  if (!c.lowpass_off) {
    // Only down-sampling lowers the cut-off; equal rates and up-sampling design with ratio 1.
    const float r =
        c.target < c.rate ? static_cast<float>(c.target) / static_cast<float>(c.rate) : 1.0f;
    dsp::KaiserLowPass design;
    const int32_t L = design.DesignLowPass(100.0f, static_cast<float>(1 - 0.9), r);
    std::vector<double> coef(design.taps.begin(), design.taps.begin() + L);
    if (c.min_phase) {
      dsp::MinimumPhase hilbert;
      EXPECT_TRUE(hilbert.MakeMinimumPhase(static_cast<int32_t>(c.rate), L, coef.data()));
      for (int32_t i = 0; i < L; ++i) coef[i] = hilbert.Tap(i);
    }
    // Reading FH frames ahead cancels the delay of the symmetric filter, so y[n] lines up with
    // x[n]. With 259 taps FH is 129. The minimum phase taps use the same offset.
    const int64_t FH = L / 2;
    for (int64_t n = 0; n < W; ++n)
      for (int k = 0; k < och; ++k) {
        double acc = 0;
        for (int64_t p = 0; p < L; ++p) {
          const int64_t i = n + FH - p;
          // Frames before the start and past the end count as zeros, which stands for the flush of
          // the filter at the end of the file.
          const double v = (i >= 0 && i < W) ? x[i * och + k] : 0.0;
          acc = acc + coef[p] * v;
        }
        y[n * och + k] = acc;
      }
  }

  const int64_t N = W;
  const bool same = c.target == c.rate;
  // Equal rates use one tap per side whatever the case asks for. The neighbours then weigh sin(pi)
  // / pi, about 4e-17, so the sum is practically the frame itself.
  const int64_t nstep0 = same ? 1 : c.sum_range;
  const int64_t rate = c.rate, target = c.target;
  auto m_of = [&](int64_t v) { return v * rate / target; };
  // A counts the output frames whose right-hand taps end before the last input frame, B those
  // whose centre lies in the input. After A, at most nstep0 + 1 frames with a clipped window
  // follow. An empty file gives B = 0 and no output; one frame at 44100 to 48000 Hz gives B = 2,
  // as centres 0 and 0 fit and the third is 1.
  int64_t A = 0, B = 0;
  while (m_of(A) + nstep0 + 1 <= N - 1) ++A;
  while (m_of(B) <= N - 1) ++B;
  const int64_t count = std::min(B, A + nstep0 + 1);

  engine::SinTableView sin_view;
  std::vector<double> sin_table;
  if (c.sin_table) {
    sin_table.resize(2002);
    sin_view.use_table = true;
    sin_view.size = 2000;
    sin_view.step = engine::kSincPi / 2000;
    // Entries 0 to 2000 cover 0 to pi with both ends; entry 2001 keeps the zero from resize.
    for (int i = 0; i <= 2000; ++i) sin_table[i] = std::sin(i * sin_view.step);
    sin_view.table = sin_table;
  }
  auto sinc = [&](double arg) {
    if (c.sin_table) return engine::SincValue(arg, sin_view);
    return arg == 0.0 ? 1.0 : std::sin(arg) / arg;
  };
  const int64_t speed = (target == 2 * rate) ? 2 : (target == 4 * rate) ? 4 : 0;
  const double pi = 3.141592653589793;
  const double D = std::sin(pi / 4);
  const int64_t S = c.sum_range;
  // The closed form of sin(x) / x at a fixed phase: moving by i frames only flips the sign of the
  // sine. At 2x with i = 1 after the centre, -1 / (pi/2 - pi) = 0.637, the same as sinc at half a
  // frame. Phase 2 of 4x uses the defaults, like phase 1 of 2x.
  auto table_weight = [&](int64_t phase, int64_t i, bool after) {
    const double sigma = (i & 1) ? -1.0 : 1.0;
    const double ipi = static_cast<double>(i) * pi;
    double frac = pi / 2, num = 1.0;
    if (speed == 4 && phase == 1) frac = pi / 4, num = D;
    if (speed == 4 && phase == 3) frac = 3 * pi / 4, num = D;
    return after ? sigma * num / (frac - ipi) : sigma * num / (frac + ipi);
  };
  (void)S;

  const double gain = std::pow(10.0, c.volume_db * 0.05);
  std::vector<int32_t> out;
  for (int64_t v = 0; v < count; ++v) {
    const int64_t m = m_of(v);
    for (int k = 0; k < och; ++k) {
      // There is no range check in here. Y(m) is valid because v < count <= B keeps m inside the
      // input; the other uses test the index first.
      auto Y = [&](int64_t g) { return y[g * och + k]; };
      double acc = 0;
      if (speed) {
        const int64_t phase = v % speed;
        if (phase == 0) {
          acc = Y(m);
        } else {
          // The centre frame belongs to the "after" side, so the second loop starts at 1. Each
          // side ends at nstep0 - 1 frames from m, one less on the right than in the general path.
          for (int64_t p = 0; p < nstep0; ++p)
            if (m + p <= N - 1) acc = acc + table_weight(phase, p, true) * Y(m + p);
          for (int64_t p = 1; p < nstep0; ++p)
            if (m - p >= 0) acc = acc + table_weight(phase, p, false) * Y(m - p);
        }
      } else {
        // The ratio is formed before multiplying by v. Another grouping can round differently, and
        // the last bits of the sum would no longer agree with the block loop.
        const double w =
            static_cast<double>(v) * (static_cast<double>(rate) / static_cast<double>(target));
        // Decided in integers, since w may miss a whole number by rounding. From 44100 to 48000
        // Hz, frame 160 falls exactly on input frame 147: it is added with weight 1, and the left
        // side then starts at 146 so that it is not counted twice.
        const bool exact = (v * rate) % target == 0;
        int64_t left = m;
        if (exact) {
          acc = acc + Y(m);
          left = m - 1;
        }
        for (int64_t g = left - nstep0 + 1; g <= left; ++g)
          if (g >= 0 && g <= N - 1) acc = acc + sinc((w - static_cast<double>(g)) * pi) * Y(g);
        for (int64_t g = m + 1; g <= m + nstep0; ++g)
          if (g >= 0 && g <= N - 1) acc = acc + sinc((w - static_cast<double>(g)) * pi) * Y(g);
      }
      if (c.out24) {
        uint8_t b[3];
        // The shift brings the returned value down to the 24-bit range of the parsed samples; the
        // bytes written to b are not needed here.
        out.push_back(engine::EncodeSample24(acc, gain, b) >> 8);
      } else {
        out.push_back(engine::EncodeSample16(acc, gain));
      }
    }
  }
  return out;
}

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class SincOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(SincOracle, BlockLoopEqualsTheBlockFreeComputation) {
  const OracleCase& c = GetParam();
  Harness h;
  const auto in = Signal(c.rate, c.channels, c.frames, c.bits == 24 ? 3000000 : 12000);
  std::vector<uint8_t> bytes = testing_support::PcmWav(c.rate, c.channels, c.bits, in);
  bytes.resize(bytes.size() - c.cut_bytes);
  h.InputBytes(c.rate, c.bits, bytes);
  const size_t frame_bytes = static_cast<size_t>(c.channels) * c.bits / 8;
  // The division drops a frame that is cut in two: 50000 stereo frames less 3 bytes leave 199997
  // bytes, or 49999 whole frames. The 44 is the length of the input's header.
  const size_t whole_frames = (bytes.size() - 44) / frame_bytes;
  h.Target(c.target);
  h.request.sum_range_taps = c.sum_range;
  h.request.volume_db = c.volume_db;
  h.request.to_mono = c.to_mono;
  if (c.out24) h.request.output_format = engine::OutputFormat::Pcm24;
  h.request.low_pass_off = c.lowpass_off;
  h.request.min_phase = c.min_phase;
  h.request.use_sin_table = c.sin_table;
  ASSERT_TRUE(h.Run());
  const auto w = h.Output();
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.channels, c.to_mono ? 1 : c.channels);
  EXPECT_EQ(w.bits, c.out24 ? 24 : 16);
  const auto expected = Oracle(c, in, whole_frames);
  ASSERT_EQ(w.samples.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(w.samples[i], expected[i]) << "sample " << i << " of " << expected.size();
  // An odd data size is followed by its pad byte.
  EXPECT_EQ(testing_support::ReadFile(h.out).size(), 46 + w.data_size + w.data_size % 2);
}

// The sizes aim at the borders of the block loop. FileEndsAtABlockEdge keeps 129 + 2 x 16384 =
// 32897 frames, two full reads with the filter's delay; its unfiltered twin keeps 32768.
// EndPassLargerThanABlock has 17000 taps, more than the 16384 frames of a block.
INSTANTIATE_TEST_SUITE_P(
    Cases, SincOracle,
    ::testing::Values(
        OracleCase{"EmptyFile", 44100, 48000, 1, 16, 0, 500},
        OracleCase{"OneFrame", 44100, 48000, 1, 16, 1, 500},
        OracleCase{"ThousandFramesNegativeCarry", 44100, 48000, 1, 16, 1000, 500},
        OracleCase{"Stereo24BitSeveralBlocks", 44100, 48000, 2, 24, 40000, 40, false, true},
        OracleCase{"StereoToMonoDownWithGain", 48000, 44100, 2, 16, 40000, 30, true, false, false,
                   false, false, -6.0},
        OracleCase{"LargeStepCarriesNothing", 192000, 8000, 1, 16, 100000, 1},
        OracleCase{"EndPassLargerThanABlock", 192000, 8000, 2, 16, 20000, 17000},
        OracleCase{"MinimumPhase", 44100, 48000, 1, 16, 5000, 100, false, false, false, true},
        OracleCase{"TwiceStereo", 44100, 88200, 2, 16, 20000, 100},
        OracleCase{"FourTimes24BitOut", 44100, 176400, 1, 16, 10000, 50, false, true},
        OracleCase{"EqualRatesFiltered", 44100, 44100, 2, 16, 40000, 500},
        OracleCase{"SinTable", 44100, 48000, 1, 16, 3000, 100, false, false, false, false, true},
        OracleCase{"FileEndsInsideAFrame", 44100, 48000, 2, 16, 50000, 20, false, false, false,
                   false, false, 0, 3},
        OracleCase{"FileEndsAtABlockEdge", 44100, 48000, 1, 16, 40000, 20, false, false, false,
                   false, false, 0, (40000 - 32768 - 129) * 2},
        OracleCase{"UnfilteredEndsAtABlockEdge", 44100, 48000, 1, 16, 40000, 20, false, false, true,
                   false, false, 0, (40000 - 32768) * 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
