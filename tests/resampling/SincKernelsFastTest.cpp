// The fast kernels against the reference kernels, double for double (bit
// patterns compared, so that a reordered sum shows even where it would not
// change a 16-bit sample), and the conversion pool's hand-out of work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "resampling/ConversionPool.h"
#include "resampling/SincKernels.h"
#include "resampling/SincKernelsFast.h"

namespace {

using namespace engine;

std::vector<double> Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-32768.0, 32768.0);
  std::vector<double> v(n);
  for (auto& x : v) x = u(rng);
  return v;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The instruction sets this processor runs the kernels on.
std::vector<KernelIsa> IsasHere() {
  std::vector<KernelIsa> isas = {KernelIsa::Generic};
  if (HaveAvx2()) isas.push_back(KernelIsa::Avx2);
  if (HaveAvx512()) isas.push_back(KernelIsa::Avx512);
  return isas;
}

struct InterpCase {
  int32_t freq, freq2, nstep0;
  int channels;
  bool sin_table;
  size_t budget;  // bytes of weight rows
};

// Every output frame whose taps reach into a stream of `frames` frames
// (including the frames at both edges, whose windows are cut), with several
// binades of w and a start far into the stream.
TEST(SincKernelsFastTest, InterpolationOnThreadsMatchesReferenceBitForBit) {
  std::vector<double> sin_values(2001);
  for (int i = 0; i <= 2000; ++i)
    sin_values[static_cast<size_t>(i)] = std::sin(i * (kSincPi / 2000));
  const InterpCase cases[] = {
      {44100, 48000, 20, 2, false, 64 << 20}, {48000, 44100, 20, 2, false, 64 << 20},
      {44100, 48000, 7, 1, false, 64 << 20},  {44100, 47999, 5, 2, false, 64 << 20},
      {44100, 48000, 20, 2, true, 64 << 20},  {44100, 44100, 1, 2, false, 64 << 20},
      {44100, 48000, 20, 2, false, 1000},  // rows beyond the budget: reference frames
      {8000, 192000, 3, 1, false, 64 << 20},  {192000, 8000, 9, 2, false, 64 << 20},
  };
  for (const auto& c : cases) {
    SinTableView table;
    if (c.sin_table) {
      table.use_table = true;
      table.table = sin_values;
      table.size = 2000;
      table.step = kSincPi / 2000;
    }
    // Each of the two calls holds two tiles of the widest kind at 44100 -> 48000.
    const int64_t frames = 8000;
    const auto data = Noise(static_cast<size_t>(frames * c.channels), 11);
    for (const int64_t base : {int64_t{0}, int64_t{1} << 22}) {
      FrameWindow w;
      w.data = data;
      w.channels = c.channels;
      w.base_index = base;
      w.last_index = base + frames - 1;
      // Output frames whose m_center lies in the stream; away from logical
      // index 0 the taps must stay inside it (the resampler carries the
      // frames they need), at its end they are cut.
      const int64_t lowest = base == 0 ? 0 : base + c.nstep0 + 1;
      const int64_t v_first = (lowest * c.freq2 + c.freq - 1) / c.freq;
      const int64_t v_end = ((base + frames) * c.freq2) / c.freq;
      const int64_t count = v_end - v_first;
      std::vector<double> expected(static_cast<size_t>(count * c.channels));
      for (int64_t i = 0; i < count; ++i) {
        const int64_t v = v_first + i;
        InterpolateGeneral(w, v, v * c.freq / c.freq2, c.freq, c.freq2, c.nstep0, table,
                           std::span<double>(expected).subspan(static_cast<size_t>(i * c.channels),
                                                               static_cast<size_t>(c.channels)));
      }
      for (const KernelIsa isa : IsasHere()) {
        for (const int threads : {1, 3}) {
          FastSinc::Options o;
          o.threads = threads;
          o.isa = isa;
          o.row_budget_bytes = c.budget;
          FastSinc fast(c.channels, c.freq, c.freq2, c.nstep0, table, o);
          std::vector<double> got(expected.size(), 12345.0);
          // In two calls, as blocks come: the second reuses the first's rows.
          const int64_t half = count / 2;
          ASSERT_TRUE(fast.Interpolate(w, v_first, half, got));
          ASSERT_TRUE(fast.Interpolate(
              w, v_first + half, count - half,
              std::span<double>(got).subspan(static_cast<size_t>(half * c.channels))));
          size_t bad = 0;
          for (size_t k = 0; k < got.size(); ++k)
            if (!SameBits(got[k], expected[k])) ++bad;
          EXPECT_EQ(bad, 0u) << c.freq << " -> " << c.freq2 << " taps " << c.nstep0 << " ch "
                             << c.channels << " base " << base << " isa " << static_cast<int>(isa)
                             << " threads " << threads;
          if (c.budget < 10000) {
            EXPECT_GT(fast.FallbackFrames(), 0);
          }
          if (c.channels == 2 && c.freq == 44100 && c.freq2 == 48000 && c.budget > 10000) {
            EXPECT_GT(fast.SharedLoadFrames(), 0);  // the rows-sharing kernel took part
            EXPECT_GT(fast.OwnRowsFrames(), 0);     // and the one for left-over frames
          }
        }
      }
    }
  }
}

