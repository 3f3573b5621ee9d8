#pragma once
// The settings groups' routines as the design names them: one-line adapters over the
// SettingsTables members (settings/settings.h), each applying its status through
// HandleSettingsStatus: a failed read or write ends the program unless the error-return switch is
// on and lets it go on (a bad record format always ends it); a template with 0 divisions is left
// in the error code and message.
#include "common/context.h"

namespace kav {

void ReadSettingsGroup(Context& ctx, int group, int x);
void WriteSettingsGroup(Context& ctx, int group, int x);

}  // namespace kav
