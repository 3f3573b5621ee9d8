// The settings groups' register routines: each applies the status of its SettingsTables member.
#include "settings/settings_registers.h"

#include "settings/settings.h"

namespace kav {

void ReadSettingsGroup(Context& ctx, int group, int x) {
  HandleSettingsStatus(ctx, SettingsOf(ctx).read(group, x));
}
void WriteSettingsGroup(Context& ctx, int group, int x) {
  HandleSettingsStatus(ctx, SettingsOf(ctx).write(group, x));
}

}  // namespace kav
