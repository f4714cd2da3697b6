// pelvane-processor-check: how much processor time the same arithmetic
// costs when every processor is busy, against one processor alone, with
// no memory traffic at all: twelve independent multiply-add chains held in
// registers, the same count on every thread. On a machine whose processors
// are independent, the copies run at once cost what one costs alone; where
// they share cores or power (hardware threads of one core, a virtual
// machine's processors on a busy host), each copy takes longer.
//
//   pelvane-processor-check [THREADS] [MILLION_STEPS]
//
// THREADS: copies at once (default: the processors this process may run
// on); MILLION_STEPS: steps per copy (default 100, about 0.3 s). Prints the
// processor time of one copy alone and of each copy at once, and their
// ratio. Exit status 0.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds of `steps` steps of twelve chains x = x * m + k.
double TimedChains(long steps, double m, double k, double* sink) {
  constexpr int kChains = 12;
  double x[kChains];
  for (int c = 0; c < kChains; ++c) x[c] = 1.0 + c * 1e-3;
  const double t0 = ThreadCpuSeconds();
  for (long i = 0; i < steps; ++i)
    for (int c = 0; c < kChains; ++c) x[c] = x[c] * m + k;
  const double t = ThreadCpuSeconds() - t0;
  double s = 0;
  for (int c = 0; c < kChains; ++c) s += x[c];
  *sink = s;
  return t;
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::max(std::atoi(argv[1]), 1) : UsableProcessors();
  const long steps = (argc > 2 ? std::max(std::atol(argv[2]), 1L) : 100L) * 1000000L;
  // Runtime values, so that the compiler cannot fold the chains.
  const double m = 1.0 - 1.0 / (static_cast<double>(argc) * 1e7), k = 1e-9;
  double sink = 0;
  const double alone = TimedChains(steps, m, k, &sink);

  std::vector<double> at_once(static_cast<size_t>(threads));
  std::vector<double> sinks(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      at_once[static_cast<size_t>(t)] = TimedChains(steps, m, k, &sinks[static_cast<size_t>(t)]);
    });
  for (std::thread& t : pool) t.join();
  std::vector<double> sorted = at_once;
  std::sort(sorted.begin(), sorted.end());
  double total = 0;
  for (const double t : at_once) total += t;
  for (const double s : sinks) sink += s;

  std::printf("one copy alone:        %.3f s of processor time\n", alone);
  std::printf("%d copies at once:     median %.3f s, fastest %.3f s, slowest %.3f s each\n",
              threads, sorted[sorted.size() / 2], sorted.front(), sorted.back());
  std::printf(
      "processor time at once against alone: %.2f (all copies: %.3f s against %d x %.3f s)\n",
      total / (threads * alone), total, threads, alone);
  std::fprintf(stderr, "%s", sink == 0.123 ? " " : "");
  return 0;
}