// Rows sharing each load of the paired input against each row alone, on
// pairs (RowsPairs) and on quads of a four-frame paired input (RowsQuads):
// shifts from 0 to beyond the tap count, 1 to 4 rows, one tap to many.
TEST(SincKernelsFastTest, RowsSharingLoadsMatchEachRowAloneBitForBit) {
  std::mt19937 rng(9);
  for (const bool quads : {false, true}) {
    const int P = quads ? kWideTilePairs : kRowsPairsPairs;  // pairs per row
    const ptrdiff_t zs = quads ? 8 : 4;                      // doubles per entry
    const int loads = quads ? kRowsQuadsQuads : P;           // entries per row and tap
    for (const int32_t n : {1, 2, 7, 40, 1000}) {
      // Entries before the first pair: the taps start n / 2 before it; after
      // the last: n taps and shifts up to 2 n + 2.
      const int64_t base = n / 2 + 1;
      const auto z = Noise(static_cast<size_t>((base + 300 * P + 3 * n + 4) * zs), 5);
      for (int rows = 1; rows <= kRowsPairsMaxRows; ++rows) {
        for (int trial = 0; trial < 3; ++trial) {
          std::vector<std::vector<double>> w;
          std::vector<int32_t> delta;
          for (int r = 0; r < rows; ++r) {
            w.push_back(Noise(static_cast<size_t>(n), 100 + static_cast<unsigned>(r + 10 * trial)));
            delta.push_back(r == 0 ? 0
                                   : static_cast<int32_t>(rng() % (trial == 2 ? 2 * n + 3 : 4)));
          }
          const int32_t start = -n / 2;
          std::vector<const double*> zc;
          for (int q = 0; q < loads; ++q) zc.push_back(z.data() + (base + 300 * q) * zs);
          std::vector<const double*> wr;
          for (auto& row : w) wr.push_back(row.data());
          for (const KernelIsa isa : IsasHere()) {
            std::vector<double> got(static_cast<size_t>(rows * P * 4), 1e300);
            std::vector<double*> outs;
            for (int k = 0; k < rows * P * 2; ++k) outs.push_back(got.data() + 2 * k);
            if (quads)
              RowsQuads(isa, rows, zc, outs, wr, delta, start, n, zs);
            else
              RowsPairs(isa, rows, zc, outs, wr, delta, start, n, zs);
            for (int r = 0; r < rows; ++r) {
              // Pair q: the (q % per)-th four doubles of the entries of load q / per.
              const int per = P / loads;
              std::vector<const double*> zr;
              for (int q = 0; q < P; ++q)
                zr.push_back(zc[static_cast<size_t>(q / per)] + (q % per) * 4 +
                             delta[static_cast<size_t>(r)] * zs);
              std::vector<double> want(static_cast<size_t>(P * 4));
              std::vector<double*> wo;
              for (int k = 0; k < P * 2; ++k) wo.push_back(want.data() + 2 * k);
              const TapSegment seg{start, 1, n};
              PairGroup(KernelIsa::Generic, zr, wo, {&seg, 1}, w[static_cast<size_t>(r)], zs);
              for (int k = 0; k < P * 4; ++k)
                EXPECT_TRUE(
                    SameBits(got[static_cast<size_t>(r * P * 4 + k)], want[static_cast<size_t>(k)]))
                    << "taps " << n << " rows " << rows << " row " << r << " shift "
                    << delta[static_cast<size_t>(r)] << " isa " << static_cast<int>(isa)
                    << (quads ? " quads" : " pairs");
            }
          }
        }
      }
    }
  }
}

