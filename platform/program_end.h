#pragma once
// Ending the program: thrown from wherever the program decides to end, caught in main, so that
// files close and the terminal is restored on every way out. Only main (and tests standing in
// for it) paints the end, through PaintProgramEnd; the code that ends the program draws nothing.
#include <string>
#include <vector>

namespace kav::platform {

class Console;

// Why the program ended early, for callers that want to tell (kavutil --exit-codes).
enum class EndReason {
  Finished,   // nothing went wrong
  UserAbort,  // ABORT typed by the user
  Fatal,      // a fatal error reported through the abort step
};

struct ProgramEnd {
  int exitCode = 0;
  EndReason reason = EndReason::Finished;
  // The abort screen (the abort message and "Program aborted."), empty for a plain end; the
  // lines are also shown again below the terminal's own text when the program's screen goes away.
  std::vector<std::string> keptLines;
};

// Paints the end on the console: the kept lines on a cleared screen, shown at once; nothing for
// a plain end.
void PaintProgramEnd(Console& console, const ProgramEnd& end);

}  // namespace kav::platform
