#include "worker/CFilter.h"

namespace worker {

bool CFILTER::ConvertByFft(int) { return false; }

}  // namespace worker
