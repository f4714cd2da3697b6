#include "worker/CFilter.h"

namespace worker {

void CFILTER::PrepareConversion() {}
void CFILTER::ReleaseConversion() {}

}  // namespace worker
