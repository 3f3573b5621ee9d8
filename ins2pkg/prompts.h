#pragma once
// Validated questions and the status line (row 25).
// Shared values: a question parses its typespec into the field description and leaves the
// accepted answer in the record buffer (and, for numbers and yes/no, in the value register);
// the error code and message hold the last refusal.
// Ending: ABORT (or the end of input) at a question ends the program; the status line never does.
#include <string>

#include "common/context.h"
#include "platform/console.h"

namespace kav {

// Asks with prompt until the answer passes typespec, and returns it as it is stored. ABORT (or
// the end of input) ends the program. AskValidated prints each refusal below the question;
// AskValidatedAt asks at row, col and shows the refusal on the status line instead.
std::string AskValidated(Context& ctx, const std::string& prompt, const std::string& typespec);
std::string AskValidatedAt(Context& ctx, int row, int col, const std::string& prompt,
                           const std::string& typespec);
// The colours of a status message: a result in white, noted as the console's last message (what a
// function run from the command line leaves in sight); an error in blinking white, answered in
// place.
constexpr int kStatusResult = 7;
constexpr int kStatusError = 23;
// Shows the message centred on the status line (row 25), cut to 79 characters; clears the line.
// They touch the console alone.
void ShowStatusMessage(platform::Console& con, int colour, const std::string& message);
void ClearStatusLine(platform::Console& con);

}  // namespace kav
