/*
 * Looks up the window's texts by role in Japanese or English, fills their numbered places and
 * shortens long file names until a line fits. A role's integer value is its index into a constant
 * table, and compile-time checks hold the table to that order and to matching places in both
 * languages. MessageLocale and WindowLanguageOf derive the language from the environment; Text
 * returns a reference to a string built on first use. FilledText and FittedText both fill what
 * Text returns through FilledPlaces, and FittedText also searches for the mildest shortening that
 * the caller's predicate accepts.
 */
#include "app/WindowTexts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace app {
namespace {

// One row of the table. The texts are views of string literals, so the whole table can be a
// constant that the checks below read at compile time.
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
    {T::kRateTypedItem, "直接入力", "Custom"},
    {T::kQualityStandardItem, "標準", "Standard"},
    {T::kQualityHighItem, "高", "High"},
    {T::kQualityBestItem, "最高", "Best"},
    {T::kInputRateText, "サンプリング周波数 {1} Hz", "Sample rate {1} Hz"},
    {T::kMonoChannels, "モノ", "Mono"},
    {T::kStereoChannels, "ステレオ", "Stereo"},
    {T::kUnknownChannels, "不明", "Unknown"},
    {T::kReadStatus, "読み込みました: {1}", "Read: {1}"},
    {T::kNotReadStatus, "読み込めません: {1} — {2}", "Not read: {1} — {2}"},
    {T::kConvertingStatus, "変換中: {1} → {2}", "Converting: {1} → {2}"},
    {T::kConvertingFolderStatus, "一括変換中: {1}", "Converting the folder: {1}"},
    {T::kConvertedStatus, "変換しました: {1} ({2})", "Converted: {1} ({2})"},
    {T::kConvertedNote, "　注意: {1}", "  Note: {1}"},
    {T::kSkippedStatus, "スキップ: {1} ({2})", "Skipped: {1} ({2})"},
    {T::kRefusedStatus, "変換できません: {1} — {2}", "Not converted: {1} — {2}"},
    {T::kFailedStatus, "失敗しました: {1} — {2}", "Failed: {1} — {2}"},
    {T::kStoppedStatus, "中止しました: {1} は途中までの WAV ファイルです",
     "Stopped: {1} is a WAV file of the part converted"},
    {T::kStoppingStatus, "中止しています…", "Stopping…"},
    {T::kBatchDoneStatus, "一括変換が終わりました: {1}", "Folder converted: {1}"},
    {T::kBatchStoppedStatus, "一括変換を中止しました: {1}", "Folder conversion stopped: {1}"},
    {T::kBatchTally, "変換 {1}、スキップ {2}、対応外 {3}、失敗 {4}",
     "{1} converted, {2} skipped, {3} not supported, {4} failed"},
    {T::kBatchTallyStopped, "、中止 {1}", ", {1} stopped"},
    {T::kFolderNeedsBatchStatus, "フォルダを一括変換するには「{1}」をオンにしてください",
     "To convert a folder, check “{1}”"},
    {T::kFolderWhileConvertingStatus,
     "変換中です。終わってから、または中止してからフォルダを置いてください",
     "A conversion is running: drop the folder once it has ended or been stopped"},
    {T::kFolderWithoutWavStatus, "このフォルダに WAV ファイルがありません: {1}",
     "No WAV file in this folder: {1}"},
    {T::kOutputExistsReason, "出力ファイルが既にあります", "the output file exists"},
    {T::kCantOpenReason, "ファイルが開けません", "the file can't be opened"},
    {T::kEmptyFileReason, "ファイルが空です", "the file is empty"},
    {T::kEndsInHeaderReason, "ファイルがヘッダーの途中で終わっています",
     "the file ends inside its header"},
    {T::kOutputIsInputReason, "出力先が入力ファイルそのものです",
     "the output is the input file itself"},
    {T::kCantCreateReason, "出力ファイルを作れません", "the output file can't be created"},
    {T::kReplaceDeclinedReason, "既存の出力ファイルを残しました", "the existing output was kept"},
    {T::kStoppedReason, "中止しました", "stopped"},
    {T::kBeingWrittenReason, "出力ファイルは別のプロセスが書き込み中です",
     "another program is writing the output file"},
    {T::kIncompleteRedoneReason, "途中までの出力ファイル ({1}) を変換し直しました",
     "the output file held only part ({1}): converted again"},
    {T::kNotWavOutputReason, "出力先に WAV ではないファイルがあります ({1})",
     "the output is a file but no WAV file ({1})"},
    {T::kOtherSettingsReason, "出力ファイルが別の設定で既にあります ({1})",
     "the output file exists with other settings ({1})"},
    {T::kOutputFolderReason, "出力先がフォルダーです", "the output is a folder"},
    {T::kChannelCountWords, "{1} チャンネル", "{1} channels"},
    {T::kNotConvertedReason, "{1} は変換できません", "{1} can't be converted"},
    {T::kMonoMixStereoOnlyReason, "モノ信号への変換はステレオのファイルだけです",
     "only a stereo file is mixed to mono"},
    {T::kChannelCountShort, "{1}ch", "{1} ch"},
    {T::kChannelLayoutShort, "{1} ({2}ch)", "{1} ({2} ch)"},
    {T::kTargetRateNotInteger, "サンプリング周波数fsが整数ではありません。",
     "The sample rate fs is not an integer."},
    {T::kTargetRateNotPositive, "サンプリング周波数fsが正の整数ではありません。",
     "The sample rate fs is not a positive integer."},
    {T::kSumRangeNotInteger, "積和計算する指数の範囲が整数ではありません。",
     "The sum range is not an integer."},
    {T::kSumRangeNotPositive, "積和計算する指数の範囲が正の整数ではありません。",
     "The sum range is not a positive integer."},
    {T::kAttenuationNotInteger, "減衰量が整数ではありません。",
     "The stopband attenuation is not an integer."},
    {T::kAttenuationBelow50, "減推量が50以上の正の整数ではありません。",
     "The stopband attenuation is not an integer of 50 or more."},
    {T::kPassbandNotReal, "通過域が実数ではありません。", "The passband is not a number."},
    {T::kPassbandOutOfRange, "通過域が0～1内の範囲ではありません。",
     "The passband is not between 0 and 1."},
    {T::kSinTableNotInteger, "sin テーブルの大きさが整数ではありません。",
     "The size of the sin table is not an integer."},
    {T::kSinTableNotPositive, "sin テーブルの大きさが正の整数ではありません。",
     "The size of the sin table is not a positive integer."},
    {T::kWindowBetaNotReal, "窓βが実数ではありません。", "The window β is not a number."},
    {T::kWindowBetaOutOfRange, "窓βが0～50の範囲ではありません。",
     "The window β is not between 0 and 50."},
    {T::kSincCutoffNotReal, "カットオフ比(SINC)が実数ではありません。",
     "The cutoff (SINC) is not a number."},
    {T::kSincCutoffOutOfRange, "カットオフ比(SINC)が0より大きく1以下の範囲ではありません。",
     "The cutoff (SINC) is not above 0 and at most 1."},
    {T::kFileUnopenableNotice, "ファイルが開けません。", "The file can't be opened."},
    {T::kFormatChunkBadNotice, "WaveFormAtex is bad", "The file's format chunk is malformed."},
    {T::kNotSupportedNotice, "対応していません。", "This file is not supported."},
    {T::kFileUnopenableAdvice,
     "ファイルが移動・削除されていないか、読み取りが許されているかを確かめてください。",
     "Check that the file has not been moved or deleted, and that you may read it."},
    {T::kFormatChunkBadAdvice,
     "このファイルの形式を記した部分（fmt チャンク）が壊れているか、長すぎます。"
     "別のソフトで WAV ファイルに書き出し直してから読み込んでください。",
     "The part that describes the file's format (the fmt chunk) is damaged or too long. "
     "Export the file as WAV again from another program, then read it."},
    {T::kNotSupportedAdvice,
     "モノラルかステレオの WAV ファイル（PCM 8/16/24/32 bit、または 32/64 bit float）を"
     "選んでください。",
     "Choose a mono or stereo WAV file (PCM 8/16/24/32 bit, or 32/64 bit float)."},
    {T::kReplaceQuestion, "既に保存ファイルが存在します。削除します。OKですか？",
     "The output file exists already. It will be deleted. OK?"},
    {T::kQuestionCaption, "確認", "Confirm"},
    {T::kCancelButton, "キャンセル", "Cancel"},
}};

