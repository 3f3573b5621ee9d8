#pragma once
// File headers: the header check run on every found file opened through a channel, and the
// before-close step that writes changed header counters back.
#include "common/context.h"

namespace kav {

// Checks the header of the file open on the current file number (ctx.io.fileNumber, named
// ctx.io.fileName) and loads its values into the keep table. A wrong file ends the program.
void CheckFileHeader(Context& ctx);
// For the current file number, with the file still open: writes a header counter that differs
// from its loaded copy back into the header record.
void SaveHeaderCounters(Context& ctx);

}  // namespace kav
