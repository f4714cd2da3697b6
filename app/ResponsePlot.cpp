/*
 * Turns a measurement into a plot frame, fixing the axis ranges first because the ticks and the
 * clamped points depend on them.
 */
#include "app/ResponsePlot.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr double kTopDb = 10.0;
constexpr double kLowestDb = -200.0;

std::vector<double> Ticks(double low, double high, double step) {
  std::vector<double> ticks;
  // Starts at the first multiple of step not below low; the small tolerance keeps a last tick that
  // rounding has pushed just past high.
  for (double v = std::ceil(low / step) * step; v <= high + 1e-9; v += step) ticks.push_back(v);
  return ticks;
}

}  // namespace

PlotFrame ResponsePlotFrame(const ConversionMeasurement& measurement) {
  PlotFrame frame;
  frame.title = "response " + platform::PlotTickText(measurement.input_rate_hz) + " Hz -> " +
                platform::PlotTickText(measurement.output_rate_hz) + " Hz (" + measurement.format +
                ")";
  frame.x_label = "frequency [kHz]";
  frame.y_label = "level [dB]";
  frame.x_min = 0.0;
  // 22050 Hz gives ceil(11.025) x 2 = 24 kHz.
  frame.x_max = std::max(2.0, std::ceil(measurement.lower_nyquist_hz / 2000.0) * 2.0);
  double lowest = 0.0;
  for (const auto& p : measurement.response) lowest = std::min(lowest, p.level_db);
  frame.y_max = kTopDb;
  // A lowest level of -87 dB gives floor(-4.35) x 20 = -100; a flat response still gets an axis
  // down to -20.
  frame.y_min = std::clamp(std::floor(lowest / 20.0) * 20.0, kLowestDb, -20.0);
  const double x_step = frame.x_max <= 30.0 ? 2.0 : frame.x_max <= 60.0 ? 5.0 : 10.0;
  frame.x_ticks = Ticks(frame.x_min, frame.x_max, x_step);
  frame.y_ticks = Ticks(frame.y_min, frame.y_max, frame.y_max - frame.y_min > 60.0 ? 20.0 : 10.0);
  for (const auto& p : measurement.response)
    frame.points.push_back(
        {p.frequency_hz / 1000.0, std::clamp(p.level_db, frame.y_min, frame.y_max)});
  return frame;
}

}  // namespace app
