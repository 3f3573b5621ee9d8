// The typespec language and the validation of typed answers against the field description.
// The settings read here (currency symbol, date order and separator, division and usable item
// counts) keep the defaults of ValidationSettings until the user file is read: currency "$",
// 2 money decimals, month-first dates with "/", division count 1, usable item count 1.
#include "input/vfmtpkg.h"

#include <cmath>
#include <string>
#include <string_view>

#include "common/helpers.h"
#include "common/mbf.h"
#include "common/numtext.h"
#include "common/text.h"
#include "input/gutlpkg.h"
#include "input/refusals.h"

namespace kav {

namespace {

constexpr std::string_view kWidthCharacters = "0123456789eE+-";
constexpr std::string_view kLimitCharacters = "0123456789eE+-.";

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

TypespecState& State(Context& ctx) {
  return BoundObject(ctx.typespecs, "the typespec tables").state;
}

// The end of the run of characters from the set that starts at i.
std::size_t RunEnd(const std::string& s, std::size_t i, std::string_view set) {
  while (i < s.size() && Contains(set, s[i])) ++i;
  return i;
}

void Refuse(Context& ctx, int code, std::string message) {
  ctx.errorCode = static_cast<float>(code);
  ctx.errorMessage = std::move(message);
}

// A limit as range messages show it: 7 significant digits, written out in full.
std::string LimitText(const Context& ctx, float limit) {
  return NumberText(limit, 0, -static_cast<float>(ctx.num.defaultDigits));
}

// ---- number check (types "%", "#", "B") ----

void NumberCheck(Context& ctx, bool& noValue) {
  const FieldDescription& f = ctx.field;
  const std::string& sw = f.chars;
  std::string& r = ctx.record;
  UpperCaseText(ctx);

  if (!r.empty() && r.front() == 'E') {
    if (Contains(sw, "E1")) {
      ctx.value = 255;
      return;
    }
    if (Contains(sw, "E2")) {
      ctx.value = 32767;
      return;
    }
  }

  bool amount = false;
  if (r.empty() && Contains(sw, "B")) {
    ctx.value = 0;
    ctx.errorCode = 0;
  } else {
    if (Contains(sw, "$")) {
      // The answer is upper-cased, so a letter symbol is looked for in capitals too.
      const std::string symbol = UpperCaseAscii(ctx.settings.currencySymbol);
      // An empty currency symbol marks nothing as an amount.
      const std::size_t at = symbol.empty() ? std::string::npos : r.find(symbol);
      if (at != std::string::npos) {
        amount = true;
        r.erase(at, symbol.size());
      }
    }
    if (Contains(sw, "%") && !amount && !r.empty() && r.back() == '%') r.pop_back();
    if (Contains(sw, "/")) {
      if (Contains(r, '-')) {
        Refuse(ctx, refusal::kNegativeFactor, "Factor cannot be negative");
        return;
      }
      if (!r.empty() && (r.front() == '*' || r.front() == 'X' || r.front() == 'x')) {
        r.erase(0, 1);
      } else if (!r.empty() && (r.front() == '/' || r.front() == '\\')) {
        r.front() = '-';
      }
    }
    // "@" and A to J alone recall memory registers 0 to 10.
    if (r.size() == 1 && r.front() >= '@' && r.front() <= 'J') {
      const std::string& reg =
          ctx.settings.registers[static_cast<std::size_t>(r.front() - '@')];
      if (reg.empty()) {
        r.clear();
      } else {
        // Written out in plain digits so that large and small values read back as numbers.
        const float v = MbfToFloat(reg);
        r = (v < 0 ? "" : " ") + PlainNumberText(v);
      }
    }
    if (r.empty() && Contains(sw, "N")) {
      noValue = true;
      return;
    }
    ParseNumberEntry(ctx, f.decimals);
    if (ctx.errorCode != 0) return;
  }

  // Range checks; the first refusal ends the check.
  const float v = ctx.value;
  if (Contains(sw, "/")) {
    const float a = std::fabs(v);
    if (ClearlyGreater(ctx, a, f.maximum) || ClearlyLess(ctx, a, f.minimum)) {
      Refuse(ctx, refusal::kFactorRange, "Enter factor between " + LimitText(ctx, f.minimum) + " and " +
                          LimitText(ctx, f.maximum));
      return;
    }
  }
  if (Contains(sw, "$%")) {
    if (ClearlyLess(ctx, v, 0) || (amount && ClearlyGreater(ctx, v, std::fabs(f.minimum))) ||
        (!amount && ClearlyGreater(ctx, v, f.maximum))) {
      // The largest amount is given as a negative minimum: its text loses the sign.
      const std::string most = LimitText(ctx, f.minimum);
      Refuse(ctx, refusal::kAmountRange, "Enter " + ctx.settings.currencySymbol + " amount up to " +
                         (most.empty() ? most : most.substr(1)) + " or % up to " +
                         LimitText(ctx, f.maximum));
      return;
    }
    if (amount) ctx.value = StorableReal(-static_cast<double>(v));
  }
  if (Contains(sw, "I") && !(NearlyZero(ctx, v) && !(f.minimum > 0))) {
    // Item numbers: division, point, subdivision digit, two item digits (12.345).
    const float tol = ctx.num.roundTolerance;
    const int divisions = ctx.settings.divisionCount;
    if (ClearlyGreater(ctx, std::floor(v + tol), static_cast<float>(divisions)) ||
        ClearlyLess(ctx, v, 1)) {
      Refuse(ctx, refusal::kDivisionRange, "Divisions numbered 1 to" + WholeText(divisions));
      return;
    }
    const float item = v * 1000 - std::floor(v * 10 + tol) * 100;
    const int last = ctx.settings.usableItemCount - 1;
    if (item > static_cast<float>(last) + 0.1f) {
      const int shown = last < 0 ? 0 : (last > 99 ? 99 : last);
      Refuse(ctx, refusal::kItemRange, std::string("Items numbered xx.x00 to xx.x") +
                          static_cast<char>('0' + shown / 10) + static_cast<char>('0' + shown % 10));
      return;
    }
  }
  if (!Contains(sw, "$%") && !Contains(sw, "/")) {
    if (ClearlyGreater(ctx, v, f.maximum) || ClearlyLess(ctx, v, f.minimum)) {
      Refuse(ctx, refusal::kNumberRange, "Enter number between " + LimitText(ctx, f.minimum) + " and " +
                         LimitText(ctx, f.maximum));
      return;
    }
  }
  if (f.type == '%' && f.decimals != 0) {
    // Fixed point: stored scaled by 10^decimals.
    const double scaled = static_cast<double>(ctx.value) *
                          std::pow(10.0, std::fabs(static_cast<double>(f.decimals)));
    ctx.value = StorableReal(std::floor(scaled + 0.5));
  }
}

// ---- text check (types "$", "A", "N") ----

bool PathRules(Context& ctx) {
  const std::string& list = ctx.field.chars;
  std::string& r = ctx.record;
  const bool colon = Contains(r, ':');
  if (colon && !Contains(list, ':')) {
    Refuse(ctx, refusal::kNoDriveHere, "Drive letter not allowed here");
    return false;
  }
  if ((Contains(r, '\\') || Contains(r, '/')) && !Contains(list, '\\')) {
    Refuse(ctx, refusal::kNoPathHere, "Path not allowed here");
    return false;
  }
  if (!r.empty() && colon && (r.find(':') != 1 || !IsCapital(r.front()))) {
    Refuse(ctx, refusal::kIllegalDrive, "Illegal drive letter");
    return false;
  }
  if (list == ":") {
    // A drive letter alone: the field stores the bare letter.
    if (!r.empty()) {
      const bool shape = r.size() == 1 || (r.size() == 2 && r[1] == ':');
      if (!shape || !IsCapital(r.front())) {
        Refuse(ctx, refusal::kIllegalDrive, "Illegal drive letter");
        return false;
      }
      r.resize(1);
    }
  } else if (Contains(list, ':') && r.size() == 1 && IsCapital(r.front())) {
    r += ':';
  }
  for (char& c : r) {
    if (c == '/') c = '\\';
  }
  if (Contains(list, '\\') && !Contains(list, '!') && r.size() >= 2 && r[1] != ':' &&
      r.front() != '\\' && r.front() != '.') {
    Refuse(ctx, refusal::kPathStart, "Path must begin with \\ or .");
    return false;
  }
  return true;
}

void TextCheck(Context& ctx) {
  const FieldDescription& f = ctx.field;
  if (f.type == 'A' || f.type == 'N') UpperCaseText(ctx);
  if (f.type == 'N') RemoveBlanks(ctx);
  const std::string& r = ctx.record;
  if (r.empty() && !ClearlyLess(ctx, f.minimum, 1)) {
    Refuse(ctx, refusal::kEntryRequired, "Entry required");
    return;
  }
  if (ClearlyLess(ctx, static_cast<float>(r.size()), f.minimum)) {
    // The least count of characters that the minimum lets through.
    const double least = std::ceil(static_cast<double>(f.minimum) -
                                   static_cast<double>(ctx.num.compareTolerance));
    Refuse(ctx, refusal::kTooShort, "Enter at least" + WholeText(least) + " character" +
                        (f.minimum == 1 ? "" : "s"));
    return;
  }
  if (f.type == 'N' && !PathRules(ctx)) return;
  const std::string allowed =
      (f.type == 'N' ? State(ctx).fileNameCharacters : std::string()) + f.chars;
  CheckAllowedCharacters(ctx, allowed);
}

// ---- choice check (types "E", "Y", "V") ----

void ChoiceCheck(Context& ctx) {
  const FieldDescription& f = ctx.field;
  UpperCaseText(ctx);
  const std::string& r = ctx.record;
  const char letter = r.empty() ? '\\' : r.front();
  if (f.type == 'V' && letter == 'Y' && !r.empty() && r != "YES") {
    Refuse(ctx, refusal::kSpellOutYes, "Spell out YES");
    return;
  }
  const bool known = r.empty() ? Contains(f.chars, '\\')
                               : Contains(" " + f.help, std::string(" ") + letter);
  if (!known) {
    std::string message = "Indicate choice by: " + f.help;
    if (message.size() >= 60) message = "Choose by first letter";
    Refuse(ctx, refusal::kChoice, std::move(message));
    return;
  }
  const std::size_t at = f.chars.find(letter);
  ctx.value = at == std::string::npos ? -1.0f : static_cast<float>(at);
}

// ---- date, time, mark, code sequence ----

// Reads one number of a date or time (0 to most) at the scan position; false when refused.
bool ReadPart(Context& ctx, float most, int& out) {
  ReadNumberAt(ctx);
  if (ctx.errorCode != 0 || ctx.value < 0 || ctx.value > most) return false;
  out = static_cast<int>(ctx.value);
  return true;
}

// Steps over a separator at the scan position; false when there is none.
bool StepOverSeparator(Context& ctx, const std::string& separators) {
  const long p = ctx.num.scanPosition;
  if (p < 1 || p > static_cast<long>(ctx.record.size())) return false;
  if (!Contains(separators, ctx.record[static_cast<std::size_t>(p - 1)])) return false;
  ctx.num.scanPosition = static_cast<int>(p + 1);
  return true;
}

bool ReadDate(Context& ctx, const std::string& separators, int n[3]) {
  ctx.num.scanPosition = 1;
  for (int i = 0; i < 3; ++i) {
    if (!ReadPart(ctx, 99, n[i])) return false;
    if (i < 2 && !StepOverSeparator(ctx, separators)) return false;
  }
  return ctx.num.scanPosition > static_cast<int>(ctx.record.size());
}

bool ValidDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return false;
  if (month == 2 && (day > 29 || (day == 29 && year % 4 != 0))) return false;
  return year < 80 || year > 84;
}

void DateCheck(Context& ctx) {
  const ValidationSettings& s = ctx.settings;
  std::string& r = ctx.record;
  if (r.empty()) {
    if (ctx.field.minimum == 0) {
      r = std::string(3, '\0');
    } else {
      Refuse(ctx, refusal::kEntryRequired, "Entry required");
    }
    return;
  }
  const bool dayFirst = s.dateOrder == 1;
  int n[3] = {0, 0, 0};
  const bool read = ReadDate(ctx, s.dateSeparator + std::string(kNumberSeparators), n);
  const int day = dayFirst ? n[0] : n[1];
  const int month = dayFirst ? n[1] : n[0];
  const int year = n[2];
  if (!read || !ValidDate(year, month, day)) {
    const std::string& sep = s.dateSeparator;
    Refuse(ctx, refusal::kIllegalDate, "Illegal Date.  Use format: " +
                        (dayFirst ? "DD" + sep + "MM" + sep + "YY" : "MM" + sep + "DD" + sep + "YY"));
    return;
  }
  r = {static_cast<char>(year), static_cast<char>(month), static_cast<char>(day)};
}

void TimeCheck(Context& ctx) {
  int hour = 0;
  int minute = 0;
  if (!ctx.record.empty()) {
    ctx.num.scanPosition = 1;
    bool ok = ReadPart(ctx, 24, hour);
    if (ok && ctx.num.scanPosition <= static_cast<int>(ctx.record.size())) {
      // Whatever follows the minutes is not looked at.
      ok = StepOverSeparator(ctx, ctx.settings.timeSeparator + std::string(kNumberSeparators)) &&
           ReadPart(ctx, 59, minute);
    }
    if (!ok) {
      Refuse(ctx, refusal::kIllegalTime, "Illegal time");
      return;
    }
  }
  if (hour == 24) hour = 0;
  ctx.record = {static_cast<char>(hour), static_cast<char>(minute)};
}

void MarkCheck(Context& ctx) {
  const bool inverted = ctx.field.chars == "~";
  ctx.value = ctx.record.empty() == inverted ? 1.0f : 0.0f;
}

void CodeSequenceCheck(Context& ctx) {
  const FieldDescription& f = ctx.field;
  ParseCodeSequence(ctx);
  if (ctx.errorCode != 0) return;
  if (static_cast<double>(ctx.record.size()) > static_cast<double>(f.maximum)) {
    Refuse(ctx, refusal::kCodeSequenceTooLong, "Code Sequence cannot exceed" + WholeText(std::floor(f.maximum)) +
                        " characters");
    return;
  }
  if (ctx.record.empty() && f.minimum > 0) Refuse(ctx, refusal::kEntryRequired, "Entry Required");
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

}  // namespace

void InitTypespecTables(Context& ctx) {
  TypespecState& st = State(ctx);
  st.typeLetters = "%#B$AEYNVDT*LCI";
  st.baseClasses = "###$$##$#BB#BBB";
  st.fileNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$&#@!%`'()-{}_";
}

void InitTypespecLimits(Context& ctx) {
  TypespecState& st = State(ctx);
  st.openLimit = 1e15f;
  st.numberTypeDecimals = -7;
}

void ParseTypespec(Context& ctx) {
  ctx.errorCode = 0;
  ctx.errorMessage.clear();
  const TypespecState& st = State(ctx);
  const std::string spec = ctx.record;
  FieldDescription& f = ctx.field;

  // An empty typespec leaves the defaults and no type letter: validation then only trims.
  if (spec.empty()) {
    ResetField(st, f, 0);
    f.typeIndex = 0;
    return;
  }
  char letter = spec.front();
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (!Contains(st.typeLetters, letter)) {
    Refuse(ctx, refusal::kBadTypespec, "Unknown type");
    return;
  }
  ResetField(st, f, letter);

  std::size_t i = RunEnd(spec, 1, kWidthCharacters);
  if (i > 1) f.width = LeadingDecimalValue(std::string_view(spec).substr(1, i - 1));

  while (i < spec.size() && spec[i] != ';') {
    const char c = spec[i];
    if (c == '<' || c == '>' || c == '.') {
      const std::size_t end = RunEnd(spec, i + 1, c == '.' ? kWidthCharacters : kLimitCharacters);
      const float v = LeadingDecimalValue(std::string_view(spec).substr(i + 1, end - i - 1));
      (c == '<' ? f.maximum : c == '>' ? f.minimum : f.decimals) = v;
      i = end;
    } else if (c == '(') {
      const std::size_t close = spec.find(')', i + 1);
      if (close == std::string::npos) {
        Refuse(ctx, refusal::kBadTypespec, "Closing paren needed");
        return;
      }
      const std::string inner = spec.substr(i + 1, close - i - 1);
      const std::size_t bar = inner.find('|');
      f.chars = inner.substr(0, bar);
      f.help = bar == std::string::npos ? std::string() : inner.substr(bar + 1);
      i = close + 1;
    } else {
      // Blanks and commas separate items; any other character outside the grammar is passed over.
      ++i;
    }
  }
}

void PrepareFieldType(Context& ctx) {
  const TypespecState& st = State(ctx);
  FieldDescription& f = ctx.field;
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
    f.decimals = -static_cast<float>(ctx.num.defaultDigits);
  }
}

