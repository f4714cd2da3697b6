// The record a conversion of one file works from: the input's header facts,
// the output's format, the settings as typed values, the set-up's choice of
// path with its tables and FFT object, how the SINC engine runs with the
// stores it shares, and where the conversion's log lines go. Nothing in it
// reaches a window or a thread of the caller.
//
// Converting samples held in memory (no files): fill `source` (rate,
// channels, encoding, sample bytes; data_bytes and frames_present as large
// as the input may be), `output_format`, `settings` and `engine`, point
// `log` at a ConversionLog, call SetUpConversion, then MakeBlockConverter
// (BlockConverter.h) and drive it: Prepare, then per read ReadBuffer filled
// with ReadRequestBytes' bytes and ConvertBlock, then Flush; the encoded
// frames arrive at the caller's BlockOutput.
//
// Units: rates in Hz; "frames" are sample frames (one value per channel),
// "samples" single channel values, "bytes" bytes of a file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/FftOverlapAdd.h"
#include "resampling/ConversionBudget.h"
#include "resampling/EngineOptions.h"
#include "wav/KernelIsa.h"
#include "wav/OutputFile.h"
#include "wav/OutputQuantizer.h"
#include "wav/SampleCodec.h"

namespace engine {

class ConversionPool;
class FftDesigns;
class LowPassDesigns;
class WeightRowStore;

// The settings of a conversion, as the conversion uses them.
struct ConversionSettings {
  int32_t target_rate_hz = 0;
  bool ToMono = false;
  // The input channels the output holds, zero-based, in the output's order,
  // each converted as the mono file of its samples; empty: every channel.
  std::vector<int32_t> Channels;
  bool SkipSincSameRate = false;
  bool LowPassOff = false;
  bool PseudoMinPhase = false;
  int32_t SumRange = 0;       // taps per side in use (FFT: the object's sum_range)
  float AttenuationDb = 0;    // dB
  float TransitionRatio = 0;  // 1 - PassbandRatio, fraction of fs/2
  bool UseSinTable = false;   // false as well when the table has no entries
  int32_t SinTableSize = 0;   // entries
  // Shape of the SINC weights (SincKernels.h): Kaiser beta over the taps
  // (0: none) and the cut-off ratio of the sum (SincScale: a fraction of the
  // lower Nyquist; 1: the plain sum at the input's Nyquist).
  double SincWindowBeta = 0;
  double SincCutoffRatio = 1;
  double VolumeGain = 1;  // linear, from VolumeDb
  double VolumeDb = 0;    // dB, as typed
  // The input's metadata chunks are copied behind the output's data.
  bool KeepMetadata = true;
  // The output holds round(input frames x target rate / input rate) frames:
  // the end goes on with the input continued by zeros.
  bool ExactLength = false;
  // TPDF dither of 1 LSB peak before the rounding to 16 or 24 bits.
  bool Dither = false;
  // Whose dither: a file's own, or (the channels of a file converted
  // apart) each channel that of the mono file of its samples.
  DitherKeys DitherKeysOf = DitherKeys::OfTheFile;
  // The size settings as typed, for the refusal lines.
  TypedSettings Typed;
  // The FFT object's arguments, chosen with the FFT row: the SumRange
  // setting it was asked for and the filter's.
  int32_t FftSumRangeRequest = 0;
  float FftCutoff = 0, FftAttenuationDb = 0, FftWidth = 0;
};

// How undithered 24-bit samples are rounded: to nearest where the SINC sum is
// shaped (a window or a cut-off of its own, as the presets high and best
// set), as the 24-bit output of the plain sum has always been rounded
// otherwise.
inline Rounding24 Rounding24Of(const ConversionSettings& s) {
  return s.SincWindowBeta > 0 || s.SincCutoffRatio != 1 ? Rounding24::Nearest
                                                        : Rounding24::DropLowBits;
}

// A number that only some paths read (the FFT filter rows' own): its value,
// or the parse's message where the text was none. Value() throws then, as
// the parse would have where the path reads it.
struct OptionalNumber {
  std::optional<double> value;
  std::string error;
  double Value() const;
};

// The choices besides the settings that decide the path: the FFT path asked
// for at exactly 4x (unset: the SINC path's tables), the FFT low-pass at
// equal rates, the pass band, and the filter of the zero-insertion rows.
struct PathChoice {
  std::optional<dsp::FftMode> fft_at_4x;
  bool fft_low_pass_same_rate = false;
  double passband = 0;                // fraction of fs/2
  OptionalNumber fft_cutoff;          // fraction of fs
  OptionalNumber fft_attenuation_db;  // dB
  OptionalNumber fft_width;           // fraction of fs
  // The last two as typed, for the refusal lines.
  std::string fft_attenuation_text;
  std::string fft_width_text;
};

// The lookup tables of the SINC path.
struct SincTables {
  std::vector<double> sin_table;  // SinTableSize + 2 entries
  double sin_step = 0;            // radians per entry
  // SINC weights of the exact 2x/4x path at a quarter, a half and three
  // quarters of a frame: 2 * SumRange + 2 entries each.
  std::vector<double> quarter;
  std::vector<double> half;
  std::vector<double> three_quarter;
};

// How the SINC path runs. The fast engine (SincKernelsFast.h) writes the
// same bytes as the plain reference kernels; the plain ones run when `plain`
// is set. A front end sets `plain` and `threads` from its EngineOptions, and
// hands every job its pool and its low-pass designs.
struct SincEngineOptions {
  bool plain = false;
  int32_t threads = 0;  // pool threads; 0: every processor this process may run on
  // The widest instruction set the fast engine and the encoder may use
  // (they take the best the processor has up to it).
  KernelIsa max_isa = KernelIsa::Avx512;
  bool work_floors = true;  // false (tests): the fast engine splits every run, however small
  // Input samples per block when below 32768 (rounded down to whole frames,
  // and at least the low-pass's length in frames), and per range when below
  // a range's own length, for tests: the output must not depend on it. 0:
  // 32768 samples a block, ranges as long as the pool's size makes them.
  int64_t block_samples = 0;
  SincFlight flight = SincFlight::Auto;
  // Shared by the program's jobs (null: the conversion's own pool, a
  // low-pass and an FFT filter designed for the file alone, weight rows of
  // its own).
  std::shared_ptr<ConversionPool> pool;
  std::shared_ptr<LowPassDesigns> low_pass_designs;
  std::shared_ptr<FftDesigns> fft_designs;
  std::shared_ptr<WeightRowStore> row_store;

