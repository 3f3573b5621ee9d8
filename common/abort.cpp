#include "common/abort.h"

#include "platform/console.h"
#include "platform/program_end.h"

namespace kav {

void AbortProgram(Context& ctx) {
  if (ctx.console) {
    ctx.console->clear();
    ctx.console->printLine(ctx.errorMessage);
    ctx.console->printLine("Program aborted.");
    ctx.console->flush();
  }
  throw platform::ProgramEnd{0};
}

void AbortWith(Context& ctx, const std::string& message) {
  ctx.errorMessage = message;
  AbortProgram(ctx);
}

void EndProgram(int exitCode) { throw platform::ProgramEnd{exitCode}; }

}  // namespace kav
