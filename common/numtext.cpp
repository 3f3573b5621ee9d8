#include "common/numtext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kav {

namespace {

constexpr int kDigits = 7;

// The exact decimal digits of |v| (v finite, not 0) and the decimal exponent of the first one:
// |v| = 0.d1d2d3... x 10^(exponent + 1). A float's exact expansion has at most 112 significant
// digits, so 120 digits of precision never round.
void ExactDigits(float v, std::string& digits, int& exponent) {
  char buf[160];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(static_cast<double>(v)),
                                 std::chars_format::scientific, 120);
  const std::string text(buf, res.ptr);  // "d.ddd...e+XX"
  const auto e = text.find('e');
  digits = text.substr(0, 1) + text.substr(2, e - 2);
  exponent = std::stoi(text.substr(e + 1));
}

}  // namespace

std::string BasicStr(float v) {
  if (std::isnan(v) || std::isinf(v)) {
    // MBF has neither; such a value stands for an overflow and prints as the largest value.
    v = std::isnan(v) ? std::numeric_limits<float>::max()
                      : std::copysign(std::numeric_limits<float>::max(), v);
  }
  const std::string sign = std::signbit(v) && v != 0.0f ? "-" : " ";
  if (v == 0.0f) return " 0";

  std::string digits;
  int exponent = 0;
  ExactDigits(v, digits, exponent);

  // Round the exact value to 7 significant digits. Ties (an 8th digit of 5 and nothing after
  // it) round half away from zero, like every digit from 5 up.
  std::string kept = digits.substr(0, kDigits);
  if (digits[kDigits] >= '5') {
    int i = kDigits - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept = "1" + kept.substr(0, kDigits - 1);
      ++exponent;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  const int count = static_cast<int>(kept.size());

  std::string body;
  // Fixed notation while the value is below 1E7 and needs no more than 7 places after the point.
  if (exponent <= kDigits - 1 && count - 1 - exponent <= kDigits) {
    if (exponent >= 0) {
      const auto whole = static_cast<std::size_t>(exponent + 1);
      body = kept.substr(0, std::min(whole, kept.size()));
      if (body.size() < whole) body.append(whole - body.size(), '0');
      if (kept.size() > whole) body += "." + kept.substr(whole);
    } else {
      body = "." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + kept;
    }
  } else {
    body = kept.substr(0, 1);
    if (count > 1) body += "." + kept.substr(1);
    const int e = exponent < 0 ? -exponent : exponent;
    body += exponent < 0 ? "E-" : "E+";
    if (e < 10) body += "0";
    body += std::to_string(e);
  }
  return sign + body;
}

}  // namespace kav
