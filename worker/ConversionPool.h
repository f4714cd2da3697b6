// A small fixed pool of threads owned by one conversion. The calling thread
// takes part in every run, so a pool of N threads starts N - 1 of its own,
// once, when it is made; no thread is created per block.
//
// A run hands a body (part, parts) to every thread and waits until all have
// returned. Bodies must not throw: an exception is caught on the thread
// that raised it and reported by Run's result; nothing crosses a thread
// boundary.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace worker {

class ConversionPool {
 public:
  // threads: total threads including the caller, >= 1 (values below 1 mean
  // 1). When the system refuses a thread, the pool goes on with fewer.
  explicit ConversionPool(int threads);
  ~ConversionPool();
  ConversionPool(const ConversionPool&) = delete;
  ConversionPool& operator=(const ConversionPool&) = delete;

  // Threads taking part in a run, the caller included.
  int Threads() const { return static_cast<int>(threads_.size()) + 1; }

  // Calls body(part, parts) once for every part = 0 .. parts - 1 (parts =
  // Threads()), part 0 on the caller, and returns when all have returned.
  // False when a body threw.
  template <class Body>
  bool Run(Body&& body) {
    return RunErased(&body, [](void* b, int part, int parts) { (*static_cast<Body*>(b))(part, parts); });
  }

  // Splits [0, count) into Threads() contiguous ranges and calls
  // body(begin, end) for every non-empty one. False when a body threw.
  template <class Body>
  bool ForRanges(int64_t count, Body&& body) {
    return Run([&](int part, int parts) {
      const int64_t begin = count * part / parts;
      const int64_t end = count * (part + 1) / parts;
      if (begin < end) body(begin, end);
    });
  }

  // Hands out [0, count) in pieces of `grain` (the last may be shorter) to
  // whichever thread is free, calling body(begin, end) for each piece: a
  // thread the system holds up does not hold up the others. False when a
  // body threw.
  template <class Body>
  bool ForPieces(int64_t count, int64_t grain, Body&& body) {
    if (grain < 1) grain = 1;
    std::atomic<int64_t> next{0};
    return Run([&](int, int) {
      for (;;) {
        const int64_t begin = next.fetch_add(grain, std::memory_order_relaxed);
        if (begin >= count) return;
        body(begin, std::min(begin + grain, count));
      }
    });
  }

  // The pool size a conversion uses: the environment variable
  // PELVANE_THREADS when it holds a positive number, else the hardware
  // threads (at least 1). `requested` > 0 overrides both.
  static int DefaultThreads(int requested = 0);

 private:
  using Call = void (*)(void*, int, int);
  bool RunErased(void* body, Call call);
  void ThreadMain(int part);

  std::vector<std::thread> threads_;
  // A run: the caller stores body_ and call_, then bumps generation_ and
  // wakes the threads (atomic wait/notify, no lock to queue on); each
  // thread runs its part and counts pending_ down; the caller waits for 0.
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> pending_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stop_{false};
  void* body_ = nullptr;  // written before generation_ is bumped
  Call call_ = nullptr;
  int parts_ = 1;
};

}  // namespace worker
