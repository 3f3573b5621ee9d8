// The typespec language and the validation of typed answers against the field description.
// The settings read here (currency symbol, date order and separator, division and usable item
// counts) keep the defaults of ValidationSettings (common/context.h) until the user file is read.
#include "input/vfmtpkg.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/mbf.h"
#include "common/numbers.h"
#include "common/numtext.h"
#include "common/text.h"
#include "input/gutlpkg.h"
#include "input/refusals.h"

namespace kav {

namespace {

constexpr std::string_view kWidthCharacters = "0123456789eE+-";
constexpr std::string_view kLimitCharacters = "0123456789eE+-.";

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// The end of the run of characters from the set that starts at i.
std::size_t RunEnd(std::string_view s, std::size_t i, std::string_view set) {
  while (i < s.size() && Contains(set, s[i])) ++i;
  return i;
}

Status Refuse(int code, std::string message) { return refusal::Refused(code, std::move(message)); }

// A limit as range messages show it: 7 significant digits, written out in full.
std::string LimitText(const NumberSettings& num, float limit) {
  return NumberText(limit, 0, -static_cast<float>(num.defaultDigits));
}

// What a check works on: the answer as the check has made it so far, and the number it has read
// or chosen (what the value register shows).
struct Answer {
  std::string text;
  std::optional<float> value;
  bool noValue = false;  // an empty answer that a number field takes as no value
};

// What a check reads besides the answer.
struct Rules {
  const FieldDescription& field;
  const TypespecState& tables;
  const ValidationSettings& settings;
  const NumberSettings& num;
};

// ---- number check (types "%", "#", "B") ----

// The range checks of a number read (amount: it was marked with the currency symbol); the first
// refusal ends the check. An accepted amount is stored negative, a fixed-point number scaled.
Status NumberRanges(Answer& a, const Rules& rules, bool amount) {
  const FieldDescription& f = rules.field;
  const NumberSettings& num = rules.num;
  const std::string& sw = f.chars;
  const float v = *a.value;
  if (Contains(sw, "/")) {
    const float abs = std::fabs(v);
    if (ClearlyGreater(num, abs, f.maximum) || ClearlyLess(num, abs, f.minimum)) {
      return Refuse(refusal::kFactorRange,
                    "Enter factor between " + LimitText(num, f.minimum) + " and " + LimitText(num, f.maximum));
    }
  }
  if (Contains(sw, "$%")) {
    if (ClearlyLess(num, v, 0) || (amount && ClearlyGreater(num, v, std::fabs(f.minimum))) ||
        (!amount && ClearlyGreater(num, v, f.maximum))) {
      // The largest amount is given as a negative minimum: its text loses the sign.
      const std::string most = LimitText(num, f.minimum);
      return Refuse(refusal::kAmountRange, "Enter " + rules.settings.currencySymbol + " amount up to " +
                                               (most.empty() ? most : most.substr(1)) + " or % up to " +
                                               LimitText(num, f.maximum));
    }
    if (amount) a.value = StorableReal(-static_cast<double>(v));
  }
  if (Contains(sw, "I") && !(NearlyZero(num, v) && !(f.minimum > 0))) {
    // Item numbers: division, point, subdivision digit, two item digits (12.345).
    const float tol = num.roundTolerance;
    const int divisions = rules.settings.divisionCount;
    if (ClearlyGreater(num, std::floor(v + tol), static_cast<float>(divisions)) || ClearlyLess(num, v, 1)) {
      return Refuse(refusal::kDivisionRange, "Divisions numbered 1 to" + WholeText(divisions));
    }
    const float item = v * 1000 - std::floor(v * 10 + tol) * 100;
    const int last = rules.settings.usableItemCount - 1;
    if (item > static_cast<float>(last) + 0.1f) {
      const int shown = last < 0 ? 0 : (last > 99 ? 99 : last);
      return Refuse(refusal::kItemRange, std::string("Items numbered xx.x00 to xx.x") +
                                             static_cast<char>('0' + shown / 10) + static_cast<char>('0' + shown % 10));
    }
  }
  if (!Contains(sw, "$%") && !Contains(sw, "/")) {
    if (ClearlyGreater(num, v, f.maximum) || ClearlyLess(num, v, f.minimum)) {
      return Refuse(refusal::kNumberRange,
                    "Enter number between " + LimitText(num, f.minimum) + " and " + LimitText(num, f.maximum));
    }
  }
  if (f.type == '%' && f.decimals != 0) {
    // Fixed point: stored scaled by 10^decimals.
    const double scaled = static_cast<double>(*a.value) * std::pow(10.0, std::fabs(static_cast<double>(f.decimals)));
    a.value = StorableReal(std::floor(scaled + 0.5));
  }
  return {};
}

// Reads the number of the answer (its marks, a recalled register, or the typed number), then
// checks it against the ranges.
Status NumberCheck(Answer& a, const Rules& rules) {
  const FieldDescription& f = rules.field;
  const NumberSettings& num = rules.num;
  const std::string& sw = f.chars;
  std::string& r = a.text;
  r = UpperCaseAscii(r);

  if (!r.empty() && r.front() == 'E') {
    if (Contains(sw, "E1")) {
      a.value = 255;
      return {};
    }
    if (Contains(sw, "E2")) {
      a.value = 32767;
      return {};
    }
  }

  bool amount = false;
  if (r.empty() && Contains(sw, "B")) {
    a.value = 0;
  } else {
    if (Contains(sw, "$")) {
      // The answer is upper-cased, so a letter symbol is looked for in capitals too.
      const std::string symbol = UpperCaseAscii(rules.settings.currencySymbol);
      // An empty currency symbol marks nothing as an amount.
      const std::size_t at = symbol.empty() ? std::string::npos : r.find(symbol);
      if (at != std::string::npos) {
        amount = true;
        r.erase(at, symbol.size());
      }
    }
    if (Contains(sw, "%") && !amount && !r.empty() && r.back() == '%') r.pop_back();
    if (Contains(sw, "/")) {
      if (Contains(r, '-')) return Refuse(refusal::kNegativeFactor, "Factor cannot be negative");
      if (!r.empty() && (r.front() == '*' || r.front() == 'X' || r.front() == 'x')) {
        r.erase(0, 1);
      } else if (!r.empty() && (r.front() == '/' || r.front() == '\\')) {
        r.front() = '-';
      }
    }
    // "@" and A to J alone recall memory registers 0 to 10.
    if (r.size() == 1 && r.front() >= '@' && r.front() <= 'J') {
      const std::string& reg = rules.settings.registers[static_cast<std::size_t>(r.front() - '@')];
      if (reg.empty()) {
        r.clear();
      } else {
        // Written out in plain digits so that large and small values read back as numbers.
        const float v = MbfToFloat(reg);
        r = (v < 0 ? "" : " ") + PlainNumberText(v);
      }
    }
    if (r.empty() && Contains(sw, "N")) {
      a.noValue = true;
      return {};
    }
    NumberEntry entry = ReadNumberEntry(r, f.decimals, num);
    r = std::move(entry.text);
    a.value = entry.value;
    if (!entry.status.ok()) return entry.status;
  }
  return NumberRanges(a, rules, amount);
}

// ---- text check (types "$", "A", "N") ----

Status PathRules(std::string& r, const std::string& list) {
  const bool colon = Contains(r, ':');
  if (colon && !Contains(list, ':')) return Refuse(refusal::kNoDriveHere, "Drive letter not allowed here");
  if ((Contains(r, '\\') || Contains(r, '/')) && !Contains(list, '\\')) {
    return Refuse(refusal::kNoPathHere, "Path not allowed here");
  }
  if (!r.empty() && colon && (r.find(':') != 1 || !IsCapital(r.front()))) {
    return Refuse(refusal::kIllegalDrive, "Illegal drive letter");
  }
  if (list == ":") {
    // A drive letter alone: the field stores the bare letter.
    if (!r.empty()) {
      const bool shape = r.size() == 1 || (r.size() == 2 && r[1] == ':');
      if (!shape || !IsCapital(r.front())) return Refuse(refusal::kIllegalDrive, "Illegal drive letter");
      r.resize(1);
    }
  } else if (Contains(list, ':') && r.size() == 1 && IsCapital(r.front())) {
    r += ':';
  }
  for (char& c : r) {
    if (c == '/') c = '\\';
  }
  if (Contains(list, '\\') && !Contains(list, '!') && r.size() >= 2 && r[1] != ':' && r.front() != '\\' &&
      r.front() != '.') {
    return Refuse(refusal::kPathStart, "Path must begin with \\ or .");
  }
  return {};
}

Status TextCheck(Answer& a, const Rules& rules) {
  const FieldDescription& f = rules.field;
  std::string& r = a.text;
  if (f.type == 'A' || f.type == 'N') r = UpperCaseAscii(r);
  if (f.type == 'N') r = WithoutTypedBlanks(r);
  if (r.empty() && !ClearlyLess(rules.num, f.minimum, 1)) return Refuse(refusal::kEntryRequired, "Entry required");
  if (ClearlyLess(rules.num, static_cast<float>(r.size()), f.minimum)) {
    // The least count of characters that the minimum lets through.
    const double least =
        std::ceil(static_cast<double>(f.minimum) - static_cast<double>(rules.num.compareTolerance));
    return Refuse(refusal::kTooShort,
                  "Enter at least" + WholeText(least) + " character" + (f.minimum == 1 ? "" : "s"));
  }
  if (f.type == 'N') {
    if (Status s = PathRules(r, f.chars); !s.ok()) return s;
  }
  const std::string allowed = (f.type == 'N' ? rules.tables.fileNameCharacters : std::string()) + f.chars;
  return AllowedCharactersCheck(r, allowed);
}

// ---- choice check (types "E", "Y", "V") ----

Status ChoiceCheck(Answer& a, const Rules& rules) {
  const FieldDescription& f = rules.field;
  a.text = UpperCaseAscii(a.text);
  const std::string& r = a.text;
  const char letter = r.empty() ? '\\' : r.front();
  if (f.type == 'V' && letter == 'Y' && !r.empty() && r != "YES") {
    return Refuse(refusal::kSpellOutYes, "Spell out YES");
  }
  const bool known = r.empty() ? Contains(f.chars, '\\') : Contains(" " + f.help, std::string(" ") + letter);
  if (!known) {
    std::string message = "Indicate choice by: " + f.help;
    if (message.size() >= 60) message = "Choose by first letter";
    return Refuse(refusal::kChoice, std::move(message));
  }
  const std::size_t at = f.chars.find(letter);
  a.value = at == std::string::npos ? -1.0f : static_cast<float>(at);
  return {};
}

// ---- date, time, mark, code sequence ----

// The numbers of a date or a time, read one after another from a scan position.
struct PartReader {
  Answer& answer;
  const NumberSettings& num;
  int position = 1;

