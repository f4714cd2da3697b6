/*
 * Formats a double as short text by first handling values without a finite logarithm, then
 * choosing exponent or plain decimal form from the decimal exponent, and finally trimming trailing
 * zeros.
 */
#include "text/FloatText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace text {

std::string FloatText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Negative zero also compares equal here, so it prints without a sign.
  if (value == 0) return "0";
  char buffer[64];
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  if (exponent >= 15 || exponent < -5) {
    std::snprintf(buffer, sizeof buffer, "%.14E", value);
    // Mantissa without trailing zeros, exponent without padding: 1.5E-10.
    std::string formatted(buffer);
    const size_t e = formatted.find('E');
    std::string mantissa = formatted.substr(0, e);
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    // atoi drops the plus sign and the padding zeros: "-07" gives -7.
    const int exp_value = std::atoi(formatted.c_str() + e + 1);
    return mantissa + "E" + std::to_string(exp_value);
  }
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string formatted(buffer);
  // %.15g may still choose exponent form at the edges of the range above.
  if (formatted.find('e') != std::string::npos) {
    // 0.00001234 gives 1.234e-05 above, then 0.000012340000000 here, trimmed to 0.00001234 below.
    std::snprintf(buffer, sizeof buffer, "%.*f", 15, value);
    formatted = buffer;
  }
  if (formatted.find('.') != std::string::npos) {
    while (formatted.back() == '0') formatted.pop_back();
    if (formatted.back() == '.') formatted.pop_back();
  }
  return formatted;
}

}  // namespace text
