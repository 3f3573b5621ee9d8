// Placeholder until the settings groups land.
#include "ins2pkg/settings.h"

namespace kav {
void ReadSettingsGroup(Context&, int, int) {}
void WriteSettingsGroup(Context&, int, int) {}
void CloseSettingsFiles(Context&) {}
}  // namespace kav
