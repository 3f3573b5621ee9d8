#pragma once
// Common services: start-up of the shared tables and of every module, the disk check, the
// settings load and the installation lock.
// Shared values: StartCommonServices fills the file and database tables, the stream bases and the
// time separator; LoadSystemSettings fills the user-file settings (paths, colours, ctx.validation,
// keep entries) and the site values in the keep table, and leaves the user file, the site file
// and the stream file open; CheckDisk and the lock touch no shared value (the console and the
// host stand-ins only).
// Ending: ABORT (or the end of input) at the disk check's or the lock's question closes every
// file and ends the program (CloseAllAndEnd); the settings load ends it on a failure as the
// channels, the settings groups and the stream reader do. The start-up never ends it.
#include <memory>
#include <string>

#include "common/context.h"
#include "platform/hostfs.h"

namespace kav {

void StartCommonServices(Context& ctx);
// Runs every module's start-up routine in the program's order: the common services, the layers
// up to the stream reader (InitChannelLayers), the typespec tables and limits.
void StartModules(Context& ctx);
// Loads user-file groups 1-9, opens the init stream file, reads the site settings and, when
// templ > 0, site template templ. The three files stay open. A failure ends the program, and so
// does ABORT at the check of the work disk (CheckDisk).
void LoadSystemSettings(Context& ctx, int templ, int initFile, const std::string& initName);

// Makes sure the disk is present and the current directory writable; prompts until it is, and
// ABORT (or the end of input) there closes every file and ends the program.
void CheckDisk(Context& ctx, const std::string& prefix, const std::string& diskName,
               const std::string& fileName);
// The prompt line of CheckDisk: "Insert " + disk name + " disk in Drive " + the drive letter.
std::string InsertDiskText(const std::string& prefix, const std::string& diskName);
// The "PREPARING" screen CheckDisk shows once the disk it asked for is there.
void ShowPreparingBanner(platform::Console& con);
// The status row (row 25) of a disk prompt: why the check failed ("write-protected") and the host
// folder the drive stands for; the cursor stays at the prompt (a prompt on row 25 moves up a row
// first). ClearDiskReason blanks the row again, for dialogues that scroll on below the prompt.
void ShowDiskReason(Context& ctx, const std::string& why, char drive);
void ClearDiskReason(platform::Console& con);
// Closes every file of the layer and ends the program without a message (ABORT, or the end of
// input, at a prompt).
[[noreturn]] void CloseAllAndEnd(FileLayer& files);

// The installation lock, held for as long as the object lives by a function that writes the
// installation (its user or site file, or its databases): the advisory lock of the folder that
// holds them (the current directory of the current drive). While another KAVUTIL holds it, the screen says so, names the folder and
// waits: Enter tries again, ABORT (or the end of input) closes every file and ends the program.
// Functions that only read take no lock, so they never wait for each other.
class InstallationLock {
 public:
  explicit InstallationLock(Context& ctx);
  InstallationLock(const InstallationLock&) = delete;
  InstallationLock& operator=(const InstallationLock&) = delete;

 private:
  std::unique_ptr<platform::HostLock> lock_;
};

}  // namespace kav