// Pairs on rows of their own against each pair alone: partial and several
// groups, both strides of the paired input, one tap to many.
TEST(SincKernelsFastTest, PairsOnOwnRowsMatchEachPairAloneBitForBit) {
  std::mt19937 rng(4);
  for (const ptrdiff_t zs : {ptrdiff_t{2}, ptrdiff_t{4}}) {
    for (const int32_t n : {1, 7, 1000}) {
      const auto z = Noise(static_cast<size_t>((3 * n + 400) * zs), 6);
      for (const int npairs : {1, 5, 6, 7, 13}) {
        std::vector<std::vector<double>> w;
        std::vector<const double*> zc, wr;
        const int32_t start = -n / 2;
        for (int q = 0; q < npairs; ++q) {
          w.push_back(Noise(static_cast<size_t>(n), 200 + static_cast<unsigned>(q)));
          wr.push_back(w.back().data());
          zc.push_back(z.data() + (n + static_cast<ptrdiff_t>(rng() % 300)) * zs);
        }
        for (const KernelIsa isa : IsasHere()) {
          std::vector<double> got(static_cast<size_t>(npairs * 4), 1e300);
          std::vector<double*> outs;
          for (int k = 0; k < 2 * npairs; ++k) outs.push_back(got.data() + 2 * k);
          PairsOwnRows(isa, zc, outs, wr, start, n, zs);
          for (int q = 0; q < npairs; ++q) {
            double want[4];
            double* wo[2] = {want, want + 2};
            const TapSegment seg{start, 1, n};
            PairGroup(KernelIsa::Generic, {&zc[static_cast<size_t>(q)], 1}, wo, {&seg, 1},
                      w[static_cast<size_t>(q)], zs);
            for (int k = 0; k < 4; ++k)
              EXPECT_TRUE(SameBits(got[static_cast<size_t>(4 * q + k)], want[k]))
                  << "taps " << n << " pairs " << npairs << " pair " << q << " stride " << zs
                  << " isa " << static_cast<int>(isa);
          }
        }
      }
    }
  }
}

TEST(SincKernelsFastTest, TablePathMatchesReferenceBitForBit) {
  for (const int32_t speed : {2, 4}) {
    for (const int ch : {1, 2}) {
      const int32_t sum_range = 12, nstep0 = 9;
      const auto quarter = Noise(2 * sum_range + 2, 1), half = Noise(2 * sum_range + 2, 2),
                 three = Noise(2 * sum_range + 2, 3);
      const int64_t frames = 500;
      const auto data = Noise(static_cast<size_t>(frames * ch), 4);
      FrameWindow w;
      w.data = data;
      w.channels = ch;
      w.last_index = frames - 1;
      const int64_t count = frames * speed;
      std::vector<double> expected(static_cast<size_t>(count * ch));
      for (int64_t v = 0; v < count; ++v) {
        const auto phase = static_cast<int32_t>(v % speed);
        const std::vector<double>* t = &half;
        if (speed == 4 && phase == 1) t = &quarter;
        if (speed == 4 && phase == 3) t = &three;
        InterpolateTable(w, v / speed, phase, nstep0, *t, sum_range,
                         std::span<double>(expected).subspan(static_cast<size_t>(v * ch),
                                                             static_cast<size_t>(ch)));
      }
      for (const KernelIsa isa : IsasHere()) {
        FastSinc::Options o;
        o.threads = 2;
        o.isa = isa;
        FastSinc fast(ch, 44100, 44100 * speed, nstep0, SinTableView{}, o);
        fast.UseTables(speed, quarter, half, three, sum_range);
        std::vector<double> got(expected.size(), 1.0);
        ASSERT_TRUE(fast.Interpolate(w, 0, count, got));
        size_t bad = 0;
        for (size_t k = 0; k < got.size(); ++k)
          if (!SameBits(got[k], expected[k])) ++bad;
        EXPECT_EQ(bad, 0u) << "speed " << speed << " ch " << ch << " isa " << static_cast<int>(isa);
      }
    }
  }
}