// Makes plain indexing by role valid: row i must carry role i. A row left out in the middle shifts
// the later ones, so the first shifted row fails the comparison. One left out at the end leaves a
// value-initialized last row, whose role is 0 instead of its index.
constexpr bool EveryRoleInOrderWithBothTexts() {
  for (size_t i = 0; i < kTable.size(); ++i) {
    if (kTable[i].role != static_cast<WindowText>(i)) return false;
    if (kTable[i].japanese.empty() || kTable[i].english.empty()) return false;
  }
  return true;
}
// A role added to the enum needs its row at the same position here, or the build stops.
static_assert(EveryRoleInOrderWithBothTexts(),
              "every role has its entry, in the order of the roles, with both texts");

// True when a place to fill, "{1}" .. "{9}", starts at `at` of `text`.
constexpr bool PlaceAt(std::string_view text, size_t at) {
  // The bound is tested first so that the two bytes after `at` can be read: for "{1}" alone, at =
  // 0 passes with 2 < 3. A place has exactly one digit, so "{0}" and "{10}" are ordinary text.
  return at + 2 < text.size() && text[at] == '{' && text[at + 1] >= '1' && text[at + 1] <= '9' &&
         text[at + 2] == '}';
}

// The places a text holds, as bits 1 .. 9.
constexpr unsigned PlacesOf(std::string_view text) {
  // Digit d sets bit d, so "{1} — {2}" gives 2 + 4 = 6. Order and repeats leave no trace: a
  // translation may put {2} before {1} and still compare equal.
  unsigned places = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (PlaceAt(text, i)) places |= 1u << (text[i + 1] - '0');
  return places;
}

