/*
 * Generates sweep and tone test signals and measures a conversion's output against them through
 * power-of-two transforms. The level measurements share one path: samples become spectrum bins,
 * BinsBetween turns a frequency range into bin indices, EnergyOf sums those bins and EnergyRatioDb
 * turns two sums into a level. EstimateDelaySamples instead works on the full complex
 * cross-spectrum; its kind of result is what SweepAliasing takes as delay_samples to place output
 * frames on the sweep's time axis. No state is kept between calls, and the transform tables are
 * rebuilt for each transform.
 */
#include "dsp/Analysis.h"

#include <algorithm>
#include <cmath>

#include "dsp/Bessel.h"
#include "dsp/Radix2.h"

namespace dsp::analysis {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLowestHz = 10.0;       // energy below this (DC) is left out
constexpr double kToneHalfBandHz = 4.0;  // what counts as the tone

double SweepRateConstant(const Sweep& sweep) {
  return sweep.duration_seconds / std::log(sweep.end_hz / sweep.start_hz);
}

// Raised-cosine gain of a fade of fade_seconds at both ends of [0, length].
double FadeGain(double t_seconds, double length_seconds, double fade_seconds) {
  if (fade_seconds <= 0.0) return 1.0;
  // Distance to the nearer end, so one formula serves both fades. Halfway into a fade the gain is
  // 0.5 - 0.5 cos(pi/2) = 0.5.
  const double edge = std::min(t_seconds, length_seconds - t_seconds);
  if (edge >= fade_seconds) return 1.0;
  if (edge <= 0.0) return 0.0;
  return 0.5 - 0.5 * std::cos(kPi * edge / fade_seconds);
}

// Transform of `data` (n complex values, n = 2^bits) in place, natural order.
void Transform(std::vector<std::complex<double>>& data, bool inverse) {
  const size_t n = data.size();
  // CeilLog2 rounds up, so n must already be a power of two; otherwise the tables would describe a
  // transform longer than the data.
  const int32_t bits = radix2::CeilLog2(static_cast<int64_t>(n));
  std::vector<double> twiddles;
  std::vector<int32_t> bit_rev;
  if (inverse)
    radix2::MakeInverseTable(bits, twiddles);
  else
    radix2::MakeForwardTable(bits, twiddles);
  radix2::MakeBitReverseTable(bits, bit_rev);
  // std::complex guarantees this layout: real and imaginary parts lie side by side as two doubles.
  std::span<double> values(reinterpret_cast<double*>(data.data()), 2 * n);
  // The 1/n goes on the inverse alone, so a forward and an inverse transform together restore the
  // input's scale. Passing bit_rev is what yields natural order.
  radix2::TransformDif(values, bits, twiddles, inverse ? 1.0 / static_cast<double>(n) : 1.0,
                       bit_rev);
}

std::vector<std::complex<double>> ComplexOf(std::span<const double> samples, size_t fft_size) {
  std::vector<std::complex<double>> data(fft_size);
  const size_t used = std::min(samples.size(), fft_size);
  for (size_t i = 0; i < used; ++i) data[i] = samples[i];
  return data;
}

// Bins of a spectrum of `bin_count` bins (spacing bin_hz) whose frequencies
// lie in [low_hz, high_hz]: [first, last], empty when first > last.
struct BinSpan {
  int64_t first = 0;
  int64_t last = -1;
};

BinSpan BinsBetween(double low_hz, double high_hz, double bin_hz, size_t bin_count) {
  const double top = static_cast<double>(bin_count) - 1.0;
  BinSpan span;
  // Clamping happens in double, before the cast, so far-off frequencies cannot overflow the
  // integer. The limits reach one past each end to keep a range outside the spectrum empty. With
  // 10 Hz bins, 15 to 42 Hz gives bins 2 to 4.
  span.first = static_cast<int64_t>(std::clamp(std::ceil(low_hz / bin_hz), 0.0, top + 1.0));
  span.last = static_cast<int64_t>(std::clamp(std::floor(high_hz / bin_hz), -1.0, top));
  return span;
}

// Energy of the bins of `range` that are not in `skip`.
double EnergyOf(std::span<const std::complex<double>> bins, BinSpan range, BinSpan skip = {}) {
  double energy = 0.0;
  for (int64_t k = range.first; k <= range.last; ++k)
    if (k < skip.first || k > skip.last) energy += std::norm(bins[static_cast<size_t>(k)]);
  return energy;
}

}  // namespace

Sweep StandardSweep(double input_rate_hz) {
  Sweep sweep;
  // At 44100 Hz the end becomes 0.99 x 22050 = 21829.5 Hz; at 48000 Hz the 22000 Hz limit applies.
  sweep.end_hz = std::min(22000.0, 0.99 * input_rate_hz / 2.0);
  return sweep;
}

