#pragma once
// The CONFIG.SYS check and fix: the FILES setting of the boot disk's CONFIG.SYS and the test of
// how many files can be open.
// Shared values: it reads COMSPEC through the system values and writes CONFIG.SYS and its work
// file through the host; the open-files test closes every channel of the file layer first and
// leaves the host's error number in the error code when it fails.
// Ending: the end of input at any question, and ABORT at the Press-Enter line and the disk
// prompt, end the program; so does a test file that cannot be opened for another reason than
// the handles running out, after "Error #n in file-open check."; a CONFIG.SYS that cannot be
// opened, read, written or replaced ends it through the abort step. BootPrefix never ends it.
#include <string>

#include "common/context.h"

namespace kav {

// The whole function from the menu: asks hard disk or floppies and the drives, then FixConfig.
void AskAndFixConfig(Context& ctx);
// The drive of COMSPEC ("C:"), or empty when COMSPEC does not start with a drive.
std::string BootPrefix(Context& ctx);
// Tests how many files can be open and, when too few, rewrites CONFIG.SYS on boot disks until
// the user says no more; then the closing and re-boot instructions.
void FixConfig(Context& ctx, bool hardDisk, const std::string& first, const std::string& second);
// Opens 15 new test files (base + "$$1.TMP" ...) on the file layer's channels 1-15: false when
// the host runs out of handles first. Every test file made is deleted again. Any other failure
// of an open, or of the before-close step of the channels open before, ends the program.
bool CheckOpenFiles(Context& ctx, const std::string& base);
// Rewrites (or creates) bootPrefix + "\CONFIG.SYS" so that it holds a FILES line of at least
// 20; the new file replaces the old one in one step. A failure ends the program, the old file
// left as it was.
void RewriteConfigFile(Context& ctx, const std::string& bootPrefix);

// The status row of the re-boot instructions: how to leave them, and which system they mean.
inline constexpr const char* kRebootHint =
    "<Esc> returns. The re-boot is of the DOS system that boots from that disk.";

}  // namespace kav
