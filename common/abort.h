#pragma once
// Ending the program from anywhere: AbortProgram ends with exit code 0 and the abort screen (the
// error message and "Program aborted.") for main to paint; EndProgram ends at once without a
// message. Neither draws: main paints the end (platform::PaintProgramEnd). ApplyStatus ends it
// on a failure unless the caller goes on; PutStatus never ends it.
#include "common/context.h"
#include "common/status.h"
#include "platform/program_end.h"

namespace kav {

[[noreturn]] void AbortProgram(Context& ctx);
// Sets the error message, then AbortProgram.
[[noreturn]] void AbortWith(Context& ctx, const std::string& message);
// The end a typed ABORT gives at a question: AbortWith "ABORT entered by user", which
// AbortProgram tells apart as the user's end.
[[noreturn]] void AbortByUser(Context& ctx);
// The same end when the input runs out at a question, saying so instead of naming an ABORT
// nobody typed.
[[noreturn]] void AbortAtEndOfInput(Context& ctx);
inline constexpr const char* kInputEndedMessage = "The input ended before an answer was given";
// Puts the status into the error code and error message (0 and empty when it is Ok), and goes
// on whatever the status.
void PutStatus(Context& ctx, const Status& status);
// PutStatus; a failure then ends the program through AbortProgram unless goOn is set.
void ApplyStatus(Context& ctx, const Status& status, bool goOn);
// Ends the program with the exit code, nothing shown (files close as the stack unwinds).
[[noreturn]] void EndProgram(int exitCode = 0,
                             platform::EndReason reason = platform::EndReason::Finished);

}  // namespace kav
