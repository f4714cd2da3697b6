/*
 * Keeps the mode and thread number but leaves ok_ false, so by the header's rule FilterBlock must
 * not run.
 */
#include "dsp/Fft4_class.h"

namespace dsp {

TFFT4_class::TFFT4_class(int32_t, float, float, float, int32_t m, int32_t thread_no, LogFn)
    : mode(m), ThreadNo(thread_no) {
  error_ = "not built";
}
TFFT4_class::~TFFT4_class() = default;
int32_t TFFT4_class::FilterBlock(const double*, double*, int32_t, int32_t) { return 0; }

}  // namespace dsp
