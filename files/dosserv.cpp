/*
 * Answers questions about dates, drives and file names through the context's dos and system
 * objects, and creates files under names not yet taken. Failures come back as values: zero bytes,
 * -1, 0 or an FsError. CreateFreshFile walks the names that FreshFileName builds until one can be
 * created.
 */
#include "files/dosserv.h"

#include <string>

#include "platform/dosfs.h"
#include "platform/sysvals.h"

namespace kav {

std::string PackedDateOf(const platform::Date& d) {
  // 2000 packs to a zero year byte too, so only all three bytes together mark a date before 1985.
  if (d.year < 1985) return std::string(3, '\0');
  return std::string{static_cast<char>(d.year % 100), static_cast<char>(d.month),
                     static_cast<char>(d.day)};
}

void PackedDate(Context& ctx) { ctx.record = PackedDateOf(ctx.system->today()); }

std::vector<std::string> ListFiles(Context& ctx, const std::string& pattern) {
  std::vector<std::string> names = ctx.dos->findFiles(pattern);
  // The name list holds kMaxListedFiles names; the names after that are dropped, so a caller
  // sees the first kMaxListedFiles matches in directory order.
  if (names.size() > static_cast<std::size_t>(kMaxListedFiles)) names.resize(kMaxListedFiles);
  return names;
}

void FreeDiskSpace(Context& ctx, int drive, double& freeBytes, double& usedBytes) {
  std::uint64_t freeSpace = 0, totalSpace = 0;
  // A negative drive is refused before the host is asked.
  if (drive < 0 || ctx.dos->freeSpace(drive, freeSpace, totalSpace) != platform::FsError::None) {
    freeBytes = usedBytes = -1;
    return;
  }
  // Modern disks hold far more than DOS could report; the figures stay whole in a double.
  freeBytes = static_cast<double>(freeSpace);
  // The figures are unsigned, so a total below the free space would wrap to a huge number; it
  // counts as nothing used.
  usedBytes = static_cast<double>(totalSpace >= freeSpace ? totalSpace - freeSpace : 0);
}

char CurrentDrive(Context& ctx) { return ctx.dos->currentDrive(); }

std::uint64_t AllocationUnit(platform::DosFileSystem& dos, const std::string& dosFolder) {
  const platform::DosResolved r = dos.resolve(dosFolder);
  std::uint64_t unit = 0;
  if (r.error != platform::FsError::None || !r.exists || dos.host().allocationUnit(r.at, unit) != platform::FsError::None)
    return 0;
  return unit;
}

// The extension starts at the first dot of the leaf, and the base gives up characters so that base
// and tail fit in 8: "C:\TEMPFIG.TMP" with 12 gives "C:\TEMPF~12.TMP".
std::string FreshFileName(const std::string& name, int k) {
  const auto cut = name.find_last_of("\\/:");
  const std::size_t leafAt = cut == std::string::npos ? 0 : cut + 1;
  const std::string leaf = name.substr(leafAt);
  const auto dot = leaf.find('.');
  const std::string ext = dot == std::string::npos ? "" : leaf.substr(dot);
  const std::string tail = "~" + std::to_string(k);
  std::string base = leaf.substr(0, dot);
  if (base.size() + tail.size() > 8) base.resize(8 - tail.size());
  return name.substr(0, leafAt) + base + tail + ext;
}

platform::FsError CreateFreshFile(platform::DosFileSystem& dos, const std::string& name, std::unique_ptr<platform::HostFile>& out,
                                  std::string& used,
                                  const std::function<void(const platform::DosResolved&)>& beforeCreate) {
  for (int k = 0; k < 100; ++k) {
    used = k == 0 ? name : FreshFileName(name, k);
    // A folder of that name is taken as well.
    const platform::DosResolved r = dos.resolve(used);
    if (r.error == platform::FsError::None && r.exists) continue;
    if (beforeCreate) beforeCreate(r);
    const platform::FsError e = dos.open(used, platform::HostOpen::CreateNewRW, out);
    // The name may be taken between the look and the create, so only AlreadyExists moves on to the
    // next one; another failure ends the search.
    if (e != platform::FsError::AlreadyExists) return e;
  }
  return platform::FsError::AlreadyExists;
}

}  // namespace kav
