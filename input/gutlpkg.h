#pragma once
// Number and code-sequence parsing on the shared working values (record buffer, value register,
// error code and message, field description).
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

}  // namespace kav
