#pragma once
// The colour editor: the 27 screen elements, the built-in sets and colour files.
#include "common/context.h"

namespace kav {

void RunColourEditor(Context& ctx);

}  // namespace kav
