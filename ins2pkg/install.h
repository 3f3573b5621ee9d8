#pragma once
// The new-system installation: simple paths, the colour set and a corrected CONFIG.SYS.
// Shared values: it reads KADRIVE1, KADRIVE2 and KAMODE, loads the chosen colour set into the
// colour table and writes it into record 5 of the user file, and sets the path table and writes
// it as settings group 9; then the CONFIG.SYS check and fix.
// Ending: ABORT (or the end of input) at a question ends the program, and so does a failed open,
// read or write of the user file; the CONFIG.SYS check and fix then ends it as
// ins2pkg/configsys.h says.
#include "common/context.h"

namespace kav {

void InstallNewSystem(Context& ctx);

}  // namespace kav
