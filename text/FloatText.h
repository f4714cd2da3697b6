// Text of a real number for log lines and displays: general decimal format
// with at most 15 significant digits and no trailing zeros; exponent form
// ("1.5E-10") only for magnitudes of 1e15 and above or below 1e-5.
//
// Header-only and standard-library-only, so that the framework layer
// (platform::FloatToStr) and the filter designs share this one copy.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace dsp {

inline std::string FloatText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buffer[64];
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  if (exponent >= 15 || exponent < -5) {
    std::snprintf(buffer, sizeof buffer, "%.14E", value);
    // Mantissa without trailing zeros, exponent without padding: 1.5E-10.
    std::string text(buffer);
    const size_t e = text.find('E');
    std::string mantissa = text.substr(0, e);
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    const int exp_value = std::atoi(text.c_str() + e + 1);
    return mantissa + "E" + std::to_string(exp_value);
  }
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string text(buffer);
  // %.15g may still choose exponent form at the edges of the range above.
  if (text.find('e') != std::string::npos) {
    std::snprintf(buffer, sizeof buffer, "%.*f", 15, value);
    text = buffer;
  }
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace dsp
