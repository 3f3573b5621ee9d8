// The folders below a root that an operation's paths pass through, kept open for the later
// paths of the same operation and the next ones: each reached from the one above it without
// following a link, and checked again by its identity the first time an operation goes through it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/hostfs_posix_parts.h"

namespace kav::platform::posixhost {

KeptFolders::Kept* KeptFolders::find(const std::string& root, std::string_view below) {
  for (Kept& k : kept_)
    if (k.below == below && k.root == root) return &k;
  return nullptr;
}

// May the path's folders be kept: a confined path of the current operation, of plain names.
bool KeptFolders::keepable(const HostPath& hp) const {
  if (walkOnly_ || hp.operation == 0 || hp.operation != operation_ || !hp.confined() || hp.below.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(hp.below.find('/', start), hp.below.size());
    const std::string_view part = std::string_view(hp.below).substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == hp.below.size()) return true;
    start = end + 1;
  }
}

// The descriptor of the folder `below` beneath root (plain names), kept for operation op:
// opened the first time (each folder from the one above it, the first one by its path, not
// following a link), checked once per operation; -1 where it cannot be kept (missing, a link,
// no folder, too many kept), and then the path is resolved as any other.
int KeptFolders::descriptor(const std::string& root, std::string_view below, std::uint64_t op) {
  Kept* kept = find(root, below);
  if (kept != nullptr && kept->checked == op) return kept->fd.get();
  const std::size_t slash = below.rfind('/');
  int parent = AT_FDCWD;
  std::string name;
  if (slash == std::string_view::npos) {
    name = (root.back() == '/' ? root : root + "/") + std::string(below);
  } else {
    parent = descriptor(root, below.substr(0, slash), op);
    if (parent < 0) return -1;
    name = below.substr(slash + 1);
    kept = find(root, below);
  }
  if (kept != nullptr) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        st.st_dev == kept->dev && st.st_ino == kept->ino) {
      kept->checked = op;
      return kept->fd.get();
    }
    drop(root, below);
  }
  if (kept_.size() >= kMaxKept) return -1;
  Fd fd(OpenAt(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return -1;
  Kept& k = kept_.emplace_back();
  k.root = root;
  k.below = below;
  k.fd = std::move(fd);
  k.dev = st.st_dev;
  k.ino = st.st_ino;
  k.checked = op;
  return k.fd.get();
}

// The kept descriptor of the folder a path names; -1 when it is not kept.
int KeptFolders::folder(const HostPath& folder) {
  return keepable(folder) ? descriptor(folder.root, folder.below, folder.operation) : -1;
}

bool KeptFolders::identity(const HostPath& hp, dev_t& dev, ino_t& ino) {
  if (folder(hp) < 0) return false;
  const Kept* kept = find(hp.root, hp.below);
  if (kept == nullptr) return false;
  dev = kept->dev;
  ino = kept->ino;
  return true;
}

// Where a path leads when its folder is kept: the name in the kept folder (with a link at the
// end to follow, the way is resolved afresh, which decides where the link leads).
std::optional<Place> KeptFolders::place(const HostPath& hp, bool followLast) {
  const std::size_t slash = hp.below.rfind('/');
  if (slash == std::string::npos || !keepable(hp)) return std::nullopt;
  const int dir = descriptor(hp.root, std::string_view(hp.below).substr(0, slash), hp.operation);
  if (dir < 0) return std::nullopt;
  Place place;
  place.confined = true;
  place.dir = dir;
  place.leaf = hp.below.substr(slash + 1);
  if (!followLast) return place;
  struct stat st {};
  if (::fstatat(dir, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    place.seenError = errno;
    return place;
  }
  if (S_ISLNK(st.st_mode)) return std::nullopt;
  place.seen = st;
  return place;
}

// A look at a kept folder's own path is its check for the operation.
void KeptFolders::looked(const HostPath& hp, const struct stat& st) {
  if (!keepable(hp)) return;
  Kept* kept = find(hp.root, hp.below);
  if (kept == nullptr) return;
  if (S_ISDIR(st.st_mode) && st.st_dev == kept->dev && st.st_ino == kept->ino)
    kept->checked = hp.operation;
  else
    drop(hp.root, hp.below);
}

// Forgets the kept folder at below (beneath root) and those below it.
void KeptFolders::drop(const std::string& root, std::string_view below) {
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                             [&](const Kept& k) {
                               return k.root == root && k.below.compare(0, below.size(), below) == 0 &&
                                      (k.below.size() == below.size() || k.below[below.size()] == '/');
                             }),
              kept_.end());
}
void KeptFolders::drop(const HostPath& hp) {
  if (hp.confined()) drop(hp.root, hp.below);
}

int KeptFolders::checked(const HostPath& hp) {
  const Kept* kept = keepable(hp) ? find(hp.root, hp.below) : nullptr;
  return kept != nullptr && kept->checked == hp.operation ? kept->fd.get() : -1;
}

}  // namespace kav::platform::posixhost
