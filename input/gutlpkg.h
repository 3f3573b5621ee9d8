#pragma once
// Number and code-sequence parsing: typed functions that take the text and the number settings and
// return the result or a refusal, touching no shared value. The routines the design names over
// them, on the shared working values (record buffer, value register, scan position, error code
// and message), are adapters in input/gutlpkg_registers.h. None of them ends the program.
#include <optional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/numtext.h"  // NumberText, under FormatNumber
#include "common/status.h"

namespace kav {

void InitNumberSettings(Context& ctx);
// The typed functions (they touch no shared value).

// text fitted to |width| characters: cut, or filled with fill on the right (width > 0) or on the
// left (width < 0); width 0 leaves it as it is.
std::string JustifiedText(std::string_view text, int width, char fill);
// The characters of text (a-z taken as A-Z) that allowed does not hold, each once, in order;
// none when allowed is empty.
std::string RefusedCharacters(std::string_view text, std::string_view allowed);
// Bytes as decimal codes, each right-aligned in 4 columns, the first column dropped.
std::string CodeSequenceText(std::string_view bytes);
// refusal::kIllegalCharacters naming the characters of text that allowed does not hold (RefusedCharacters), or Ok.
Status AllowedCharactersCheck(std::string_view text, std::string_view allowed);
// text with the lookalike letters read as digits and the grouping commas dropped, as the
// switches of num say.
std::string WithDigitLookalikesFixed(std::string text, const NumberSettings& num);
// refusal::kIllegalEntry, "Illegal entry".
Status IllegalEntry();

// A typed number: the answer trimmed and in capitals, with its lookalike letters fixed unless it
// is empty or "-" alone (text); its value, 0 for those two and when refused; or the refusal
// kIllegalEntry, kNoDecimalPoint or kTooManyDecimals under the decimals rule (0: no point; n > 0:
// at most n digits after it; < 0: any).
struct NumberEntry {
  Status status;
  float value = 0;
  std::string text;
};
NumberEntry ReadNumberEntry(std::string_view answer, float decimals, const NumberSettings& num);

// The unsigned number at the 1-based position of text, blanks before it skipped: its value and
// the position after it and the blanks that follow. None where no number starts there (refused
// as IllegalEntry).
struct ScannedNumber {
  float value = 0;
  int next = 0;
};
std::optional<ScannedNumber> NumberAt(std::string_view text, int position, const NumberSettings& num);

// Decimal codes to bytes ("27,69", "27 69", "27/69"): numbers 0 to 255 as NumberAt reads them with
// the grouping switch off, one after another or apart by one separator (kNumberSeparators).
// refusal::kCodeRange (a number out of range) or kCodeCharacter (anything else), with bytes empty.
Status CodeSequenceBytes(std::string_view text, const NumberSettings& num, std::string& bytes);

// Helpers shared with the typespec and validation routines.

// The characters that may stand between the numbers of a code sequence, and between the parts
// of a date or a time besides their own separator.
inline constexpr std::string_view kNumberSeparators = "-+\\:;,./";

// The characters of the number at the start of a text: an optional sign, digits with at most one
// point, and an exponent (written "e") when a digit follows its letter and optional sign; empty
// when the text does not start with a digit. Plain: the letter E only. BasicVal, as BASIC's VAL
// reads a number: blanks, tabs and line ends anywhere in the text are skipped first, and D also
// marks an exponent.
enum class NumberRules { Plain, BasicVal };
std::string LeadingNumberText(std::string_view text, NumberRules rules);

// The value of the number at the start of a text (LeadingNumberText, Plain); 0 when the text does
// not start with a number. Clamped by StorableReal.
float LeadingDecimalValue(std::string_view text);

}  // namespace kav
