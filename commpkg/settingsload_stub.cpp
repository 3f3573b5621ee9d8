// Placeholder until the settings load lands.
#include "commpkg/commpkg.h"

namespace kav {
void LoadSystemSettings(Context&, int, int, const std::string&) {}
}  // namespace kav
