#pragma once
// The new-system installation: simple paths, the colour set and a corrected CONFIG.SYS.
#include "common/context.h"

namespace kav {

void InstallNewSystem(Context& ctx);

}  // namespace kav
