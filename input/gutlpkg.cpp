// Number and code-sequence parsing: clean-up of typed text, typed numbers with their decimal-point
// rules, numbers read one after another out of dates, times and code sequences, numbers written
// as text, fitting a text to a field, the allowed-character check, and code sequences.
#include "input/gutlpkg.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/mbf.h"
#include "common/numtext.h"
#include "common/text.h"
#include "input/refusals.h"

namespace kav {

namespace {

constexpr std::string_view kDecimalDigits = "0123456789";
// Each letter here needs a case in WithDigitLookalikesFixed. A letter accepted into a run but not
// turned into a digit would make strtof stop there and drop the rest of the number.
constexpr std::string_view kLookalikeLetters = "ILOQDCB";

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The characters NumberAt takes as part of a number under the switches.
std::string NumberCharacters(const NumberSettings& num) {
  std::string digits(kDecimalDigits);
  if (num.lookalikes) digits += kLookalikeLetters;
  if (num.grouping) digits += ',';
  return digits;
}

// The value of a run of decimal digits as a storable real (an empty run is 0).
float DigitsValue(const std::string& digits) {
  // Reached with grouping on when the run held nothing but commas, which the clean-up removes.
  if (digits.empty()) return 0;
  return StorableReal(std::strtof(digits.c_str(), nullptr));
}

}  // namespace

// Example: "12.5D3" gives "12.5e3" under BasicVal but "12.5" under Plain, and "1 2" gives "12"
// under BasicVal but "1" under Plain.
std::string LeadingNumberText(std::string_view text, NumberRules rules) {
  std::string s;
  if (rules == NumberRules::BasicVal) {
    for (char c : text) {
      if (c != ' ' && c != '\t' && c != '\n') s += c;
    }
    // text now views s, so s is declared outside this block to live until the scan ends.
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
  // A sign or a point without a digit is no number: "-." gives an empty text, while ".5" is kept.
  if (!anyDigit) return {};
  // An exponent counts only when at least one digit follows its letter and sign.
  const std::string_view letters = rules == NumberRules::BasicVal ? "EeDd" : "Ee";
  if (i < text.size() && letters.find(text[i]) != std::string_view::npos) {
    std::size_t j = i + 1;
    // The letter is always written as "e", because strtof does not take D as an exponent mark.
    // Digits are looked for from j on, so "12E+" falls back to "12".
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    std::size_t digitsStart = j;
    while (j < text.size() && IsDecimalDigit(text[j])) exponent += text[j++];
    if (j > digitsStart) number += exponent;
  }
  return number;
}

float LeadingDecimalValue(std::string_view text) {
  // An empty text makes strtof return 0, which is the result when no number starts the text.
  return StorableReal(std::strtof(LeadingNumberText(text, NumberRules::Plain).c_str(), nullptr));
}

void InitNumberSettings(Context& ctx) { ctx.num = NumberSettings{}; }

// Only capitals are replaced, so callers with typed text put it in capitals first. With both
// switches on, "1O,B" becomes "108".
std::string WithDigitLookalikesFixed(std::string text, const NumberSettings& num) {
  if (num.lookalikes) {
    for (char& c : text) {
      switch (c) {
        case 'O': case 'Q': case 'D': case 'C': c = '0'; break;
        case 'I': case 'L': c = '1'; break;
        case 'B': c = '8'; break;
        default: break;
      }
    }
  }
  if (num.grouping) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
      if (c != ',') out += c;
    }
    text = std::move(out);
  }
  return text;
}

Status IllegalEntry() { return refusal::Refused(refusal::kIllegalEntry, "Illegal entry"); }

NumberEntry ReadNumberEntry(std::string_view answer, float decimals, const NumberSettings& num) {
  NumberEntry entry;
  entry.text = UpperCaseAscii(TrimTypedBlanks(answer));
  // These two answers leave with the entry's initial status and the value 0, before any letters
  // are replaced. A "+" alone goes on and is refused below as an empty body.
  if (entry.text.empty() || entry.text == "-") return entry;
  entry.text = WithDigitLookalikesFixed(std::move(entry.text), num);

  std::string_view body = entry.text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) {
    entry.status = IllegalEntry();
    return entry;
  }
  int points = 0;
  for (char c : body) {
    if (c == '.') {
      ++points;
    } else if (!IsDecimalDigit(c)) {
      entry.status = IllegalEntry();
      return entry;
    }
  }
  // Tested before the count of points, so "1.2.3" is refused with kNoDecimalPoint when decimals is
  // 0 and with kIllegalEntry otherwise.
  if (decimals == 0 && points >= 1) {
    entry.status = refusal::Refused(refusal::kNoDecimalPoint, "Decimal point not allowed");
    return entry;
  }
  if (points > 1) {
    entry.status = IllegalEntry();
    return entry;
  }
  if (points == 1 && decimals > 0) {
    // For "12.345" this is 6 - 2 - 1 = 3, refused when decimals is 2. "12." has 0 digits after the
    // point and passes.
    const std::size_t after = body.size() - body.find('.') - 1;
    if (static_cast<double>(after) > static_cast<double>(decimals)) {
      entry.status = refusal::Refused(refusal::kTooManyDecimals, "Too many digits after decimal point");
      return entry;
    }
  }
  // The body holds only digits and at most one point by now, so no exponent can be read. The sign
  // was taken off above and is put back on the next line.
  const float v = LeadingDecimalValue(body);
  entry.value = negative ? StorableReal(-static_cast<double>(v)) : v;
  return entry;
}

