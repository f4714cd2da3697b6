#include "wav/OutputQuantizer.h"

#include <algorithm>
#include <cmath>

#include "wav/EncoderKernels.h"
#include "wav/SampleCodec.h"

namespace engine {

namespace {

// Thresholds of the rounding past the formats' ranges (see the header).
constexpr double kClip16High = 32767.5;
constexpr double kClip16Low = -32768.5;
constexpr double kClip24High = 2147483647.5;  // of v x 65536
constexpr double kClip24Low = -2147483648.5;  // of v x 65536
constexpr double kFullScale = 32768.0;        // 16-bit units

// The largest of `peak` and |x * gain| over `in`, NaNs left out (max(m,
// NaN) is m). Four running maxima: the comparisons do not wait on one
// another, and the largest is the same in any order.
double PeakOf(std::span<const double> in, double gain, double peak) {
  double m[4] = {peak, peak, peak, peak};
  size_t i = 0;
  for (; i + 4 <= in.size(); i += 4)
    for (size_t k = 0; k < 4; ++k) m[k] = std::max(m[k], std::fabs(in[i + k] * gain));
  for (; i < in.size(); ++i) m[0] = std::max(m[0], std::fabs(in[i] * gain));
  return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

// The samples x * gain (16-bit units) of `in` that the rounding would put
// past the format's range.
int64_t CountClipped(std::span<const double> in, double gain, int sample_bytes) {
  int64_t clipped = 0;
  if (sample_bytes == 2) {
    for (const double x : in) {
      const double v = x * gain;
      clipped += (v >= kClip16High) | (v <= kClip16Low);
    }
  } else {
    for (const double x : in) {
      const double w = x * gain * 65536;
      clipped += (w >= kClip24High) | (w <= kClip24Low);
    }
  }
  return clipped;
}

}  // namespace

double TpdfDitherLsb(uint64_t seed, int channel, int64_t frame) {
  // The frame and the channel enter apart, so neighbouring keys give
  // unrelated values; stereo samples in order have consecutive keys.
  return DitherOfKey(seed, static_cast<uint64_t>(frame) * 2 + static_cast<uint64_t>(channel & 1) +
                               (static_cast<uint64_t>(channel >> 1) << 62));
}

std::string VolumeRefusal(const std::string& setting) {
  return setting + " overflows; the largest gain is " +
         std::to_string(static_cast<int>(kMaxVolumeDb)) + " dB";
}

std::optional<double> VolumeDbAvoidingClip(double peak, double volume_db) {
  if (!std::isfinite(peak)) return std::nullopt;
  if (!(peak > 0)) return volume_db;
  double lower_db = std::ceil(20 * std::log10(peak / kFullScale));
  // One LSB of room below the rounding's limit takes the dither too.
  while (peak * std::pow(10.0, -lower_db * 0.05) > kClip16High - 1) lower_db += 1;
  const double suggested_db = volume_db - lower_db;
  if (!std::isfinite(suggested_db) || !VolumeDbFits(suggested_db)) return std::nullopt;
  return suggested_db;
}

OutputQuantizer::OutputQuantizer(OutputEncoding encoding, int sample_bytes, int channels,
                                 double gain, bool dither, KernelIsa isa, Rounding24 rounding24,
                                 DitherKeys dither_keys)
    : encoding_(encoding),
      sample_bytes_(sample_bytes),
      channels_(std::max(channels, 1)),
      gain_(gain),
      dither_(dither && encoding == OutputEncoding::Pcm),
      nearest24_(!dither_ && encoding == OutputEncoding::Pcm && sample_bytes == 3 &&
                 rounding24 == Rounding24::Nearest),
      dither_keys_(dither_keys),
      isa_(isa) {}

void OutputQuantizer::EncodeFrames(std::span<const double> in, int64_t first_frame,
                                   std::span<uint8_t> out) {
  if (encoding_ == OutputEncoding::Float) {
    EncodeBlockFloat(in, gain_, out);
    return;
  }
  if (dither_ || nearest24_) {
    EncodeOffset(in, first_frame, out);
    return;
  }
  Tally(in);
  EncodeIntegers(in, gain_, out);
}

void OutputQuantizer::EncodeIntegers(std::span<const double> in, double gain,
                                     std::span<uint8_t> out) const {
  if (sample_bytes_ == 2)
    EncodeBlock16(isa_, in, gain, out);
  else
    EncodeBlock24(in, gain, out);
}

// The undithered samples' clip count and peak, in a pass of its own: the
// block encoders stay branch-free.
void OutputQuantizer::Tally(std::span<const double> in) {
  peak_ = PeakOf(in, gain_, peak_);
  clipped_samples_ += CountClipped(in, gain_, sample_bytes_);
}

// In chunks: the dithered (or offset) values of a chunk's samples first (the
// dither of each depends on its frame and channel), their tally, then the
// branch-free block encoder with unit gain, which takes each value as it is.
void OutputQuantizer::EncodeOffset(std::span<const double> in, int64_t first_frame,
                                   std::span<uint8_t> out) {
  // One LSB in 16-bit units: 1 for 16 bits, 1/256 for 24 bits. The 24-bit
  // sample is the rounded 32-bit value shifted right by 8, which rounds
  // toward minus infinity: half an LSB more makes the dithered sample round
  // to nearest.
  const double lsb = sample_bytes_ == 2 ? 1.0 : 1.0 / 256;
  const double offset_lsb = sample_bytes_ == 2 ? 0.0 : 0.5;
  const int channels = channels_;
  const double gain = gain_;
  constexpr int64_t kChunkSamples = 2048;
  double dithered[kChunkSamples];
  const int64_t chunk_frames = std::max<int64_t>(kChunkSamples / channels, 1);
  const auto frames = static_cast<int64_t>(in.size()) / channels;
  int64_t clipped = 0;
  double peak = peak_;
  for (int64_t f0 = 0; f0 < frames; f0 += chunk_frames) {
    const int64_t n_frames = std::min(chunk_frames, frames - f0);
    const int64_t n = n_frames * channels;
    const std::span<const double> signal =
        in.subspan(static_cast<size_t>(f0 * channels), static_cast<size_t>(n));
    // Sample keys (see TpdfDitherLsb): 2 x frame + channel, channels 1 or 2.
    const auto first_key = static_cast<uint64_t>(first_frame + f0) * 2;
    if (dither_ && channels == 2 && dither_keys_ == DitherKeys::EachChannelAlone) {
      // Each channel on its own, with the keys of a mono file (2 x frame).
      double alone[kChunkSamples / 2], alone_dithered[kChunkSamples / 2];
      const std::span<double> alone_out(alone_dithered, static_cast<size_t>(n_frames));
      for (int c = 0; c < 2; ++c) {
        for (int64_t f = 0; f < n_frames; ++f) alone[f] = signal[static_cast<size_t>(2 * f + c)];
        AddDither(isa_, std::span<const double>(alone, static_cast<size_t>(n_frames)), gain,
                  kDitherSeed, first_key, 2, offset_lsb, lsb, alone_out);
        for (int64_t f = 0; f < n_frames; ++f) dithered[2 * f + c] = alone_dithered[f];
      }
    } else if (dither_) {
      AddDither(isa_, signal, gain, kDitherSeed, first_key, channels == 2 ? 1 : 2, offset_lsb, lsb,
                std::span<double>(dithered, static_cast<size_t>(n)));
    } else {
      for (int64_t i = 0; i < n; ++i)
        dithered[i] = signal[static_cast<size_t>(i)] * gain + offset_lsb * lsb;
    }
    peak = PeakOf(signal, gain, peak);
    const std::span<const double> values(dithered, static_cast<size_t>(n));
    clipped += CountClipped(values, 1.0, sample_bytes_);
    const auto bytes = static_cast<size_t>(sample_bytes_);
    const std::span<uint8_t> to =
        out.subspan(static_cast<size_t>(f0 * channels) * bytes, static_cast<size_t>(n) * bytes);
    EncodeIntegers(values, 1.0, to);
  }
  clipped_samples_ += clipped;
  peak_ = peak;
}

ClipFigures OutputQuantizer::Figures(double volume_db) const {
  ClipFigures f;
  f.clipped_samples = clipped_samples_;
  f.peak = peak_;
  f.peak_dbfs = peak_ > 0 ? 20 * std::log10(peak_ / kFullScale) : -INFINITY;
  f.suggested_volume_db = VolumeDbAvoidingClip(peak_, volume_db);
  return f;
}

void OutputQuantizer::TakeTally(OutputQuantizer& other) {
  clipped_samples_ += other.clipped_samples_;
  peak_ = std::max(peak_, other.peak_);
  other.clipped_samples_ = 0;
  other.peak_ = 0;
}

}  // namespace engine
