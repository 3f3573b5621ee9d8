#pragma once
// Validated questions and the status line (row 25).
// Shared values: a question parses its typespec into the field description and leaves the
// accepted answer in the record buffer (and, for numbers and yes/no, in the value register);
// the error code and message hold the last refusal.
#include <string>

#include "common/context.h"

namespace kav {

std::string AskValidated(Context& ctx, const std::string& prompt, const std::string& typespec);
std::string AskValidatedAt(Context& ctx, int row, int col, const std::string& prompt,
                           const std::string& typespec);
void ShowStatusMessage(Context& ctx, int colour, const std::string& message);
void ClearStatusLine(Context& ctx);

}  // namespace kav
