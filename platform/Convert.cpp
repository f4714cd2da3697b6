/*
 * Converts between numbers and text. Both parsers walk the string with DigitRun to check its whole
 * shape before accepting a value, and throw EConvertError with the offending text on a mismatch or
 * a value out of range. The formatting functions delegate to library and text helpers.
 */
#include "platform/Convert.h"

#include "text/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits starting at `pos`.
size_t DigitRun(const std::string& text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - pos;
}

}  // namespace

int32_t StrToInt(const std::string& text) {
  size_t pos = 0;
  bool negative = false;
  // The index moves past either sign, while negative becomes true only for a minus.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const size_t digits = DigitRun(text, pos);
  // The digit run must reach the end of the text: "12 " has a run of 2 but a size of 3, and "-"
  // has no digits at all.
  if (digits == 0 || pos + digits != text.size())
    throw EConvertError("'" + text + "' is not a valid integer value");
  int64_t value = 0;
  for (size_t i = pos; i < text.size(); ++i) {
    value = value * 10 + (text[i] - '0');
    // The limit is one above the 32-bit maximum so that -2147483648 can pass. Checking at each
    // digit also keeps long inputs from overflowing the 64-bit value.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
      throw EConvertError("'" + text + "' is not a valid integer value");
  }
  if (negative) value = -value;
  // Stops a positive 2147483648, which the loop lets through.
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

double StrToFloat(const std::string& text) {
  // Check the shape first: from_chars alone would accept "inf", "nan" and
  // hexadecimal forms, which the original parser does not.
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const size_t int_digits = DigitRun(text, pos);
  pos += int_digits;
  size_t frac_digits = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    frac_digits = DigitRun(text, pos);
    pos += frac_digits;
  }
  // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
  bool ok = int_digits + frac_digits > 0;
  if (ok && pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const size_t exp_digits = DigitRun(text, pos);
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    ok = exp_digits > 0;
    pos += exp_digits;
  }
  if (!ok || pos != text.size())
    throw EConvertError("'" + text + "' is not a valid floating point value");
  const char* begin = text.data();
  // from_chars does not accept a leading plus. Reading the first character is valid because the
  // shape check has already refused empty text.
  if (*begin == '+') ++begin;
  double value = 0;
  const auto result = std::from_chars(begin, text.data() + text.size(), value);
  // A well-formed text can still be too large for a double, such as "1e999".
  if (result.ec != std::errc() || !std::isfinite(value))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return value;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value) { return text::FloatText(value); }

}  // namespace platform
