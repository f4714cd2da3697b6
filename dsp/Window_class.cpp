/*
 * Stores the log function handed in; the four methods return fixed values and touch neither their
 * arguments nor any member.
 */
#include "dsp/Window_class.h"

namespace dsp {

TWINDOWS_class::TWINDOWS_class(LogFn log) : log_(std::move(log)) {}
TWINDOWS_class::~TWINDOWS_class() = default;
int32_t TWINDOWS_class::DesignLowPass(float, float, float) { return 0; }
int32_t TWINDOWS_class::MakeKaiserWindow(float, float) { return 0; }
double TWINDOWS_class::BesselI0(double) { return 1; }
double TWINDOWS_class::Sinc(double) { return 1; }

}  // namespace dsp
