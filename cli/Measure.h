// The measuring modes of pelvane-cli: --measure (the current settings
// through the real conversion, on generated signals), --measure-signals
// (write those signals), --measure-files (analyse signals another tool
// converted) and --plot-response (the response as an SVG file).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/ResponseMeasurement.h"
#include "cli/Options.h"

namespace app {
class MainWindow;
}

namespace cli {

// One of the measuring modes is asked for.
bool MeasureModeWanted(const Options& options);

// Runs the mode `options` asks for with the settings of `form` (the window
// the options were applied to); prints to stdout, errors to stderr. The
// conversions stop when `stop_requested` turns true. The exit status: 0
// done, 1 failed or stopped.
int RunMeasureMode(app::MainWindow& form, const Options& options,
                   std::function<bool()> stop_requested);

// The table and the plain lines of the measurements (one per output format).
std::string MeasurementReport(const std::vector<app::ConversionMeasurement>& measurements);

// A response plot as an SVG document: level in dB over frequency in kHz.
std::string ResponseSvg(const app::ConversionMeasurement& measurement);

}  // namespace cli
