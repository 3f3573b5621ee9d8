#pragma once
// The program's context: the shared working values and every module object that serves them,
// built in layer order and taken down in reverse, so the file layer goes last and closes the
// files still open.
#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "common/context.h"
#include "files/filepkg.h"
#include "input/vfmtpkg.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "settings/settings.h"

namespace kav {

// Every module object, for the context it serves, in layer order.
struct ProgramModules {
  explicit ProgramModules(Context& ctx)
      : fileLayer(ctx), typespecs(ctx), channels(ctx), formats(ctx), streams(ctx), settings(ctx) {}
  FileLayer fileLayer;
  Typespecs typespecs;
  Channels channels;
  Formats formats;
  Streams streams;
  SettingsTables settings;
};

// The context of a program run on the host stand-ins it is given (not owned), or on those the
// caller sets in ctx.
struct ProgramContext {
  ProgramContext() = default;
  ProgramContext(platform::DosFileSystem& dos, platform::Console& console, platform::SystemValues& system) {
    ctx.dos = &dos;
    ctx.console = &console;
    ctx.system = &system;
    // Whenever the program waits for the user, a disk may be changed.
    console.beforeWaiting([&dos] { dos.forgetFolders(); });
    waiting_ = &console;
  }
  ~ProgramContext() {
    if (waiting_ != nullptr) waiting_->beforeWaiting(nullptr);
  }
  ProgramContext(const ProgramContext&) = delete;
  ProgramContext& operator=(const ProgramContext&) = delete;

  Context ctx;
  ProgramModules modules{ctx};

 private:
  platform::Console* waiting_ = nullptr;  // the console told to let the folders go
};

}  // namespace kav
