#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "dsp/FftOverlapAdd.h"
#include "dsp/Radix2.h"

namespace {

struct Args {
  int32_t a;
  float fc, A, width;
  int32_t mode;
};

// A design and the block step over it, their lines in `log`.
struct Engine {
  std::vector<std::string> log;
  dsp::LogFn sink = [this](const std::string& line) { log.push_back(line); };
  std::shared_ptr<const dsp::FftFilterDesign> d;
  std::unique_ptr<dsp::FftOverlapAdd> f;
  explicit Engine(const Args& g)
      : d(std::make_shared<const dsp::FftFilterDesign>(g.a, g.fc, g.A, g.width, g.mode, sink)),
        f(std::make_unique<dsp::FftOverlapAdd>(d, sink)) {}
};

// The defaults of the FFT path: SumRange 500, PassbandRatio 0.9 and
// AttenuationDb 100 (modes 3, 4: fc = 0.9/2, width = (1 - 0.9)/2), and the
// hidden FFT filter settings 0.125 / 100 dB / 0.01 (modes 1, 2).
constexpr dsp::BlockPosition kFirst = dsp::BlockPosition::kFirstOfFile;

const Args kMode0{500, 0, 0, 0, 0};
const Args kMode3{500, 0.9f / 2, 100, (1 - 0.9f) / 2, 3};
const Args kMode4{500, 0.9f / 2, 100, (1 - 0.9f) / 2, 4};
const Args kMode1{500, 0.125f, 100, 0.01f, 1};
const Args kMode2{500, 0.125f, 100, 0.01f, 2};

TEST(FftDesign, WorkedValuesPerMode) {
  const struct {
    Args args;
    int32_t M, L, branch_taps, N, sum_range;
    double gain;
  } rows[] = {
      {kMode0, 0, 0, 0, 2048, 500, 0},
      {{1, 0, 0, 0, 0}, 0, 0, 0, 2, 1, 0},  // kernel length 1: N = 2
      {kMode3, 129, 259, 0, 4096, 629, 1},
      {kMode4, 129, 259, 0, 1024, 130, 1},
      {kMode1, 641, 1283, 321, 1024, 1, 4},
      {kMode2, 644, 1289, 323, 1024, 162, 4},
      {{500, 0.125f, 52, 0.05f, 2}, 64, 128, 32, 64, 17, 4},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.args.mode << " A " << r.args.A);
    Engine e(r.args);
    ASSERT_TRUE(e.f->Ok()) << e.f->Error();
    EXPECT_EQ(e.d->transform_points, r.N);
    EXPECT_EQ(e.f->BlockFrames(), r.N / 2);
    EXPECT_EQ(e.f->SumRange(), r.sum_range);
    if (r.args.mode == 0) {
      EXPECT_TRUE(e.log.empty());
      continue;
    }
    EXPECT_EQ(e.f->LowPassTapsPerSide(), r.M);
    EXPECT_EQ(e.d->lowpass_taps, r.L);
    EXPECT_EQ(e.d->branch_taps, r.branch_taps);
    EXPECT_NEAR(e.d->lowpass_gain, r.gain, r.args.mode == 1 ? 0.01 : 1e-12);
    if (r.args.mode >= 3) {
      EXPECT_EQ(e.d->lowpass_gain, 1.0);
    }
    ASSERT_EQ(e.log.size(), 4u);
    if (r.args.A == 100) {
      EXPECT_EQ(e.log[1].rfind(" alfa0= 10.06126 wc0= ", 0), 0u) << e.log[1];
    }
  }
}

TEST(FftDesign, Mode3LogLines) {
  Engine e(kMode3);
  ASSERT_EQ(e.log.size(), 4u);
  EXPECT_EQ(e.log[0], " mode0= 3");
  EXPECT_EQ(e.log[1].rfind(" alfa0= 10.06126 wc0= 2.82743", 0), 0u) << e.log[1];
  EXPECT_EQ(e.log[2], " com_order= 259 com_order2= 129");
  EXPECT_EQ(e.log[3], " gain_hosei1= 1");
}

TEST(FftDesign, CoefficientsSymmetricWithCentreWcOverPi) {
  for (const Args& g : {kMode1, kMode3, kMode4, Args{500, 0.2f, 60, 0.03f, 1}}) {
    Engine e(g);
    ASSERT_TRUE(e.f->Ok());
    const int32_t M = e.d->lowpass_taps_per_side, L = e.d->lowpass_taps;
    ASSERT_EQ(L, 2 * M + 1);
    for (int32_t k = 1; k <= M; ++k) {
      const double l = e.d->lowpass[M - k], r = e.d->lowpass[M + k];
      ASSERT_EQ(std::memcmp(&l, &r, sizeof l), 0) << k;
    }
    EXPECT_NEAR(e.d->lowpass[M], 2.0 * g.fc, 1e-15);
  }
}