TEST(SincKernelsFastTest, LowPassMatchesReferenceBitForBit) {
  struct LpCase {
    int channels;
    int64_t taps, carried, count;
  };
  const LpCase cases[] = {{2, 259, 0, 1000}, {2, 259, 37, 1000}, {1, 119, 5, 2001},
                          {2, 1, 3, 40},     {1, 7, 0, 3},       {2, 2565, 11, 700}};
  for (const auto& c : cases) {
    const auto coef = Noise(static_cast<size_t>(c.taps), 21);
    const auto work0 =
        Noise(static_cast<size_t>((c.taps + c.carried + c.count + 4) * c.channels), 22);
    auto expected = work0;
    LowPassInPlace(expected, c.channels, coef, c.carried, c.count);
    for (const KernelIsa isa : IsasHere()) {
      FastSinc::Options o;
      o.threads = 3;
      o.isa = isa;
      FastSinc fast(c.channels, 44100, 48000, 1, SinTableView{}, o);
      auto got = work0;
      ASSERT_TRUE(fast.LowPass(got, coef, c.carried, c.count));
      size_t bad = 0;
      for (size_t k = 0; k < got.size(); ++k)
        if (!SameBits(got[k], expected[k])) ++bad;
      EXPECT_EQ(bad, 0u) << "ch " << c.channels << " taps " << c.taps << " carried " << c.carried
                         << " isa " << static_cast<int>(isa);
    }
  }
}

TEST(ConversionPoolThreadTest, HandsOutEveryIndexOnceAndReportsAThrow) {
  for (const int threads : {1, 2, 5}) {
    ConversionPool pool(threads);
    EXPECT_EQ(pool.Threads(), threads);
    for (const int64_t count : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{1000}}) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
      EXPECT_TRUE(pool.ForRanges(count, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) seen[static_cast<size_t>(i)]++;
      }));
      EXPECT_TRUE(pool.ForPieces(count, 3, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) seen[static_cast<size_t>(i)]++;
      }));
      for (auto& s : seen) EXPECT_EQ(s.load(), 2);
    }
    EXPECT_FALSE(pool.Run([](int part, int) {
      if (part == 0) throw std::runtime_error("x");
    }));
    EXPECT_FALSE(pool.Run([](int part, int parts) {
      if (part == parts - 1) throw std::runtime_error("y");
    }));
    EXPECT_TRUE(pool.Run([](int, int) {}));  // usable after a throw

    // Two stages in one run: every index of each once, the second stage
    // after all of the first, and a throw in the first skips the second.
    for (const int64_t count : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{1000}}) {
      std::vector<std::atomic<int>> one(static_cast<size_t>(count)),
          two(static_cast<size_t>(count));
      std::atomic<int> early{0};
      EXPECT_TRUE(pool.ForPiecesThen(
          count, 3,
          [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; ++i) one[static_cast<size_t>(i)]++;
          },
          count, 5,
          [&](int64_t b, int64_t e) {
            for (auto& o : one)
              if (o.load() != 1) early++;
            for (int64_t i = b; i < e; ++i) two[static_cast<size_t>(i)]++;
          }));
      EXPECT_EQ(early.load(), 0);
      for (auto& s : one) EXPECT_EQ(s.load(), 1);
      for (auto& s : two) EXPECT_EQ(s.load(), 1);
    }
    std::atomic<int> second{0};
    EXPECT_FALSE(pool.ForPiecesThen(
        10, 1,
        [](int64_t b, int64_t) {
          if (b == 4) throw std::runtime_error("z");
        },
        10, 1, [&](int64_t, int64_t) { second++; }));
    EXPECT_EQ(second.load(), 0);
  }
}