double SweepFrequencyHz(const Sweep& sweep, double t_seconds) {
  // Not clamped, unlike SweepTimeAtHz: times outside the sweep extrapolate the exponential.
  // Halfway through, the default sweep is at the geometric mean, about 663 Hz.
  return sweep.start_hz * std::exp(t_seconds / SweepRateConstant(sweep));
}

double SweepTimeAtHz(const Sweep& sweep, double frequency_hz) {
  const double f = std::clamp(frequency_hz, sweep.start_hz, sweep.end_hz);
  return SweepRateConstant(sweep) * std::log(f / sweep.start_hz);
}

double SweepValue(const Sweep& sweep, double t_seconds) {
  if (t_seconds < 0.0 || t_seconds > sweep.duration_seconds) return 0.0;
  const double rate_constant = SweepRateConstant(sweep);
  // expm1 keeps the phase exact near t = 0.
  const double phase =
      2.0 * kPi * sweep.start_hz * rate_constant * std::expm1(t_seconds / rate_constant);
  return sweep.amplitude * FadeGain(t_seconds, sweep.duration_seconds, sweep.fade_seconds) *
         std::sin(phase);
}

std::vector<double> SampleSweep(const Sweep& sweep, double rate_hz, double delay_samples) {
  const auto count =
      static_cast<size_t>(std::llround((sweep.duration_seconds + sweep.tail_seconds) * rate_hz));
  std::vector<double> samples(count);
  // SweepValue is evaluated at the shifted time rather than interpolated, so fractional delays are
  // exact. Times before the sweep or in the tail yield zeros.
  for (size_t i = 0; i < count; ++i)
    samples[i] = SweepValue(sweep, (static_cast<double>(i) - delay_samples) / rate_hz);
  return samples;
}

std::vector<double> SampleTone(double frequency_hz, double amplitude, double seconds,
                               double rate_hz, double fade_seconds) {
  const auto count = static_cast<size_t>(std::llround(seconds * rate_hz));
  std::vector<double> samples(count);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate_hz;
    // The phase from the sample index modulo the tone's period keeps it exact.
    const double cycles = std::fmod(static_cast<double>(i) * frequency_hz, rate_hz) / rate_hz;
    samples[i] = amplitude * FadeGain(t, seconds, fade_seconds) * std::sin(2.0 * kPi * cycles);
  }
  return samples;
}

std::vector<double> KaiserWindow(size_t length, double beta) {
  std::vector<double> window(length, 1.0);
  // A single point would make half zero and divide by it below, so it keeps the weight 1.
  if (length < 2) return window;
  const double half = static_cast<double>(length - 1) / 2.0;
  const double norm = BesselI0Series(beta, false);
  for (size_t n = 0; n < length; ++n) {
    const double e = (static_cast<double>(n) - half) / half;
    // e runs from -1 to 1, and the max keeps rounding from pushing a negative value into the
    // square root. The end points get 1 / I0(beta).
    window[n] = BesselI0Series(beta * std::sqrt(std::max(0.0, 1.0 - e * e)), false) / norm;
  }
  return window;
}

// For beta = 20 this is sqrt(1 + 40.5), about 6.44 bins.
double KaiserMainLobeBins(double beta) { return std::sqrt(1.0 + (beta / kPi) * (beta / kPi)); }

size_t PowerOfTwoAtLeast(size_t count) {
  size_t n = 2;
  while (n < count) n *= 2;
  return n;
}

std::vector<std::complex<double>> RealSpectrum(std::span<const double> samples, size_t fft_size) {
  std::vector<std::complex<double>> data = ComplexOf(samples, fft_size);
  Transform(data, false);
  // The upper half of a real signal's spectrum mirrors the lower as conjugates, so dropping it
  // loses nothing. 8 points leave 5 bins, 0 to Nyquist.
  data.resize(fft_size / 2 + 1);
  return data;
}

