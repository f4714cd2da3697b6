#include "worker/CFilter.h"

namespace worker {

bool CFILTER::ConvertBySinc(int) { return false; }
double CFILTER::SincKernel(double) const { return 0; }

}  // namespace worker
