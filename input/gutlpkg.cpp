// Number and code-sequence parsing: clean-up of typed text, typed numbers with their decimal-point
// rules, numbers read one after another out of dates, times and code sequences, numbers written
// as text, fitting a text to a field, the allowed-character check, and code sequences.
#include "input/gutlpkg.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/helpers.h"
#include "common/mbf.h"
#include "common/numtext.h"
#include "input/refusals.h"

namespace kav {

namespace {

constexpr std::string_view kDecimalDigits = "0123456789";
constexpr std::string_view kLookalikeLetters = "ILOQDCB";
constexpr std::string_view kCodeSeparators = "-+\\:;,./";

// The largest value a stored 4-byte real holds: (2 - 2^-23) x 2^126.
constexpr float kLargestStored = 1.70141173e38f;

// Longest text a length or a count of repeated characters may ask for (a BASIC string's limit).
constexpr int kLongestText = 32767;

bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// A real used as a length or a count: rounded half away from zero and kept within -limit..limit.
int CountOf(double x, int limit = kLongestText) {
  if (std::isnan(x)) return 0;
  const double r = RoundHalfAway(x);
  if (r > limit) return limit;
  if (r < -limit) return -limit;
  return static_cast<int>(r);
}

// The characters ReadNumberAt takes as part of a number under the current switches.
std::string NumberCharacters(const Context& ctx) {
  std::string digits(kDecimalDigits);
  if (ctx.num.lookalikes) digits += kLookalikeLetters;
  if (ctx.num.grouping) digits += ',';
  return digits;
}

// The value of a run of decimal digits as a storable real (an empty run is 0).
float DigitsValue(const std::string& digits) {
  if (digits.empty()) return 0;
  return StorableReal(std::strtof(digits.c_str(), nullptr));
}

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

float StorableReal(double v) {
  if (std::isnan(v) || v == 0) return 0;
  if (v >= static_cast<double>(kLargestStored)) return kLargestStored;
  if (v <= -static_cast<double>(kLargestStored)) return -kLargestStored;
  return static_cast<float>(v);
}

std::string LeadingNumberText(std::string_view text, NumberRules rules) {
  std::string s;
  if (rules == NumberRules::BasicVal) {
    for (char c : text) {
      if (c != ' ' && c != '\t' && c != '\n') s += c;
    }
    text = s;
  }
  std::size_t i = 0;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool anyDigit = false;
  bool point = false;
  while (i < text.size()) {
    const char c = text[i];
    if (IsDecimalDigit(c)) {
      anyDigit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += c;
    ++i;
  }
  if (!anyDigit) return {};
  // An exponent counts only when at least one digit follows its letter and sign.
  const std::string_view letters = rules == NumberRules::BasicVal ? "EeDd" : "Ee";
  if (i < text.size() && letters.find(text[i]) != std::string_view::npos) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    std::size_t digitsStart = j;
    while (j < text.size() && IsDecimalDigit(text[j])) exponent += text[j++];
    if (j > digitsStart) number += exponent;
  }
  return number;
}

float LeadingDecimalValue(std::string_view text) {
  return StorableReal(std::strtof(LeadingNumberText(text, NumberRules::Plain).c_str(), nullptr));
}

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
    for (; j < s.size() && IsDecimalDigit(s[j]) && exponent < 1000; ++j) {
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
  std::string t = RoundedDigits(magnitude, CountOf(d), padZeros);

  // A value that rounds to zero shows no sign.
  if (negative && t.find_first_of("123456789") != std::string::npos) t.insert(t.begin(), '-');

  if (width != 0) {
    const int w = CountOf(std::fabs(static_cast<double>(width)));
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

void InitNumberSettings(Context& ctx) {
  NumberSettings& n = ctx.num;
  n.compareTolerance = 0.0000005f;
  n.roundTolerance = 0.001f;
  n.defaultDigits = 7;
  n.lookalikes = true;
  n.grouping = true;
  n.fill.clear();
  n.scanPosition = 1;
}

void TrimBlanks(Context& ctx) { ctx.record = std::string(TrimTypedBlanks(ctx.record)); }

void TrimTrailingBlanks(Context& ctx) { ctx.record.resize(TrimTrailingTypedBlanks(ctx.record).size()); }

void RemoveBlanks(Context& ctx) {
  std::string out;
  out.reserve(ctx.record.size());
  for (char c : ctx.record) {
    if (!IsBlankCharacter(c)) out += c;
  }
  ctx.record = std::move(out);
}

void UpperCaseText(Context& ctx) { ctx.record = UpperCaseAscii(ctx.record); }

void FixDigitLookalikes(Context& ctx, std::string& text) {
  if (ctx.num.lookalikes) {
    for (char& c : text) {
      switch (c) {
        case 'O': case 'Q': case 'D': case 'C': c = '0'; break;
        case 'I': case 'L': c = '1'; break;
        case 'B': c = '8'; break;
        default: break;
      }
    }
  }
  if (ctx.num.grouping) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
      if (c != ',') out += c;
    }
    text = std::move(out);
  }
}

void ReportIllegalEntry(Context& ctx) {
  ctx.errorCode = refusal::kIllegalEntry;
  ctx.errorMessage = "Illegal entry";
}

void ParseNumberEntry(Context& ctx, float decimals) {
  ctx.errorCode = 0;
  ctx.value = 0;
  TrimBlanks(ctx);
  UpperCaseText(ctx);
  if (ctx.record.empty() || ctx.record == "-") return;
  FixDigitLookalikes(ctx, ctx.record);

  std::string_view body = ctx.record;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) {
    ReportIllegalEntry(ctx);
    return;
  }
  int points = 0;
  for (char c : body) {
    if (c == '.') {
      ++points;
    } else if (!IsDecimalDigit(c)) {
      ReportIllegalEntry(ctx);
      return;
    }
  }
  if (decimals == 0 && points >= 1) {
    ctx.errorCode = refusal::kNoDecimalPoint;
    ctx.errorMessage = "Decimal point not allowed";
    return;
  }
  if (points > 1) {
    ReportIllegalEntry(ctx);
    return;
  }
  if (points == 1 && decimals > 0) {
    const std::size_t after = body.size() - body.find('.') - 1;
    if (static_cast<double>(after) > static_cast<double>(decimals)) {
      ctx.errorCode = refusal::kTooManyDecimals;
      ctx.errorMessage = "Too many digits after decimal point";
      return;
    }
  }
  const float v = LeadingDecimalValue(body);
  ctx.value = negative ? StorableReal(-static_cast<double>(v)) : v;
  ctx.errorCode = 0;
}

void ReadNumberAt(Context& ctx) {
  const std::string digits = NumberCharacters(ctx);
  const std::string& r = ctx.record;
  const long len = static_cast<long>(r.size());
  long p = ctx.num.scanPosition;
  if (p < 1 || p > len) {
    ReportIllegalEntry(ctx);
    return;
  }
  while (p <= len && r[static_cast<std::size_t>(p - 1)] == ' ') ++p;
  if (p > len || !Contains(digits, r[static_cast<std::size_t>(p - 1)])) {
    ReportIllegalEntry(ctx);
    return;
  }
  const long start = p;
  while (p <= len && Contains(digits, r[static_cast<std::size_t>(p - 1)])) ++p;
  std::string run = r.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(p - start));
  FixDigitLookalikes(ctx, run);
  ctx.value = DigitsValue(run);
  while (p <= len && r[static_cast<std::size_t>(p - 1)] == ' ') ++p;
  ctx.num.scanPosition = static_cast<int>(p);
  ctx.errorCode = 0;
}

