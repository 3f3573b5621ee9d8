// Placeholder until the CONFIG.SYS fix and installation land.
#include "ins2pkg/config.h"

namespace kav {
void AskAndFixConfig(Context&) {}
void FixConfig(Context&, bool, const std::string&, const std::string&) {}
bool CheckOpenFiles(Context&, const std::string&) { return true; }
void InstallNewSystem(Context&) {}
}  // namespace kav
