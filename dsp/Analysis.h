// Measurement of a conversion from test signals: the analytic exponential
// sweep and steady tone that go in, and what comes out compared with them
// (magnitude response, aliasing and imaging over the sweep, THD+N of the tone).
//
// Units: rates and frequencies in Hz, times in seconds, levels in dB, sample
// values as fractions of full scale (1.0 = 0 dBFS). Pure functions.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dsp::analysis {

// An exponential sweep from start_hz to end_hz over duration_seconds,
// phase 2 pi start_hz L (e^(t/L) - 1) with L = duration / ln(end/start),
// raised-cosine fades of fade_seconds at both ends, silence after it.
struct Sweep {
  double start_hz = 20.0;
  double end_hz = 22000.0;
  double duration_seconds = 10.0;
  double amplitude = 0.5;  // -6 dBFS
  double fade_seconds = 0.05;
  double tail_seconds = 0.25;  // silence after the sweep, room for the conversion's end
};

// The sweep of the measurements for an input rate: 20 Hz to 22 kHz, the
// end held to 0.99 of the input's Nyquist frequency.
Sweep StandardSweep(double input_rate_hz);

// Instantaneous frequency at time t (seconds from the sweep's start).
double SweepFrequencyHz(const Sweep& sweep, double t_seconds);
// Time at which the sweep passes frequency_hz (clamped to the sweep).
double SweepTimeAtHz(const Sweep& sweep, double frequency_hz);
// Value at time t, fades included; 0 outside the sweep.
double SweepValue(const Sweep& sweep, double t_seconds);
// The sweep sampled at rate_hz, delayed by delay_samples (any real number),
// sweep and tail: round((duration + tail) x rate) samples.
std::vector<double> SampleSweep(const Sweep& sweep, double rate_hz, double delay_samples = 0.0);

// A steady sine of frequency_hz and amplitude, with raised-cosine fades of
// fade_seconds at both ends.
std::vector<double> SampleTone(double frequency_hz, double amplitude, double seconds,
                               double rate_hz, double fade_seconds);

// Symmetric Kaiser window of `length` points, 1 at the centre.
std::vector<double> KaiserWindow(size_t length, double beta);
// Half-width of the Kaiser window's main lobe in bins of a transform of
// the window's length: sqrt(1 + (beta/pi)^2).
double KaiserMainLobeBins(double beta);

// The first fft_size/2 + 1 bins of the transform of `samples` zero-padded
// (or cut) to fft_size points, a power of two of at least 2.
std::vector<std::complex<double>> RealSpectrum(std::span<const double> samples, size_t fft_size);

// The smallest power of two of at least `count` (and at least 2).
size_t PowerOfTwoAtLeast(size_t count);

// The delay of `signal` against `reference` in samples (positive: the
// signal is late): the peak of their cross-correlation within +-max_lag,
// then the fraction from the phase of their cross-spectrum between low_hz
// and high_hz (a pure delay has a straight phase).
double EstimateDelaySamples(std::span<const double> signal, std::span<const double> reference,
                            double rate_hz, int64_t max_lag_samples, double low_hz, double high_hz);

struct ResponsePoint {
  double frequency_hz = 0.0;  // the band's centre (geometric)
  double level_db = 0.0;      // output energy over reference energy in the band
};

// Magnitude response from the ratio of the spectra of `output` and
// `reference` (both at rate_hz, aligned), smoothed in bands of
// 1/bands_per_octave octave centred from low_hz up to high_hz.
std::vector<ResponsePoint> SmoothedResponse(std::span<const double> output,
                                            std::span<const double> reference, double rate_hz,
                                            double low_hz, double high_hz,
                                            int bands_per_octave = 24);

// Peak-to-peak level of the points between low_hz and high_hz, dB; 0 when
// none lies there.
double RippleDb(std::span<const ResponsePoint> response, double low_hz, double high_hz);
// The first frequency at which the level falls below -3 dB (interpolated
// between points); nothing when it stays above.
std::optional<double> Minus3DbHz(std::span<const ResponsePoint> response);
// The level at frequency_hz, interpolated between points; nothing outside them.
std::optional<double> LevelAtHz(std::span<const ResponsePoint> response, double frequency_hz);

struct AliasingResult {
  double worst_db = -400.0;  // energy outside the sweep's band over energy inside, worst frame
  double at_hz = 0.0;        // the sweep's frequency at the centre of that frame
  int frames = 0;            // frames measured
};

// The sweep's output analysed in Kaiser-windowed frames of frame_samples
// (half-overlapped): in each frame the band the sweep occupies (its
// frequency over the frame, widened by the window's main lobe and
// guard_bins), the energy outside it from 10 Hz to rate/2 over the energy
// inside. Frames are those wholly inside the sweep between its fades whose
// highest frequency is at most top_hz (the pass band: above it the sweep
// itself is filtered away). `delay_samples`: the output's delay.
AliasingResult SweepAliasing(std::span<const double> output, const Sweep& sweep, double rate_hz,
                             double delay_samples, double top_hz, size_t frame_samples = 4096,
                             double beta = 20.0, double guard_bins = 2.0);

// THD+N of a steady tone, dB: a Kaiser-windowed spectrum of the largest
// power-of-two stretch from the middle of `tone`; the energy from 10 Hz to
// upper_hz outside tone_hz +-4 Hz over the energy inside.
double ThdPlusNoiseDb(std::span<const double> tone, double rate_hz, double tone_hz, double upper_hz,
                      double beta = 20.0);

// 10 log10 of an energy ratio, held to -400 dB for a zero ratio.
double EnergyRatioDb(double numerator, double denominator);

}  // namespace dsp::analysis
