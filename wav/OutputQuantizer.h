// The encoder of a conversion's output samples around the sample codecs:
// optional TPDF dither before the rounding to integers, and the tally of
// the samples the clip changed.
//
// Dither. Each integer sample gets d LSB added before it is rounded, d the
// sum of two independent uniform values in [-0.5, 0.5) (a triangular
// density over [-1, 1)); a 24-bit sample, whose encoder's last step rounds
// toward minus infinity, half an LSB more, so that it rounds to nearest. d is a pure function of
// (seed, channel, output frame index), a counter-based hash, so the bytes do not depend on the
// block lengths, the engine or the threads that made the sums. Float output
// gets no dither.
//
// Rounding of undithered 24-bit samples (Rounding24): the 24-bit encoder
// rounds to the nearest 32-bit value and drops the low 8 bits, which lands
// between 1 LSB below and the value itself (a mean error of -0.5 LSB); the
// default conversion keeps those bytes. Nearest adds the half LSB first, as
// the dithered path does, so the error lies within +-0.5 LSB.
//
// Clipping. A sample is clipped when rounding it without the clip would give
// a value the integer format cannot hold: for 16 bits, v >= 32767.5 or v <=
// -32768.5 (v = sample x gain + dither, in 16-bit units); for 24 bits the
// same with v x 65536 against 2^31 - 0.5 and -2^31 - 0.5 (the 24-bit sample
// is the rounded 32-bit value shifted right by 8). Float output never clips.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wav/KernelIsa.h"
#include "wav/OutputFile.h"

namespace engine {

// What the encoder clipped in one converted file (integer output only).
struct ClipFigures {
  int64_t clipped_samples = 0;  // samples held at the format's full scale
  double peak = 0;              // largest |sample x gain| before the clip, 16-bit units
  double peak_dbfs = 0;         // 20 log10(peak / 32768)
  // The VolumeDb setting that keeps the file inside full scale; none where
  // no setting would (a peak that is not finite).
  std::optional<double> suggested_volume_db;
};

// The seed of every file's dither: the same input gives the same bytes.
inline constexpr uint64_t kDitherSeed = 0x5045'4c56'414e'4531ULL;

// The dither of one sample, in LSB of the output format: in [-1, 1).
double TpdfDitherLsb(uint64_t seed, int channel, int64_t frame);

// The largest volume setting, dB. The largest sample a conversion carries
// is 2^24 times full scale (float inputs are held there, SampleCodec.cpp);
// the low-pass and SINC sums may raise it by less than 2^8 (the sum of the
// weights' magnitudes of the longest filters the budget lets through); and
// the result must stay finite as a 32-bit float sample, at most FLT_MAX
// times full scale. 10^(577/20) x 2^32 is below FLT_MAX (3.4e38), 10^(578/20)
// x 2^32 above it. The integer outputs, in double until their clip, hold far
// more.
inline constexpr double kMaxVolumeDb = 577;

// Whether a volume setting of `volume_db` keeps every sample finite: at
// most kMaxVolumeDb (and a number).
inline bool VolumeDbFits(double volume_db) { return volume_db <= kMaxVolumeDb; }

// The refusal of a volume setting that does not fit, `setting` as the user
// gave it ("--volume 1e308"): "--volume 1e308 overflows; the largest gain is
// 577 dB".
std::string VolumeRefusal(const std::string& setting);

// The volume setting (dB, whole) that keeps a file of these figures, made
// with `volume_db`, inside full scale, dither included: `volume_db` minus
// the peak rounded up to a whole dB (one more where that still reaches the
// last LSB below full scale). None where no setting would serve: a peak
// that is not finite, or a setting that would not fit itself.
std::optional<double> VolumeDbAvoidingClip(double peak, double volume_db);

// How an undithered 24-bit sample is rounded (see the top of this file).
enum class Rounding24 { DropLowBits, Nearest };

// Whose dither the channels of a frame get: the file's (each channel its
// own key), or each channel the dither of a mono file of its samples (the
// same key for every channel of a frame).
enum class DitherKeys { OfTheFile, EachChannelAlone };

class OutputQuantizer {
 public:
  OutputQuantizer() = default;
  // sample_bytes 2 or 3 for Pcm; channels per frame, 1 or 2; gain linear;
  // isa: the kernels that encode (the same bytes either way); rounding24
  // matters for undithered 24-bit output only.
  OutputQuantizer(OutputEncoding encoding, int sample_bytes, int channels, double gain, bool dither,
                  KernelIsa isa, Rounding24 rounding24 = Rounding24::DropLowBits,
                  DitherKeys dither_keys = DitherKeys::OfTheFile);

  // Encodes the interleaved frames `in` (16-bit units), whose first frame
  // is output frame `first_frame` of the file, into `out` (in.size() x
  // sample bytes), counting what is clipped.
  void EncodeFrames(std::span<const double> in, int64_t first_frame, std::span<uint8_t> out);

  // The file's figures so far; suggested_volume_db needs the volume set.
  ClipFigures Figures(double volume_db) const;

  // Takes over the tally of `other`, a copy that encoded other frames of
  // the same file, and clears it there.
  void TakeTally(OutputQuantizer& other);
  // This quantizer with an empty tally: encodes as this one does.
  OutputQuantizer EmptyCopy() const {
    OutputQuantizer copy = *this;
    copy.clipped_samples_ = 0;
    copy.peak_ = 0;
    return copy;
  }

 private:
  void Tally(std::span<const double> in);
  // The 16- or 24-bit samples of x * gain, clipped and rounded.
  void EncodeIntegers(std::span<const double> in, double gain, std::span<uint8_t> out) const;
  // The samples with dither (or, for Rounding24::Nearest, the half LSB)
  // added first.
  void EncodeOffset(std::span<const double> in, int64_t first_frame, std::span<uint8_t> out);

  OutputEncoding encoding_ = OutputEncoding::Pcm;
  int sample_bytes_ = 2;
  int channels_ = 1;
  double gain_ = 1;
  bool dither_ = false;
  bool nearest24_ = false;  // undithered 24-bit samples round to nearest
  DitherKeys dither_keys_ = DitherKeys::OfTheFile;
  KernelIsa isa_ = KernelIsa::Generic;
  int64_t clipped_samples_ = 0;
  double peak_ = 0;  // largest |sample x gain|, 16-bit units
};

}  // namespace engine
