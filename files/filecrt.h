#pragma once
// The numbered file table and database table, and the initial contents of new database files.
#include "common/context.h"

namespace kav {

// Fills ctx.files (1-30) and ctx.databases (1-8) from the fixed tables.
void LoadFileTables(Context& ctx);
// Writes the header records (and, with preExtend, the blank records) of new file number f,
// open on its channel.
void CreateDatabaseFile(Context& ctx, int f, bool preExtend);

}  // namespace kav
