#pragma once
// The user file and site file settings groups, and the path descriptions.
#include "common/context.h"

namespace kav {

void ReadSettingsGroup(Context& ctx, int group, int x);
void WriteSettingsGroup(Context& ctx, int group, int x);
void CloseSettingsFiles(Context& ctx);

}  // namespace kav
