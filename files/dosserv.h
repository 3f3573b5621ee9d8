#pragma once
// Date and DOS services: the packed date, free space and allocation unit of a disk, and probe
// files created under a free name. They only ask the host stand-ins (ctx.dos, ctx.system);
// PackedDate alone writes a shared value (the record buffer). None of them ends the program.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "platform/dosfs.h"
#include "platform/fs_error.h"
#include "platform/hostfs.h"
#include "platform/sysvals.h"

namespace kav {

// A date as 3 bytes (year of the century, month, day); three zero bytes when the year is before
// 1985.
std::string PackedDateOf(const platform::Date& d);
// The record buffer receives today's date, packed. Named by the design, called by no program:
// kept for the test that documents it.
void PackedDate(Context& ctx);

// Free and used bytes of a drive (0 = current, 1 = A, ...); -1 for both when invalid.
void FreeDiskSpace(Context& ctx, int drive, double& freeBytes, double& usedBytes);

// Named by the design, called by no program: kept for the tests that document them.
char CurrentDrive(Context& ctx);
constexpr int kMaxListedFiles = 998;
// Names (upper-case 8.3, no path) matching the pattern, at most kMaxListedFiles of them.
std::vector<std::string> ListFiles(Context& ctx, const std::string& pattern);

// The allocation unit in bytes of the disk holding a DOS folder (a file there takes whole units
// of it), 0 when the host cannot tell or the folder is not there.
std::uint64_t AllocationUnit(platform::DosFileSystem& dos, const std::string& dosFolder);

// Alternative k (1 to 99) of a name, as CreateFreshFile takes them: "C:\TEMPFIG.TMP", 3 ->
// "C:\TEMPFI~3.TMP".
std::string FreshFileName(const std::string& name, int k);

// Creates a probe or work file that did not exist: the name itself when it is free, otherwise
// the first free one of NAME~1.EXT to NAME~99.EXT in the same folder (the name cut to fit 8.3).
// An existing file is never opened, so it cannot be changed; `used` receives the name created.
// AlreadyExists when all of them are taken. beforeCreate, when given, is told each name just
// before it is created.
platform::FsError CreateFreshFile(platform::DosFileSystem& dos, const std::string& name, std::unique_ptr<platform::HostFile>& out,
                                  std::string& used,
                                  const std::function<void(const platform::DosResolved&)>& beforeCreate = {});

}  // namespace kav
