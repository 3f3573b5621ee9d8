// Start-up of the common services: the shared separators and stream bases, and the file tables.
#include "commpkg/commpkg.h"

#include "files/filecrt.h"

namespace kav {

void StartCommonServices(Context& ctx) {
  ctx.settings.timeSeparator = ":";
  ctx.formatStreamBase = kFormatStreamBase;
  ctx.initBlockStreamBase = kInitBlockStreamBase;
  LoadFileTables(ctx);
}

}  // namespace kav
