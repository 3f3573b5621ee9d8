#include "common/numtext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "common/mbf.h"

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

std::string BareNumber(float v) {
  std::string s = BasicStr(v);
  if (!s.empty() && s[0] == ' ') s.erase(0, 1);
  return s;
}

std::string WholeText(double n) {
  if (std::isnan(n)) n = 0;
  if (n > 1e18) n = 1e18;
  if (n < -1e18) n = -1e18;
  const long long v = static_cast<long long>(n);
  return (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v);
}

namespace {

// The unsigned 7-digit text of |value| rounded on its digits to d display decimals
// (d <= 0: to 10^-d). Appends zeros up to d decimals only when padZeros is set. May end in ".".
std::string RoundedDigits(float magnitude, int d, bool padZeros) {
  std::string t = PlainNumberText(magnitude);
  std::size_t point = t.find('.');
  if (point == std::string::npos) {
    if (d == 0) return t;
    t += '.';
    point = t.size() - 1;
  }
  const long intLen = static_cast<long>(point);  // digits before the point
  const long keep = intLen + d;                  // digits kept
  std::string digits = t.substr(0, point) + t.substr(point + 1);
  if (static_cast<long>(digits.size()) > keep) {
    // Round half away from zero on the digit after the kept ones.
    if (keep < 0) return "0";  // everything rounds away
    long whole = intLen;
    std::string kept = digits.substr(0, static_cast<std::size_t>(keep));
    if (digits[static_cast<std::size_t>(keep)] >= '5') {
      long i = keep - 1;
      while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') {
        kept[static_cast<std::size_t>(i)] = '0';
        --i;
      }
      if (i >= 0) {
        ++kept[static_cast<std::size_t>(i)];
      } else {
        kept.insert(kept.begin(), '1');
        ++whole;
      }
    }
    if (d > 0) {
      return kept.substr(0, static_cast<std::size_t>(whole)) + "." +
             kept.substr(static_cast<std::size_t>(whole), static_cast<std::size_t>(d));
    }
    return kept.substr(0, static_cast<std::size_t>(whole + d)) +
           std::string(static_cast<std::size_t>(-d), '0');
  }
  if (padZeros) {
    const long have = static_cast<long>(t.size()) - intLen - 1;
    if (d > have) t.append(static_cast<std::size_t>(d - have), '0');
  }
  return t;
}

}  // namespace

std::string PlainNumberText(float v) {
  v = StorableReal(v);
  const bool negative = v < 0;
  std::string s = BasicStr(std::fabs(v));
  while (!s.empty() && (s.front() == ' ' || s.front() == '-' || s.front() == '+')) s.erase(0, 1);
  const std::size_t e = s.find_first_of("Ee");
  if (e != std::string::npos) {
    const std::string mantissa = s.substr(0, e);
    long exponent = 0;
    std::size_t j = e + 1;
    bool minus = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) minus = s[j++] == '-';
    for (; j < s.size() && s[j] >= '0' && s[j] <= '9' && exponent < 1000; ++j) {
      exponent = exponent * 10 + (s[j] - '0');
    }
    if (minus) exponent = -exponent;
    const std::size_t pointAt = mantissa.find('.');
    std::string digits = mantissa;
    long whole = static_cast<long>(mantissa.size());
    if (pointAt != std::string::npos) {
      digits.erase(pointAt, 1);
      whole = static_cast<long>(pointAt);
    }
    whole += exponent;
    const long count = static_cast<long>(digits.size());
    if (whole >= count) {
      s = digits + std::string(static_cast<std::size_t>(whole - count), '0');
    } else if (whole <= 0) {
      s = "0." + std::string(static_cast<std::size_t>(-whole), '0') + digits;
    } else {
      s = digits.substr(0, static_cast<std::size_t>(whole)) + "." +
          digits.substr(static_cast<std::size_t>(whole));
    }
  }
  if (s.empty()) s = "0";
  if (s.front() == '.') s.insert(s.begin(), '0');
  return negative ? "-" + s : s;
}

std::string NumberText(float value, float width, float decimals) {
  value = StorableReal(value);
  const bool negative = value < 0;
  const float magnitude = std::fabs(value);

  // Display decimals: n >= 0 decimals as given; -s asks for s significant digits.
  double d = 0;
  if (!(decimals < 0)) {
    d = decimals;
  } else {
    const double s = -static_cast<double>(decimals);
    d = magnitude == 0 ? s - 1
                       : s - std::floor(std::log10(static_cast<double>(magnitude)) + 1);
  }
  const bool padZeros = decimals > 0;
  std::string t = RoundedDigits(magnitude, RoundToCount(d), padZeros);

  // A value that rounds to zero shows no sign.
  if (negative && t.find_first_of("123456789") != std::string::npos) t.insert(t.begin(), '-');

  if (width != 0) {
    const int w = RoundToCount(std::fabs(static_cast<double>(width)));
    // Digits of the whole part as written (after rounding); a whole part of 0 counts none.
    const std::size_t start = negative && !t.empty() && t.front() == '-' ? 1 : 0;
    std::size_t end = t.find('.', start);
    if (end == std::string::npos) end = t.size();
    long wholeDigits = static_cast<long>(end - start);
    if (wholeDigits == 1 && t[start] == '0') wholeDigits = 0;
    if (wholeDigits > w - (negative ? 1 : 0)) return std::string(static_cast<std::size_t>(w), '*');
    if (static_cast<long>(t.size()) > w) t.resize(static_cast<std::size_t>(w));
  }
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

}  // namespace kav
