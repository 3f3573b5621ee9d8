#pragma once
// The colour editor: the 27 screen elements, the built-in sets and colour files.
// Shared values: it edits the colour table of the user file (Settings(ctx).colours) and writes
// it back as settings group 5.
// Ending: ABORT (or the end of input) at a question or the disk check ends the program, and so
// does a failed open, read, write or close of the user file (settings/settings.h); a colour file
// that fails is only reported.
#include "common/context.h"

namespace kav {

void RunColourEditor(Context& ctx);

}  // namespace kav
