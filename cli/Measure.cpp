/*
 * Runs one measuring mode per call and turns the measurements into a report or an SVG plot.
 * RunMeasureMode picks the mode: write the test signals, analyse two converted files, or measure
 * the window's current settings. Each mode settles the input rate first, before any signal is made
 * or read, and on failure prints one error line to stderr and returns 1. The two modes that
 * measure share MeasurementReport and ResponseSvg, and write the plot before they print the
 * report, so a plot that can't be written ends the run without a report.
 */
#include "cli/Measure.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>

#include "app/MainWindow.h"
#include "app/ResponsePlot.h"
#include "platform/Convert.h"

namespace cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

void Error(const std::string& text) { std::cerr << "pelvane-cli: " << text << '\n'; }

// snprintf bounds the text to the buffer, so an extremely large value is cut short, never written
// past the end.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The input rate of --measure-input-rate, else the default; nothing (having
// said why) for a text that is not a positive whole number of Hz.
std::optional<double> InputRate(const Options& options) {
  if (!options.measure_input_rate) return app::kDefaultMeasureInputRateHz;
  try {
    const int32_t rate = platform::StrToInt(*options.measure_input_rate);
    // A smaller number falls through to the same message as a text StrToInt throws on: 999 is
    // refused, 1000 passes.
    if (rate >= 1000) return rate;
  } catch (const platform::EConvertError&) {
  }
  Error("--measure-input-rate takes a rate in Hz of at least 1000, not '" +
        *options.measure_input_rate + "'");
  return std::nullopt;
}

// The frequency where the level is down 3 dB, with its share of the lower Nyquist frequency: 20000
// Hz of 22050 Hz gives "20000 (0.9070)" when `between` is a space. "none" when the measurement
// found no such point.
std::string Minus3Db(const app::ConversionMeasurement& m, const char* between) {
  if (!m.minus3db_hz) return "none";
  return Fixed(*m.minus3db_hz, 0) + between + "(" + Fixed(*m.minus3db_hz / m.lower_nyquist_hz, 4) +
         ")";
}

std::string OrNone(const std::optional<double>& value, int decimals) {
  return value ? Fixed(*value, decimals) : std::string("none");
}

// One measurement as name and value pairs on a single line, two spaces between pairs. Values use
// the same decimals as the table in MeasurementReport; keep the two in step when changing either.
std::string PlainLine(const app::ConversionMeasurement& m) {
  return m.format + "  in_hz " + Fixed(m.input_rate_hz, 0) + "  out_hz " +
         Fixed(m.output_rate_hz, 0) + "  ripple_db " + Fixed(m.ripple_db, 4) + "  minus3db_hz " +
         Minus3Db(m, " ") + "  level20k_db " + OrNone(m.level_20k_db, 2) + "  alias_db " +
         Fixed(m.aliasing.worst_db, 1) + "  alias_at_hz " + Fixed(m.aliasing.at_hz, 0) +
         "  thdn_db " + OrNone(m.thdn_db, 1) + "  delay_samples " + Fixed(m.delay_samples, 3);
}

bool WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps the line ends as they are in `text`. An existing file is replaced.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes the buffer, so the state is tested afterwards: a full disk may show up only
  // here. A failed open is caught by the same test.
  file.close();
  return static_cast<bool>(file);
}

int MeasureCurrentSettings(app::MainWindow& form, const Options& options,
                           std::function<bool()> stop_requested) {
  const std::optional<double> input_rate = InputRate(options);
  if (!input_rate) return kExitFailure;
  app::MeasureRequest request;
  // The settings come from the window, so the options must have been applied to it before this
  // call.
  request.settings = app::CopyConversionSettings(form);
  request.input_rate_hz = *input_rate;
  request.engine = form.WorkerEngineOptions;
  request.stop_requested = std::move(stop_requested);
  // With --measure the request keeps its default formats and tone setting; the plot needs neither
  // the other formats nor the tone.
  if (!options.measure) {  // the plot only: the sweep in float
    request.formats = {app::MeasuredFormat::Float32};
    request.with_tone = false;
  }
  std::string error;
  const auto measurements = app::MeasureConversion(request, error);
  if (!measurements) {
    Error(error);
    return kExitFailure;
  }
  if (options.plot_response) {
    // The last measurement is the one plotted; in a run for the plot alone it is the single
    // Float32 one. back() relies on a successful run giving at least one measurement.
    if (!WriteText(*options.plot_response, ResponseSvg(measurements->back()))) {
      Error(*options.plot_response + ": cannot be written");
      return kExitFailure;
    }
    if (!options.quiet) std::cout << "response plot written to " << *options.plot_response << '\n';
  }
  // --quiet silences the notice about the plot but not the report, which is the result asked for.
  if (options.measure) std::cout << MeasurementReport(*measurements);
  return kExitOk;
}

