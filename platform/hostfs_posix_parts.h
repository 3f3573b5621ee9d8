#pragma once
// The pieces of the POSIX host that its parts share (hostfs_posix.cpp the host itself with its
// open files, hostfs_posix_kept.cpp the folders it keeps open, hostfs_posix_signals.cpp the files removed on a signal,
// hostfs_posix_resolve.cpp the resolve beneath a root with openat2, hostfs_posix_walk.cpp the walk
// of one component at a time). Host error numbers stay in these files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define KAV_HAVE_OPENAT2 1
#endif

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cstdint>

#include "platform/fs_error.h"
#include "platform/hostfs.h"

namespace kav::platform::posixhost {

FsError FromErrno(int err);
FsError LastError();

// The files a signal removes before it ends the program (the work files being written, and the
// disk check's probe file): a fixed table of slots, filled and emptied with the ending signals
// blocked, so that the handler reads each slot whole without allocating
// (hostfs_posix_signals.cpp).
struct Armed {
  char name[PATH_MAX];
  int dir = -1;
  volatile std::sig_atomic_t armed = 0;
  std::uint64_t generation = 0;  // told apart from the files the slot held before
  std::string given;             // the path armed, as given (for removeArmedFile)
};
constexpr std::size_t kArmedSlots = 64;
extern Armed gArmed[kArmedSlots];
// Arms the removal of a file on a signal in a free slot (dir: a descriptor it takes over and the
// leaf in name, or -1 with a path in name) and gives its token; 0, and dir closed, when name is
// empty or too long or no slot is free.
std::uint64_t ArmFile(int dir, const std::string& name, const std::string& given);
// The slot armed under token, or nullptr when it holds that file no longer.
Armed* ArmedSlot(std::uint64_t token);
// Empties the slot armed under token (passed over when it holds that file no longer).
void DisarmFile(std::uint64_t token);

// A file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

int OpenAt(int dir, const char* name, int flags, mode_t mode = 0);

// Where a path leads: a folder and a name in it. Confined, the folder was reached beneath the
// root and the name is no link that was to be followed; not confined, the name is the whole
// path, taken from the working directory.
struct Place {
  FsError error = FsError::None;  // on the way: NotFound (a missing folder), PathNotFound (a file)
  bool escaped = false;           // a link leads out of the root
  bool atEnd = false;             // ... the link at the end: its own name is there
  bool confined = false;
  Fd root, folder;
  int dir = AT_FDCWD;
  std::string leaf;  // "" = the folder itself
  std::optional<struct stat> seen;  // the entry as looked at on the way, when it was
  int seenError = 0;                 // ... or why looking at it failed

  // The name for the *at calls.
  const char* name() const { return leaf.empty() ? "." : leaf.c_str(); }
  // Follow-no-link flags for the *at calls, where confined.
  int noFollow() const { return confined ? O_NOFOLLOW : 0; }
  int atNoFollow() const { return confined ? AT_SYMLINK_NOFOLLOW : 0; }
  // The failure that makes the entry absent, or None.
  FsError absent() const {
    if (escaped) return atEnd ? FsError::NotFound : FsError::PathNotFound;
    return error;
  }
};

#ifdef KAV_HAVE_OPENAT2
// openat2 beneath dir; -1 with errno ENOSYS where the kernel lacks it.
int OpenBeneath(int dir, const char* path, int flags);
#endif

// Walks place.root's below one component at a time; see HostPath for the rule.
void Walk(const HostPath& hp, bool followLast, Place& place);
// Where hp leads; with followLast a link at the end is resolved too (within the rule).
// walkOnly: never the resolve-beneath call.
Place Locate(const HostPath& hp, bool followLast, bool walkOnly);

// The folders kept open (hostfs_posix_kept.cpp), for the operation that newOperation starts. With
// walkOnly none is kept.
class KeptFolders {
 public:
  explicit KeptFolders(bool walkOnly) : walkOnly_(walkOnly) {}
  std::uint64_t newOperation() { return ++operation_; }
  void clear() { kept_.clear(); }
  // The kept descriptor of the folder a path names; -1 when it is not kept.
  int folder(const HostPath& folder);
  // The descriptor of the folder a path names when this operation has checked it already; -1
  // otherwise.
  int checked(const HostPath& hp);
  // Where a path leads when its folder is kept: the name in the kept folder (with a link at the
  // end to follow, the way is resolved afresh, which decides where the link leads).
  std::optional<Place> place(const HostPath& hp, bool followLast);
  // A look at a kept folder's own path is its check for the operation.
  void looked(const HostPath& hp, const struct stat& st);
  // Forgets the kept folder at below (beneath root) and those below it.
  void drop(const std::string& root, std::string_view below);
  void drop(const HostPath& hp);

 private:
  // A folder kept open: where it is, its descriptor (reached by the rule), its identity, and
  // the operation that last found it at its place.
  struct Kept {
    std::string root, below;
    Fd fd;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t checked = 0;
  };
  static constexpr std::size_t kMaxKept = 16;  // more folders are resolved afresh
  std::vector<Kept> kept_;
  std::uint64_t operation_ = 0;
  bool walkOnly_;

  Kept* find(const std::string& root, std::string_view below);
  bool keepable(const HostPath& hp) const;
  int descriptor(const std::string& root, std::string_view below, std::uint64_t op);
};

}  // namespace kav::platform::posixhost