  // One number, 0 to most; false when refused. The value register shows each number read.
  bool read(float most, int& out) {
    const std::optional<ScannedNumber> n = NumberAt(answer.text, position, num);
    if (!n) return false;
    answer.value = n->value;
    position = n->next;
    if (n->value < 0 || n->value > most) return false;
    out = static_cast<int>(n->value);
    return true;
  }
  // Steps over a separator at the scan position; false when there is none.
  bool stepOver(const std::string& separators) {
    if (position < 1 || position > static_cast<int>(answer.text.size())) return false;
    if (!Contains(separators, answer.text[static_cast<std::size_t>(position - 1)])) return false;
    ++position;
    return true;
  }
  bool atEnd() const { return position > static_cast<int>(answer.text.size()); }
};

bool ReadDate(PartReader& in, const std::string& separators, int n[3]) {
  for (int i = 0; i < 3; ++i) {
    if (!in.read(99, n[i])) return false;
    if (i < 2 && !in.stepOver(separators)) return false;
  }
  return in.atEnd();
}

bool ValidDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return false;
  if (month == 2 && (day > 29 || (day == 29 && year % 4 != 0))) return false;
  return year < 80 || year > 84;
}

Status DateCheck(Answer& a, const Rules& rules) {
  const ValidationSettings& s = rules.settings;
  if (a.text.empty()) {
    if (rules.field.minimum != 0) return Refuse(refusal::kEntryRequired, "Entry required");
    a.text = std::string(3, '\0');
    return {};
  }
  const bool dayFirst = s.dateOrder == 1;
  int n[3] = {0, 0, 0};
  PartReader in{a, rules.num};
  const bool read = ReadDate(in, s.dateSeparator + std::string(kNumberSeparators), n);
  const int day = dayFirst ? n[0] : n[1];
  const int month = dayFirst ? n[1] : n[0];
  const int year = n[2];
  if (!read || !ValidDate(year, month, day)) {
    const std::string& sep = s.dateSeparator;
    return Refuse(refusal::kIllegalDate, "Illegal Date.  Use format: " +
                                             (dayFirst ? "DD" + sep + "MM" + sep + "YY" : "MM" + sep + "DD" + sep + "YY"));
  }
  a.text = {static_cast<char>(year), static_cast<char>(month), static_cast<char>(day)};
  return {};
}

Status TimeCheck(Answer& a, const Rules& rules) {
  int hour = 0;
  int minute = 0;
  if (!a.text.empty()) {
    PartReader in{a, rules.num};
    bool ok = in.read(24, hour);
    if (ok && !in.atEnd()) {
      // Whatever follows the minutes is not looked at.
      ok = in.stepOver(rules.settings.timeSeparator + std::string(kNumberSeparators)) && in.read(59, minute);
    }
    if (!ok) return Refuse(refusal::kIllegalTime, "Illegal time");
  }
  if (hour == 24) hour = 0;
  a.text = {static_cast<char>(hour), static_cast<char>(minute)};
  return {};
}

Status MarkCheck(Answer& a, const Rules& rules) {
  const bool inverted = rules.field.chars == "~";
  a.value = a.text.empty() == inverted ? 1.0f : 0.0f;
  return {};
}

Status CodeSequenceCheck(Answer& a, const Rules& rules) {
  const FieldDescription& f = rules.field;
  std::string bytes;
  const Status parsed = CodeSequenceBytes(a.text, rules.num, bytes);
  a.text = std::move(bytes);
  if (!parsed.ok()) return parsed;
  if (static_cast<double>(a.text.size()) > static_cast<double>(f.maximum)) {
    return Refuse(refusal::kCodeSequenceTooLong,
                  "Code Sequence cannot exceed" + WholeText(std::floor(f.maximum)) + " characters");
  }
  if (a.text.empty() && f.minimum > 0) return Refuse(refusal::kEntryRequired, "Entry Required");
  return {};
}

// Resets the field description to its defaults for the type letter.
void ResetField(const TypespecState& st, FieldDescription& f, char type) {
  f.type = type;
  f.width = 0;
  f.minimum = -st.openLimit;
  f.maximum = st.openLimit;
  f.decimals = type == '#' ? st.numberTypeDecimals : 0;
  f.chars.clear();
  f.help.clear();
}

// Does the field store a number (its type's base class is "#")?
bool StoresNumber(const FieldDescription& f, const TypespecState& st) {
  return f.typeIndex >= 1 && st.baseClasses[static_cast<std::size_t>(f.typeIndex - 1)] == '#';
}

}  // namespace

