#include "worker/CFilter.h"

namespace worker {

bool CFILTER::ReadWaveHeader(const std::string& /*path*/, bool /*close_after_read*/) {
  return false;
}

}  // namespace worker
