// The window's texts in the user's language: one table, keyed by the role a
// text plays (a control's caption, a list's item, the title, the status and
// file lines, a box's caption or text). The Japanese texts are the window's
// own; the English ones are sized to fit the same controls. A text with
// places "{1}", "{2}", ... is filled by FilledText; both languages of a role
// hold the same places.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace app {

enum class WindowLanguage { kJapanese, kEnglish };

// The locale messages are shown in: LC_ALL, else LC_MESSAGES, else LANG, the
// first one set and not empty, as the C library chooses; "" when none is.
std::string MessageLocale();

// Japanese for a Japanese locale ("ja...") and where no language is set ("",
// "C", "POSIX", with or without a codeset); English for any other.
WindowLanguage WindowLanguageOf(const std::string& locale);

// The window's language under the current environment.
WindowLanguage WindowLanguageFromEnvironment();

enum class WindowText {
  kTitle,
  kReadButton,
  kSuffixLabel,
  kSaveFileButton,
  kToMonoCheck,
  kTargetRateLabel,
  kRatePresetLabel,
  kSkipExistingCheck,
  kConvertButton,
  kFilterHeadingLabel,
  kLowPassOffCheck,
  kPseudoMinPhaseCheck,
  kBatchDirectoryCheck,
  kAttenuationLabel,
  kPassbandLabel,
  kTwoThreadsCheck,
  kSkipSincSameRateCheck,
  kSincHeadingLabel,
  kEndButton,
  kSumRangeLabel,
  kShowLogButton,
  kOutput24BitCheck,
  kKeepMetadataCheck,
  kOutputFloatCheck,
  kExactLengthCheck,
  kDitherCheck,
  kQualityLabel,
  kSincWindowBetaLabel,
  kSincCutoffLabel,
  kStopButton,
  kVolumeGainCaption,
  kCutoffRatioCaption,
  kSlot2InputCaption,
  kSlot2OutputCaption,
  kUseSinTableCheck,
  kSinTableNoteLabel,
  kFftFourTimesCheck,
  kZeroInsertFir4xCheck,
  kZeroInsertFixedFc4xCheck,
  kFftLowPassSameRateCheck,
  kFftAttenuationLabel,
  kFftTransitionWidthLabel,
  kResponseButton,
  kIdleStatus,
  kOpenDialogTitle,
  kSaveDialogTitle,
  kNoticeCaption,
  kNoticeText,
  kErrorCaption,
  kResponseCaption,
  kResponseCloseButton,
  kResponseMeasuring,  // after the rates: "... Hz → ... Hz" and this
  kResponseMeasureFailed,
  kResponseOutputBefore,  // between the rates and the output format
  kResponseOutputAfter,   // after the output format
  // Items of the lists: the rate list's last, the quality presets'.
  kRateTypedItem,
  kQualityStandardItem,
  kQualityHighItem,
  kQualityBestItem,
  // The fields that show the last header read: "{1}" the rate in Hz.
  kInputRateText,
  kMonoChannels,
  kStereoChannels,
  kUnknownChannels,
  // The status line. "{1}", "{2}": file names, a folder, a reason in words
  // or a count, as each says.
  kReadStatus,              // {1} the input
  kNotReadStatus,           // {1} the input, {2} why
  kConvertingStatus,        // {1} the input, {2} the output
  kConvertingFolderStatus,  // {1} the folder
  kConvertedStatus,         // {1} the output, {2} the time it took
  kConvertedNote,           // after kConvertedStatus: {1} what to note
  kSkippedStatus,           // {1} why, {2} the output
  kRefusedStatus,           // {1} the input, {2} why
  kFailedStatus,            // {1} the output, {2} why
  kStoppedStatus,           // {1} the output
  kStoppingStatus,
  kBatchDoneStatus,         // {1} the tally
  kBatchStoppedStatus,      // {1} the tally
  kBatchTally,              // {1} converted, {2} skipped, {3} refused, {4} failed
  kBatchTallyStopped,       // after kBatchTally: {1} stopped
  kFolderNeedsBatchStatus,  // {1} the folder batch check's caption
  kFolderWhileConvertingStatus,
  kFolderWithoutWavStatus,  // {1} the folder
  // A worker's one-line reasons in words (the file line, the status line
  // and the boxes).
  kOutputExistsReason,
  kCantOpenReason,
  kEmptyFileReason,
  kEndsInHeaderReason,
  kOutputIsInputReason,
  kCantCreateReason,
  kReplaceDeclinedReason,
  kStoppedReason,
  kBeingWrittenReason,
  kIncompleteRedoneReason,  // {1} how much of it was there
  kNotWavOutputReason,      // {1} what it is
  kOtherSettingsReason,     // {1} how it differs
  kOutputFolderReason,
  kChannelCountWords,   // {1} the channel count
  kNotConvertedReason,  // {1} the format or the channels
  kMonoMixStereoOnlyReason,
  // The file line's channels beyond two: {1} the count; {1} the layout's
  // name ("5.1") and {2} the count.
  kChannelCountShort,
  kChannelLayoutShort,
  // The settings refused by the convert button, in the order checked.
  kTargetRateNotInteger,
  kTargetRateNotPositive,
  kSumRangeNotInteger,
  kSumRangeNotPositive,
  kAttenuationNotInteger,
  kAttenuationBelow50,
  kPassbandNotReal,
  kPassbandOutOfRange,
  kSinTableNotInteger,
  kSinTableNotPositive,
  kWindowBetaNotReal,
  kWindowBetaOutOfRange,
  kSincCutoffNotReal,
  kSincCutoffOutOfRange,
  // A worker's boxes: their first lines by the notice's kind, the advice
  // under them, the replace question and its caption, the boxes' cancel
  // button.
  kFileUnopenableNotice,
  kFormatChunkBadNotice,
  kNotSupportedNotice,
  kFileUnopenableAdvice,
  kFormatChunkBadAdvice,
  kNotSupportedAdvice,
  kReplaceQuestion,
  kQuestionCaption,
  kCancelButton,
  kCount  // not a text: the number of roles
};

