// The manual page and the --help text name the options the parser takes:
// none missing, none that it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Options.h"

namespace {

// Options as spelled in `text`: "-o", "--output", ...; a dash inside a word
// ("sub-directories") or before a digit ("-6 dBFS") is none.
std::set<std::string> OptionsIn(const std::string& text) {
  static const std::regex option(
      R"((^|[\s\[(|,"'])(--[A-Za-z0-9][A-Za-z0-9-]*|-[A-Za-z])(?=$|[^A-Za-z0-9-]))");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it)
    found.insert((*it)[2]);
  return found;
}

// The roff source as text: "\-" is a dash, font changes and quotes go.
std::string Unescaped(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  return line;
}

// The options of the page's tagged paragraphs (the line after each .TP).
std::set<std::string> ManPageEntries(const std::string& path) {
  std::ifstream page(path);
  std::set<std::string> found;
  std::string line;
  bool tag_next = false;
  while (std::getline(page, line)) {
    if (tag_next) {
      const std::set<std::string> entry = OptionsIn(Unescaped(line));
      found.insert(entry.begin(), entry.end());
    }
    tag_next = line.rfind(".TP", 0) == 0;
  }
  return found;
}

std::set<std::string> ParserOptions() {
  const std::vector<std::string> spellings = cli::OptionSpellings();
  return {spellings.begin(), spellings.end()};
}

TEST(ManPage, DocumentsEveryOptionOfTheParserAndNoOther) {
  const std::set<std::string> page = ManPageEntries(PELVANE_SOURCE_DIR "/share/pelvane-cli.1");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page, ParserOptions());
}

TEST(ManPage, TheHelpTextNamesEveryOptionOfTheParserAndNoOther) {
  EXPECT_EQ(OptionsIn(cli::UsageText()), ParserOptions());
}

}  // namespace
