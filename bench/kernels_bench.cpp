// Google Benchmark cases of the SINC path's kernels: the interpolation per
// phase count and tap count (fast engine and reference), the weight-row
// group kernels, the low-pass per filter length, and the sample codecs.
// Rates are frames per second of output (interpolation) or of input
// (low-pass); "MulAdd/s" counts one multiply and one add of one channel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "resampling/SincKernels.h"
#include "resampling/SincKernelsFast.h"
#include "wav/OutputQuantizer.h"
#include "wav/SampleCodec.h"

namespace {

using namespace engine;

std::vector<double> Noise(size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-32768.0, 32767.0);
  std::vector<double> v(n);
  for (auto& x : v) x = u(rng);
  return v;
}

// One block of stereo frames, as the resampler holds it after the low-pass,
// a minute into the stream (where the instants stay in one binade for a
// long stretch, as they do for most of a file).
constexpr int64_t kBlockBase = 60 * 44100;
struct Block {
  int channels;
  int64_t frames;
  std::vector<double> data;
  explicit Block(int ch, int64_t n = 16384 + 2 * 5002)
      : channels(ch), frames(n), data(Noise(static_cast<size_t>(n * ch))) {}
  FrameWindow Window() const {
    FrameWindow w;
    w.data = data;
    w.channels = channels;
    w.base_index = kBlockBase;
    w.last_index = kBlockBase + frames - 1;
    return w;
  }
};

// The output frames of the block whose windows lie inside it (at most one
// block's worth).
void Range(int32_t freq, int32_t freq2, int32_t nstep0, int64_t frames, int64_t* first,
           int64_t* count) {
  int64_t v = (kBlockBase + nstep0) * freq2 / freq;
  while (v * freq / freq2 - nstep0 < kBlockBase) ++v;
  int64_t e = v;
  while (e * freq / freq2 + nstep0 + 2 < kBlockBase + frames && e - v < 17000) ++e;
  *first = v;
  *count = e - v;
}

