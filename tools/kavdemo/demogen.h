#pragma once
// The demo installation: written from the readable sources under demo/ into a folder.
//
//   <root>/C          drive C: the boot disk (CONFIG.SYS, COMMAND.COM)
//   <root>/C/KAV20    the installation: KAVINIT.DAT, KAVUSER.DAT, KAVSITE.DAT, colour files
//   <root>/A          the old data disk of release 1.5 (master, items, assemblies, budgets, bids)
//   <root>/B          the old program disk of release 1.5 (kavset.dat)
//
// The user file is written through the settings groups and the site file through record
// formats 10 and 11 of the compiled KAVINIT.DAT, as the program itself stores them; then the
// installation is opened again as the program opens it (header checks, every group, every
// template, both init blocks), so a source that the program would refuse is refused here.
#include <string>

#include "platform/hostfs.h"

namespace kav::demo {

// Where the installation lies below the drive C: folder, and the drive map for it.
inline constexpr const char* kInstallDir = "KAV20";
std::string DriveMap(const std::string& root);  // "A=<root>/A;B=<root>/B;C=<root>/C"

// Writes the demo from sourceDir (a host folder holding the demo sources; read with the
// standard library) below root on host (root is made when missing; the folders A, B and C must
// not exist yet). False with a message naming the source line or the step that failed.
bool WriteDemo(const std::string& sourceDir, platform::HostFs& host, const std::string& root,
               std::string& error);

}  // namespace kav::demo
