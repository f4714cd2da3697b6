// Marks a region of a source file whose functions are compiled for AVX2
// (without FMA), whatever the file's own target: the vector kernels beside
// their plain loops, chosen at run time by KernelIsa.
//
//   PELVANE_AVX2_BEGIN
//   ... functions ...
//   PELVANE_AVX2_END
//
// PELVANE_AVX512_BEGIN / _END mark a region compiled for AVX-512F (which
// includes AVX2, and FMA: a file with such a region builds with contraction
// off).
//
// The vector types of such kernels never cross a non-inlined call boundary,
// so the compiler's note on their ABI (-Wpsabi) is turned off in the file.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define PELVANE_HAVE_AVX2_REGION 1
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#define PELVANE_AVX2_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define PELVANE_AVX2_END _Pragma("clang attribute pop")
#define PELVANE_AVX512_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx512f\"))), apply_to = function)")
#define PELVANE_AVX512_END _Pragma("clang attribute pop")
#else
#pragma GCC diagnostic ignored "-Wpsabi"
#define PELVANE_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define PELVANE_AVX2_END _Pragma("GCC pop_options")
#define PELVANE_AVX512_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f\")")
#define PELVANE_AVX512_END _Pragma("GCC pop_options")
#endif
#endif
