#pragma once
// The new-system installation: simple paths, the colour set and a corrected CONFIG.SYS.
// Shared values: it reads KADRIVE1, KADRIVE2 and KAMODE, sets the path table and writes it as
// settings group 9, and writes the monochrome set into record 5 of the user file.
#include "common/context.h"

namespace kav {

void InstallNewSystem(Context& ctx);

}  // namespace kav
