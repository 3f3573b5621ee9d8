// The installation lock: one KAVUTIL at a time changes the user and site files of a folder.
#include <optional>
#include <string>

#include "common/text.h"
#include "commpkg/commpkg.h"
#include "files/filepkg.h"
#include "platform/console.h"
#include "platform/dosfs.h"

namespace kav {

InstallationLock::InstallationLock(Context& ctx) {
  platform::Console& con = *ctx.console;
  for (;;) {
    const platform::DosResolved here = ctx.dos->resolve("");
    // A folder that cannot be locked (no disk, no folder) is left to the function's own checks,
    // which say what is wrong with it.
    if (here.error != platform::FsError::None) return;
    bool busy = false;
    if (ctx.dos->host().lockFolder(here.at, lock_, busy) != platform::FsError::None || !busy) return;
    con.normalVideo();
    con.clear();
    con.locate(12, 1);
    con.printLine(here.dosPath + " (" + ctx.dos->host().displayPath(here.at.full()) + ") is in use by another KAVUTIL");
    con.print("Press <Enter> to continue or enter 'ABORT' to return to DOS ");
    std::optional<std::string> answer = con.readLine();
    if (!answer || IsAbort(*answer)) CloseAllAndEnd(FilesOf(ctx));
  }
}

}  // namespace kav
