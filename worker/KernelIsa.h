// Which code the kernels with a vector form run.
#pragma once

namespace worker {

// Plain x86-64 (or the host's baseline) or AVX2 (256-bit vectors, no fused
// multiply-add). Both give the same bytes.
enum class KernelIsa { Generic, Avx2 };

// Avx2 when this build and the processor have it, else Generic.
KernelIsa BestKernelIsa();
// True when BestKernelIsa() is Avx2.
bool HaveAvx2();

}  // namespace worker