void ValidateEntry(Context& ctx) {
  bool noValue = false;
  ctx.errorCode = 0;
  ctx.errorMessage.clear();
  PrepareFieldType(ctx);
  const FieldDescription& f = ctx.field;
  const TypespecState& st = State(ctx);
  const char type = f.type;

  switch (type) {
    case '$': TrimTrailingBlanks(ctx); break;
    case '%': case '#': case 'B': RemoveBlanks(ctx); break;
    case 'I': break;
    default: TrimBlanks(ctx); break;
  }

  if (f.width != 0 &&
      static_cast<double>(ctx.record.size()) > std::fabs(static_cast<double>(f.width))) {
    Refuse(ctx, refusal::kTooLong, "Enter up to" + WholeText(std::floor(std::fabs(f.width))) + " characters");
    return;
  }

  switch (type) {
    case '%': case '#': case 'B': NumberCheck(ctx, noValue); break;
    case '$': case 'A': case 'N': TextCheck(ctx); break;
    case 'E': case 'Y': case 'V': ChoiceCheck(ctx); break;
    case 'D': DateCheck(ctx); break;
    case 'T': TimeCheck(ctx); break;
    case '*': MarkCheck(ctx); break;
    case 'L': case 'C': CodeSequenceCheck(ctx); break;
    default: break;  // "I" and no type: taken as they stand
  }

  const bool numeric =
      f.typeIndex >= 1 && st.baseClasses[static_cast<std::size_t>(f.typeIndex - 1)] == '#';
  if (numeric) ctx.record = noValue ? std::string() : FloatToMbf(ctx.value);
}

}  // namespace kav