// A run limited to fewer threads than the pool has runs on no more of them,
// and still hands out every index once.
TEST(ConversionPoolThreadTest, MaxPartsLimitsTheThreadsOfARun) {
  ConversionPool pool(5);
  for (const int max_parts : {1, 2}) {
    std::mutex m;
    std::set<std::thread::id> ids;
    std::vector<std::atomic<int>> seen(1000);
    auto note = [&](int64_t b, int64_t e) {
      {
        std::lock_guard<std::mutex> lock(m);
        ids.insert(std::this_thread::get_id());
      }
      for (int64_t i = b; i < e; ++i) seen[static_cast<size_t>(i)]++;
      std::this_thread::sleep_for(std::chrono::microseconds(50));  // let any thread woken take some
    };
    EXPECT_TRUE(pool.ForPieces(1000, 1, note, max_parts));
    EXPECT_TRUE(pool.ForPiecesThen(
        1000, 10, note, 0, 1, [](int64_t, int64_t) {}, max_parts));
    EXPECT_LE(ids.size(), static_cast<size_t>(max_parts));
    for (auto& s : seen) EXPECT_EQ(s.load(), 2);
  }
}

// Each thread starts on its own stretch of pieces; the pieces of a thread
// the system holds up go to the others. Here the caller's first piece waits
// until every other piece is done, which only the other thread can do.
TEST(ConversionPoolThreadTest, PiecesOfAHeldUpThreadGoToTheOthers) {
  ConversionPool pool(2);
  constexpr int64_t kCount = 100;
  std::atomic<int64_t> done{0};
  bool others_done = false;
  EXPECT_TRUE(pool.ForPieces(kCount, 1, [&](int64_t b, int64_t) {
    if (b == 0) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (done.load() < kCount - 1 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      others_done = done.load() == kCount - 1;
    }
    done++;
  }));
  EXPECT_TRUE(others_done);
  EXPECT_EQ(done.load(), kCount);
}

// Two callers run on one pool at once, as the two workers of a batch do:
// every index of each caller's runs once, and a caller whose pool threads
// are all busy with the other's run goes on alone.
TEST(ConversionPoolThreadTest, RunsOfTwoCallersAtOnceEachGetEveryIndexOnce) {
  ConversionPool pool(4);
  constexpr int kRuns = 200;
  constexpr int64_t kCount = 500;
  auto caller = [&pool](std::atomic<int>& bad) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(kCount));
    for (int run = 0; run < kRuns; ++run) {
      for (auto& s : seen) s.store(0);
      const bool ok = run % 2 == 0 ? pool.ForPieces(kCount, 7,
                                                    [&](int64_t b, int64_t e) {
                                                      for (int64_t i = b; i < e; ++i)
                                                        seen[static_cast<size_t>(i)]++;
                                                    })
                                   : pool.ForPiecesThen(
                                         kCount, 5,
                                         [&](int64_t b, int64_t e) {
                                           for (int64_t i = b; i < e; ++i)
                                             seen[static_cast<size_t>(i)]++;
                                         },
                                         kCount, 11,
                                         [&](int64_t b, int64_t e) {
                                           for (int64_t i = b; i < e; ++i)
                                             seen[static_cast<size_t>(i)] += 2;
                                         });
      const int want = run % 2 == 0 ? 1 : 3;
      if (!ok) bad++;
      for (auto& s : seen)
        if (s.load() != want) bad++;
    }
  };
  std::atomic<int> bad_one{0}, bad_two{0};
  std::thread other([&] { caller(bad_two); });
  caller(bad_one);
  other.join();
  EXPECT_EQ(bad_one.load(), 0);
  EXPECT_EQ(bad_two.load(), 0);

  // One caller's run holds every pool thread until the other's run is
  // done: the other runs its parts on its own thread.
  std::atomic<bool> released{false};
  std::atomic<int> held{0};
  std::thread holder([&] {
    pool.Run([&](int part, int) {
      if (part == 0) return;
      held++;
      while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  while (held.load() < pool.Threads() - 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::atomic<int>> seen(100);
  EXPECT_TRUE(pool.ForPieces(100, 1, [&](int64_t b, int64_t) { seen[static_cast<size_t>(b)]++; }));
  released.store(true);
  holder.join();
  for (auto& s : seen) EXPECT_EQ(s.load(), 1);
}

}  // namespace
