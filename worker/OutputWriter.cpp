/*
 * Answers CFILTER's output calls without touching a file: the bool ones return false for any
 * argument, the void ones do nothing.
 */
#include "worker/CFilter.h"

namespace worker {

bool CFILTER::ClaimOutput(const std::string&) { return false; }
bool CFILTER::CreateOutput(const std::string&, bool) { return false; }
bool CFILTER::WriteWaveHeader(int64_t) { return false; }
bool CFILTER::PatchWaveSizes(int64_t) { return false; }
bool CFILTER::FinishOutput(int64_t) { return false; }
void CFILTER::ReportProgress(int64_t, int) {}
void CFILTER::LogProcessTime() {}

}  // namespace worker
