// What a plot of a measured response shows, for every drawing of it (the
// command line's SVG file, the window's plot): the curve in kHz and dB,
// clamped to the frame, the axes' ranges, grid lines and labels.
#pragma once

#include <string>
#include <vector>

#include "app/ResponseMeasurement.h"

namespace app {

struct PlotPoint {
  double x = 0.0;  // kHz
  double y = 0.0;  // dB
};

struct PlotFrame {
  std::string title;
  std::string x_label;  // "frequency [kHz]"
  std::string y_label;  // "level [dB]"
  double x_min = 0.0, x_max = 1.0;
  double y_min = -1.0, y_max = 0.0;
  std::vector<double> x_ticks;  // grid lines and labels, kHz
  std::vector<double> y_ticks;  // dB
  std::vector<PlotPoint> points;  // within [x_min, x_max] x [y_min, y_max]
};

// 0 kHz to the lower Nyquist frequency (rounded up to 2 kHz), +10 dB down
// to the lowest level (rounded down to 20 dB, at most 200 dB down).
PlotFrame ResponsePlotFrame(const ConversionMeasurement& measurement);

// A tick's number as shown: no decimals for whole numbers, else one.
std::string TickText(double value);

}  // namespace app