TEST(FftDesign, Mode2RoundsHalfOrderUpAndTrimsOnlyListedLengths) {
  const struct {
    float A, width;
    int32_t M, L, branch_taps, N;
  } cases[] = {
      {52, 0.05f, 64, 128, 32, 64},           // estimate 62 -> 64, 129 taps -> 128
      {52, 0.0484f, 64, 128, 32, 64},         // already 64: kept, trimmed the same
      {100, 0.01254f, 512, 1025, 257, 1024},  // 1025 taps: not trimmed
      {100, 0.01256f, 512, 1025, 257, 1024},  // 511 -> 512
  };
  for (const auto& c : cases) {
    Engine e({500, 0, c.A, c.width, 2});
    ASSERT_TRUE(e.f->Ok());
    EXPECT_EQ(e.d->lowpass_taps_per_side, c.M) << c.width;
    EXPECT_EQ(e.d->lowpass_taps, c.L) << c.width;
    EXPECT_EQ(e.d->branch_taps, c.branch_taps) << c.width;
    EXPECT_EQ(e.d->transform_points, c.N) << c.width;
    EXPECT_EQ(e.f->SumRange(), c.M / 4 + 1);
    EXPECT_EQ(e.d->lowpass[e.d->lowpass_taps_per_side], 0.25);
  }
}

// In mode 2 the phase-0 branch (not transformed: phase 0 is the input) is
// a single tap of 1 at M/4 once the 1/N scaling is undone.
TEST(FftDesign, Mode2PhaseZeroBranchIsAUnitTap) {
  for (const Args& g : {kMode2, Args{500, 0, 52, 0.05f, 2}}) {
    Engine e(g);
    ASSERT_TRUE(e.f->Ok());
    EXPECT_EQ(e.d->first_filtered_phase, 1);
    const int32_t centre = e.d->lowpass_taps_per_side / 4;
    for (int32_t k = 0; k < e.d->transform_points; ++k) {
      const double v = e.d->phase_kernels[0][2 * k] * e.d->transform_points;
      ASSERT_NEAR(v, k == centre ? 1.0 : 0.0, 1e-12) << k;
      ASSERT_EQ(e.d->phase_kernels[0][2 * k + 1], 0.0);
    }
  }
}

// Time-domain kernel of phase j, from its bit-reversed spectrum (times N,
// i.e. without the 1/N inside the kernel).
std::vector<double> KernelTaps(const dsp::FftFilterDesign& f, int j) {
  std::vector<double> v(f.phase_kernels[j].begin(),
                        f.phase_kernels[j].begin() + 2 * f.transform_points);
  dsp::radix2::InverseDit(v, f.stage_count, f.forward_twiddles);
  std::vector<double> taps(f.transform_points);
  for (int32_t k = 0; k < f.transform_points; ++k) taps[k] = v[2 * k];
  return taps;
}

TEST(FftDesign, Mode3KernelsSpan1257TapsAtDefaults) {
  Engine e(kMode3);
  ASSERT_TRUE(e.f->Ok());
  ASSERT_EQ(e.d->transform_points, 4096);
  for (int j = 0; j < 4; ++j) {
    const std::vector<double> taps = KernelTaps(*e.d, j);
    if (j > 0) {  // phase 0's SINC is a single tap: only the low-pass remains
      EXPECT_GT(std::fabs(taps[0]), 1e-12) << j;
      EXPECT_GT(std::fabs(taps[1256]), 1e-12) << j;
    }
    for (int32_t k = 1257; k < 4096; ++k) ASSERT_NEAR(taps[k], 0.0, 1e-13) << j << " " << k;
  }
  // Phase 0 is the low-pass itself, centred at a - 1 + M = 628.
  const std::vector<double> p0 = KernelTaps(*e.d, 0);
  for (int32_t k = 0; k < e.d->lowpass_taps; ++k) ASSERT_NEAR(p0[499 + k], e.d->lowpass[k], 1e-13);
}

