#pragma once
// Number and code-sequence parsing on the shared working values (record buffer, value register,
// error code and message, field description).
#include <string>
#include <string_view>

#include "common/context.h"

namespace kav {

void InitNumberSettings(Context& ctx);
void TrimBlanks(Context& ctx);
void TrimTrailingBlanks(Context& ctx);
void RemoveBlanks(Context& ctx);
void UpperCaseText(Context& ctx);
void ParseNumberEntry(Context& ctx, float decimals);
void ReadNumberAt(Context& ctx);
void FixDigitLookalikes(Context& ctx, std::string& text);
void ReportIllegalEntry(Context& ctx);
void FormatNumber(Context& ctx, float width, float decimals);
void JustifyText(Context& ctx, float width);
void CheckAllowedCharacters(Context& ctx, const std::string& allowed);
void ParseCodeSequence(Context& ctx);
void CodeSequenceToText(Context& ctx);

// Helpers shared with the typespec and validation routines.


// A real clamped to what a stored 4-byte real can hold; NaN and -0 become 0.
float StorableReal(double v);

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

// The 7-significant-digit text of a real written out in plain digits (no exponent form, "0"
// before a leading point), with "-" in front of a negative value and no leading blank.
std::string PlainNumberText(float v);

// The text FormatNumber gives for a value, width and decimals, without touching shared values.
std::string NumberText(float value, float width, float decimals);

}  // namespace kav
