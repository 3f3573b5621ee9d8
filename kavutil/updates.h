#pragma once
// The company-information update, file-group copy and database update from release 1.5.
#include <string>

#include "common/context.h"

namespace kav {

void UpdateCompanyInfo(Context& ctx);
void CopyFileGroup(Context& ctx, int source, int target, const std::string& fromPath,
                   const std::string& toPath, const std::string& pattern, const std::string& title);
void UpdateDatabaseOnly(Context& ctx);
void UpdateDatabase(Context& ctx);

}  // namespace kav
