#include "common/mbf.h"

#include <cmath>
#include <limits>

namespace kav {

namespace {

// The largest MBF magnitude, (2 - 2^-23) x 2^126, bytes FF FF 7F FF (FF FF FF FF when negative).
std::string LargestMbf(bool negative) {
  std::string out(4, '\xFF');
  if (!negative) out[2] = '\x7F';
  return out;
}

unsigned Byte(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
}

}  // namespace

float MbfToFloat(std::string_view four) {
  const unsigned b0 = Byte(four, 0), b1 = Byte(four, 1), b2 = Byte(four, 2), b3 = Byte(four, 3);
  if (b3 == 0) return 0.0f;
  // Significand with its hidden bit: 24 bits, value (1 + m / 2^23) x 2^(e - 129).
  const unsigned long significand = (1ul << 23) | ((b2 & 0x7Fu) << 16) | (b1 << 8) | b0;
  // Exact in double; the conversion to float is exact too, except for exponents 1 and 2,
  // which land among the float subnormals and round there to nearest.
  const double magnitude =
      std::ldexp(static_cast<double>(significand), static_cast<int>(b3) - 129 - 23);
  const float v = static_cast<float>(magnitude);
  return (b2 & 0x80u) ? -v : v;
}

std::string FloatToMbf(float v, bool* ok) {
  if (ok) *ok = true;
  const bool negative = std::signbit(v);
  if (std::isnan(v) || std::isinf(v) || std::fabs(v) >= 0x1p127f) {
    if (ok) *ok = false;
    return LargestMbf(negative);
  }
  if (v == 0.0f || std::fabs(v) < 0x1p-128f) return std::string(4, '\0');
  int exp2 = 0;
  const float fraction = std::frexp(std::fabs(v), &exp2);  // v = fraction x 2^exp2, 0.5 <= fraction < 1
  // fraction x 2^24 is a whole number (a float carries 24 significant bits at most).
  const auto significand = static_cast<unsigned long>(std::ldexp(static_cast<double>(fraction), 24));
  const unsigned exponent = static_cast<unsigned>(exp2 + 128);  // 1 .. 255 for the range above
  std::string out(4, '\0');
  out[0] = static_cast<char>(significand & 0xFFu);
  out[1] = static_cast<char>((significand >> 8) & 0xFFu);
  out[2] = static_cast<char>(((significand >> 16) & 0x7Fu) | (negative ? 0x80u : 0u));
  out[3] = static_cast<char>(exponent);
  return out;
}

double RoundHalfAway(double x) { return std::round(x); }  // std::round: ties away from zero

std::int16_t RoundToInt16(double x, bool* overflow) {
  if (overflow) *overflow = false;
  if (std::isnan(x)) {
    if (overflow) *overflow = true;
    return 0;
  }
  const double r = RoundHalfAway(x);
  if (r > std::numeric_limits<std::int16_t>::max()) {
    if (overflow) *overflow = true;
    return std::numeric_limits<std::int16_t>::max();
  }
  if (r < std::numeric_limits<std::int16_t>::min()) {
    if (overflow) *overflow = true;
    return std::numeric_limits<std::int16_t>::min();
  }
  return static_cast<std::int16_t>(r);
}

int RoundToCount(double x, int limit) {
  if (std::isnan(x)) return 0;
  const double r = RoundHalfAway(x);
  if (r > limit) return limit;
  if (r < -limit) return -limit;
  return static_cast<int>(r);
}

float StorableReal(double v) {
  if (std::isnan(v) || v == 0) return 0;
  if (v >= static_cast<double>(kLargestStored)) return kLargestStored;
  if (v <= -static_cast<double>(kLargestStored)) return -kLargestStored;
  return static_cast<float>(v);
}

}  // namespace kav
