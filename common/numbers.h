#pragma once
// Tolerant comparisons, rounding to a step and the other arithmetic of the common helpers. They
// read the comparison and rounding tolerances of the context (ctx.num) and write nothing.
#include <cstdint>

#include "common/context.h"

namespace kav {

// Comparisons with the comparison tolerance (strict: a difference equal to it is not "nearly").
bool NearlyEqual(const Context& ctx, float a, float b);
bool ClearlyLess(const Context& ctx, float a, float b);
bool ClearlyGreater(const Context& ctx, float a, float b);
bool NearlyZero(const Context& ctx, float a);
// The same with the tolerance taken from the number settings themselves.
bool ClearlyLess(const NumberSettings& num, float a, float b);
bool ClearlyGreater(const NumberSettings& num, float a, float b);
bool NearlyZero(const NumberSettings& num, float a);

// Arithmetic.
float MinOf(float a, float b);
float RoundUpToStep(const Context& ctx, float x, float step);

// Named by the design, called by no program: kept for the tests that document them.
bool IsNonZero(float x);  // INT(x) <> 0
bool IsZero(float x);     // INT(x) = 0
float PositivePart(float x);
float MaxOf(float a, float b);
float FactorValue(float x);
float RoundDownToStep(const Context& ctx, float x, float step);
float RoundToStep(const Context& ctx, float x, float step);
std::int16_t SignedFromWord(float x);
float WordFromSigned(std::int16_t v);

}  // namespace kav
