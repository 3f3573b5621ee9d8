#pragma once
// The database update from release 1.5: the old master's sections and files carried into new
// release 2.0 database files.
// Shared values: it reads the old master's header words into the keep table (keep::kMasterCounter,
// kDivisions, kAssemblies, kItemRecords), sets the entries that size the new files
// (kSectionDRecords, kSectionERecords, kCostCounter, kCostHeaderWord17, kTemplateMaxDivisions),
// sets ctx.alwaysAsk (every disk prompt asks first), and works through the file layer's members
// and the channels.
// Ending: ABORT (or the end of input) at a path question or a disk prompt, a damaged old master
// and a failed read, write or copy end the program.
#include "common/context.h"

namespace kav {

// Menu letter B: loads the system settings, then UpdateDatabase.
void UpdateDatabaseOnly(Context& ctx);
// The update itself, on settings already loaded (U runs it after the company-information update).
void UpdateDatabase(Context& ctx);

}  // namespace kav