// Compares the sets of places row by row, so that a value passed for a role can't appear in one
// language and be dropped in the other.
constexpr bool BothTextsHoldTheSamePlaces() {
  for (const Entry& entry : kTable)
    if (PlacesOf(entry.japanese) != PlacesOf(entry.english)) return false;
  return true;
}
static_assert(BothTextsHoldTheSamePlaces(),
              "the Japanese and the English text of a role have the same places to fill");

// The table's texts as strings, built once.
struct Strings {
  // Both arrays share the index of kTable. The copies exist because Text hands out references to
  // std::string, which the table's views can't provide.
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
  // The order of the names is their precedence. An empty variable counts as unset: with LC_ALL="",
  // LC_MESSAGES unset and LANG="en_US.UTF-8", the result is "en_US.UTF-8".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset name, so the pointer is tested before its first character.
    // Returning it copies the characters into the result.
    if (value && *value) return value;
  }
  return "";
}

WindowLanguage WindowLanguageOf(const std::string& locale) {
  // Cuts off a codeset or modifier: "C.UTF-8" becomes "C". With neither sign present,
  // find_first_of gives npos and substr keeps the whole locale.
  const std::string language = locale.substr(0, locale.find_first_of(".@"));
  // The "ja" test matches a prefix, so "ja" and "ja_JP.UTF-8" both pass, while "C" and "POSIX"
  // must match exactly after the cut. "en_US.UTF-8", cut to "en_US", passes none of the tests and
  // gets English.
  if (locale.rfind("ja", 0) == 0 || language.empty() || language == "C" || language == "POSIX")
    return WindowLanguage::kJapanese;
  return WindowLanguage::kEnglish;
}

// Reads the environment anew on each call; a window that must keep one language has to store the
// result.
WindowLanguage WindowLanguageFromEnvironment() { return WindowLanguageOf(MessageLocale()); }

const std::string& Text(WindowText role, WindowLanguage language) {
  // Initialized once, on the first call, even when several threads arrive together. The strings
  // are const and static, so a returned reference stays valid until static objects are destroyed
  // at exit.
  static const Strings strings;
  const size_t index = static_cast<size_t>(role);
  // A value outside the table, such as kCount, falls back to row 0, the title, instead of indexing
  // past the arrays.
  const size_t safe = index < kTable.size() ? index : 0;
  return language == WindowLanguage::kEnglish ? strings.english[safe] : strings.japanese[safe];
}

namespace {

// `text` with its places filled by `values` in order.
std::string FilledPlaces(const std::string& text, std::span<const std::string_view> values) {
  // Only `text` is scanned while the result grows separately, so braces inside an inserted value
  // are not examined again.
  std::string filled;
  filled.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!PlaceAt(text, i)) {
      filled += text[i];
      continue;
    }
    // Places count from 1 and values from 0: "{2}" takes values[1]. The digit decides, not the
    // position in the text, so each language can have its own word order.
    const size_t index = static_cast<size_t>(text[i + 1] - '1');
    if (index < values.size()) filled += values[index];
    // These two bytes and the loop's own ++i step over the three bytes of the place.
    i += 2;
  }
  return filled;
}

}  // namespace

// The values are passed on as a span without copying, so what they refer to must live until the
// call returns. The result owns its characters.
std::string FilledText(WindowText role, WindowLanguage language,
                       std::initializer_list<std::string_view> values) {
  return FilledPlaces(Text(role, language), {values.begin(), values.size()});
}

