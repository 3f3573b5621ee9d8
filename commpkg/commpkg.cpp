// Start-up of the common services (the shared separators and stream bases, and the file tables)
// and the program's start-up of every module.
#include "commpkg/commpkg.h"

#include "channels/strmpkg.h"
#include "files/filecrt.h"
#include "input/vfmtpkg.h"

namespace kav {

void StartCommonServices(Context& ctx) {
  ctx.validation.timeSeparator = ":";
  ctx.formatStreamBase = kFormatStreamBase;
  ctx.initBlockStreamBase = kInitBlockStreamBase;
  LoadFileTables(ctx);
}

void StartModules(Context& ctx) {
  StartCommonServices(ctx);
  InitChannelLayers(ctx);
  InitTypespecTables(ctx);
  InitTypespecLimits(ctx);
}

}  // namespace kav
