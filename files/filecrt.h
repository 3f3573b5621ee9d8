#pragma once
// The numbered file table and database table, and the initial contents of new database files.
// Shared values: LoadFileTables fills ctx.files and ctx.databases; file creation reads the keep
// entries that size the files (common/keepentries.h), stores the first records of section E and
// of the reserved region (keep::kSectionE, keep::kReservedRegion) for a new master, and writes
// through the file layer's typed functions; a refused file names ctx.io.fileName.
// Ending: CheckNewFileValues (and so CreateDatabaseFile) ends the program on sizing values out of
// range; CreateDatabaseFile's failed writes end it unless the error-return switch is on.
#include "common/context.h"
#include "common/filenumbers.h"

namespace kav {

// Fills ctx.files (1-30) and ctx.databases (1-8) from the fixed tables.
void LoadFileTables(Context& ctx);
// Writes the header records (and, with preExtend, the blank records) of new file number f,
// open on its channel.
void CreateDatabaseFile(Context& ctx, int f, bool preExtend);
// Ends the program with a message naming ctx.io.fileName when the keep values that size a new
// file f are out of range (negative counts, more records than a file can number). Nothing is
// written. CreateDatabaseFile runs it first; callers that replace a file run it before the
// existing file is deleted.
void CheckNewFileValues(Context& ctx, int f);

}  // namespace kav
