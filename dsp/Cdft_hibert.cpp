/*
 * Answers false from each bool method and leaves Transform's data untouched; no array is allocated
 * or filled, so callers must take false as no result.
 */
#include "dsp/Cdft_hibert.h"

namespace dsp {

TCDFT_HIBERT::TCDFT_HIBERT() = default;
TCDFT_HIBERT::~TCDFT_HIBERT() = default;
bool TCDFT_HIBERT::MakeMinimumPhase(int32_t, int32_t, const double*) { return false; }
bool TCDFT_HIBERT::PrepareTables(int32_t, int32_t) { return false; }
bool TCDFT_HIBERT::AllocateArrays(int32_t) { return false; }
bool TCDFT_HIBERT::LogMagnitude() { return false; }
bool TCDFT_HIBERT::MakeFoldWindow() { return false; }
void TCDFT_HIBERT::Transform(double*, bool) {}

}  // namespace dsp
