#pragma once
// The database update from release 1.5: the old master's sections and files carried into new
// release 2.0 database files.
// Shared values: it reads the old master's header into keep 110-113, sets the sizing entries of
// the new files (keep 114, 115, 129, 141, 31), and works through the file layer (ctx.io, with
// the error-return switch off).
#include "common/context.h"

namespace kav {

void UpdateDatabaseOnly(Context& ctx);
void UpdateDatabase(Context& ctx);

}  // namespace kav
