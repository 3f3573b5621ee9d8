#pragma once
// Shared dialogues of the update functions and the CONFIG.SYS fix: paths, disks and banners
// (plain scrolling text).
// Shared values: they read ctx.alwaysAsk and may set ctx.dryRun (the hidden code at a disk
// prompt); the file probe of DiskPrompt leaves the error code and message.
// Ending: ABORT (or the end of input) at any of their questions ends the program.
#include <string>

#include "common/context.h"

namespace kav {

// Asks for a drive or path with a default and a confirmation; returns it through PathPrefix.
// limit 0: a path; 1: a drive letter; n: at most n characters. Empty allowed = any character.
std::string AskPath(Context& ctx, const std::string& what, const std::string& dflt,
                    const std::string& allowed, int limit);
// Makes sure the disk is in its drive, holds fileName (unless empty) and has bytesNeeded free
// (unless 0). Returns the missing flag (only ever true with mayFail).
bool DiskPrompt(Context& ctx, const std::string& path, const std::string& diskName,
                const std::string& fileName, double bytesNeeded, bool mayFail);
void Banner(Context& ctx, const std::string& text);

}  // namespace kav
