#pragma once
// The database update from release 1.5: the old master's sections and files carried into new
// release 2.0 database files.
#include "common/context.h"

namespace kav {

void UpdateDatabaseOnly(Context& ctx);
void UpdateDatabase(Context& ctx);

}  // namespace kav