TEST(FftDesign, Mode4HasOnePhase) {
  Engine e(kMode4);
  ASSERT_TRUE(e.f->Ok());
  EXPECT_EQ(e.d->phase_count, 1);
  EXPECT_EQ(e.d->first_filtered_phase, 0);
  for (int j = 1; j < 4; ++j)
    for (double v : e.d->phase_kernels[j]) ASSERT_EQ(v, 0.0);
  const std::vector<double> taps = KernelTaps(*e.d, 0);
  for (int32_t k = 0; k < e.d->lowpass_taps; ++k) ASSERT_NEAR(taps[k], e.d->lowpass[k], 1e-14);
}

TEST(FftDesign, RefusesUnusableFilterArguments) {
  const float nan = std::nanf(""), inf = INFINITY;
  const Args bad[] = {
      {500, 0.125f, 100, 0.0f, 1},
      {500, 0.125f, 100, -0.01f, 1},
      {500, 0.125f, 100, nan, 1},
      {500, 0.125f, 100, inf, 1},
      {500, 0.125f, 100, 0.0f, 2},
      {500, 0.125f, 7, 0.01f, 1},
      {500, 0.125f, 5, 0.01f, 2},
      {500, 0.125f, nan, 0.01f, 1},
      {500, 0.0f, 100, 0.01f, 1},
      {500, 0.125f, 100, 1e-9f, 1},
      {0, 0, 0, 0, 0},
      {0, 0.45f, 100, 0.05f, 3},
      {500, 0.125f, 100, 0.01f, 5},
      {500, 0.125f, 100, 0.01f, -1},
  };
  for (const Args& g : bad) {
    SCOPED_TRACE(testing::Message() << "mode " << g.mode << " a " << g.a << " fc " << g.fc << " A "
                                    << g.A << " width " << g.width);
    Engine e(g);
    EXPECT_FALSE(e.f->Ok());
    EXPECT_EQ(e.f->Error().rfind(" --- error: FFT ", 0), 0u) << e.f->Error();
    ASSERT_EQ(e.log.size(), 1u);
    EXPECT_EQ(e.log[0], e.f->Error());
    EXPECT_EQ(e.d->transform_points, 0);  // refused before anything was built
    EXPECT_TRUE(e.d->phase_kernels[0].empty());
    double x[8] = {}, y[64] = {};
    EXPECT_FALSE(e.f->FilterBlock(x, y, 1, kFirst));
  }
  Engine width(Args{500, 0.125f, 100, 0.0f, 1});
  EXPECT_EQ(width.f->Error(), " --- error: FFT filter width must be > 0");
  // Attenuation exactly 8 dB still gives M = 1.
  Engine edge(Args{500, 0.125f, 8, 0.01f, 1});
  EXPECT_TRUE(edge.f->Ok());
  EXPECT_EQ(edge.d->lowpass_taps_per_side, 1);
}

// The plan known before construction is what the constructor builds; for
// arguments far too large it is a finite figure and nothing is built.
TEST(FftDesign, PlanBeforeConstructionMatchesTheObject) {
  for (const Args& g : {kMode0, kMode1, kMode2, kMode3, kMode4, Args{1, 0.45f, 100, 0.05f, 3},
                        Args{3, 0.45f, 52, 0.05f, 2}}) {
    SCOPED_TRACE(g.mode);
    const auto plan = dsp::FftFilterDesign::PlanFor(g.a, g.fc, g.A, g.width, g.mode);
    ASSERT_TRUE(plan.has_value());
    Engine e(g);
    ASSERT_TRUE(e.f->Ok());
    EXPECT_EQ(plan->transform_points, e.d->transform_points);
    EXPECT_EQ(plan->sum_range, e.f->SumRange());
    // The object's own arrays are all counted.
    double held = 0;
    for (const auto& k : e.d->phase_kernels) held += k.size() * sizeof(double);
    held += (e.f->block_buffer.size() + e.f->block_spectrum.size() + e.f->overlap.size() +
             e.d->forward_twiddles.size() + e.d->inverse_twiddles.size() + e.d->lowpass.size()) *
                sizeof(double) +
            e.d->bit_reversal.size() * sizeof(int32_t);
    EXPECT_GE(plan->bytes, held);
    EXPECT_LE(plan->bytes, held + 8.0 * (2 * g.a));
  }
  const auto huge = dsp::FftFilterDesign::PlanFor(2147483647, 0.45f, 2147483647.0f, 1e-9f, 3);
  ASSERT_TRUE(huge.has_value());
  EXPECT_TRUE(std::isfinite(huge->bytes));
  EXPECT_GT(huge->bytes, 1e18);
  EXPECT_FALSE(dsp::FftFilterDesign::PlanFor(500, 0.125f, 100, 0.0f, 1).has_value());
  EXPECT_FALSE(dsp::FftFilterDesign::PlanFor(500, 0.125f, 100, 0.01f, 5).has_value());
}

