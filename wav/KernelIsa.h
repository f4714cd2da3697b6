// Which code the kernels with a vector form run.
#pragma once

namespace engine {

// Plain x86-64 (or the host's baseline), AVX2 (256-bit vectors), or AVX-512
// (the AVX2 kernels, and 512-bit vectors in the widest sums and the
// low-pass). None of them fuses a multiply-add: all give the same bytes.
// Ordered from the narrowest: a limit on the instruction set is a maximum.
enum class KernelIsa { Generic, Avx2, Avx512 };

// The widest of them this build and the processor have.
KernelIsa BestKernelIsa();
// The processor runs the AVX2 / AVX-512 kernels (and this build has them).
bool HaveAvx2();
bool HaveAvx512();

// The AVX2 kernels serve isa (Avx2, and Avx512 where it has no kernel of
// its own).
inline bool UsesAvx2Kernels(KernelIsa isa) { return isa != KernelIsa::Generic; }

}  // namespace engine
