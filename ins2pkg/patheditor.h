#pragma once
// The path editor: the 18 paths of the user file, from existing or standard paths.
// Shared values: it edits the path table (ctx.paths) and writes it back as settings group 9.
// Ending: ABORT (or the end of input) at a question or the disk check ends the program, and so
// does a failed open, read, write or close of the user file (settings/settings.h).
#include "common/context.h"

namespace kav {

void RunPathEditor(Context& ctx);

}  // namespace kav
