#include "worker/ConversionPool.h"

#include <string>
#include <system_error>

#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace worker {

namespace {

// Sleeping and waking on a 32-bit word. On Linux these are the futex calls
// themselves: std::atomic's wait spins and yields the processor a few dozen
// times before it sleeps, and its notify goes through a table of waiters;
// on a virtual machine those system calls cost each woken thread about ten
// microseconds of processor time per run, as much as a short piece of work.
// Elsewhere std::atomic's own.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

// Returns once `word` was seen to differ from `old`, or spuriously (the
// caller looks again).
void SleepWhileEqual(std::atomic<uint32_t>& word, uint32_t old) {
#if defined(__linux__)
  if (word.load(std::memory_order_acquire) != old) return;
  // The kernel compares the word with `old` before it sleeps: a wake
  // between the load above and the sleep is not lost.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr,
          0);
#else
  word.wait(old, std::memory_order_acquire);
#endif
}

// Wakes the thread sleeping on `word`, if one is.
void WakeOne(std::atomic<uint32_t>& word) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
          0);
#else
  word.notify_one();
#endif
}

}  // namespace

ConversionPool::ConversionPool(int threads) {
  if (threads < 1) threads = 1;
  slots_ = std::make_unique<Slot[]>(static_cast<size_t>(threads));
  threads_.reserve(static_cast<size_t>(threads - 1));
  for (int part = 1; part < threads; ++part) {
    try {
      threads_.emplace_back([this, part] { ThreadMain(part); });
    } catch (const std::system_error&) {
      break;  // go on with the threads we have
    }
  }
}

ConversionPool::~ConversionPool() {
  stop_.store(true);
  for (size_t i = 0; i < threads_.size(); ++i) {
    slots_[i].generation.fetch_add(1);
    WakeOne(slots_[i].generation);
  }
  for (auto& t : threads_) t.join();
}

int ConversionPool::DefaultThreads(int requested) {
  return requested > 0 ? requested : UsableProcessors();
}

int ConversionPool::UsableProcessors() {
#if defined(__linux__)
  // The processors this process may run on (taskset, a container's
  // cpuset), which may be fewer than the machine has: more threads than
  // that would only take turns.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

bool ConversionPool::RunErased(void* body, Call call, int parts) {
  parts = std::clamp(parts, 1, Threads());
  if (parts > 1) {
    body_ = body;
    call_ = call;
    parts_ = parts;
    failed_.store(false, std::memory_order_relaxed);
    pending_.store(static_cast<uint32_t>(parts - 1), std::memory_order_relaxed);
    for (int part = 1; part < parts; ++part) {
      Slot& slot = slots_[static_cast<size_t>(part - 1)];
      slot.generation.fetch_add(1, std::memory_order_release);
      WakeOne(slot.generation);
    }
  }
  bool ok = true;
  try {
    call(body, 0, parts);
  } catch (...) {
    ok = false;
  }
  if (parts > 1) {
    for (uint32_t left = pending_.load(std::memory_order_acquire); left != 0;
         left = pending_.load(std::memory_order_acquire))
      SleepWhileEqual(pending_, left);
    if (failed_.load(std::memory_order_relaxed)) ok = false;
  }
  return ok;
}

void ConversionPool::WaitFor(const std::atomic<int64_t>& counter, int64_t target) {
  for (int spins = 0; counter.load(std::memory_order_acquire) < target; ++spins) {
    if (spins < 2000) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

void ConversionPool::ThreadMain(int part) {
  std::atomic<uint32_t>& generation = slots_[static_cast<size_t>(part - 1)].generation;
  uint32_t seen = 0;
  for (;;) {
    SleepWhileEqual(generation, seen);
    const uint32_t now = generation.load(std::memory_order_acquire);
    if (stop_.load()) return;
    if (now == seen) continue;
    seen = now;
    try {
      call_(body_, part, parts_);
    } catch (...) {
      failed_.store(true, std::memory_order_relaxed);
    }
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) WakeOne(pending_);
  }
}

}  // namespace worker
