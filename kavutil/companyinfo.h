#pragma once
// The company-information update (the release 1.5 settings file carried into the keep table and
// the site file), the file-group copy that the database update uses, and a look at the files of
// the old disks that does not go through the file layer (which takes an empty file for a missing
// one); the updates only ever read the old disks.
// Shared values: the update loads init blocks and sets keep entries from the old settings, then
// writes site groups 10 and 11; the copy reads and clears ctx.dryRun.
// Ending: ABORT (or the end of input) at a path question or a disk prompt, a damaged old file and
// a failed read, write or copy end the program (a copy only when the error-return switch is off).
// LookAtOldFile and AllMatchingFiles never end it.
#include <cstdint>
#include <string>
#include <vector>

#include "common/context.h"

namespace kav {

// The init block the update loads before it carries the old settings over: this one, or the
// next when old option bit 1 is set.
constexpr int kCompanyInitBlock = 52;

// Menu letters O and U: asks for the old program disk, carries its settings file into the keep
// table and stores the site settings.
void UpdateCompanyInfo(Context& ctx);
// Copies every file of fromPath matching pattern to toPath through channels source and target,
// leaving out empty files, between banners naming title (none when it is empty). With
// ctx.dryRun it only says "Would be copying", and clears the switch. Each copy is whole or
// absent; making them durable is left to the caller (the update syncs once, at its end).
void CopyFileGroup(Context& ctx, int source, int target, const std::string& fromPath,
                   const std::string& toPath, const std::string& pattern, const std::string& title);

struct OldFileInfo {
  enum Kind { Missing, Empty, Present, Unknown } kind = Unknown;  // Unknown: the host failed
  std::uint64_t size = 0;
};
OldFileInfo LookAtOldFile(platform::DosFileSystem& dos, const std::string& name);

// All the names matching a pattern, with no cap as ListFiles has: an update leaves no file
// behind because a name list is full.
std::vector<std::string> AllMatchingFiles(platform::DosFileSystem& dos, const std::string& pattern);

}  // namespace kav
