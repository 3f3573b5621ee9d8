#pragma once
// The path editor: the 18 paths of the user file, from existing or standard paths.
#include "common/context.h"

namespace kav {

void RunPathEditor(Context& ctx);

}  // namespace kav
