#pragma once
// The CONFIG.SYS check and fix: the FILES setting of the boot disk's CONFIG.SYS and the test of
// how many files can be open.
// Shared values: it reads COMSPEC through the system values, writes CONFIG.SYS and its work file
// through the host, and uses the file layer (ctx.io, the record buffer, the error code) for the
// open-files test.
#include <string>

#include "common/context.h"

namespace kav {

void AskAndFixConfig(Context& ctx);
// The drive of COMSPEC ("C:"), or empty when COMSPEC does not start with a drive.
std::string BootPrefix(Context& ctx);
void FixConfig(Context& ctx, bool hardDisk, const std::string& first, const std::string& second);
bool CheckOpenFiles(Context& ctx, const std::string& base);
// Rewrites (or creates) bootPrefix + "\CONFIG.SYS" so that it holds a FILES line of at least
// 20; the new file replaces the old one in one step. A failure ends the program, the old file
// left as it was.
void RewriteConfigFile(Context& ctx, const std::string& bootPrefix);

}  // namespace kav
