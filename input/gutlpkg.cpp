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
#include "common/text.h"
#include "input/refusals.h"

namespace kav {

namespace {

constexpr std::string_view kDecimalDigits = "0123456789";
constexpr std::string_view kLookalikeLetters = "ILOQDCB";

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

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

}  // namespace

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

void RemoveBlanks(Context& ctx) { ctx.record = WithoutTypedBlanks(ctx.record); }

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

std::string JustifiedText(std::string_view text, int width, char fill) {
  std::string r(text);
  if (width == 0) return r;
  const std::size_t n = static_cast<std::size_t>(width < 0 ? -width : width);
  if (width < 0 && n >= r.size()) {
    r = std::string(n - r.size(), fill) + r;
  } else if (r.size() >= n) {
    r.resize(n);
  } else {
    r.append(n - r.size(), fill);
  }
  return r;
}

void JustifyText(Context& ctx, float width) {
  const char fill = (ctx.num.fill + " ").front();
  ctx.num.fill = std::string(1, fill);
  ctx.record = JustifiedText(ctx.record, RoundToCount(width), fill);
}

std::string RefusedCharacters(std::string_view text, std::string_view allowed) {
  std::string refused;
  if (allowed.empty()) return refused;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!Contains(allowed, c) && !Contains(refused, c)) refused += c;
  }
  return refused;
}

void CheckAllowedCharacters(Context& ctx, const std::string& allowed) {
  const std::string refused = RefusedCharacters(ctx.record, allowed);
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
    if (!Contains(kNumberSeparators, next)) break;
    ctx.num.scanPosition = static_cast<int>(p + 1);
  }
  ctx.errorCode = refusal::kCodeCharacter;
  ctx.errorMessage = "Illegal character in Code Sequence";
  ctx.record.clear();
}

std::string CodeSequenceText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    std::string code = std::to_string(static_cast<unsigned char>(c));
    out += std::string(4 - code.size(), ' ') + code;
  }
  if (!out.empty()) out.erase(0, 1);
  return out;
}

void CodeSequenceToText(Context& ctx) {
  ctx.record = CodeSequenceText(ctx.record);
  ctx.errorCode = 0;
}

}  // namespace kav
