#pragma once
// Common services: start-up of the shared tables, the disk check, and the settings load.
#include <string>

#include "common/context.h"

namespace kav {

void StartCommonServices(Context& ctx);
// Loads user-file groups 1-9, opens the init stream file, reads the site settings and, when
// templ > 0, site template templ. The three files stay open.
void LoadSystemSettings(Context& ctx, int templ, int initFile, const std::string& initName);

// Makes sure the disk is present and the current directory writable; prompts until it is.
void CheckDisk(Context& ctx, const std::string& prefix, const std::string& diskName,
               const std::string& fileName);
// The prompt line of CheckDisk: "Insert " + disk name + " disk in Drive " + the drive letter.
std::string InsertDiskText(const std::string& prefix, const std::string& diskName);
void ShowPreparingBanner(Context& ctx);
// Closes every file and ends the program without a message (ABORT, or the end of input, at a
// prompt).
[[noreturn]] void CloseAllAndEnd(Context& ctx);

}  // namespace kav
