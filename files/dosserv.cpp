#include "files/dosserv.h"

#include "platform/dosfs.h"
#include "platform/sysvals.h"

namespace kav {

void PackedDate(Context& ctx) {
  const platform::Date d = ctx.system->today();
  if (d.year < 1985) {
    ctx.record = std::string(3, '\0');
    return;
  }
  ctx.record = std::string{static_cast<char>(d.year % 100), static_cast<char>(d.month),
                           static_cast<char>(d.day)};
}

std::vector<std::string> ListFiles(Context& ctx, const std::string& pattern) {
  std::vector<std::string> names = ctx.dos->findFiles(pattern);
  // The name list holds kMaxListedFiles names; the names after that are dropped, so a caller
  // sees the first kMaxListedFiles matches in directory order.
  if (names.size() > static_cast<std::size_t>(kMaxListedFiles)) names.resize(kMaxListedFiles);
  return names;
}

void FreeDiskSpace(Context& ctx, int drive, double& freeBytes, double& usedBytes) {
  std::uint64_t freeSpace = 0, totalSpace = 0;
  if (drive < 0 || ctx.dos->freeSpace(drive, freeSpace, totalSpace) != platform::FsError::None) {
    freeBytes = usedBytes = -1;
    return;
  }
  // Modern disks hold far more than DOS could report; the figures stay whole in a double.
  freeBytes = static_cast<double>(freeSpace);
  usedBytes = static_cast<double>(totalSpace >= freeSpace ? totalSpace - freeSpace : 0);
}

char CurrentDrive(Context& ctx) { return ctx.dos->currentDrive(); }

}  // namespace kav