// args: freq, freq2, nstep0, threads, channels
void BM_InterpolateFast(benchmark::State& state) {
  const auto freq = static_cast<int32_t>(state.range(0));
  const auto freq2 = static_cast<int32_t>(state.range(1));
  const auto nstep0 = static_cast<int32_t>(state.range(2));
  const int ch = static_cast<int>(state.range(4));
  Block block(ch);
  FastSinc::Options options;
  options.threads = static_cast<int>(state.range(3));
  FastSinc fast(ch, freq, freq2, nstep0, SinTableView{}, options);
  if (freq2 == 4 * freq || freq2 == 2 * freq) {
    static std::vector<double> t(2 * 5000 + 2, 0.001);
    fast.UseTables(freq2 / freq, t, t, t, 5000);
  }
  int64_t first, count;
  Range(freq, freq2, nstep0, block.frames, &first, &count);
  std::vector<double> acc(static_cast<size_t>(count * ch));
  fast.Interpolate(block.Window(), first, count, acc);  // rows made once
  for (auto _ : state) {
    fast.Interpolate(block.Window(), first, count, acc);
    benchmark::DoNotOptimize(acc.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["MulAdd/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count) * 2.0 * nstep0 * ch,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpolateFast)
    ->ArgNames({"freq", "freq2", "taps", "threads", "ch"})
    ->Args({44100, 48000, 500, 1, 2})  // 160 phases
    ->Args({48000, 44100, 500, 1, 2})  // 147 phases
    ->Args({44100, 48000, 20, 1, 2})
    ->Args({44100, 48000, 5000, 1, 2})
    ->Args({44100, 48000, 500, 1, 1})
    ->Args({44100, 96000, 500, 1, 2})   // 320 phases
    ->Args({44100, 176400, 500, 1, 2})  // the 4x tables
    ->Args({44100, 44100, 1, 1, 2})     // equal rates, one tap per side
    ->Args({44100, 48000, 500, 0, 2})   // all threads
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_InterpolateReference(benchmark::State& state) {
  const auto freq = static_cast<int32_t>(state.range(0));
  const auto freq2 = static_cast<int32_t>(state.range(1));
  const auto nstep0 = static_cast<int32_t>(state.range(2));
  Block block(2);
  int64_t first, count;
  Range(freq, freq2, nstep0, block.frames, &first, &count);
  count = std::min<int64_t>(count, 500);
  double acc[2];
  for (auto _ : state) {
    for (int64_t i = 0; i < count; ++i) {
      const int64_t v = first + i;
      InterpolateGeneral(block.Window(), v, v * freq / freq2, freq, freq2, nstep0, SinTableView{},
                         acc);
      benchmark::DoNotOptimize(acc);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_InterpolateReference)
    ->ArgNames({"freq", "freq2", "taps"})
    ->Args({44100, 48000, 500})
    ->Args({44100, 48000, 20})
    ->Unit(benchmark::kMillisecond);

// The kernels to time from argument `arg` (0: generic, 1: AVX2, 2:
// AVX-512); false, with the run skipped, when this processor lacks them.
bool IsaArg(benchmark::State& state, int arg, KernelIsa* isa) {
  const int64_t v = state.range(arg);
  if ((v == 1 && !HaveAvx2()) || (v == 2 && !HaveAvx512())) {
    state.SkipWithError(v == 1 ? "no AVX2" : "no AVX-512");
    return false;
  }
  *isa = v == 2 ? KernelIsa::Avx512 : v == 1 ? KernelIsa::Avx2 : KernelIsa::Generic;
  return true;
}

// The group kernel alone: 8 stereo frames 147 input frames apart on one row.
void BM_RowGroup(benchmark::State& state) {
  const auto taps = static_cast<int32_t>(state.range(0));
  const int ch = static_cast<int>(state.range(1));
  KernelIsa isa;
  if (!IsaArg(state, 2, &isa)) return;
  const int n = 64;
  Block block(ch, 64 * 147 + 2 * taps + 8);
  const auto w = Noise(static_cast<size_t>(2 * taps), 7);
  std::vector<const double*> centre(n);
  std::vector<double> out(static_cast<size_t>(n * ch));
  std::vector<double*> outs(n);
  for (int f = 0; f < n; ++f) {
    centre[static_cast<size_t>(f)] = block.data.data() + (taps + 147 * f) * ch;
    outs[static_cast<size_t>(f)] = out.data() + f * ch;
  }
  const TapSegment seg{-taps + 1, 1, 2 * taps};
  for (auto _ : state) {
    RowGroup(isa, ch, centre, outs, {&seg, 1}, w);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["MulAdd/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * n * 2.0 * taps * ch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RowGroup)
    ->ArgNames({"taps", "ch", "isa"})
    ->Args({500, 2, 1})
    ->Args({500, 2, 0})
    ->Args({500, 1, 1})
    ->Args({20, 2, 1});

// The sums of n stereo output frames side by side (`sums`) and a pointer to
// each frame's two sums (`frames`, the kernels' `out`).
struct StereoSums {
  std::vector<double> sums;
  std::vector<double*> frames;
  explicit StereoSums(int n) : sums(static_cast<size_t>(2 * n)) {
    for (int k = 0; k < n; ++k) frames.push_back(sums.data() + 2 * k);
  }
};

// The kernel of neighbouring rows sharing each load of the paired input:
// `rows` rows (one frame apart) of kRowsPairsPairs stereo pairs each, pairs
// 294 input frames apart as at 44100 -> 48000 Hz; with `quads`, the wide
// tiles' kernel (RowsQuads) on kWideTilePairs pairs a row from a paired
// input of four frames an entry.
void TimeRowsSharingLoads(benchmark::State& state, bool quads) {
  const auto taps = static_cast<int32_t>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  KernelIsa isa;
  if (!IsaArg(state, 2, &isa)) return;
  const int P = quads ? kWideTilePairs : kRowsPairsPairs;
  const int loads = quads ? kRowsQuadsQuads : kRowsPairsPairs;  // entries a row reads per tap
  const ptrdiff_t zs = quads ? 8 : 4;                           // doubles per entry
  const int64_t apart = quads ? 588 : 294;                      // input frames between loads
  const auto z = Noise(static_cast<size_t>((apart * loads + 2 * taps + 16) * zs), 3);
  std::vector<std::vector<double>> w;
  std::vector<const double*> wr;
  std::vector<int32_t> delta;
  for (int r = 0; r < rows; ++r) {
    w.push_back(Noise(static_cast<size_t>(2 * taps), 20 + static_cast<unsigned>(r)));
    wr.push_back(w.back().data());
    delta.push_back(r);
  }
  std::vector<const double*> zc;
  for (int q = 0; q < loads; ++q) zc.push_back(z.data() + (taps + apart * q) * zs);
  StereoSums out(rows * P * 2);
  for (auto _ : state) {
    if (quads)
      RowsQuads(isa, rows, zc, out.frames, wr, delta, -taps + 1, 2 * taps, zs);
    else
      RowsPairs(isa, rows, zc, out.frames, wr, delta, -taps + 1, 2 * taps, zs);
    benchmark::DoNotOptimize(out.sums.data());
  }
  const double frames = rows * P * 2.0;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
  state.counters["MulAdd/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames * 2.0 * taps * 2,
                         benchmark::Counter::kIsRate);
}

void BM_RowsPairs(benchmark::State& state) { TimeRowsSharingLoads(state, false); }
BENCHMARK(BM_RowsPairs)
    ->ArgNames({"taps", "rows", "isa"})
    ->Args({500, 4, 1})
    ->Args({500, 1, 1})
    ->Args({500, 4, 0})
    ->Args({20, 4, 1})
    ->Args({100, 4, 1});

void BM_RowsQuads(benchmark::State& state) { TimeRowsSharingLoads(state, true); }
BENCHMARK(BM_RowsQuads)
    ->ArgNames({"taps", "rows", "isa"})
    ->Args({500, 4, 2})
    ->Args({500, 4, 1})
    ->Args({500, 4, 0});

// Whole tiles as the conversion sums them at 44100 -> 48000 Hz: 40 groups
// of four neighbouring rows (160 distinct rows of 1000 taps, 1.25 MiB of
// weights) over the paired input of six periods per tile. Unlike
// BM_RowsPairs the weights do not stay in the first-level cache: this shows
// what streaming them costs, on one thread and with every thread streaming
// (tiles:2 runs each group over two tiles before the next group).
void BM_RowsPairsTile(benchmark::State& state) {
  const int tiles = static_cast<int>(state.range(0));
  constexpr int32_t taps = 500;
  constexpr int P = kRowsPairsPairs;
  constexpr int groups = 40, rows = 4;
  constexpr int64_t period_in = 147, tile_in = 2 * P * period_in;  // input frames
  const auto z = Noise(static_cast<size_t>((tile_in * tiles + period_in + 2 * taps + 80) * 4), 3);
  const auto w = Noise(static_cast<size_t>(groups * rows * 2 * taps), 20);
  StereoSums out(rows * P * 2);
  for (auto _ : state) {
    for (int g = 0; g < groups; ++g) {
      const double* wr[rows];
      int32_t delta[rows];
      for (int r = 0; r < rows; ++r) {
        wr[r] = w.data() + static_cast<size_t>((g * rows + r) * 2 * taps);
        delta[r] = r;
      }
      for (int t = 0; t < tiles; ++t) {
        const double* zc[P];
        const int64_t m0 = g * period_in / groups + t * tile_in;
        for (int q = 0; q < P; ++q) zc[q] = z.data() + (taps + m0 + 2 * period_in * q) * 4;
        RowsPairs(BestKernelIsa(), rows, zc, out.frames, wr, delta, -taps + 1, 2 * taps, 4);
      }
    }
    benchmark::DoNotOptimize(out.sums.data());
  }
  const double frames = groups * rows * P * 2.0 * tiles;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
  state.counters["MulAdd/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames * 2.0 * taps * 2,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RowsPairsTile)->ArgName("tiles")->Arg(1)->Arg(2)->ThreadRange(1, 16)->UseRealTime();

// Twelve pairs on rows of their own (the frames a tile leaves over).
void BM_PairsOwnRows(benchmark::State& state) {
  constexpr int32_t taps = 500;
  constexpr int npairs = 2 * kPairKernelPairs;
  const auto z = Noise(static_cast<size_t>((4 * taps + 400) * 4), 3);
  const auto w = Noise(static_cast<size_t>(npairs * 2 * taps), 21);
  std::vector<const double*> zc, wr;
  for (int q = 0; q < npairs; ++q) {
    zc.push_back(z.data() + (taps + 29 * q) * 4);
    wr.push_back(w.data() + q * 2 * taps);
  }
  StereoSums out(2 * npairs);
  for (auto _ : state) {
    PairsOwnRows(BestKernelIsa(), zc, out.frames, wr, -taps + 1, 2 * taps, 4);
    benchmark::DoNotOptimize(out.sums.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * npairs);
  state.counters["MulAdd/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * npairs * 2.0 * 2 * taps * 2,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PairsOwnRows);

// Low-pass of one stereo block (16384 frames) per filter length.
void BM_LowPass(benchmark::State& state) {
  const auto L = state.range(0);
  const bool fast = state.range(1) != 0;
  const int ch = 2;
  const int64_t count = 16384;
  const auto coef = Noise(static_cast<size_t>(L), 3);
  auto work = Noise(static_cast<size_t>((L + count) * ch), 4);
  FastSinc::Options options;
  options.threads = 1;
  FastSinc engine(ch, 44100, 48000, 1, SinTableView{}, options);
  for (auto _ : state) {
    if (fast)
      engine.LowPass(work, coef, 0, count);
    else
      LowPassInPlace(work, ch, coef, 0, count);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LowPass)
    ->ArgNames({"taps", "fast"})
    ->Args({119, 1})
    ->Args({259, 1})
    ->Args({259, 0})
    ->Args({2565, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Encode16(benchmark::State& state) {
  const auto in = Noise(32768);
  std::vector<uint8_t> out(2 * in.size());
  for (auto _ : state) {
    EncodeBlock16(in, 1.0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Encode16);

void BM_Encode24(benchmark::State& state) {
  const auto in = Noise(32768);
  std::vector<uint8_t> out(3 * in.size());
  for (auto _ : state) {
    EncodeBlock24(in, 1.0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Encode24);

// The output encoder with its clip tally, stereo frames; args: bytes per
// sample, dither on (1) or off (0).
void BM_Quantizer(benchmark::State& state) {
  const auto in = Noise(32768);
  const int sample_bytes = static_cast<int>(state.range(0));
  std::vector<uint8_t> out(static_cast<size_t>(sample_bytes) * in.size());
  OutputQuantizer quantizer(OutputEncoding::Pcm, sample_bytes, 2, 1.0, state.range(1) != 0,
                            BestKernelIsa());
  int64_t first_frame = 0;
  for (auto _ : state) {
    quantizer.EncodeFrames(in, first_frame, out);
    first_frame += static_cast<int64_t>(in.size()) / 2;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Quantizer)->ArgNames({"bytes", "dither"})->ArgsProduct({{2, 3}, {0, 1}});

void BM_Decode16(benchmark::State& state) {
  std::vector<uint8_t> in(2 * 32768);
  std::mt19937 rng(5);
  for (auto& b : in) b = static_cast<uint8_t>(rng());
  std::vector<double> out(32768);
  for (auto _ : state) {
    DecodeBlock16(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 32768);
}
BENCHMARK(BM_Decode16);

void BM_Decode24(benchmark::State& state) {
  std::vector<uint8_t> in(3 * 32768);
  std::mt19937 rng(6);
  for (auto& b : in) b = static_cast<uint8_t>(rng());
  std::vector<double> out(32768);
  for (auto _ : state) {
    DecodeBlock24(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 32768);
}
BENCHMARK(BM_Decode24);

}  // namespace