void FormatNumber(Context& ctx, float width, float decimals) {
  ctx.record = NumberText(ctx.value, width, decimals);
}

void JustifyText(Context& ctx, float width) {
  const char fill = (ctx.num.fill + " ").front();
  ctx.num.fill = std::string(1, fill);
  const int w = CountOf(width);
  std::string& r = ctx.record;
  if (w == 0) return;
  const std::size_t n = static_cast<std::size_t>(w < 0 ? -w : w);
  if (w < 0 && n >= r.size()) {
    r = std::string(n - r.size(), fill) + r;
  } else if (r.size() >= n) {
    r.resize(n);
  } else {
    r.append(n - r.size(), fill);
  }
}

void CheckAllowedCharacters(Context& ctx, const std::string& allowed) {
  if (allowed.empty() || ctx.record.empty()) return;
  std::string refused;
  for (char c : ctx.record) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!Contains(allowed, c) && !Contains(refused, c)) refused += c;
  }
  if (!refused.empty()) {
    ctx.errorCode = refusal::kIllegalCharacters;
    ctx.errorMessage = "Illegal character(s) entered: " + refused;
  }
}

void ParseCodeSequence(Context& ctx) {
  ctx.errorCode = 0;
  // A comma separates codes here; the grouping switch is given back on every way out.
  struct GroupingRestore {
    NumberSettings& num;
    bool saved;
    ~GroupingRestore() { num.grouping = saved; }
  } restore{ctx.num, ctx.num.grouping};
  ctx.num.grouping = false;
  ctx.num.scanPosition = 1;

  if (ctx.record.empty()) return;
  const std::string digits = NumberCharacters(ctx);
  std::string result;
  for (;;) {
    ReadNumberAt(ctx);
    if (ctx.errorCode != 0) break;
    if (ctx.value > 255 || ctx.value < 0) {
      ctx.errorCode = refusal::kCodeRange;
      ctx.errorMessage = "Numbers in code sequence must be between 0 and 255";
      ctx.record.clear();
      return;
    }
    result += static_cast<char>(static_cast<unsigned char>(ctx.value));
    const long p = ctx.num.scanPosition;
    if (p > static_cast<long>(ctx.record.size())) {
      ctx.record = result;
      return;
    }
    const char next = ctx.record[static_cast<std::size_t>(p - 1)];
    if (Contains(digits, next)) continue;
    if (!Contains(kCodeSeparators, next)) break;
    ctx.num.scanPosition = static_cast<int>(p + 1);
  }
  ctx.errorCode = refusal::kCodeCharacter;
  ctx.errorMessage = "Illegal character in Code Sequence";
  ctx.record.clear();
}

void CodeSequenceToText(Context& ctx) {
  std::string out;
  for (char c : ctx.record) {
    std::string code = std::to_string(static_cast<unsigned char>(c));
    out += std::string(4 - code.size(), ' ') + code;
  }
  if (!out.empty()) out.erase(0, 1);
  ctx.record = std::move(out);
  ctx.errorCode = 0;
}

}  // namespace kav
