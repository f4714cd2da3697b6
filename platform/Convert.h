// Number <-> text conversions of our framework layer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// The conversion error of the framework's number parser.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A signed 32-bit decimal integer: optional sign, then digits, nothing else
// (no blanks, no fraction, no exponent). Throws EConvertError otherwise,
// also when the value does not fit 32 bits.
int32_t StrToInt(const std::string& text);

// A decimal real: optional sign, digits with an optional '.' fraction, an
// optional exponent (e or E, optional sign, digits). Throws EConvertError.
double StrToFloat(const std::string& text);

// Plain decimal text of an integer: "-" for negatives, no padding.
std::string IntToStr(int64_t value);

// General format with at most 15 significant digits and no trailing zeros;
// exponent form ("1.5E-10") only for very large or very small magnitudes.
std::string FloatToStr(double value);

}  // namespace platform
