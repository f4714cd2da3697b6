// Text of a real number for log lines and displays: general decimal format
// with at most 15 significant digits and no trailing zeros; exponent form
// ("1.5E-10") only for magnitudes of 1e15 and above or below 1e-5.
//
// Standard library only, so that the framework layer (platform::FloatToStr)
// and the filter designs' log lines share this one copy.
#pragma once

#include <string>

namespace text {

std::string FloatText(double value);

}  // namespace text
