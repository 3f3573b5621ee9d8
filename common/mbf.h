#pragma once
// 4-byte reals in Microsoft Binary Format and the rounding rule (the other field codings:
// common/fields.h).
#include <cstdint>
#include <string>
#include <string_view>

namespace kav {

// Bytes b0..b3 in file order: mantissa 7-0, mantissa 15-8, sign + mantissa 22-16, exponent.
// An exponent byte of 0 reads 0 whatever the other bytes hold.
float MbfToFloat(std::string_view four);  // fewer than 4 bytes read as if zero-filled

// Converts exactly (both carry 24 significant bits). Values below 2^-128 become 0; values of
// 2^127 and above, infinities and NaN do not fit: ok is set false and the largest value of the
// same sign is returned (BASIC raised Overflow there).
std::string FloatToMbf(float v, bool* ok = nullptr);


// The one rounding rule for "rounded to an integer": half away from zero, then saturated to the
// 16-bit range (callers that need the full range use RoundHalfAway).
double RoundHalfAway(double x);
std::int16_t RoundToInt16(double x, bool* overflow = nullptr);

}  // namespace kav
