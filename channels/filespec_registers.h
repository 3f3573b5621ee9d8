#pragma once
// The header routines as the design names them, one-line adapters over CheckHeader and
// WriteBackCounters (channels/filespec.h) on the current file number (ctx.io.fileNumber, named
// ctx.io.fileName); they end the program as those do. Named by the design, called by no program:
// kept for the tests that document them.
#include "common/context.h"

namespace kav {

void CheckFileHeader(Context& ctx);
void SaveHeaderCounters(Context& ctx);

}  // namespace kav
