#pragma once
// Ending the program: thrown from wherever the program decides to end, caught in main, so that
// files close and the terminal is restored on every way out.
#include <string>
#include <vector>

namespace kav::platform {

// Why the program ended early, for callers that want to tell (kavutil --exit-codes).
enum class EndReason {
  Finished,   // nothing went wrong
  UserAbort,  // ABORT typed by the user
  Fatal,      // a fatal error reported through the abort step
};

struct ProgramEnd {
  int exitCode = 0;
  EndReason reason = EndReason::Finished;
  // Lines the user must still see after the end: shown again below the terminal's own text
  // when the program's screen goes away (the abort message and "Program aborted.").
  std::vector<std::string> keptLines;
};

}  // namespace kav::platform
