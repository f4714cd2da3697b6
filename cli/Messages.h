// The window's box texts as the command line prints them: as they are under
// a Japanese locale, else in English.
#pragma once

#include <string>

namespace cli {

// True when LC_ALL, else LC_MESSAGES, else LANG (the first one set and not
// empty, as the C library chooses) starts with "ja".
bool JapaneseMessages();

// The line for a box with `caption` and `text`: "caption: text" as the
// window has them under a Japanese locale; else "pelvane-cli: " with the
// English caption and text (a text the table does not know is kept as it
// is), a text of several lines made one line, its lines joined by "; ".
std::string BoxLine(const std::string& caption, const std::string& text, bool japanese);

// The text alone, as BoxLine gives it.
std::string BoxText(const std::string& text, bool japanese);

}  // namespace cli
