// What every host file can do with its own reads and writes, and what every host can list
// through its own listing.
#include <algorithm>
#include <vector>

#include "platform/hostfs.h"

namespace kav::platform {

FsError HostFile::copyFrom(HostFile& source, std::uint64_t offset, std::uint64_t n, std::vector<char>& buffer,
                           std::uint64_t& copied, bool& readFailed) {
  copied = 0;
  readFailed = false;
  // The buffer grows to what the copy needs, up to 256 KiB: a small copy touches no more.
  const auto need = static_cast<std::size_t>(std::min<std::uint64_t>(n, 256 * 1024));
  if (buffer.size() < need) buffer.resize(need);
  while (copied < n) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), n - copied));
    std::size_t got = 0;
    if (FsError e = source.read(offset + copied, buffer.data(), want, got); e != FsError::None) {
      readFailed = true;
      return e;
    }
    if (got == 0) break;  // the source ends here
    if (FsError e = write(offset + copied, buffer.data(), got); e != FsError::None) return e;
    copied += got;
    if (got < want) break;
  }
  return FsError::None;
}

FsError CopyRecords(HostFile& source, HostFile& target, std::uint64_t length, std::uint64_t record,
                    std::vector<char>& buffer, bool& readFailed) {
  readFailed = false;
  const std::uint64_t whole = length / record * record;
  std::uint64_t copied = 0;
  FsError e = target.copyFrom(source, 0, whole, buffer, copied, readFailed);
  if (e != FsError::None || copied != whole || whole == length) return e;
  const auto tail = static_cast<std::size_t>(length - whole);
  if (buffer.size() < record) buffer.resize(static_cast<std::size_t>(record));
  std::size_t got = 0;
  e = source.read(whole, buffer.data(), tail, got);
  readFailed = e != FsError::None;
  if (e != FsError::None || got == 0) return e;
  std::fill(buffer.data() + got, buffer.data() + record, '\0');
  return target.write(whole, buffer.data(), static_cast<std::size_t>(record));
}

FsError HostFs::listEntries(const HostPath& path, const HostEntryVisitor& each) {
  std::vector<std::string> names;
  if (FsError e = listDir(path, names); e != FsError::None) return e;
  for (const std::string& name : names) each(name, HostEntryKind::Unknown);
  return FsError::None;
}

}  // namespace kav::platform
