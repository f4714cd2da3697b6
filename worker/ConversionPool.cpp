#include "worker/ConversionPool.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace worker {

ConversionPool::ConversionPool(int threads) {
  if (threads < 1) threads = 1;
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
  start_.notify_all();
  for (auto& t : threads_) t.join();
}

int ConversionPool::DefaultThreads(int requested) {
  if (requested > 0) return requested;
  if (const char* env = std::getenv("PELVANE_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n > 0) return n > 1024 ? 1024 : static_cast<int>(n);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

bool ConversionPool::RunErased(void* body, Call call) {
  const int parts = Threads();
  if (parts > 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = body;
    call_ = call;
    failed_ = false;
    pending_ = parts - 1;
    ++generation_;
  }
  if (parts > 1) start_.notify_all();
  bool ok = true;
  try {
    call(body, 0, parts);
  } catch (...) {
    ok = false;
  }
  if (parts > 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    if (failed_) ok = false;
  }
  return ok;
}

void ConversionPool::ThreadMain(int part) {
  uint64_t seen = 0;
  for (;;) {
    void* body;
    Call call;
    int parts;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      body = body_;
      call = call_;
      parts = static_cast<int>(threads_.size()) + 1;
    }
    bool ok = true;
    try {
      call(body, part, parts);
    } catch (...) {
      ok = false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ok) failed_ = true;
      if (--pending_ == 0) done_.notify_one();
    }
  }
}

}  // namespace worker
