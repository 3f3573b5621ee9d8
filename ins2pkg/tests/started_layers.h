#pragma once
// The layers the installation and the CONFIG.SYS fix work on, started as the program would:
// number settings, file layer, channels, keep table and typespecs.
#include "channels/packpkg.h"
#include "common/context.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"
#include "input/vfmtpkg.h"

namespace kav {

inline void StartLayers(Context& ctx) {
  InitNumberSettings(ctx);
  InitFileLayer(ctx);
  InitChannels(ctx);
  InitKeepTable(ctx);
  InitTypespecTables(ctx);
  InitTypespecLimits(ctx);
}

}  // namespace kav
