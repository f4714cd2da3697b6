// What a plot of a measured response shows, for every drawing of it (the
// command line's SVG file, the window's plot): the curve in kHz and dB,
// clamped to the frame, the axes' ranges, grid lines and labels.
#pragma once

#include <string>
#include <vector>

#include "app/ResponseMeasurement.h"
#include "platform/Controls.h"

namespace app {

// x in kHz, y in dB; the points within the frame.
using PlotPoint = platform::PlotPoint;
using PlotFrame = platform::PlotData;

// 0 kHz to the lower Nyquist frequency (rounded up to 2 kHz), +10 dB down
// to the lowest level (rounded down to 20 dB, at most 200 dB down).
PlotFrame ResponsePlotFrame(const ConversionMeasurement& measurement);

}  // namespace app
