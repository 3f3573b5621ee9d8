#pragma once
// Ending the program from anywhere: AbortProgram shows the error message and "Program aborted."
// on a cleared screen and ends with exit code 0; EndProgram ends at once without a message.
#include "common/context.h"
#include "platform/program_end.h"

namespace kav {

[[noreturn]] void AbortProgram(Context& ctx);
// Sets the error message, then AbortProgram.
[[noreturn]] void AbortWith(Context& ctx, const std::string& message);
// Ends the program with the exit code, nothing shown (files close as the stack unwinds).
[[noreturn]] void EndProgram(int exitCode = 0,
                             platform::EndReason reason = platform::EndReason::Finished);

}  // namespace kav
