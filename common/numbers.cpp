#include "common/numbers.h"

#include <cmath>

#include "common/mbf.h"

namespace kav {

namespace {

float Sign(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }

}  // namespace

// Comparisons.

bool NearlyEqual(const Context& ctx, float a, float b) {
  return std::fabs(a - b) < ctx.num.compareTolerance;
}
bool ClearlyLess(const NumberSettings& num, float a, float b) { return a + num.compareTolerance < b; }
bool ClearlyGreater(const NumberSettings& num, float a, float b) { return b + num.compareTolerance < a; }
bool NearlyZero(const NumberSettings& num, float a) { return std::fabs(a) < num.compareTolerance; }
bool ClearlyLess(const Context& ctx, float a, float b) { return ClearlyLess(ctx.num, a, b); }
bool ClearlyGreater(const Context& ctx, float a, float b) { return ClearlyGreater(ctx.num, a, b); }
bool NearlyZero(const Context& ctx, float a) { return NearlyZero(ctx.num, a); }
bool IsNonZero(float x) { return std::floor(x) != 0.0f; }
bool IsZero(float x) { return std::floor(x) == 0.0f; }

// Arithmetic.

float PositivePart(float x) { return x >= 0 ? x : 0.0f; }
// a - PositivePart(a - b) and a + PositivePart(b - a) are the smaller and the larger value; they
// are taken directly, since in single precision a - (a - b) need not give b back.
float MinOf(float a, float b) { return b < a ? b : a; }
float MaxOf(float a, float b) { return b > a ? b : a; }

float FactorValue(float x) {
  if (x > 0) return x;
  if (x < 0) return 1.0f / std::fabs(x);  // a negative factor divides
  return 1.0f;
}

// A zero step has no multiples; the value is returned unchanged.
float RoundUpToStep(const Context& ctx, float x, float step) {
  if (step == 0) return x;
  const float tol = ctx.num.roundTolerance;
  const float t = std::fabs(x) / step;
  const float near = std::floor(t + tol);
  const float n = (t - near < tol) ? near : std::floor(t + 1.0f);
  return Sign(x) * n * step;
}

float RoundDownToStep(const Context& ctx, float x, float step) {
  if (step == 0) return x;
  return Sign(x) * std::floor(std::fabs(x) / step + ctx.num.roundTolerance) * step;
}

float RoundToStep(const Context& ctx, float x, float step) {
  if (step == 0) return x;
  return Sign(x) * std::floor(std::fabs(x) / step + ctx.num.roundTolerance + 0.5f) * step;
}

std::int16_t SignedFromWord(float x) { return RoundToInt16(x > 32767.0f ? x - 65536.0f : x); }
float WordFromSigned(std::int16_t v) { return v < 0 ? static_cast<float>(v) + 65536.0f : static_cast<float>(v); }

}  // namespace kav
