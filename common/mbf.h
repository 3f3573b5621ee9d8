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
// A real used as a length or a count: rounded half away from zero and held within -limit..limit
// (NaN is 0); the default limit is a BASIC string's longest.
int RoundToCount(double x, int limit = 32767);

// The largest value a stored 4-byte real holds: (2 - 2^-23) x 2^126.
constexpr float kLargestStored = 1.70141173e38f;
// A real clamped to what a stored 4-byte real can hold; NaN and -0 become 0.
float StorableReal(double v);
std::int16_t RoundToInt16(double x, bool* overflow = nullptr);

}  // namespace kav
