#pragma once
// Validated questions and the status line (row 25).
#include <string>

#include "common/context.h"

namespace kav {

std::string AskValidated(Context& ctx, const std::string& prompt, const std::string& typespec);
std::string AskValidatedAt(Context& ctx, int row, int col, const std::string& prompt,
                           const std::string& typespec);
void ShowStatusMessage(Context& ctx, int colour, const std::string& message);
void ClearStatusLine(Context& ctx);

}  // namespace kav