Typespecs& TypespecsOf(Context& ctx) { return BoundObject(ctx.typespecs, "the typespec tables"); }

void Typespecs::resetTables() {
  const TypespecState start;
  state_.typeLetters = start.typeLetters;
  state_.baseClasses = start.baseClasses;
  state_.fileNameCharacters = start.fileNameCharacters;
}

void Typespecs::resetLimits() {
  const TypespecState start;
  state_.openLimit = start.openLimit;
  state_.numberTypeDecimals = start.numberTypeDecimals;
}

Status Typespecs::read(std::string_view spec, FieldDescription& field) const {
  return ReadTypespec(spec, state_, field);
}

void Typespecs::complete(FieldDescription& field, int defaultDigits) const {
  CompleteFieldType(field, state_, defaultDigits);
}

CheckedAnswer Typespecs::check(std::string_view answer, const FieldDescription& field,
                               const ValidationSettings& settings, const NumberSettings& num) const {
  return CheckAnswer(answer, field, state_, settings, num);
}

void InitTypespecTables(Context& ctx) { TypespecsOf(ctx).resetTables(); }
void InitTypespecLimits(Context& ctx) { TypespecsOf(ctx).resetLimits(); }

Status ReadTypespec(std::string_view spec, const TypespecState& st, FieldDescription& f) {
  // An empty typespec leaves the defaults and no type letter: validation then only trims.
  if (spec.empty()) {
    ResetField(st, f, 0);
    f.typeIndex = 0;
    return {};
  }
  char letter = spec.front();
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (!Contains(st.typeLetters, letter)) return Refuse(refusal::kBadTypespec, "Unknown type");
  ResetField(st, f, letter);

  std::size_t i = RunEnd(spec, 1, kWidthCharacters);
  if (i > 1) f.width = LeadingDecimalValue(spec.substr(1, i - 1));

  while (i < spec.size() && spec[i] != ';') {
    const char c = spec[i];
    if (c == '<' || c == '>' || c == '.') {
      const std::size_t end = RunEnd(spec, i + 1, c == '.' ? kWidthCharacters : kLimitCharacters);
      const float v = LeadingDecimalValue(spec.substr(i + 1, end - i - 1));
      (c == '<' ? f.maximum : c == '>' ? f.minimum : f.decimals) = v;
      i = end;
    } else if (c == '(') {
      const std::size_t close = spec.find(')', i + 1);
      if (close == std::string_view::npos) return Refuse(refusal::kBadTypespec, "Closing paren needed");
      const std::string_view inner = spec.substr(i + 1, close - i - 1);
      const std::size_t bar = inner.find('|');
      f.chars = std::string(inner.substr(0, bar));
      f.help = bar == std::string_view::npos ? std::string() : std::string(inner.substr(bar + 1));
      i = close + 1;
    } else {
      // Blanks and commas separate items; any other character outside the grammar is passed over.
      ++i;
    }
  }
  return {};
}

