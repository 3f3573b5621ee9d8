// Placeholder until the updates land: the menu letters return to the menu.
#include "kavutil/updates.h"

namespace kav {
void UpdateCompanyInfo(Context&) {}
void CopyFileGroup(Context&, int, int, const std::string&, const std::string&, const std::string&,
                   const std::string&) {}
void UpdateDatabaseOnly(Context&) {}
void UpdateDatabase(Context&) {}
}  // namespace kav
