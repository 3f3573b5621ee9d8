#pragma once
// File headers and record conversions: the header check run on every found file opened through
// a channel, the before-close step that writes changed header counters back, and the conversion
// steps of the record formats (the old record layouts).
// Shared values: the header routines read ctx.io (file number and name) and the record buffer,
// load keep entries and, for the master, the division, item and usable item counts of
// ctx.settings; the conversions work on the keep table (from ctx.keep.base) and the pack buffer.
#include "common/context.h"

namespace kav {

// Checks the header of the file open on the current file number (ctx.io.fileNumber, named
// ctx.io.fileName) and loads its values into the keep table. A wrong file ends the program.
void CheckFileHeader(Context& ctx);
// For the current file number, with the file still open: writes a header counter that differs
// from its loaded copy back into the header record.
void SaveHeaderCounters(Context& ctx);

// Record conversions of the record formats (keep entries counted from ctx.keep.base).

// Codes 1, 3, 4, 5 act on a read, codes 1 and 3 on a write (changing the pack buffer).
void ConvertRecord(Context& ctx, int code, bool writing);
// Clears a from/to range selection that exceeds the smaller of absolute keep entries limitA and
// limitB, and sets the flag entry to 1 when the range selects less than everything.
void ClampRange(Context& ctx, int from, int to, int lowest, int limitA, int limitB, int flag,
                int toAll);

}  // namespace kav
