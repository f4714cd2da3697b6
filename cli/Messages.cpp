#include "cli/Messages.h"

#include <utility>

#include "app/WindowTexts.h"

namespace cli {

namespace {

// Every box text and caption of the window and its workers that the
// command line can meet, and its English text. A text of several lines is
// looked up by its first line.
const std::pair<const char*, const char*> kEnglish[] = {
    // Captions.
    {"エラー", "error"},
    {"ErrorMessage", "error"},
    {"確認", "question"},
    {"ご注意", "notice"},
    // Settings refused by the convert button.
    {"サンプリング周波数fsが整数ではありません。", "the sampling rate (-r) is not an integer"},
    {"サンプリング周波数fsが正の整数ではありません。",
     "the sampling rate (-r) is not a positive integer"},
    {"積和計算する指数の範囲が整数ではありません。",
     "the range of the SINC sum (--sum-range) is not an integer"},
    {"積和計算する指数の範囲が正の整数ではありません。",
     "the range of the SINC sum (--sum-range) is not a positive integer"},
    {"減衰量が整数ではありません。", "the attenuation (--attenuation) is not an integer"},
    {"減推量が50以上の正の整数ではありません。",
     "the attenuation (--attenuation) is not an integer of 50 or more"},
    {"通過域が実数ではありません。", "the pass band (--passband) is not a number"},
    {"通過域が0～1内の範囲ではありません。", "the pass band (--passband) is not between 0 and 1"},
    {"窓βが実数ではありません。", "the window beta (--sinc-window-beta) is not a number"},
    {"窓βが0～50の範囲ではありません。",
     "the window beta (--sinc-window-beta) is not between 0 and 50"},
    {"カットオフ比(SINC)が実数ではありません。",
     "the SINC cut-off (--sinc-cutoff) is not a number"},
    {"カットオフ比(SINC)が0より大きく1以下の範囲ではありません。",
     "the SINC cut-off (--sinc-cutoff) is not above 0 and at most 1"},
    {"sin テーブルの大きさが整数ではありません。",
     "the sin table size (--sin-table) is not an integer"},
    {"sin テーブルの大きさが正の整数ではありません。",
     "the sin table size (--sin-table) is not a positive integer"},
    // The reader and the workers.
    {"ファイルが開けません。", "the file can't be opened"},
    {"WaveFormAtex is bad", "the fmt chunk is too long"},
    {"対応していません。", "not supported"},
    {"既に保存ファイルが存在します。削除します。OKですか？",
     "the output file exists already; delete it?"},
    // The window's advice under a worker's box: the command line's own
    // line about the file says the rest, so it is left out ("").
    {"このファイルの形式を記した部分（fmt チャンク）が壊れているか、長すぎます。"
     "別のソフトで WAV ファイルに書き出し直してから読み込んでください。",
     ""},
    {"ファイルが移動・削除されていないか、読み取りが許されているかを確かめてください。", ""},
    {"モノラルかステレオの WAV ファイル（PCM 8/16/24/32 bit、または 32/64 bit float）を"
     "選んでください。",
     ""},
    // The start-up notice.
    {"このプログラムは標本化定理にもとづいて、SINCの積和計算によって　サンプリングレート変換を"
     "するものです。動作の保障はありません。万一、データ損失などおきても責任をもてませんので　"
     "あしからず。",
     "this program converts sampling rates by the sampling theorem, through SINC product sums; "
     "it comes with no warranty, and no one can be held liable for any loss of data"},
};

std::string English(const std::string& text) {
  for (const auto& [japanese, english] : kEnglish)
    if (text == japanese) return english;
  return text;
}

}  // namespace

std::string BoxText(const std::string& text, bool japanese) {
  if (japanese) return text;
  const size_t first_end = text.find('\n');
  std::string english = English(text.substr(0, first_end));
  for (size_t start = first_end; start != std::string::npos;) {
    const size_t end = text.find('\n', start + 1);
    const std::string line = English(text.substr(start + 1, end - start - 1));
    if (!line.empty()) english += "; " + line;
    start = end;
  }
  return english;
}

bool JapaneseMessages() { return app::MessageLocale().rfind("ja", 0) == 0; }

std::string BoxLine(const std::string& caption, const std::string& text, bool japanese) {
  if (japanese) return caption + ": " + text;
  return "pelvane-cli: " + English(caption) + ": " + BoxText(text, false);
}

}  // namespace cli