// Every allocation of the design's construction, then of the block step's
// over a design, failed in turn: Ok() false with the memory line (or
// nothing), the block step refuses; without a failure both work.
TEST(FftDesign, AllocationFailureIsCaught) {
  const std::string kMemoryLine = " --- error: FFT filter memory could not be allocated";
  auto sink = [](const std::string&) {};
  const dsp::LogFn log(sink);
  std::vector<double> x(4096, 0.0), y(8192, 0.0);
  for (const Args& g : {Args{4, 0.45f, 50, 0.1f, 3}, Args{4, 0, 0, 0, 0}}) {
    bool designed = false;
    for (long k = 0; k < 200 && !designed; ++k) {
      dsp_test::FailAllocationAfter(k);
      const dsp::FftFilterDesign design(g.a, g.fc, g.A, g.width, g.mode, log);
      const bool failed = dsp_test::DisarmAllocationFailure();
      EXPECT_NE(design.Ok(), failed) << k;
      EXPECT_TRUE(design.Ok() || design.Error().empty() || design.Error() == kMemoryLine)
          << design.Error();
      designed = design.Ok();
    }
    EXPECT_TRUE(designed) << g.mode;

    const auto design =
        std::make_shared<const dsp::FftFilterDesign>(g.a, g.fc, g.A, g.width, g.mode, log);
    bool stepped = false;
    for (long k = 0; k < 20 && !stepped; ++k) {
      dsp_test::FailAllocationAfter(k);
      dsp::FftOverlapAdd f(design, log);
      const bool failed = dsp_test::DisarmAllocationFailure();
      EXPECT_NE(f.Ok(), failed) << k;
      EXPECT_TRUE(f.Ok() || f.Error().empty() || f.Error() == kMemoryLine) << f.Error();
      EXPECT_EQ(f.FilterBlock(x.data(), y.data(), 1, kFirst), f.Ok());
      stepped = f.Ok();
    }
    EXPECT_TRUE(stepped) << g.mode;
  }
}

// ---- Block step against a block-free computation --------------------------

