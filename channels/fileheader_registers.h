#pragma once
// The header routines as the design names them, one-line adapters over CheckHeader and
// WriteBackCounters (channels/fileheader.h) on the current file number (ctx.io.fileNumber, named
// ctx.io.fileName). Each applies its status with ApplyChannelStatus: a wrong header or a counter
// that does not fit ends the program, a failed read or write ends it unless the error-return
// switch is on. Named by the design, called by no program: kept for the tests that document them.
#include "common/context.h"

namespace kav {

void CheckFileHeader(Context& ctx);
void SaveHeaderCounters(Context& ctx);

}  // namespace kav