// In "12, 30" with grouping off, position 1 gives 12 and next 3, the comma; position 4 skips the
// blank and gives 30 and next 7. A next one past the length means the text is used up, and a call
// from there finds no number.
std::optional<ScannedNumber> NumberAt(std::string_view r, int position, const NumberSettings& num) {
  const std::string digits = NumberCharacters(num);
  const long len = static_cast<long>(r.size());
  long p = position;
  if (p < 1 || p > len) return std::nullopt;
  while (p <= len && r[static_cast<std::size_t>(p - 1)] == ' ') ++p;
  if (p > len || !Contains(digits, r[static_cast<std::size_t>(p - 1)])) return std::nullopt;
  const long start = p;
  while (p <= len && Contains(digits, r[static_cast<std::size_t>(p - 1)])) ++p;
  const std::string run(r.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(p - start)));
  const float value = DigitsValue(WithDigitLookalikesFixed(run, num));
  while (p <= len && r[static_cast<std::size_t>(p - 1)] == ' ') ++p;
  return ScannedNumber{value, static_cast<int>(p)};
}

std::string JustifiedText(std::string_view text, int width, char fill) {
  std::string r(text);
  if (width == 0) return r;
  const std::size_t n = static_cast<std::size_t>(width < 0 ? -width : width);
  // Only a text that fits is filled on the left: "ab" at width -5 gets three fill characters in
  // front. A longer text is cut at its right end whatever the sign of width, so "abcdef" becomes
  // "abcd" at 4 and at -4.
  if (width < 0 && n >= r.size()) {
    r = std::string(n - r.size(), fill) + r;
  } else if (r.size() >= n) {
    r.resize(n);
  } else {
    r.append(n - r.size(), fill);
  }
  return r;
}

std::string RefusedCharacters(std::string_view text, std::string_view allowed) {
  std::string refused;
  if (allowed.empty()) return refused;
  for (char c : text) {
    // Only text is put in capitals, not allowed, so a letter passes only when allowed holds its
    // capital. Refused letters are reported as capitals too.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!Contains(allowed, c) && !Contains(refused, c)) refused += c;
  }
  return refused;
}

Status AllowedCharactersCheck(std::string_view text, std::string_view allowed) {
  const std::string refused = RefusedCharacters(text, allowed);
  if (refused.empty()) return {};
  return refusal::Refused(refusal::kIllegalCharacters, "Illegal character(s) entered: " + refused);
}

Status CodeSequenceBytes(std::string_view text, const NumberSettings& num, std::string& bytes) {
  bytes.clear();
  // A comma separates codes here.
  NumberSettings codes = num;
  // With grouping on, NumberAt would take "27,69" as the single number 2769.
  codes.grouping = false;
  const std::string digits = NumberCharacters(codes);
  const Status illegal = refusal::Refused(refusal::kCodeCharacter, "Illegal character in Code Sequence");
  std::string result;
  // An empty text skips the loop and is accepted with no bytes. After a separator another number
  // must follow, so "27," is refused when NumberAt starts past the end.
  for (int p = 1; !text.empty();) {
    const std::optional<ScannedNumber> n = NumberAt(text, p, codes);
    if (!n) return illegal;
    if (n->value > 255 || n->value < 0) {
      return refusal::Refused(refusal::kCodeRange, "Numbers in code sequence must be between 0 and 255");
    }
    // The value is a whole number from 0 to 255 here; going through unsigned char keeps codes
    // above 127 in range.
    result += static_cast<char>(static_cast<unsigned char>(n->value));
    p = n->next;
    if (p > static_cast<int>(text.size())) break;
    const char next = text[static_cast<std::size_t>(p - 1)];
    // NumberAt has already skipped the blanks after the number, so in "27 69" next is the 6 and
    // the loop reads on without a separator.
    if (Contains(digits, next)) continue;
    if (!Contains(kNumberSeparators, next)) return illegal;
    ++p;
  }
  bytes = std::move(result);
  return {};
}

std::string CodeSequenceText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    std::string code = std::to_string(static_cast<unsigned char>(c));
    // A code has 1 to 3 digits, so the count of blanks is 3 to 1 and cannot wrap. Bytes 27 and 69
    // give " 27  69" once the first column is dropped.
    out += std::string(4 - code.size(), ' ') + code;
  }
  if (!out.empty()) out.erase(0, 1);
  return out;
}

}  // namespace kav
