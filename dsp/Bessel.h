// Zeroth-order modified Bessel function of the first kind by the fixed
// 40-term series sum_{k=0..39} ((x/2)^k / k!)^2, each term formed from the
// running power and the running factorial, with no convergence test.
#pragma once

#include <cmath>

namespace dsp {

// square_by_pow: square each term with pow(t, 2.0) (the SINC path's design)
// or by multiplication (the FFT path's design).
inline double BesselI0Series(double x, bool square_by_pow) {
  auto square = [square_by_pow](double t) { return square_by_pow ? std::pow(t, 2.0) : t * t; };
  double sum = 1.0;
  double fact = 1.0;
  const double h = x * 0.5;
  double p = h;
  sum = sum + square(p / fact);
  for (int k = 2; k <= 39; ++k) {
    fact = fact * k;
    p = p * h;
    sum = sum + square(p / fact);
  }
  return sum;
}

}  // namespace dsp