void CompleteFieldType(FieldDescription& f, const TypespecState& st, int defaultDigits) {
  const std::size_t at = f.type == 0 ? std::string::npos : st.typeLetters.find(f.type);
  f.typeIndex = at == std::string::npos ? 0 : static_cast<int>(at) + 1;
  if (f.type == 'Y') {
    f.chars = "NY";
    f.help = "Yes or No";
  } else if (f.type == 'V') {
    if (f.help.empty()) f.help = f.chars;
    if (f.chars.empty()) {
      f.chars = "NY";
      f.help = "Yes or No";
    }
  } else if (f.type == 'B') {
    f.decimals = -static_cast<float>(defaultDigits);
  }
}

CheckedAnswer CheckAnswer(std::string_view answer, const FieldDescription& field, const TypespecState& tables,
                          const ValidationSettings& settings, const NumberSettings& num) {
  FieldDescription f = field;
  CompleteFieldType(f, tables, num.defaultDigits);
  const Rules rules{f, tables, settings, num};
  Answer a;
  switch (f.type) {
    case '$': a.text = std::string(TrimTrailingTypedBlanks(answer)); break;
    case '%': case '#': case 'B': a.text = WithoutTypedBlanks(answer); break;
    case 'I': a.text = std::string(answer); break;
    default: a.text = std::string(TrimTypedBlanks(answer)); break;
  }

  CheckedAnswer out;
  if (f.width != 0 && static_cast<double>(a.text.size()) > std::fabs(static_cast<double>(f.width))) {
    out.status = Refuse(refusal::kTooLong, "Enter up to" + WholeText(std::floor(std::fabs(f.width))) + " characters");
    out.stored = std::move(a.text);
    return out;
  }

  switch (f.type) {
    case '%': case '#': case 'B': out.status = NumberCheck(a, rules); break;
    case '$': case 'A': case 'N': out.status = TextCheck(a, rules); break;
    case 'E': case 'Y': case 'V': out.status = ChoiceCheck(a, rules); break;
    case 'D': out.status = DateCheck(a, rules); break;
    case 'T': out.status = TimeCheck(a, rules); break;
    case '*': out.status = MarkCheck(a, rules); break;
    case 'L': case 'C': out.status = CodeSequenceCheck(a, rules); break;
    default: break;  // "I" and no type: taken as they stand
  }
  out.value = a.value;
  out.storesNumber = StoresNumber(f, tables);
  // A number is stored as its 4-byte real (every check of such a type that accepts gives a value);
  // a number field that took an empty answer as no value stores nothing.
  if (out.storesNumber && out.status.ok()) {
    out.stored = a.noValue ? std::string() : FloatToMbf(a.value.value_or(0));
  } else {
    out.stored = std::move(a.text);
  }
  return out;
}

}  // namespace kav
