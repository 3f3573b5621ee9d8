/*
 * Redraws the console from the lines a ProgramEnd carries.
 */
#include "platform/program_end.h"

#include "platform/console.h"

namespace kav::platform {

void PaintProgramEnd(Console& console, const ProgramEnd& end) {
  // Must precede clear(), or a plain end would wipe the screen.
  if (end.keptLines.empty()) return;
  console.clear();
  for (const std::string& line : end.keptLines) console.printLine(line);
  console.flush();
}

}  // namespace kav::platform
