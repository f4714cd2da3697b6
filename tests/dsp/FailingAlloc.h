// Test hook: makes the k-th following allocation of the calling thread throw
// std::bad_alloc, so that every allocation point of a routine can be hit.
#pragma once

namespace dsp_test {

// Arms the hook: allocation number `k` (0 = the next) of this thread fails.
void FailAllocationAfter(long k);
// Disarms the hook; true when an allocation was failed since arming.
bool DisarmAllocationFailure();

}  // namespace dsp_test
