// The program and the options of a conversion as the coding history line of
// an output's bext chunk names them after "T=": the command line and the
// library name the same conversion with the same words, so that their
// outputs are the same bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine {

// The options that shape the samples, as given (the rate is on the line
// already; names, paths and the handling of existing outputs are not).
struct ConversionOptionWords {
  std::string quality;  // "high", "best"; empty or "standard": the defaults
  bool output_24bit = false;
  bool output_float = false;
  bool mono = false;
  std::string volume_db;  // as typed; empty or 0: none
  std::optional<bool> dither;
  std::optional<bool> exact_length;
  std::vector<std::string> more;  // further options, each as typed ("--sum-range 900")
};

// "pelvane-cli 0.1.0; --quality best --24bit": `program`, then the options
// in a fixed order, each as the command line spells it.
inline std::string CodingHistoryTool(const std::string& program, const ConversionOptionWords& o) {
  std::vector<std::string> words;
  if (!o.quality.empty() && o.quality != "standard") words.push_back("--quality " + o.quality);
  if (o.output_24bit) words.push_back("--24bit");
  if (o.output_float) words.push_back("--float");
  if (o.mono) words.push_back("--mono");
  if (!o.volume_db.empty() && o.volume_db.find_first_not_of("+-0.") != std::string::npos)
    words.push_back("--volume " + o.volume_db);
  if (o.dither) words.push_back(*o.dither ? "--dither" : "--no-dither");
  if (o.exact_length) words.push_back(*o.exact_length ? "--exact-length" : "--no-exact-length");
  words.insert(words.end(), o.more.begin(), o.more.end());
  std::string text = program;
  for (size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "; " : " ") + words[i];
  return text;
}

}  // namespace engine