double EstimateDelaySamples(std::span<const double> signal, std::span<const double> reference,
                            double rate_hz, int64_t max_lag_samples, double low_hz,
                            double high_hz) {
  // Room for the lags searched: the correlation is circular.
  const size_t n = PowerOfTwoAtLeast(std::max(signal.size(), reference.size()) +
                                     static_cast<size_t>(std::max<int64_t>(max_lag_samples, 0)));
  std::vector<std::complex<double>> cross = ComplexOf(signal, n);
  {
    std::vector<std::complex<double>> x = ComplexOf(reference, n);
    Transform(cross, false);
    Transform(x, false);
    // Conjugating the reference makes a late signal peak at a positive lag.
    for (size_t k = 0; k < n; ++k) cross[k] *= std::conj(x[k]);
  }
  std::vector<std::complex<double>> correlation = cross;
  Transform(correlation, true);

  // The integral lag: the correlation's largest value (lag l at index l mod n).
  int64_t best_lag = 0;
  double best = -1.0;
  // Staying below n/2 keeps positive and negative lags on separate indices: with n = 8, lags reach
  // 3 and lag -3 reads index 5.
  const int64_t max_lag = std::min<int64_t>(max_lag_samples, static_cast<int64_t>(n / 2) - 1);
  for (int64_t lag = -max_lag; lag <= max_lag; ++lag) {
    const size_t index = static_cast<size_t>(lag < 0 ? lag + static_cast<int64_t>(n) : lag);
    const double value = correlation[index].real();
    if (value > best) {
      best = value;
      best_lag = lag;
    }
  }
  // The fraction: with the integral lag taken out, the cross-spectrum's
  // phase is -2 pi f d / rate; a weighted fit through the origin gives d.
  double num = 0.0;
  double den = 0.0;
  const double bin_hz = rate_hz / static_cast<double>(n);
  // DC is left out because its phase says nothing about delay, and the Nyquist bin is left out
  // too.
  for (size_t k = 1; k < n / 2; ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    if (f < low_hz || f > high_hz) continue;
    const double omega = 2.0 * kPi * f / rate_hz;
    // Turning each bin forward by the integral lag leaves a small phase that needs no unwrapping
    // while the remainder is under one sample. A true delay of 12.3 with lag 12 leaves 0.3 to fit.
    const std::complex<double> turn = std::polar(1.0, omega * static_cast<double>(best_lag));
    const std::complex<double> rest = cross[k] * turn;
    const double weight = std::abs(rest);
    if (weight == 0.0) continue;
    // Least-squares slope of phase over omega, weighted by magnitude so that strong bins dominate.
    // Without usable bins den stays 0 and the integral lag stands alone.
    num += weight * omega * (-std::arg(rest));
    den += weight * omega * omega;
  }
  const double fraction = den > 0.0 ? num / den : 0.0;
  return static_cast<double>(best_lag) + fraction;
}

std::vector<ResponsePoint> SmoothedResponse(std::span<const double> output,
                                            std::span<const double> reference, double rate_hz,
                                            double low_hz, double high_hz, int bands_per_octave) {
  const size_t n = PowerOfTwoAtLeast(std::max(output.size(), reference.size()));
  const std::vector<std::complex<double>> y = RealSpectrum(output, n);
  const std::vector<std::complex<double>> x = RealSpectrum(reference, n);
  const double bin_hz = rate_hz / static_cast<double>(n);
  // Half a band as a frequency ratio, so neighbouring bands meet at their edges. With 24 bands per
  // octave it is about 1.0145: the band at 1000 Hz spans roughly 985.7 to 1014.5 Hz.
  const double half_band = std::exp2(0.5 / bands_per_octave);
  std::vector<ResponsePoint> points;
  for (int band = 0;; ++band) {
    const double centre = low_hz * std::exp2(static_cast<double>(band) / bands_per_octave);
    if (centre > high_hz) break;
    const BinSpan band_bins = BinsBetween(centre / half_band, centre * half_band, bin_hz, x.size());
    const double reference_energy = EnergyOf(x, band_bins);
    // Narrow low bands may contain no bin at all. They yield no point, so the points need not be
    // evenly spaced.
    if (reference_energy <= 0.0) continue;
    points.push_back({centre, EnergyRatioDb(EnergyOf(y, band_bins), reference_energy)});
  }
  return points;
}

double RippleDb(std::span<const ResponsePoint> response, double low_hz, double high_hz) {
  std::optional<double> lowest, highest;
  for (const ResponsePoint& p : response) {
    if (p.frequency_hz < low_hz || p.frequency_hz > high_hz) continue;
    lowest = std::min(lowest.value_or(p.level_db), p.level_db);
    highest = std::max(highest.value_or(p.level_db), p.level_db);
  }
  // Both optionals are set together, so testing one covers the other.
  return lowest ? *highest - *lowest : 0.0;
}

std::optional<double> Minus3DbHz(std::span<const ResponsePoint> response) {
  constexpr double kLevel = -3.0;
  for (size_t i = 0; i < response.size(); ++i) {
    if (response[i].level_db >= kLevel) continue;
    if (i == 0) return response[0].frequency_hz;
    const ResponsePoint& a = response[i - 1];
    const ResponsePoint& b = response[i];
    // Here a is at or above -3 dB and b below it, so the divisor is positive. Interpolation is
    // linear in dB over log frequency: -2 dB at 1000 Hz and -4 dB at 2000 Hz give share 0.5, about
    // 1414 Hz.
    const double share = (a.level_db - kLevel) / (a.level_db - b.level_db);
    return a.frequency_hz * std::pow(b.frequency_hz / a.frequency_hz, share);
  }
  return std::nullopt;
}

