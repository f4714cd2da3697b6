#include "dsp/KaiserLowPass.h"

#include <cmath>

#include "dsp/Bessel.h"
#include "dsp/FloatText.h"

namespace dsp {

namespace {
constexpr double kPi = 3.141592653589793;
// 2.285 * pi: Kaiser's length estimate for a width given as a fraction of fs/2.
constexpr double kKaiserLength = 7.1785392134526775;
}  // namespace

KaiserLowPass::KaiserLowPass(LogFn log) : log_(std::move(log)) {}
KaiserLowPass::~KaiserLowPass() = default;

std::optional<int64_t> KaiserLowPass::KaiserHalfOrder(float A, float B) {
  // (A - 8) stays a float, as in the design's original arithmetic.
  const double estimate = (A - 8) / (kKaiserLength * B) + 1.0;
  constexpr double kMaxExact = 9007199254740992.0;  // 2^53
  if (!(estimate >= 0.0 && estimate <= kMaxExact)) return std::nullopt;  // NaN fails too
  return static_cast<int64_t>(estimate);
}

int32_t KaiserLowPass::MakeKaiserWindow(float A, float B) {
  const std::optional<int64_t> half = KaiserHalfOrder(A, B);
  if (!half || *half > kMaxHalfOrder) {
    norder = 0;
    com_order2 = 0;
    return 0;
  }
  const auto M = static_cast<int32_t>(*half);
  com_order2 = M;
  norder = 2 * M + 1;
  const double beta = (A - 8.7) * 0.1102;
  if (log_) log_("norder=" + std::to_string(norder) + " alfa0=" + FloatText(beta));

  kaiser_win.assign(static_cast<size_t>(norder) + 4, 0.0);
  owns_win = true;
  const double i0b = BesselI0(beta);
  kaiser_win[M] = 1.0;
  for (int32_t i = 0; i < M; ++i) {
    const double e = static_cast<double>(M - i) / M;
    kaiser_win[i] = BesselI0(beta * std::sqrt(1 - e * e)) / i0b;
    kaiser_win[2 * M - i] = kaiser_win[i];
  }
  return norder;
}

int32_t KaiserLowPass::DesignLowPass(float A, float B, float r) {
  norder = MakeKaiserWindow(A, B);
  if (norder == 0) return 0;
  const int32_t M = com_order2;
  lpf_coef.assign(static_cast<size_t>(norder) + 4, 0.0);
  owns_coef = true;
  if (log_) log_("com_order=" + std::to_string(norder) + " com_order2=" + std::to_string(M));
  const double wc = (1.0 - B) * r;
  if (log_) log_("wc0=" + FloatText(wc));
  for (int32_t i = 0; i < M; ++i) {
    const double x = (M - i) * kPi * wc;
    const double tap = Sinc(x) * wc * kaiser_win[i];
    lpf_coef[i] = tap;
    lpf_coef[norder - 1 - i] = tap;
  }
  lpf_coef[M] = wc;
  return norder;
}

double KaiserLowPass::BesselI0(double x) { return BesselI0Series(x, true); }

double KaiserLowPass::Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; }

}  // namespace dsp
