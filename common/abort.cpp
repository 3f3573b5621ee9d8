/*
 * Each way of ending the program here becomes one thrown platform::ProgramEnd, and the abort paths
 * carry their text to it through ctx.errorMessage.
 */
#include "common/abort.h"

#include "platform/program_end.h"

namespace kav {

namespace {
constexpr const char* kUserAbort = "ABORT entered by user";
}

void AbortProgram(Context& ctx) {
  // Only the exact text decides, so a message set through AbortWith or PutStatus that equals
  // either one also ends as UserAbort.
  const bool users = ctx.errorMessage == kUserAbort || ctx.errorMessage == kInputEndedMessage;
  const auto reason = users ? platform::EndReason::UserAbort : platform::EndReason::Fatal;
  throw platform::ProgramEnd{0, reason, {ctx.errorMessage, "Program aborted."}};
}

void AbortWith(Context& ctx, const std::string& message) {
  ctx.errorMessage = message;
  AbortProgram(ctx);
}

void AbortByUser(Context& ctx) { AbortWith(ctx, kUserAbort); }

void AbortAtEndOfInput(Context& ctx) { AbortWith(ctx, kInputEndedMessage); }

void PutStatus(Context& ctx, const Status& status) {
  ctx.errorCode = static_cast<float>(status.number);
  ctx.errorMessage = status.text;
}

void ApplyStatus(Context& ctx, const Status& status, bool goOn) {
  // Must come first: AbortProgram takes its text from the context, not from the status.
  PutStatus(ctx, status);
  if (!status.ok() && !goOn) AbortProgram(ctx);
}

void EndProgram(int exitCode, platform::EndReason reason) { throw platform::ProgramEnd{exitCode, reason, {}}; }

}  // namespace kav
