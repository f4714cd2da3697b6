#include "app/WindowTexts.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace app {
namespace {

struct Entry {
  WindowText role;
  std::string_view japanese;
  std::string_view english;
};

using T = WindowText;

// In the order of the roles: the checks below the table hold it to that.
constexpr std::array<Entry, static_cast<size_t>(T::kCount)> kTable{{
    {T::kTitle, "Pelvane - ディレクトリ一括変換時　2 thread",
     "Pelvane - 2 threads for a folder batch"},
    {T::kReadButton, "(1)WAVファイルの読み込み", "(1) Read WAV file"},
    {T::kSuffixLabel, "追加する語尾", "Suffix"},
    {T::kSaveFileButton, "(2)保存ファイルの設定", "(2) Set output file"},
    {T::kToMonoCheck, "モノ信号に変換する", "Convert to mono"},
    {T::kTargetRateLabel, "サンプリング周波数fs", "Sample rate fs"},
    {T::kRatePresetLabel, "選択", "List"},
    {T::kSkipExistingCheck, "既にファイルがあるときは実行しない", "Skip if the output exists"},
    {T::kConvertButton, "(3)変換", "(3) Convert"},
    {T::kFilterHeadingLabel, "変換前にかける低域通過フィルターの設定",
     "Low-pass filter before conversion"},
    {T::kLowPassOffCheck, "低域通過フィルターをオフにする", "Low-pass filter off"},
    {T::kPseudoMinPhaseCheck, "擬似的な最小位相フィルタを使用", "Quasi minimum phase filter"},
    {T::kBatchDirectoryCheck, "ディレクトリの一括変換", "Convert a folder"},
    {T::kAttenuationLabel, "減衰量（50以上）", "Stop (>= 50)"},
    {T::kPassbandLabel, "通過域（fs/2 に対する比率）", "Passband (of fs/2)"},
    {T::kTwoThreadsCheck, "DUAL CORE用２スレッド動作", "Two threads (dual core)"},
    {T::kSkipSincSameRateCheck, "周波数が同じときSINC計算を省略する",
     "No SINC sum at the same rate"},
    {T::kSincHeadingLabel, "SINCの計算の方法", "SINC computation"},
    {T::kEndButton, "(4)終わり", "(4) Quit"},
    {T::kSumRangeLabel, "積和計算する指数の範囲", "Sum range (index)"},
    {T::kShowLogButton, "Log表示", "Log"},
    {T::kOutput24BitCheck, "24bit 出力", "24-bit out"},
    {T::kKeepMetadataCheck, "メタデータを保持", "Keep metadata"},
    {T::kOutputFloatCheck, "32bit float 出力", "32-bit float out"},
    {T::kExactLengthCheck, "長さを正確に", "Exact length"},
    {T::kDitherCheck, "ディザ", "Dither"},
    {T::kQualityLabel, "品質", "Mode"},
    {T::kSincWindowBetaLabel, "窓β", "β"},
    {T::kSincCutoffLabel, "カットオフ比(SINC)", "Cutoff (SINC)"},
    {T::kStopButton, "中止", "Stop"},
    {T::kVolumeGainCaption, "倍率", "Gain"},
    {T::kCutoffRatioCaption, "カットオフ比", "Cutoff"},
    {T::kSlot2InputCaption, "入力ファイル", "Input file"},
    {T::kSlot2OutputCaption, "保存ファイル", "Output file"},
    {T::kUseSinTableCheck, "sinテーブルを使う", "Use sin table"},
    {T::kSinTableNoteLabel, "sin table の方が遅い", "sin table is slower"},
    {T::kFftFourTimesCheck, "FFT overlap add法  4倍のfsのとき有効", "FFT overlap-add, for 4x fs"},
    {T::kZeroInsertFir4xCheck, "零挿入　直線位相FIR　4倍", "Zero insert, linear FIR, 4x"},
    {T::kZeroInsertFixedFc4xCheck, "零挿入　直線位相 fc1/8固定　4倍",
     "Zero insert, linear fc 1/8, 4x"},
    {T::kFftLowPassSameRateCheck, "FFT overlap add法の低域フィルタ　等倍のｆｓのとき有効",
     "FFT overlap-add low-pass, same fs"},
    {T::kFftAttenuationLabel, "減衰量", "Stopband"},
    {T::kFftTransitionWidthLabel, "減衰幅 vs fs", "Width vs fs"},
    {T::kResponseButton, "周波数特性", "Response"},
    {T::kIdleStatus, "WAV ファイルを (1) で選ぶか、このウィンドウに置いてください",
     "Choose a WAV file with (1) or drop it on this window"},
    {T::kOpenDialogTitle, "WAVファイルの選択", "Choose a WAV file"},
    {T::kSaveDialogTitle, "保存するファイル名を設定", "Name the output file"},
    {T::kNoticeCaption, "ご注意", "Notice"},
    {T::kNoticeText,
     "このプログラムは標本化定理にもとづいて、SINCの積和計算によって　サンプリングレート変換を"
     "するものです。動作の保障はありません。万一、データ損失などおきても責任をもてませんので　"
     "あしからず。",
     "This program converts sample rates by sums of SINC products, following the sampling "
     "theorem. It comes with no warranty: should data be lost, no responsibility can be "
     "taken."},
    {T::kErrorCaption, "エラー", "Error"},
    {T::kResponseCaption, "周波数特性", "Magnitude response"},
    {T::kResponseCloseButton, "閉じる", "Close"},
    {T::kResponseMeasuring, "：測定中…", ": measuring…"},
    {T::kResponseMeasureFailed, "測定できませんでした", "The response could not be measured"},
    {T::kResponseOutputBefore, "（", " ("},
    {T::kResponseOutputAfter, " 出力、掃引正弦波の入出力比）",
     " output, output over input of a swept sine)"},
}};

constexpr bool EveryRoleInOrderWithBothTexts() {
  for (size_t i = 0; i < kTable.size(); ++i) {
    if (kTable[i].role != static_cast<WindowText>(i)) return false;
    if (kTable[i].japanese.empty() || kTable[i].english.empty()) return false;
  }
  return true;
}
static_assert(EveryRoleInOrderWithBothTexts(),
              "every role has its entry, in the order of the roles, with both texts");

// The table's texts as strings, built once.
struct Strings {
  std::array<std::string, kTable.size()> japanese;
  std::array<std::string, kTable.size()> english;
  Strings() {
    for (size_t i = 0; i < kTable.size(); ++i) {
      japanese[i] = std::string(kTable[i].japanese);
      english[i] = std::string(kTable[i].english);
    }
  }
};

}  // namespace

std::string MessageLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

WindowLanguage WindowLanguageOf(const std::string& locale) {
  const std::string language = locale.substr(0, locale.find_first_of(".@"));
  if (locale.rfind("ja", 0) == 0 || language.empty() || language == "C" || language == "POSIX")
    return WindowLanguage::kJapanese;
  return WindowLanguage::kEnglish;
}

WindowLanguage WindowLanguageFromEnvironment() { return WindowLanguageOf(MessageLocale()); }

const std::string& Text(WindowText role, WindowLanguage language) {
  static const Strings strings;
  const size_t index = static_cast<size_t>(role);
  const size_t safe = index < kTable.size() ? index : 0;
  return language == WindowLanguage::kEnglish ? strings.english[safe] : strings.japanese[safe];
}

}  // namespace app