std::optional<double> LevelAtHz(std::span<const ResponsePoint> response, double frequency_hz) {
  // Points must be in ascending frequency, as SmoothedResponse delivers them. At least two are
  // needed, since a level is read from a pair.
  for (size_t i = 1; i < response.size(); ++i) {
    const ResponsePoint& a = response[i - 1];
    const ResponsePoint& b = response[i];
    if (frequency_hz < a.frequency_hz || frequency_hz > b.frequency_hz) continue;
    const double share =
        std::log(frequency_hz / a.frequency_hz) / std::log(b.frequency_hz / a.frequency_hz);
    return a.level_db + share * (b.level_db - a.level_db);
  }
  return std::nullopt;
}

AliasingResult SweepAliasing(std::span<const double> output, const Sweep& sweep, double rate_hz,
                             double delay_samples, double top_hz, size_t frame_samples, double beta,
                             double guard_bins) {
  AliasingResult result;
  const std::vector<double> window = KaiserWindow(frame_samples, beta);
  const double bin_hz = rate_hz / static_cast<double>(frame_samples);
  // For the default beta and guard at 48000 Hz, (6.44 + 2) x 11.72 Hz widens the band by about 99
  // Hz on each side. Less would count the window's own spread as aliasing.
  const double widen_hz = (KaiserMainLobeBins(beta) + guard_bins) * bin_hz;
  const double first_t = sweep.fade_seconds;
  const double last_t = sweep.duration_seconds - sweep.fade_seconds;
  std::vector<double> frame(frame_samples);
  for (size_t start = 0; start + frame_samples <= output.size(); start += frame_samples / 2) {
    const double t_begin = (static_cast<double>(start) - delay_samples) / rate_hz;
    const double t_end = t_begin + static_cast<double>(frame_samples - 1) / rate_hz;
    // Early frames are skipped, but the later tests can end the loop because time and sweep
    // frequency both rise from frame to frame.
    if (t_begin < first_t) continue;
    if (t_end > last_t) break;
    const double f_low = SweepFrequencyHz(sweep, t_begin);
    const double f_high = SweepFrequencyHz(sweep, t_end);
    if (f_high > top_hz) break;
    for (size_t i = 0; i < frame_samples; ++i) frame[i] = output[start + i] * window[i];
    const std::vector<std::complex<double>> bins = RealSpectrum(frame, frame_samples);
    const BinSpan band = BinsBetween(f_low - widen_hz, f_high + widen_hz, bin_hz, bins.size());
    const BinSpan whole = BinsBetween(kLowestHz, rate_hz / 2.0, bin_hz, bins.size());
    const double ratio_db = EnergyRatioDb(EnergyOf(bins, whole, band), EnergyOf(bins, band));
    ++result.frames;
    // The first frame is taken unconditionally, so at_hz is set even when its ratio equals the
    // initial -400 dB.
    if (result.frames == 1 || ratio_db > result.worst_db) {
      result.worst_db = ratio_db;
      result.at_hz = SweepFrequencyHz(sweep, 0.5 * (t_begin + t_end));
    }
  }
  return result;
}

double ThdPlusNoiseDb(std::span<const double> tone, double rate_hz, double tone_hz, double upper_hz,
                      double beta) {
  size_t n = 2;
  while (n * 2 <= tone.size()) n *= 2;
  // Centring the stretch keeps it away from the tone's fades: 100000 samples give n = 65536 and
  // start = 17232.
  const size_t start = (tone.size() - n) / 2;
  const std::vector<double> window = KaiserWindow(n, beta);
  std::vector<double> stretch(n);
  for (size_t i = 0; i < n; ++i) stretch[i] = tone[start + i] * window[i];
  const std::vector<std::complex<double>> bins = RealSpectrum(stretch, n);
  const double bin_hz = rate_hz / static_cast<double>(n);
  // The band is fixed in Hz while the main lobe is fixed in bins, so the stretch must be long
  // enough for the lobe to fit. At 48000 Hz with 131072 points and beta 20 the lobe reaches about
  // 2.4 Hz, inside the 4 Hz.
  const BinSpan band =
      BinsBetween(tone_hz - kToneHalfBandHz, tone_hz + kToneHalfBandHz, bin_hz, bins.size());
  const BinSpan whole = BinsBetween(kLowestHz, upper_hz, bin_hz, bins.size());
  return EnergyRatioDb(EnergyOf(bins, whole, band), EnergyOf(bins, band));
}

double EnergyRatioDb(double numerator, double denominator) {
  // Keeps log10 away from zero and the division from a zero denominator; either case reads as the
  // floor. A ratio of 1e-12 gives -120 dB.
  if (numerator <= 0.0 || denominator <= 0.0) return -400.0;
  return std::max(-400.0, 10.0 * std::log10(numerator / denominator));
}

}  // namespace dsp::analysis
