// The header routines on the current file number, each applying its status.
#include "channels/fileheader_registers.h"

#include "channels/fileheader.h"
#include "channels/packpkg.h"

namespace kav {

void CheckFileHeader(Context& ctx) { ApplyChannelStatus(ctx, CheckHeader(ctx, ctx.io.fileNumber, ctx.io.fileName)); }
void SaveHeaderCounters(Context& ctx) {
  ApplyChannelStatus(ctx, WriteBackCounters(ctx, ctx.io.fileNumber, ctx.io.fileName));
}

}  // namespace kav
