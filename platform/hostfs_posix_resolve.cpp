// Where a path leads beneath its root: a name right in the root as given, a folder reached with
// openat2 and RESOLVE_BENEATH where the kernel has it, and the walk otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/hostfs_posix_parts.h"
#include "platform/path_parts.h"

namespace kav::platform::posixhost {

using pathparts::Split;

FsError FromErrno(int err) {
  switch (err) {
    case 0: return FsError::None;
    case ENOENT: return FsError::NotFound;
    case ENOTDIR: return FsError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return FsError::AccessDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return FsError::DiskFull;
    case EMFILE:
    case ENFILE: return FsError::TooManyFiles;
    case EEXIST: return FsError::AlreadyExists;
    case ENAMETOOLONG: return FsError::BadName;
    default: return FsError::IoError;
  }
}

FsError LastError() { return FromErrno(errno); }

int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

#ifdef KAV_HAVE_OPENAT2
namespace {
std::atomic<bool> gOpenat2Missing{false};
}  // namespace

int OpenBeneath(int dir, const char* path, int flags) {
  if (gOpenat2Missing.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR || errno == EAGAIN) continue;
    // No such call here (an old kernel, or a filter that forbids it): walk from now on.
    if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
      gOpenat2Missing.store(true, std::memory_order_relaxed);
      errno = ENOSYS;
    }
    return -1;
  }
}
#endif

Place Locate(const HostPath& hp, bool followLast, [[maybe_unused]] bool walkOnly) {
  Place place;
  if (!hp.confined()) {
    place.leaf = hp.below;
    return place;
  }
  place.confined = true;
  // A name right in the root needs no descriptor of it: the root is trusted as given, and the
  // name itself is not followed (a link there takes the way below).
  if (!walkOnly && !hp.below.empty() && hp.below.find('/') == std::string::npos && hp.below != "." &&
      hp.below != "..") {
    place.leaf = (hp.root.back() == '/' ? hp.root : hp.root + "/") + hp.below;
    if (!followLast) return place;
    struct stat st {};
    if (::fstatat(AT_FDCWD, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      place.seenError = errno;
      return place;
    }
    if (!S_ISLNK(st.st_mode)) {
      place.seen = st;
      return place;
    }
    place.leaf.clear();
  }
  place.root = Fd(OpenAt(AT_FDCWD, hp.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!place.root.ok()) {
    place.error = LastError();
    return place;
  }
#ifdef KAV_HAVE_OPENAT2
  const std::vector<std::string> parts = Split(hp.below);
  const bool plain = std::none_of(parts.begin(), parts.end(), [](const std::string& p) { return p == "." || p == ".."; });
  if (plain && !parts.empty() && !walkOnly) {
    std::string folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += (i ? "/" : "") + parts[i];
    int fd = place.root.get();
    if (!folder.empty()) fd = OpenBeneath(place.root.get(), folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      if (fd != place.root.get()) place.folder = Fd(fd);
      place.dir = fd;
      place.leaf = parts.back();
      struct stat st {};
      // A link at the end is resolved by the walk, which decides where it leads.
      if (!followLast || ::fstatat(fd, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
        if (followLast && st.st_mode != 0) place.seen = st;
        if (followLast && st.st_mode == 0) place.seenError = errno;
        if (place.folder.ok()) place.root.reset();  // one descriptor less while the entry is used
        return place;
      }
      place.folder.reset();
      place.leaf.clear();
    } else if (errno != ENOSYS && errno != EXDEV && errno != ELOOP) {
      place.error = LastError();
      return place;
    }
  }
#endif
  Walk(hp, followLast, place);
  return place;
}

}  // namespace kav::platform::posixhost
