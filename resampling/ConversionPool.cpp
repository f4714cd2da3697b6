#include "resampling/ConversionPool.h"

#include <string>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

namespace engine {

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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  for (size_t i = 0; i < threads_.size(); ++i) slots_[i].wake.notify_one();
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
  if (parts == 1) {
    try {
      call(body, 0, 1);
      return true;
    } catch (...) {
      return false;
    }
  }
  Job job;
  job.body = body;
  job.call = call;
  job.parts = parts;
  job.taken.assign(static_cast<size_t>(parts), false);
  std::unique_lock<std::mutex> lock(mutex_);
  const std::vector<Slot*> woken = HandOut(job);
  lock.unlock();
  for (Slot* slot : woken) slot->wake.notify_one();
  lock.lock();
  // The caller takes part 0 first, then whatever no thread has taken.
  for (int preferred = 0; job.taken_count < parts; preferred = parts)
    RunPart(job, TakePart(job, preferred), lock);
  job.all_returned.wait(lock, [&] { return job.returned == parts; });
  return !job.failed;
}

std::vector<ConversionPool::Slot*> ConversionPool::HandOut(Job& job) {
  std::vector<Slot*> woken;
  const int started = static_cast<int>(threads_.size());
  for (int part = 1; part < job.parts && part <= started; ++part) {
    Slot& slot = slots_[static_cast<size_t>(part - 1)];
    if (!slot.idle) continue;
    Give(slot, job, part);
    woken.push_back(&slot);
  }
  // Threads past the run's own, from the last: those a run of fewer parts
  // leaves idle.
  int next = 1;
  for (int i = started - 1; i >= 0 && job.taken_count < job.parts - 1; --i) {
    Slot& slot = slots_[static_cast<size_t>(i)];
    if (!slot.idle) continue;
    while (job.taken[static_cast<size_t>(next)]) ++next;
    Give(slot, job, next);
    woken.push_back(&slot);
  }
  if (job.taken_count < job.parts) queue_.push_back(&job);
  return woken;
}

void ConversionPool::Give(Slot& slot, Job& job, int part) {
  slot.idle = false;
  slot.job = &job;
  slot.part = part;
  job.taken[static_cast<size_t>(part)] = true;
  ++job.taken_count;
}

int ConversionPool::TakePart(Job& job, int preferred) {
  int part = preferred;
  if (part >= job.parts || job.taken[static_cast<size_t>(part)]) {
    part = 0;
    while (job.taken[static_cast<size_t>(part)]) ++part;
  }
  job.taken[static_cast<size_t>(part)] = true;
  if (++job.taken_count == job.parts) {
    const auto queued = std::find(queue_.begin(), queue_.end(), &job);
    if (queued != queue_.end()) queue_.erase(queued);
  }
  return part;
}

void ConversionPool::RunPart(Job& job, int part, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  bool ok = true;
  try {
    job.call(job.body, part, job.parts);
  } catch (...) {
    ok = false;
  }
  lock.lock();
  if (!ok) job.failed = true;
  // Notified under the lock: the caller, which must take the lock to see
  // the count, cannot end the job (its stack frame) before this returns.
  if (++job.returned == job.parts) job.all_returned.notify_one();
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

void ConversionPool::ThreadMain(int own_part) {
  Slot& slot = slots_[static_cast<size_t>(own_part - 1)];
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    slot.wake.wait(lock, [&] { return stop_ || slot.job != nullptr; });
    if (stop_) return;
    Job* job = slot.job;
    int part = slot.part;
    slot.job = nullptr;
    // Then the parts left over in the queue, before the thread goes idle.
    for (;;) {
      RunPart(*job, part, lock);
      if (queue_.empty()) break;
      job = queue_.front();
      part = TakePart(*job, own_part);
    }
    slot.idle = true;
  }
}

}  // namespace engine