int WriteSignals(const Options& options) {
  const std::optional<double> input_rate = InputRate(options);
  if (!input_rate) return kExitFailure;
  std::string error;
  if (!app::WriteMeasurementSignals(*options.measure_signals, *input_rate, error)) {
    Error(error);
    return kExitFailure;
  }
  // The paths written are listed one per line, as the directory given and the fixed file names.
  if (!options.quiet)
    std::cout << *options.measure_signals << "/" << app::kSweepFileName << '\n'
              << *options.measure_signals << "/" << app::kToneFileName << '\n';
  return kExitOk;
}

// Needs two entries in measure_files, the sweep first and the tone second. The converted files
// carry the output rate only, so the input rate comes from the option or its default.
int AnalyseFiles(const Options& options) {
  const std::optional<double> input_rate = InputRate(options);
  if (!input_rate) return kExitFailure;
  std::string error;
  const auto sweep = app::ReadWavChannel(options.measure_files[0], error);
  // The tone is read only after the sweep succeeded, so `error` still holds the cause of the first
  // failure.
  const auto tone = sweep ? app::ReadWavChannel(options.measure_files[1], error) : std::nullopt;
  if (!sweep || !tone) {
    Error(error);
    return kExitFailure;
  }
  // Both files are taken as results of one conversion, which has a single output rate.
  if (tone->rate_hz != sweep->rate_hz) {
    Error("the two files have different rates");
    return kExitFailure;
  }
  const app::ConversionMeasurement m = app::AnalyseConvertedSignals(*sweep, &*tone, *input_rate);
  if (options.plot_response && !WriteText(*options.plot_response, ResponseSvg(m))) {
    Error(*options.plot_response + ": cannot be written");
    return kExitFailure;
  }
  std::cout << MeasurementReport({m});
  return kExitOk;
}

// Works character by character, so the "&" of an entity just written is not escaped again. Quotes
// are replaced too, which makes the result usable in attributes; other bytes pass unchanged.
std::string EscapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// A plot path alone is enough to ask for a measuring run, even without --measure.
bool MeasureModeWanted(const Options& options) {
  return options.measure || options.plot_response || options.measure_signals ||
         !options.measure_files.empty();
}

int RunMeasureMode(app::MainWindow& form, const Options& options,
                   std::function<bool()> stop_requested) {
  // The order decides when several modes are asked for: writing signals comes first, then
  // analysing files. Neither of these uses `form` or `stop_requested`.
  if (options.measure_signals) return WriteSignals(options);
  if (!options.measure_files.empty()) return AnalyseFiles(options);
  return MeasureCurrentSettings(form, options, std::move(stop_requested));
}

std::string MeasurementReport(const std::vector<app::ConversionMeasurement>& measurements) {
  std::ostringstream out;
  // front() below needs an element; an empty list gives an empty report.
  if (measurements.empty()) return out.str();
  // The heading takes its rates from the first measurement, so all of them are expected to come
  // from the same conversion.
  const app::ConversionMeasurement& first = measurements.front();
  out << "conversion " << Fixed(first.input_rate_hz, 0) << " Hz -> "
      << Fixed(first.output_rate_hz, 0) << " Hz, lower Nyquist " << Fixed(first.lower_nyquist_hz, 0)
      << " Hz\n";
  char row[256];
  // The column widths here and in the row format below must match, or the headings no longer stand
  // over their values.
  std::snprintf(row, sizeof row, "%-7s %10s  %-20s %10s  %-22s %8s\n", "output", "ripple dB",
                "-3 dB Hz (of Nyq.)", "20 kHz dB", "worst alias dB (at Hz)", "THD+N dB");
  out << row;
  for (const app::ConversionMeasurement& m : measurements) {
    const std::string alias =
        Fixed(m.aliasing.worst_db, 1) + " (" + Fixed(m.aliasing.at_hz, 0) + ")";
    // The temporary strings behind c_str() live until the end of this full expression, so the
    // pointers hold while snprintf reads them.
    std::snprintf(row, sizeof row, "%-7s %10s  %-20s %10s  %-22s %8s\n", m.format.c_str(),
                  Fixed(m.ripple_db, 4).c_str(), Minus3Db(m, " ").c_str(),
                  OrNone(m.level_20k_db, 2).c_str(), alias.c_str(), OrNone(m.thdn_db, 1).c_str());
    out << row;
  }
  // The same measurements follow as plain lines, easier for a script to split than the table.
  for (const app::ConversionMeasurement& m : measurements) out << PlainLine(m) << '\n';
  return out.str();
}