namespace {

// Where each code point of UTF-8 `text` starts, in bytes; continuation
// bytes (10xxxxxx) start none.
std::vector<size_t> CodePointStarts(std::string_view text) {
  // The size of this list is also the code point count used below. For "aβ", bytes 61 CE B2, it is
  // {0, 1}: CE starts a code point and B2 continues it.
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
  return starts;
}

// The code points of the extension: from the last '.' of the last part of
// the path on, none for a name without one or a dot file's leading dot.
size_t ExtensionCodePoints(std::string_view name) {
  // Index of the first byte after the last '/', or 0 without one, so that a dot in a folder's name
  // is not taken for an extension.
  const size_t part =
      name.find_last_of('/') == std::string_view::npos ? 0 : name.find_last_of('/') + 1;
  const size_t dot = name.find_last_of('.');
  // In "dir.v2/take" the last dot is at 3 and the name starts at 7, so there is no extension. In
  // ".wav" both are 0, which `<=` rules out as well.
  if (dot == std::string_view::npos || dot <= part) return 0;
  // The dot is counted too: "take.wav" gives 4.
  return CodePointStarts(name.substr(dot)).size();
}

}  // namespace

// Cuts at code point starts, so no UTF-8 sequence is split. The "…" comes on top of the kept code
// points: a shortened name has kept_code_points + 1 of them.
std::string ShortenedInMiddle(std::string_view name, size_t kept_code_points) {
  const std::vector<size_t> starts = CodePointStarts(name);
  if (starts.size() <= kept_code_points) return std::string(name);
  // Half for the end, more when the extension needs it, but one for the start.
  const size_t at_least_one_start = kept_code_points > 0 ? kept_code_points - 1 : 0;
  // For "recording.wav" (13 code points) with 6 kept, half is 3 but ".wav" needs 4, so the tail is
  // 4 and the head 2: "re….wav". With 3 kept, the limit of 2 wins and the extension is cut:
  // "r…av".
  const size_t tail =
      std::min(std::max(kept_code_points / 2, ExtensionCodePoints(name)), at_least_one_start);
  const size_t head = kept_code_points - tail;
  // In range because head is at most kept_code_points, which is less than starts.size() after the
  // early return.
  const size_t head_end = starts[head];
  // No code point of the end is kept when tail is 0: starts has no entry there.
  const size_t tail_from = tail == 0 ? name.size() : starts[starts.size() - tail];
  return std::string(name.substr(0, head_end)) + "…" + std::string(name.substr(tail_from));
}

// Shortens only the values marked kName; words, the role's own text and `tail` stay whole. `fits`
// is asked about the complete line, `tail` included, and may be called several times.
std::string FittedText(WindowText role, WindowLanguage language,
                       std::initializer_list<LineValue> values, std::string_view tail,
                       const std::function<bool(const std::string&)>& fits) {
  // The line with every name in at most `kept` code points.
  auto line = [&](size_t kept) {
    // Owns the shortened names while the line is put together. The views in `places` are taken
    // once this vector is complete, since growing it could move the strings they point to.
    std::vector<std::string> shown;
    shown.reserve(values.size());
    for (const LineValue& value : values)
      shown.push_back(value.kind == LineValueKind::kName ? ShortenedInMiddle(value.text, kept)
                                                         : std::string(value.text));
    const std::vector<std::string_view> places(shown.begin(), shown.end());
    return FilledPlaces(Text(role, language), places) + std::string(tail);
  };
  // Length of the longest name in code points. It is the upper end of the search, because keeping
  // that many leaves every name whole.
  size_t longest = 0;
  for (const LineValue& value : values)
    if (value.kind == LineValueKind::kName)
      longest = std::max(longest, CodePointStarts(value.text).size());
  std::string whole = line(longest);
  // Without a name, or with only empty ones, there is nothing to shorten, so the line is returned
  // without asking `fits`.
  if (longest == 0 || fits(whole)) return whole;
  // The most code points kept that still fit: fits(line(fitting)) holds or
  // fitting is 0, and line(too_many) does not fit.
  size_t fitting = 0, too_many = longest;
  // Bisection, which relies on `fits` accepting any shorter cut once it accepts a longer one. With
  // longest = 13 and room for 7, it tries 6 (fits), 9 (doesn't), 7 (fits) and 8 (doesn't), then
  // stops with fitting = 7.
  while (too_many - fitting > 1) {
    const size_t middle = fitting + (too_many - fitting) / 2;
    if (fits(line(middle)))
      fitting = middle;
    else
      too_many = middle;
  }
  // If no tried length fitted, this is line(0), which was not itself tested and may still be too
  // long for the control.
  return line(fitting);
}

}  // namespace app