// The text of `role` in `language`; never empty.
const std::string& Text(WindowText role, WindowLanguage language);

// The text of `role` in `language` with its places "{1}", "{2}", ...
// filled by `values` in order (a place without a value stays empty); a
// value is put in as it is, never read for places of its own.
std::string FilledText(WindowText role, WindowLanguage language,
                       std::initializer_list<std::string_view> values);

// A value for a line's place: words shown as they are, or a file's name or
// path, which a line too long for its control shows shortened.
enum class LineValueKind { kWords, kName };
struct LineValue {
  // Words are the usual value: taken as they come.
  LineValue(std::string_view words) : text(words) {}    // NOLINT(google-explicit-constructor)
  LineValue(const std::string& words) : text(words) {}  // NOLINT(google-explicit-constructor)
  LineValue(const char* words) : text(words) {}         // NOLINT(google-explicit-constructor)
  LineValue(std::string_view value, LineValueKind value_kind) : text(value), kind(value_kind) {}
  std::string_view text;
  LineValueKind kind = LineValueKind::kWords;
};
inline LineValue NameValue(std::string_view name) { return {name, LineValueKind::kName}; }

// UTF-8 `name` in `kept_code_points` of its code points and "…" between
// them: its start, and its end with the whole extension when there is
// room. A name that short already is returned as it is.
std::string ShortenedInMiddle(std::string_view name, size_t kept_code_points);

// FilledText of `role` with `tail` after it, its names shortened in their
// middle as little as lets `fits` hold (each name to the same number of
// code points at most); with names down to "…" alone when nothing fits.
std::string FittedText(WindowText role, WindowLanguage language,
                       std::initializer_list<LineValue> values, std::string_view tail,
                       const std::function<bool(const std::string&)>& fits);

}  // namespace app
