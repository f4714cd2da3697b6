/*
 * Replaces the program's global new and delete with malloc and free, and lets a thread force one
 * std::bad_alloc after a chosen number of allocations.
 */
#include "FailingAlloc.h"

#include <cstdlib>
#include <new>

namespace {
// Per-thread countdown: negative = disarmed.
thread_local long t_countdown = -1;
thread_local bool t_failed = false;

void* Allocate(std::size_t size) {
  // With k = 2 the counter reads 2, 1, 0: the third call throws and leaves -1, so later
  // allocations succeed again.
  if (t_countdown >= 0 && t_countdown-- == 0) {
    t_failed = true;
    throw std::bad_alloc();
  }
  // A request for 0 bytes must still yield a non-null pointer.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

namespace dsp_test {
void FailAllocationAfter(long k) {
  t_failed = false;
  t_countdown = k;
}
bool DisarmAllocationFailure() {
  t_countdown = -1;
  return t_failed;
}
}  // namespace dsp_test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
