#pragma once
// The numbered file table and database table, and the initial contents of new database files.
// Shared values: LoadFileTables fills ctx.files and ctx.databases; file creation reads the keep
// entries that size the files (common/keepentries.h), stores the first records of section E and
// of the reserved region (keep::kSectionE, keep::kReservedRegion) for a new master, and writes
// through the file layer's members; a refused file names ctx.io.fileName.
// Ending: nothing here ends the program. Sizing values out of range are a Status of kind BadData
// (the channels end the program on it whatever the error-return switch); a failed write is the
// file layer's status, the first one ending the writing.
#include "common/context.h"
#include "common/filenumbers.h"
#include "common/status.h"

namespace kav {

// Fills ctx.files (1-30) and ctx.databases (1-8) from the fixed tables.
void LoadFileTables(Context& ctx);
// Writes the header records (and, with preExtend, the blank records) of new file number f,
// open on its channel.
[[nodiscard]] Status CreateDatabaseFile(Context& ctx, int f, bool preExtend);
// The refusal, naming ctx.io.fileName, when the keep values that size a new file f are out of
// range (negative counts, more records than a file can number). Nothing is written.
// CreateDatabaseFile refuses them first; callers that replace a file check them before the
// existing file is deleted.
[[nodiscard]] Status CheckNewFileValues(const Context& ctx, int f);

}  // namespace kav
