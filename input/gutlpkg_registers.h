#pragma once
// The number, text and code-sequence routines as the design names them, one-line adapters over
// the typed functions of input/gutlpkg.h, common/text.h and common/numtext.h on the shared
// working values: the record buffer, the value register, the scan position and the fill
// character of ctx.num, a refusal left in the error code and message. None ends the program.
// Named by the design and called by no program (its modules call the typed functions): kept for
// the tests that document them.
#include <string>

#include "common/context.h"

namespace kav {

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
