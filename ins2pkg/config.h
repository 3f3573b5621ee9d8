#pragma once
// The CONFIG.SYS check and fix, and the new-system installation.
#include <string>

#include "common/context.h"

namespace kav {

void AskAndFixConfig(Context& ctx);
void FixConfig(Context& ctx, bool hardDisk, const std::string& first, const std::string& second);
bool CheckOpenFiles(Context& ctx, const std::string& base);
void InstallNewSystem(Context& ctx);

}  // namespace kav
