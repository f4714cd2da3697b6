// The window's settings by the fields that hold them, and the one parse
// that turns them into a conversion's typed request.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/WindowTexts.h"
#include "jobs/ConversionRequest.h"
#include "jobs/JobReporter.h"

namespace app {

// Text settings and display fields, by the controls that hold them.
enum class TextField {
  TargetRate,          // TargetRateEdit, Hz
  SumRange,            // SumRangeEdit, taps per side
  AttenuationDb,       // AttenuationDbEdit, dB
  PassbandRatio,       // PassbandRatioEdit, fraction of fs/2
  VolumeDb,            // VolumeDbEdit, dB
  OutputSuffix,        // OutputSuffixEdit
  SinTableSize,        // SinTableSizeEdit (hidden), entries
  FftCutoff,           // FftCutoffEdit (hidden), fraction of fs
  FftAttenuationDb,    // FftAttenuationDbEdit (hidden), dB
  FftTransitionWidth,  // FftTransitionWidthEdit (hidden), fraction of fs
  SincWindowBeta,      // SincWindowBetaEdit: Kaiser beta over the SINC taps, 0 .. 50
  SincCutoffRatio,     // SincCutoffEdit: the SINC sum's cut-off, fraction of the lower fs/2
  InputRate,           // InputRateEdit (hidden): freq of the last header read
  InputBits,           // InputBitsEdit (hidden): nbit of the last header read
  CutoffRatio,         // CutoffRatioEdit: display of the cut-off scale
  VolumeGain,          // VolumeGainEdit: display of the linear gain
  RateLabel,           // InputRateLabel: "サンプリング周波数 " + freq + " Hz"
  ChannelLabel,        // InputChannelsLabel: "モノ", "ステレオ" or "不明"
};

// Check-box settings.
enum class CheckField {
  ToMono,               // ToMonoCheck
  SkipExisting,         // SkipExistingCheck
  LowPassOff,           // LowPassOffCheck
  PseudoMinPhase,       // PseudoMinPhaseCheck
  SkipSincSameRate,     // SkipSincSameRateCheck
  Output24Bit,          // Output24BitCheck
  OutputFloat,          // OutputFloatCheck
  BatchDirectory,       // BatchDirectoryCheck
  TwoThreads,           // TwoThreadsCheck
  UseSinTable,          // UseSinTableCheck (hidden)
  FftFourTimes,         // FftFourTimesCheck (hidden)
  ZeroInsertFir4x,      // ZeroInsertFir4xCheck (hidden)
  ZeroInsertFixedFc4x,  // ZeroInsertFixedFc4xCheck (hidden)
  FftLowPassSameRate,   // FftLowPassSameRateCheck (hidden)
  KeepMetadata,         // KeepMetadataCheck
  ExactLength,          // ExactLengthCheck
  Dither,               // DitherCheck
};

// The form's settings parsed once, each text by the parse of its kind
// (integers as platform::StrToInt, reals as platform::StrToFloat): what the
// convert button checks and what the job takes come from this one parse.
struct FormRequest {
  // The request of a job of the kind and paths given: every value that
  // parsed (a text that is no number leaves its default); the inspection's
  // rate and bits for a single-file job only.
  engine::ConversionRequest request;
  // The first setting the convert button refuses, in the order it checks
  // them: rate, sum range, attenuation (whole dB), passband, sin table size,
  // window beta, SINC cut-off. Unset when it takes them all.
  std::optional<WindowText> refusal;
  // The platform's conversion error of the first text that is no number,
  // in the order the job has always read them (the FFT filter rows'
  // excepted: read only where their path runs). Unset when all are numbers.
  std::optional<std::string> unreadable;

  // The request as a job takes it: throws EConvertError with `unreadable`
  // when a text is no number; the ranges are the engine's to meet.
  engine::ConversionRequest Take() const;
};

FormRequest ParseForm(const std::function<std::string(TextField)>& text,
                      const std::function<bool(CheckField)>& checked, engine::JobKind kind,
                      const std::string& input_path, const std::string& output_path);

// The texts of the fields that show an input's format, in `language`.
// "サンプリング周波数 44100 Hz"
std::string RateLabelText(int32_t rate_hz, WindowLanguage language);
// "モノ", "ステレオ" or "不明"
std::string ChannelLabelText(int channels, WindowLanguage language);

// The application title `title` once `slot`'s file `file_no` (0: a single
// file) is `percent` done: " 42%" alone for a single file or one worker;
// with two workers, slot 1's "file percent%" before the first ".", slot 2's
// ".file percent%" after it, each keeping the other's half.
std::string ProgressTitle(const std::string& title, int slot, int file_no, int percent,
                          bool two_threads);

}  // namespace app
