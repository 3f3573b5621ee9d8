// The header routines on the current file number.
#include "channels/filespec_registers.h"

#include "channels/filespec.h"

namespace kav {

void CheckFileHeader(Context& ctx) { CheckHeader(ctx, ctx.io.fileNumber, ctx.io.fileName); }
void SaveHeaderCounters(Context& ctx) { WriteBackCounters(ctx, ctx.io.fileNumber, ctx.io.fileName); }

}  // namespace kav
