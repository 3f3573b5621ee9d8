#pragma once
// The other direction of the demo generator: an installation (and the old disks and the boot
// disk, when asked) turned back into the readable sources, field by field, with whatever has no
// field name kept as hexadecimal bytes, so that generating from the dump gives every file back
// byte for byte.
#include <optional>
#include <string>
#include <vector>

#include "platform/hostfs.h"
#include "tools/kavdemo/demogen.h"

namespace kav::demo {

// The sources of the installation's user, site and init files (nullopt: the file is missing).
// The files are opened by the program's own routines, as OpenAsTheProgram does; a file the
// program refuses is refused here with the program's message in error.
bool DumpInstallationFiles(const std::optional<std::string>& init, const std::optional<std::string>& user,
                           const std::optional<std::string>& site, Sources& out, std::string& error);

struct DumpFolders {
  std::string oldData;     // the old data disk's folder (olddata.txt), empty for none
  std::string oldProgram;  // the old program disk's folder (oldprogram.txt)
  std::string boot;        // the boot disk's folder (boot/ and bootfiles.txt)
};

// Dumps the installation in the host folder installDir (read only, nothing on the host is
// changed): its user, site and init files, its further files (text files into kav20/, record
// files into kavfiles.txt), and the folders asked for. Entries no source can hold (folders,
// names that are no DOS names) are left out and named in notes.
bool DumpInstallation(platform::HostFs& host, const std::string& installDir, const DumpFolders& folders,
                      Sources& out, std::vector<std::string>& notes, std::string& error);

}  // namespace kav::demo
