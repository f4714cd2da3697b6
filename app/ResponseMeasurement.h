// Measurement of the window's current conversion settings: generated test
// signals (an exponential sweep and a steady 997 Hz tone, both at -6 dBFS,
// 32-bit float WAV files at the input rate) are converted by the real
// program (its window and workers on the headless backend, in a program of
// their own) and the outputs analysed against the analytic signals.
//
// Units: rates and frequencies in Hz, levels in dB.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FormFields.h"
#include "dsp/Analysis.h"
#include "resampling/EngineOptions.h"

namespace app {

class MainWindow;

// The conversion settings of a window, as its controls hold them.
struct ConversionSettingsCopy {
  std::vector<std::pair<app::TextField, std::string>> texts;
  std::vector<std::pair<app::CheckField, bool>> checks;
};

// Main thread of `form`'s application.
ConversionSettingsCopy CopyConversionSettings(MainWindow& form);
// Sets the controls as `settings` hold them, check boxes without their
// click reactions (the copy holds their results already).
void ApplyConversionSettings(const ConversionSettingsCopy& settings, MainWindow& form);

// The sample format of the converted signals.
enum class MeasuredFormat { Pcm16, Float32 };

constexpr double kDefaultMeasureInputRateHz = 44100.0;
constexpr double kToneHz = 997.0;
constexpr double kToneSeconds = 4.0;
constexpr char kSweepFileName[] = "sweep.wav";
constexpr char kToneFileName[] = "tone.wav";

// One channel of a WAV file as fractions of full scale.
struct WavSamples {
  double rate_hz = 0.0;
  std::string format;  // "16bit", "24bit", "32bit", "float", "double"
  std::vector<double> samples;
};

// The first channel of a PCM (8 to 32 bit) or float (32, 64 bit) WAV file,
// plain or extensible; nothing, with `error` set, when it can't be read.
std::optional<WavSamples> ReadWavChannel(const std::string& path, std::string& error);
// A mono 32-bit float WAV file; false with `error` set when it can't be written.
bool WriteFloatWav(const std::string& path, double rate_hz, const std::vector<double>& samples,
                   std::string& error);

// The sweep (kSweepFileName) and the tone (kToneFileName) at input_rate_hz,
// written into directory `dir`.
bool WriteMeasurementSignals(const std::string& dir, double input_rate_hz, std::string& error);

struct ConversionMeasurement {
  std::string format;  // of the analysed output
  double input_rate_hz = 0.0;
  double output_rate_hz = 0.0;
  double lower_nyquist_hz = 0.0;  // half the lower of the two rates
  double delay_samples = 0.0;     // of the sweep's output, at the output rate
  // In bands of 1/192 octave from 20 Hz to the start of the sweep's fade-out.
  std::vector<dsp::analysis::ResponsePoint> response;
  double ripple_db = 0.0;  // 20 Hz to 0.9 x lower_nyquist_hz
  std::optional<double> minus3db_hz;
  std::optional<double> level_20k_db;
  dsp::analysis::AliasingResult aliasing;
  std::optional<double> thdn_db;  // without a tone, nothing
};

// The sweep's output (and the tone's, when given) analysed against the
// analytic signals of input_rate_hz.
ConversionMeasurement AnalyseConvertedSignals(const WavSamples& sweep_output,
                                              const WavSamples* tone_output, double input_rate_hz);

struct MeasureRequest {
  ConversionSettingsCopy settings;
  double input_rate_hz = kDefaultMeasureInputRateHz;
  std::vector<MeasuredFormat> formats{MeasuredFormat::Pcm16, MeasuredFormat::Float32};
  bool with_tone = true;  // false: the sweep only (the response)
  engine::EngineOptions engine;
  // Polled while the conversions run (on the measuring thread): true stops
  // them, and the measurement ends without a result.
  std::function<bool()> stop_requested;
  // The language of the conversions' window, in which a refusal's box
  // (the error) is told.
  WindowLanguage language = WindowLanguage::kJapanese;
};

// Writes the signals into a temporary directory, converts them with the
// request's settings once per format, analyses the outputs and deletes the
// directory. Runs a program of its own on the calling thread, which becomes
// that program's main thread. Nothing, with `error` set, when a signal could
// not be written or converted (the settings refused: the box's text).
std::optional<std::vector<ConversionMeasurement>> MeasureConversion(const MeasureRequest& request,
                                                                    std::string& error);

}  // namespace app
