// The window's texts in the user's language: one table, keyed by the role a
// text plays (a control's caption, the title, a box's caption or text). The
// Japanese texts are the window's own; the English ones are sized to fit the
// same controls.
#pragma once

#include <string>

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
  kCount                  // not a text: the number of roles
};

// The text of `role` in `language`; never empty.
const std::string& Text(WindowText role, WindowLanguage language);

}  // namespace app
