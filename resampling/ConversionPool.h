// A fixed pool of threads that conversions share: one per program, handed
// to every worker, or one of a conversion's own. A run's caller takes part
// in it, so a pool of N threads starts N - 1 of its own, once, when it is
// made; no thread is created per block.
//
// A run hands a body (part, parts) out once per part and waits until every
// part has returned. Runs of several callers (the two workers of a batch)
// go on at once: a free thread takes the next part of the oldest run that
// has one, and a caller takes its run's parts no thread has taken, so a run
// never waits for a thread that is busy with another's. Bodies must not
// throw: an exception is caught on the thread that raised it and reported
// by Run's result; nothing crosses a thread boundary.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace engine {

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

  // As Run, on parts = min(parts, Threads()) parts (at least 1): the
  // threads without a part are not woken.
  template <class Body>
  bool RunOn(int parts, Body&& body) {
    return RunParts(std::clamp(parts, 1, Threads()), body);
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
  void ThreadMain(int own_part);

  // One run, on its caller's stack; every field but the body's is guarded
  // by mutex_.
  struct Job {
    void* body = nullptr;
    Call call = nullptr;
    int parts = 1;
    std::vector<bool> taken;  // per part
    int taken_count = 0;
    int returned = 0;
    bool failed = false;
    std::condition_variable all_returned;
  };
  // A started thread: woken for a part given to it alone.
  struct Slot {
    std::condition_variable wake;
    Job* job = nullptr;  // the run of the part it was given, until it starts
    int part = 0;
    bool idle = true;  // runs no part and was given none
  };
  // Gives the parts 1 .. parts - 1 of a new run to idle threads: part p to
  // thread p when it is idle (a thread that gets the same part in every run
  // finds what it made in the run before in its own caches), the rest to
  // other idle threads; returns the slots to wake. Parts left over wait in
  // the queue. Needs mutex_.
  std::vector<Slot*> HandOut(Job& job);
  void Give(Slot& slot, Job& job, int part);
  // Takes a part of `job` not taken yet (`preferred` when free) and drops
  // the job from the queue once its last part is taken. Needs mutex_.
  int TakePart(Job& job, int preferred);
  // Runs part `part` of `job` without the lock, then counts it returned.
  void RunPart(Job& job, int part, std::unique_lock<std::mutex>& lock);

  std::unique_ptr<Slot[]> slots_;  // one per started thread; thread i runs part i + 1 by preference
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::deque<Job*> queue_;  // runs with parts not taken, oldest first
  bool stop_ = false;
};

}  // namespace engine
