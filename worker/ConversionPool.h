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
#include <memory>
#include <thread>
#include <type_traits>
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
    return RunParts(Threads(), body);
  }

  // Splits [0, count) into min(Threads(), count) contiguous ranges and calls
  // body(begin, end) for every one; threads without a range are not woken.
  // False when a body threw.
  template <class Body>
  bool ForRanges(int64_t count, Body&& body) {
    if (count < 1) return true;
    return RunParts(PartsFor(count), [&](int part, int parts) {
      const int64_t begin = count * part / parts;
      const int64_t end = count * (part + 1) / parts;
      if (begin < end) body(begin, end);
    });
  }

  // Hands out [0, count) in pieces of `grain` (the last may be shorter),
  // calling body(begin, end) for each piece: every thread first takes the
  // pieces of its own stretch of [0, count), then whatever is left in the
  // others', so a thread the system holds up does not hold up the others.
  // max_parts > 0: at most that many threads take part (work too small to
  // pay for waking more). False when a body threw.
  template <class Body>
  bool ForPieces(int64_t count, int64_t grain, Body&& body, int max_parts = 0) {
    if (grain < 1) grain = 1;
    if (count < 1) return true;
    // No more threads than pieces: an idle thread stays asleep.
    const int parts = PartsFor((count + grain - 1) / grain, max_parts);
    Stretches st(count, grain, parts);
    return RunParts(
        parts, [&](int part, int) { st.Take(part, [&](int64_t b, int64_t e) { body(b, e); }); });
  }

  // Two stages in one run: pieces of [0, first_count) in `first_grain`,
  // handed out as by ForPieces, calling first(begin, end); then, once every
  // piece of the first stage has returned, pieces of [0, second_count) in
  // `second_grain` to second(begin, end).
  // A thread waits for the first stage's last pieces without going to
  // sleep, which costs far less than a second run when the pieces are
  // short; a thread that wakes late finds the first stage taken and goes
  // straight on. max_parts as for ForPieces. False when a body threw (the
  // second stage is then skipped).
  template <class First, class Second>
  bool ForPiecesThen(int64_t first_count, int64_t first_grain, First&& first, int64_t second_count,
                     int64_t second_grain, Second&& second, int max_parts = 0) {
    first_grain = std::max<int64_t>(first_grain, 1);
    second_grain = std::max<int64_t>(second_grain, 1);
    first_count = std::max<int64_t>(first_count, 0);
    second_count = std::max<int64_t>(second_count, 0);
    const int64_t first_pieces = (first_count + first_grain - 1) / first_grain;
    const int64_t pieces = std::max(first_pieces, (second_count + second_grain - 1) / second_grain);
    if (pieces < 1) return true;
    const int parts = PartsFor(pieces, max_parts);
    Stretches first_stretches(first_count, first_grain, parts);
    Stretches second_stretches(second_count, second_grain, parts);
    std::atomic<int64_t> first_finished{0};  // pieces of the first stage returned
    std::atomic<bool> failed{false};
    const bool ok = RunParts(parts, [&](int part, int) {
      first_stretches.Take(part, [&](int64_t b, int64_t e) {
        try {
          first(b, e);
        } catch (...) {
          failed.store(true, std::memory_order_relaxed);
        }
        // Release: the piece's writes are seen by every thread that passes
        // the wait below (acquire).
        first_finished.fetch_add(1, std::memory_order_acq_rel);
      });
      WaitFor(first_finished, first_pieces);
      if (failed.load(std::memory_order_relaxed)) return;
      second_stretches.Take(part, [&](int64_t b, int64_t e) { second(b, e); });
    });
    return ok && !failed.load(std::memory_order_relaxed);
  }

  // The pool size a conversion uses: `requested` when it is positive, else
  // UsableProcessors().
  static int DefaultThreads(int requested = 0);
  // The hardware threads this process may run on (its processor affinity
  // where the system tells it, else all of the machine's), at least 1.
  static int UsableProcessors();

 private:
  // [0, count) in pieces of `grain` (the last may be shorter), one
  // contiguous stretch of pieces per part. A part takes the pieces of its
  // own stretch first, then those left in the others'. Part p gets the same
  // stretch in every run of the same size, so what a thread made in one run
  // (a block's filtered frames, its paired input) is mostly in its own
  // caches when the next run reads it.
  class Stretches {
   public:
    Stretches(int64_t count, int64_t grain, int parts)
        : cursors_(std::make_unique<Cursor[]>(static_cast<size_t>(parts))),
          parts_(parts),
          grain_(grain) {
      const int64_t pieces = (count + grain - 1) / grain;
      for (int p = 0; p < parts; ++p) {
        cursors_[static_cast<size_t>(p)].next.store(pieces * p / parts * grain,
                                                    std::memory_order_relaxed);
        cursors_[static_cast<size_t>(p)].end = std::min(count, pieces * (p + 1) / parts * grain);
      }
    }
    // Calls f(begin, end) for every piece part `part` takes.
    template <class F>
    void Take(int part, F&& f) {
      for (int k = 0; k < parts_; ++k) {
        Cursor& c = cursors_[static_cast<size_t>((part + k) % parts_)];
        for (;;) {
          const int64_t begin = c.next.fetch_add(grain_, std::memory_order_relaxed);
          if (begin >= c.end) break;
          f(begin, std::min(begin + grain_, c.end));
        }
      }
    }

   private:
    struct alignas(64) Cursor {  // one cache line per stretch
      std::atomic<int64_t> next{0};
      int64_t end = 0;
    };
    std::unique_ptr<Cursor[]> cursors_;
    int parts_;
    int64_t grain_;
  };
  using Call = void (*)(void*, int, int);
  // Threads for `pieces` pieces of work (>= 1): at most Threads(), and at
  // most max_parts when that is > 0.
  int PartsFor(int64_t pieces, int max_parts = 0) const {
    const int most = max_parts > 0 ? std::min(max_parts, Threads()) : Threads();
    return static_cast<int>(std::clamp<int64_t>(pieces, 1, most));
  }
  // Calls body(part, parts) for part = 0 .. parts - 1 (1 <= parts <=
  // Threads()); only the threads 1 .. parts - 1 are woken.
  template <class Body>
  bool RunParts(int parts, Body&& body) {
    using B = std::remove_reference_t<Body>;
    return RunErased(
        &body, [](void* b, int part, int parts) { (*static_cast<B*>(b))(part, parts); }, parts);
  }
  bool RunErased(void* body, Call call, int parts);
  // Returns when `counter` reaches `target`: spins briefly, then yields the
  // processor between looks (a thread the system holds up must not be
  // starved by the ones waiting for it).
  static void WaitFor(const std::atomic<int64_t>& counter, int64_t target);
  void ThreadMain(int part);

  // One wake-up word per started thread, each on its own cache line, so a
  // run wakes exactly the threads it uses.
  struct alignas(64) Slot {
    std::atomic<uint32_t> generation{0};  // 32 bits: waited on directly, not through a shared proxy
  };
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::thread> threads_;
  // A run: the caller stores body_, call_ and parts_, then bumps the
  // generation of each thread it uses and wakes it (a sleep on the word
  // itself, no lock to queue on); each such thread runs its part and counts
  // pending_ down; the caller waits for 0.
  std::atomic<uint32_t> pending_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stop_{false};
  void* body_ = nullptr;  // written before generation_ is bumped
  Call call_ = nullptr;
  int parts_ = 1;
};

}  // namespace worker