  // The fast engine's and the output encoder's instruction set: Generic
  // with the plain kernels.
  KernelIsa Isa() const { return plain ? KernelIsa::Generic : std::min(BestKernelIsa(), max_isa); }
};

// The facts of the input that a conversion reads.
struct SourceFormat {
  int32_t rate_hz = 0;
  int channels = 0;
  int bits_per_sample = 0;  // the fmt chunk's, for the set-up's sizes
  int sample_bytes = 2;     // of the decoded encoding
  SampleDecoding encoding;
  int64_t data_bytes = 0;      // of sample data, as the header announces them
  int64_t frames_present = 0;  // whole frames the input holds of them
  // Bytes of the input from the first sample byte to its end (the data, and
  // any chunks behind it): the FFT path's reads may run into them.
  int64_t bytes_from_first_sample = 0;
};

// The format of the encoded output.
struct TargetFormat {
  int channels = 1;
  int sample_bytes = 2;  // 2, 3 or 4
  OutputEncoding encoding = OutputEncoding::Pcm;
};

// Where a conversion's log lines go. Called on the thread that runs the
// conversion, never from its pool.
class ConversionLog {
 public:
  virtual ~ConversionLog() = default;
  // A line of the conversion's own log.
  virtual void LogLine(const std::string& line) = 0;
  // A line of the low-pass design (the window shows them in the first
  // log, whichever job made the design).
  virtual void LogDesignLine(const std::string& line) = 0;
  // The cut-off scale the low-pass uses, for display.
  virtual void ShowCutoffRatio(float ratio) = 0;
};

struct ConversionJob {
  SourceFormat source;
  TargetFormat output_format;
  ConversionSettings settings;
  // The lookup tables of the SINC path: SetUpConversion makes them,
  // ReleaseConversionTables frees them.
  SincTables tables;
  bool SincTablesHeld() const { return !tables.half.empty(); }
  // How the SINC path runs (front ends, tests and benchmarks choose).
  SincEngineOptions engine;

  // The path SetUpConversion chose, with the FFT object of the FFT rows.
  int32_t exact_upsample_factor = 0;  // 2 or 4 for exact 2x/4x up-sampling, else 0
  int32_t FftMode = -1;
  int32_t fft_rate_factor = 4;  // output frames per input frame of the FFT path
  std::unique_ptr<dsp::FftOverlapAdd> FftFilter;
  bool FftActive() const { return FftFilter != nullptr; }

  // SetUpConversion could not allocate a table: the file is refused.
  bool SetupFailed = false;
  // Not empty when SetUpConversion found that the conversion would need
  // more than MemoryBudgetBytes (and allocated nothing): the reason the
  // file is refused with, before its output is claimed.
  std::string SetupRefusal;
  // The budget of kConversionBudgetBytes; tests lower it.
  int64_t MemoryBudgetBytes = kConversionBudgetBytes;

  // Never null while a conversion runs.
  ConversionLog* log = nullptr;

  // The sizes of a SINC conversion of the input with these settings, for
  // `channels` input channels and `out_sample_bytes`.
  SincPlan SincPlanFor(int channels, int out_sample_bytes) const;
  // Taps on each side of an output instant in the SINC sum of this file: 1
  // when the sum is omitted at equal rates, else SumRange (at least 1). A
  // shaped sum (window or cut-off) counts SumRange at the lower rate, so
  // that a down-sampling, whose weights stretch by input / target rate,
  // spans ceil(SumRange * input / target) input frames on each side.
  int32_t SincTapsPerSide() const;
  FftPlan FftPlanFor(int channels, int out_sample_bytes) const;
  // sin(x)/x, x in radians, through the sin table when UseSinTable is set.
  double SincKernel(double x) const;
};

// The set-up of a conversion once `settings` (and source.rate_hz) are in
// place: the path chosen from the rates and `path`, the volume and the
// memory budget checked (SetupRefusal), then the sin table, the FFT object
// and the 2x/4x tables made (their lines logged). `budget_channels`: the
// channels the budget counts before the input's own are known. A failed
// allocation sets SetupFailed and leaves no table behind. Throws what the
// parse of an FFT filter text throws.
void SetUpConversion(ConversionJob& job, const PathChoice& path, int budget_channels);
// Frees the tables and the FFT object of the last set-up.
void ReleaseConversionTables(ConversionJob& job);

}  // namespace engine
