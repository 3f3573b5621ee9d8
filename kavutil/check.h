#pragma once
// kavutil --check: what an installation holds and why KAVUTIL would refuse it, as plain text
// lines, without changing anything on the host (the program's own reading routines run on a
// view of the host that refuses every change, so not even a probe file is written).
//
//   drive A:  ready     /srv/old/data15.img  image FAT12, 1457664 bytes, 1213952 free, cluster 512, ...
//   drive C:  ready     /srv/kav/C  current, folder \KAV20
//   folder C:\KAV20  writable  /srv/kav/C/KAV20
//   file KAVUSER.DAT  found  C:\KAV20\KAVUSER.DAT  /srv/kav/C/KAV20/KAVUSER.DAT
//   FAULT file KAVSITE.DAT  damaged  ...  header check: "Bad ID code in file C:KAVSITE.DAT"
//   path row  2 (number  2) Full DB: Master, Asms, Buds   C:\KAV20  /srv/kav/C/KAV20  exists
//   FAULT file KAVSITE.DAT  damaged  ...   (each fault again, above the result)
//   result: not sound, 1 fault
// It never ends the program: the status a reading routine fails with is reported as the reason,
// in the words the program would end with.
#include <string>
#include <string_view>

#include "platform/hostfs.h"
#include "platform/sysvals.h"

namespace kav {

// Checks the installation in the current folder of the drives (KAVDRIVES form, with KAVCWD as
// the system values give it) on host. The report gets one finding a line; the result is the
// exit code: 0 when everything KAVUTIL needs is there and sound, 1 otherwise.
int CheckInstallation(platform::HostFs& host, std::string_view drives, platform::SystemValues& system,
                      std::string& report);

}  // namespace kav
