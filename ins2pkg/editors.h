#pragma once
// The path editor and the colour editor.
#include "common/context.h"

namespace kav {

void RunPathEditor(Context& ctx);
void RunColourEditor(Context& ctx);

}  // namespace kav
