/*
 * Asks the processor which kernels it can run, answering Generic when the build has no AVX2
 * region.
 */
#include "wav/KernelIsa.h"

#include "wav/Avx2Region.h"

namespace engine {

bool HaveAvx2() {
#if defined(PELVANE_HAVE_AVX2_REGION)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool HaveAvx512() {
#if defined(PELVANE_HAVE_AVX2_REGION)
  // Avx512 also selects AVX2 kernels, so both are required.
  return HaveAvx2() && __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

KernelIsa BestKernelIsa() {
  if (HaveAvx512()) return KernelIsa::Avx512;
  return HaveAvx2() ? KernelIsa::Avx2 : KernelIsa::Generic;
}

}  // namespace engine
