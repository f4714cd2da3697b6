// The fast SINC engine against the plain reference kernels, whole files at a
// time: every case converts the same input once with the reference
// (engine.plain) and again with the fast engine on 1, 2 (every run split, however
// small) and all hardware threads, with the AVX2 and the generic kernels, and
// on blocks of an odd number of frames shorter than the reference's, and the
// output files must be byte-identical.
//
// The shaped sums (window and cut-off) have cases of their own.
//
// PELVANE_LONG_TESTS=1 (set by scripts/test.sh for the normal build) adds the
// cases that take seconds each, among them one minute of stereo audio at the
// defaults, whose output instants run through many binades of w.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "resampling/ConversionPool.h"
#include "resampling/LowPassDesigns.h"
#include "resampling/SincKernelsFast.h"
#include "resampling/WeightRowStore.h"
#include "support/SincHarness.h"
#include "support/TestSupport.h"

namespace {

using testing_support::ReadFile;

struct Case {
  const char* name;
  int in_rate, out_rate, channels, bits;
  int64_t frames;
  int sum_range = 500;
  bool to_mono = false, out24 = false, min_phase = false, sin_table = false;
  bool low_pass_off = false, skip_same_rate = true;
  bool exact_length = false, dither = false;
  double passband = 0.9;
  double volume_db = 0;
  // The shape of the weights: Kaiser beta and cut-off ratio (0, 1: none).
  double window_beta = 0;
  double sinc_cutoff = 1;
  bool long_case = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A test signal that reaches full scale and sits on many half-way values:
// a sweep, white noise, and runs of equal samples (which the mix to mono
// turns into exact .5 values).
std::vector<int32_t> Signal(const Case& c) {
  std::mt19937 rng(12345u + static_cast<unsigned>(c.frames));
  const int32_t full = c.bits == 24 ? 8388607 : 32767;
  std::uniform_int_distribution<int32_t> noise(-full, full);
  std::vector<int32_t> s(static_cast<size_t>(c.frames * c.channels));
  for (int64_t i = 0; i < c.frames; ++i) {
    const double t = static_cast<double>(i) / c.in_rate;
    const double sweep = std::sin(2 * 3.141592653589793 * (20 * t + 2000 * t * t));
    for (int ch = 0; ch < c.channels; ++ch) {
      int32_t v;
      const int64_t segment = (i / 4000) % 4;
      if (segment == 0)
        v = static_cast<int32_t>(0.9 * full * sweep);
      else if (segment == 1)
        v = noise(rng);
      else if (segment == 2)
        v = (i % 7 < 3 ? full : -full - 1) + ch;
      else
        v = static_cast<int32_t>(full * sweep) / 3 + noise(rng) / 2;
      s[static_cast<size_t>(i * c.channels + ch)] = v;
    }
  }
  return s;
}

struct Engine {
  bool plain = true;
  int threads = 1;
  engine::KernelIsa max_isa = engine::KernelIsa::Avx512;
  int64_t block_frames = 0;  // frames per block read; 0: the engine's own
  bool work_floors = true;   // false: every run on every thread, however small
  // Auto: output ranges in flight on a pool of several threads, blocks on one.
  engine::SincFlight flight = engine::SincFlight::Auto;
};

// A pool and low-pass designs shared by several conversions.
struct Shared {
  std::shared_ptr<engine::ConversionPool> pool;
  std::shared_ptr<engine::LowPassDesigns> designs;
  std::shared_ptr<engine::WeightRowStore> rows;
};

// One conversion as the job driver runs it, on the test's thread.
std::vector<uint8_t> Convert(const Case& c, const std::string& in, const Engine& run,
                             const std::string& out, const Shared& shared = {}) {
  sinc_test::BasicHarness<testing_support::RecordingReporter> h(in, out);
  h.Rates(c.in_rate, c.bits);
  h.Target(c.out_rate);
  h.request.sum_range_taps = c.sum_range;
  h.request.passband_ratio = c.passband;
  h.request.volume_db = c.volume_db;
  h.request.sinc_window_beta = c.window_beta;
  h.request.sinc_cutoff_ratio = c.sinc_cutoff;
  h.request.existing_output = engine::ExistingOutputPolicy::AskToReplace;
  h.request.to_mono = c.to_mono;
  if (c.out24) h.request.output_format = engine::OutputFormat::Pcm24;
  h.request.min_phase = c.min_phase;
  h.request.use_sin_table = c.sin_table;
  h.request.low_pass_off = c.low_pass_off;
  h.request.skip_sinc_same_rate = c.skip_same_rate;
  h.request.exact_length = c.exact_length;
  h.request.dither = c.dither;
  engine::SincEngineOptions& engine = h.worker->engine;
  engine.plain = run.plain;
  engine.threads = run.threads;
  engine.max_isa = run.max_isa;
  engine.block_samples = run.block_frames * c.channels;
  engine.work_floors = run.work_floors;
  engine.flight = run.flight;
  engine.pool = shared.pool;
  engine.low_pass_designs = shared.designs;
  engine.row_store = shared.rows;
  EXPECT_TRUE(h.Run()) << c.name;
  return ReadFile(out);
}

bool LongTests() {
  const char* e = std::getenv("PELVANE_LONG_TESTS");
  return e != nullptr && std::string(e) == "1";
}

// The first index where two files differ, or -1.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int64_t>(i);
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

class SincEqualityTest : public ::testing::TestWithParam<Case> {};

TEST_P(SincEqualityTest, FastEngineWritesTheReferenceBytes) {
  const Case& c = GetParam();
  if (c.long_case && !LongTests()) GTEST_SKIP() << "set PELVANE_LONG_TESTS=1";
  testing_support::TempDir dir;
  const std::string in = dir.File("in.wav");
  testing_support::WriteFile(in, testing_support::PcmWav(static_cast<uint32_t>(c.in_rate),
                                                         static_cast<uint16_t>(c.channels),
                                                         static_cast<uint16_t>(c.bits), Signal(c)));
  const auto reference =
      Convert(c, in, Engine{true, 1, engine::KernelIsa::Generic}, dir.File("plain.wav"));
  ASSERT_GE(reference.size(), 46u);

  const int all = engine::ConversionPool::UsableProcessors();
  // Two threads with every run split: the cases too small for the work
  // floors to wake a second thread run on both as well.
  using engine::KernelIsa;
  constexpr KernelIsa kBest = KernelIsa::Avx512;  // the best the processor has
  std::vector<Engine> runs = {{false, 1, kBest}, {false, 2, kBest, 0, false}, {false, all, kBest}};
  if (engine::HaveAvx2()) runs.push_back({false, all, KernelIsa::Generic});
  // The AVX2 kernels and their narrower tiles.
  if (engine::HaveAvx512()) runs.push_back({false, all, KernelIsa::Avx2});
  runs.push_back({false, all, kBest, 3001});  // many short ranges
  // One block at a time, each split over every thread.
  runs.push_back({false, all, kBest, 0, true, engine::SincFlight::Blocks});
  runs.push_back({false, all, kBest, 3001, false, engine::SincFlight::Blocks});
  // Ranges one after the other on the caller's thread.
  runs.push_back({false, 1, kBest, 3001, true, engine::SincFlight::Ranges});
  for (const Engine& r : runs) {
    const auto fast = Convert(c, in, r, dir.File("fast.wav"));
    EXPECT_EQ(FirstDifference(reference, fast), -1)
        << c.name << ": threads " << r.threads << (r.work_floors ? "" : " (every run split)")
        << (r.max_isa == KernelIsa::Generic ? " generic"
            : r.max_isa == KernelIsa::Avx2  ? " avx2"
                                            : " best kernels")
        << (r.flight == engine::SincFlight::Blocks ? ", blocks" : "")
        << (r.flight == engine::SincFlight::Ranges ? ", ranges" : "")
        << (r.block_frames > 0 ? ", blocks of " + std::to_string(r.block_frames) + " frames" : "")
        << ", " << reference.size() << " vs " << fast.size() << " bytes";
  }
}

Case Make(const char* name, int in_rate, int out_rate, int channels, int bits, int64_t frames,
          int sum_range = 500) {
  Case c;
  c.name = name;
  c.in_rate = in_rate;
  c.out_rate = out_rate;
  c.channels = channels;
  c.bits = bits;
  c.frames = frames;
  c.sum_range = sum_range;
  return c;
}

std::vector<Case> Cases() {
  std::vector<Case> v;
  // Ratios up and down, mono and stereo, over several blocks.
  v.push_back(Make("up_44100_48000_stereo", 44100, 48000, 2, 16, 40000, 20));
  v.push_back(Make("down_48000_44100_stereo", 48000, 44100, 2, 16, 40000, 20));
  v.push_back(Make("up_44100_48000_mono", 44100, 48000, 1, 16, 70000, 20));
  v.push_back(Make("down_96000_44100_mono_24", 96000, 44100, 1, 24, 70000, 20));
  v.push_back(Make("odd_ratio_44100_47999", 44100, 47999, 2, 16, 20000, 20));
  v.push_back(Make("up_defaults_stereo", 44100, 48000, 2, 16, 20000));
  v.push_back(Make("down_defaults_stereo", 48000, 44100, 2, 16, 20000));
  // Lengths: empty, one frame, 1000 frames.
  v.push_back(Make("empty", 44100, 48000, 2, 16, 0));
  v.push_back(Make("one_frame", 44100, 48000, 2, 16, 1));
  v.push_back(Make("one_frame_mono", 48000, 44100, 1, 16, 1));
  v.push_back(Make("frames_1000", 44100, 48000, 2, 16, 1000));
  v.push_back(Make("frames_1000_mono", 44100, 48000, 1, 16, 1000));
  // Sum ranges 1 and 5000 (a window wider than a block).
  v.push_back(Make("sum_range_1", 44100, 48000, 2, 16, 40000, 1));
  v.push_back(Make("sum_range_1_down", 48000, 32000, 1, 16, 70000, 1));
  v.push_back(Make("sum_range_5000", 44100, 48000, 2, 16, 3000, 5000));
  // 2x and 4x tables, equal rates.
  v.push_back(Make("table_2x", 44100, 88200, 2, 16, 40000));
  v.push_back(Make("table_4x", 44100, 176400, 2, 16, 40000));
  v.push_back(Make("table_4x_mono_24", 44100, 176400, 1, 24, 40000, 20));
  v.push_back(Make("equal_rate", 44100, 44100, 2, 16, 40000));
  {
    Case c = Make("equal_rate_no_skip", 44100, 44100, 2, 16, 20000, 20);
    c.skip_same_rate = false;
    v.push_back(c);
  }
  {
    Case c = Make("equal_rate_to_mono_unfiltered", 44100, 44100, 2, 16, 40000);
    c.to_mono = true;  // (L + R) * 0.5 lands on .5 values
    c.low_pass_off = true;
    v.push_back(c);
  }
  {
    Case c = Make("to_mono_up", 44100, 48000, 2, 16, 20000, 20);
    c.to_mono = true;
    v.push_back(c);
  }
  // Widths, options.
  {
    Case c = Make("out24_from16", 44100, 48000, 2, 16, 20000, 20);
    c.out24 = true;
    v.push_back(c);
  }
  v.push_back(Make("in24_out16", 48000, 44100, 2, 24, 20000, 20));
  {
    Case c = Make("min_phase", 44100, 48000, 2, 16, 40000, 20);
    c.min_phase = true;
    v.push_back(c);
  }
  {
    Case c = Make("sin_table", 44100, 48000, 2, 16, 40000, 20);
    c.sin_table = true;
    v.push_back(c);
  }
  {
    Case c = Make("low_pass_off_loud", 44100, 48000, 2, 16, 20000, 20);
    c.low_pass_off = true;
    c.volume_db = 6;  // clipping on both sides
    v.push_back(c);
  }
  {
    Case c = Make("long_filter", 48000, 44100, 2, 16, 40000, 20);
    c.passband = 0.99;  // 2565 taps, longer than a block's frames
    v.push_back(c);
  }
  // The exact length's end and the dither, keyed to output frames.
  {
    Case c = Make("exact_length_dither_up", 44100, 48000, 2, 16, 40000, 20);
    c.exact_length = true;
    c.dither = true;
    v.push_back(c);
  }
  {
    Case c = Make("exact_length_dither_down_24", 96000, 44100, 1, 24, 70000, 20);
    c.exact_length = true;
    c.dither = true;
    c.out24 = true;
    v.push_back(c);
  }
  {
    Case c = Make("exact_length_wide_window", 22050, 48000, 2, 16, 3000, 5000);
    c.exact_length = true;
    v.push_back(c);
  }
  {
    Case c = Make("exact_length_one_frame", 44100, 48000, 2, 16, 1);
    c.exact_length = true;
    v.push_back(c);
  }
  {
    Case c = Make("exact_length_long_filter", 48000, 44100, 2, 16, 40000, 20);
    c.passband = 0.99;  // a tail of 1282 frames, more than a third of a short block
    c.exact_length = true;
    v.push_back(c);
  }
  // The shaped sum: a Kaiser window, a cut-off, both; up and down (its taps
  // then widen by the ratio), the 2x and 4x ratios (general path then), a
  // sum wider than a block, the sin table, equal rates without the skip.
  struct Shaped {
    const char* name;
    int in_rate, out_rate, channels;
    int64_t frames;
    int sum_range;
    double beta, cutoff;
  };
  const Shaped shaped[] = {
      {"shaped_window_up", 44100, 48000, 2, 40000, 40, 12, 1},
      {"shaped_cutoff_up", 44100, 48000, 2, 40000, 40, 0, 0.96},
      {"shaped_both_up_mono", 44100, 48000, 1, 70000, 40, 11.5, 0.958},
      {"shaped_both_down", 96000, 44100, 2, 40000, 30, 14, 0.97},
      {"shaped_both_down_mono", 48000, 44100, 1, 70000, 30, 8, 0.9},
      {"shaped_2x", 44100, 88200, 2, 20000, 40, 12, 0.96},
      {"shaped_4x_mono", 44100, 176400, 1, 20000, 40, 12, 0.96},
      {"shaped_wide_sum", 44100, 48000, 2, 3000, 2000, 20, 0.99},
      {"shaped_odd_ratio", 44100, 47999, 2, 20000, 40, 50, 0.5},
      {"shaped_one_frame", 44100, 48000, 2, 1, 40, 12, 0.96},
  };
  for (const Shaped& sh : shaped) {
    Case c = Make(sh.name, sh.in_rate, sh.out_rate, sh.channels, 16, sh.frames, sh.sum_range);
    c.window_beta = sh.beta;
    c.sinc_cutoff = sh.cutoff;
    c.low_pass_off = true;
    v.push_back(c);
  }
  {
    Case c = Make("shaped_sin_table_low_pass_on", 44100, 48000, 2, 16, 20000, 20);
    c.sin_table = true;
    c.window_beta = 9;
    c.sinc_cutoff = 0.95;
    v.push_back(c);
  }
  {
    Case c = Make("shaped_equal_rate_no_skip", 44100, 44100, 2, 16, 20000, 20);
    c.skip_same_rate = false;
    c.low_pass_off = true;
    c.window_beta = 12;
    c.sinc_cutoff = 0.96;
    v.push_back(c);
  }
  // Seconds each: the defaults over more blocks, a wide window over several
  // blocks, and one minute at the defaults.
  {
    Case c = Make("defaults_several_blocks", 44100, 48000, 2, 16, 120000);
    c.long_case = true;
    v.push_back(c);
  }
  {
    Case c = Make("sum_range_5000_blocks", 48000, 44100, 2, 16, 40000, 5000);
    c.long_case = true;
    v.push_back(c);
  }
  {
    Case c = Make("one_minute_defaults", 44100, 48000, 2, 16, 60 * 44100);
    c.long_case = true;
    v.push_back(c);
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, SincEqualityTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace

// Two conversions at once on one pool, one store of designs and one of
// weight rows, as the two workers of a batch run, every run split over the
// pool's threads: each writes the reference's bytes, also from designs and
// rows another file made (the sine table's rows told from the others').
TEST(SincEqualityThreadTest, TwoConversionsOnOneSharedPoolWriteTheReferenceBytes) {
  const std::vector<Case> all = Cases();
  std::vector<Case> cases;
  for (const Case& c : all)
    for (const char* name : {"up_44100_48000_stereo", "down_96000_44100_mono_24", "table_4x",
                             "min_phase", "sin_table", "long_filter", "sum_range_5000"})
      if (std::string(c.name) == name) cases.push_back(c);
  ASSERT_EQ(cases.size(), 7u);
  constexpr engine::KernelIsa kBest = engine::KernelIsa::Avx512;
  const Engine run{false, 0, kBest, 0, false};
  // The other conversion one block at a time, each split over the pool.
  const Engine other_run{false, 0, kBest, 3001, false, engine::SincFlight::Blocks};
  const Shared shared{std::make_shared<engine::ConversionPool>(4),
                      std::make_shared<engine::LowPassDesigns>(),
                      std::make_shared<engine::WeightRowStore>()};
  testing_support::TempDir dir;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string in = dir.File("in.wav");
    testing_support::WriteFile(
        in,
        testing_support::PcmWav(static_cast<uint32_t>(c.in_rate), static_cast<uint16_t>(c.channels),
                                static_cast<uint16_t>(c.bits), Signal(c)));
    const auto reference =
        Convert(c, in, Engine{true, 1, engine::KernelIsa::Generic}, dir.File("plain.wav"));
    // The other conversion: the next case, on blocks of its own length.
    const Case& other = cases[(i + 1) % cases.size()];
    const std::string other_in = dir.File("other_in.wav");
    testing_support::WriteFile(
        other_in, testing_support::PcmWav(static_cast<uint32_t>(other.in_rate),
                                          static_cast<uint16_t>(other.channels),
                                          static_cast<uint16_t>(other.bits), Signal(other)));
    std::thread beside([&] { Convert(other, other_in, other_run, dir.File("other.wav"), shared); });
    const auto fast = Convert(c, in, run, dir.File("fast.wav"), shared);
    beside.join();
    EXPECT_EQ(FirstDifference(reference, fast), -1)
        << c.name << " beside " << other.name << ", " << reference.size() << " vs " << fast.size()
        << " bytes";
  }
}
