// Named parts of a conversion worker's job record, each with one owner.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "resampling/ConversionBudget.h"
#include "resampling/EngineOptions.h"
#include "wav/KernelIsa.h"

namespace engine {

class ConversionPool;
class FftDesigns;
class LowPassDesigns;
class WeightRowStore;

// The settings a conversion reads from the window at its start
// (PrepareConversion), as the conversion uses them.
struct ConversionSettings {
  int32_t target_rate_hz = 0;
  bool ToMono = false;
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
  // The size settings as typed, for the refusal lines.
  TypedSettings Typed;
  // The FFT object's arguments, chosen with the FFT row: the SumRange
  // setting it was asked for and the filter's.
  int32_t FftSumRangeRequest = 0;
  float FftCutoff = 0, FftAttenuationDb = 0, FftWidth = 0;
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
// is set. The window sets `plain` and `threads` from its EngineOptions, and
// hands every worker its pool and its low-pass designs.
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
  // Shared by the program's workers (null: the conversion's own pool, a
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

}  // namespace engine
