#pragma once
// The path editor: the 18 paths of the user file, from existing or standard paths.
// Shared values: it edits the path table (ctx.paths) and writes it back as settings group 9.
#include "common/context.h"

namespace kav {

void RunPathEditor(Context& ctx);

}  // namespace kav