std::string ResponseSvg(const app::ConversionMeasurement& measurement) {
  const app::PlotFrame frame = app::ResponsePlotFrame(measurement);
  constexpr int kWidth = 800, kHeight = 500;
  // The plot box in pixels; the margins around it hold the title, tick labels and axis labels.
  constexpr double kLeft = 70, kTop = 40, kRight = 770, kBottom = 440;
  // Linear map of the frame's x range onto the box, which needs x_max above x_min. With a range of
  // 0 to 20, 10 kHz lands at 70 + 700 * 10 / 20 = 420.
  auto x_of = [&](double khz) {
    return kLeft + (kRight - kLeft) * (khz - frame.x_min) / (frame.x_max - frame.x_min);
  };
  // SVG's y grows downwards, so the distance is taken from y_max: the highest level sits at 40,
  // the lowest at 440. With a range of -100 to 0, -50 dB lands at 40 + 400 * 50 / 100 = 240.
  auto y_of = [&](double db) {
    return kTop + (kBottom - kTop) * (frame.y_max - db) / (frame.y_max - frame.y_min);
  };
  // SVG paints in document order: background, grid, box, labels, then the curve, which thus stays
  // visible over the grid lines.
  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight << "\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << kWidth / 2
      << "\" y=\"24\" text-anchor=\"middle\" font-family=\"sans-serif\""
      << " font-size=\"15\">" << EscapeXml(frame.title) << "</text>\n"
      << "<g stroke=\"#d0d0d0\" stroke-width=\"1\">\n";
  for (double khz : frame.x_ticks)
    svg << "<line x1=\"" << Fixed(x_of(khz), 1) << "\" y1=\"" << kTop << "\" x2=\""
        << Fixed(x_of(khz), 1) << "\" y2=\"" << kBottom << "\"/>\n";
  for (double db : frame.y_ticks)
    svg << "<line x1=\"" << kLeft << "\" y1=\"" << Fixed(y_of(db), 1) << "\" x2=\"" << kRight
        << "\" y2=\"" << Fixed(y_of(db), 1) << "\"/>\n";
  svg << "</g>\n<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << kRight - kLeft
      << "\" height=\"" << kBottom - kTop << "\" fill=\"none\" stroke=\"black\"/>\n"
      << "<g font-family=\"sans-serif\" font-size=\"12\">\n";
  for (double khz : frame.x_ticks)
    svg << "<text x=\"" << Fixed(x_of(khz), 1) << "\" y=\"" << kBottom + 16
        << "\" text-anchor=\"middle\">" << platform::PlotTickText(khz) << "</text>\n";
  // The text is placed by its baseline; 4 pixels down brings a 12 pixel label about level with its
  // grid line.
  for (double db : frame.y_ticks)
    svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << Fixed(y_of(db) + 4, 1)
        << "\" text-anchor=\"end\">" << platform::PlotTickText(db) << "</text>\n";
  svg << "<text x=\"" << (kLeft + kRight) / 2 << "\" y=\"" << kBottom + 36
      << "\" text-anchor=\"middle\">" << EscapeXml(frame.x_label) << "</text>\n"
      << "<text x=\"18\" y=\"" << (kTop + kBottom) / 2
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " << (kTop + kBottom) / 2 << ")\">"
      << EscapeXml(frame.y_label) << "</text>\n</g>\n";
  // No clip path is set, so the curve stays within the box as long as the points lie in the
  // frame's ranges.
  svg << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"";
  for (const app::PlotPoint& p : frame.points)
    svg << Fixed(x_of(p.x), 2) << ',' << Fixed(y_of(p.y), 2) << ' ';
  svg << "\"/>\n</svg>\n";
  return svg.str();
}

}  // namespace cli