double SincPi(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

// The kernel of phase j at the input rate, built from its definition, not
// from the object: SINC at offset j/4 (modes 0, 3), convolved with the
// low-pass (mode 3), the low-pass (mode 4) or its polyphase branch with the
// gain correction (modes 1, 2).
std::vector<double> OracleKernel(const dsp::FftFilterDesign& f, int32_t a, int j) {
  const bool designed = f.mode != dsp::FftMode::kSincPhases;
  const std::vector<double> c(f.lowpass.begin(),
                              f.lowpass.begin() + (designed ? f.lowpass_taps : 0));
  std::vector<double> sinc;
  for (int32_t n = 0; n < 2 * a - 1; ++n) sinc.push_back(SincPi(n - (a - 1) + j / 4.0));
  switch (f.mode) {
    case dsp::FftMode::kSincPhases: return sinc;
    case dsp::FftMode::kSincWithLowPass: {
      std::vector<double> out(sinc.size() + c.size() - 1, 0.0);
      for (size_t i = 0; i < sinc.size(); ++i)
        for (size_t k = 0; k < c.size(); ++k) out[i + k] += sinc[i] * c[k];
      return out;
    }
    case dsp::FftMode::kLowPassOnly: return c;
    default: {
      std::vector<double> out;
      for (size_t k = j; k < c.size(); k += 4) out.push_back(c[k] * f.lowpass_gain);
      return out;
    }
  }
}

// Runs `frames` input frames (interleaved, `channels` per frame, zeros past
// the end) through FilterBlock, the first block as the file's first, and
// returns blocks * G * P output frames.
std::vector<double> RunBlocks(dsp::FftOverlapAdd& f, const std::vector<double>& in,
                              int32_t channels, int32_t blocks) {
  const dsp::FftFilterDesign& d = f.Design();
  const size_t G = d.block_frames, P = d.phase_count, lead = d.sum_range - 1;
  std::vector<double> x(in);
  x.resize((lead + G * blocks) * channels, 0.0);
  std::vector<double> y(blocks * G * P * channels);
  const double* read = x.data();
  for (int32_t b = 0; b < blocks; ++b) {
    EXPECT_TRUE(f.FilterBlock(read, y.data() + b * G * P * channels, channels,
                              b == 0 ? kFirst : dsp::BlockPosition::kFollowing));
    read += (b == 0 ? lead + G : G) * channels;
  }
  return y;
}

TEST(FftFilterBlock, MatchesDirectConvolutionMonoAndStereo) {
  const Args cases[] = {
      {6, 0, 0, 0, 0},            // SINC phases, phase 0 copied
      {3, 0.45f, 50, 0.1f, 3},    // 2a - 1 <= L: convolved all the same
      {40, 0.45f, 50, 0.1f, 3},   // 2a - 1 > L
      {1, 0.45f, 50, 0.1f, 4},    // one phase
      {1, 0.125f, 60, 0.05f, 1},  // polyphase, p = 1
      {1, 0, 52, 0.05f, 2},       // polyphase, phase 0 copied
  };
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> dist(-32768.0, 32767.0);
  for (const Args& g : cases) {
    for (int32_t channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "mode " << g.mode << " a " << g.a << " ch " << channels);
      Engine e(g);
      dsp::FftOverlapAdd& f = *e.f;
      ASSERT_TRUE(f.Ok()) << f.Error();
      const dsp::FftFilterDesign& d = *e.d;
      const int32_t G = d.block_frames, P = d.phase_count, lead = d.sum_range - 1;
      const int32_t frames = 3 * G + G / 2 + 3, blocks = (frames + lead) / G + 1;
      std::vector<double> in(static_cast<size_t>(frames) * channels);
      for (double& v : in) v = dist(gen);
      const std::vector<double> y = RunBlocks(f, in, channels, blocks);

      auto sample = [&](int64_t i, int c) {
        return i < 0 || i >= frames ? 0.0 : in[i * channels + c];
      };
      double worst = 0;
      for (int j = 0; j < P; ++j) {
        const std::vector<double> h = OracleKernel(d, g.a, j);
        const bool copied = j == 0 && d.first_filtered_phase == 1;
        for (int64_t m = 0; m < int64_t{blocks} * G; ++m) {
          for (int c = 0; c < channels; ++c) {
            double want = 0;
            if (copied) {
              want = sample(m, c);
            } else {
              for (size_t n = 0; n < h.size(); ++n) want += h[n] * sample(m + lead - n, c);
            }
            const double got = y[(m * P + j) * channels + c];
            if (copied) {
              ASSERT_EQ(got, want) << m;
            }
            worst = std::max(worst, std::fabs(got - want));
          }
        }
      }
      EXPECT_LT(worst, 1e-9 * 32768) << "worst " << worst;
    }
  }
}

// Output frame P*k + j stands for input instant k + j/P (mode 1: M frames
// later). A slow tone through each mode comes out as the same tone,
// interpolated, with unit gain.
TEST(FftFilterBlock, OutputLinesUpWithTheInputInstants) {
  // Short SINC kernels (a = 64, 32) interpolate less exactly.
  const struct {
    Args g;
    double tol;
  } cases[] = {
      {{64, 0, 0, 0, 0}, 1e-2}, {{32, 0.45f, 100, 0.05f, 3}, 2e-2},
      {kMode3, 1e-4},           {{1, 0.45f, 100, 0.05f, 4}, 1e-6},
      {kMode1, 1e-5},           {kMode2, 1e-5},
  };
  const double w = 2 * M_PI * 0.01;  // radians per input frame
  for (const auto& [g, tol] : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << g.mode << " a " << g.a);
    Engine e(g);
    dsp::FftOverlapAdd& f = *e.f;
    ASSERT_TRUE(f.Ok()) << f.Error();
    const int32_t G = e.d->block_frames, P = e.d->phase_count;
    const int32_t frames = 8 * G, blocks = 8;
    std::vector<double> in(frames);
    for (int32_t i = 0; i < frames; ++i) in[i] = std::sin(w * i);
    const std::vector<double> y = RunBlocks(f, in, 1, blocks);
    const int32_t delay = g.mode == 1 ? e.d->lowpass_taps_per_side : 0;  // output frames
    double worst = 0;
    // Away from both ends, where the kernels see the whole tone.
    for (int32_t q = P * 2 * G; q < P * 6 * G; ++q)
      worst = std::max(worst, std::fabs(y[q + delay] - std::sin(w * q / P)));
    EXPECT_LT(worst, tol);
  }
}

}  // namespace
