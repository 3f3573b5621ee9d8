#pragma once
// The pieces of the POSIX host that its parts share (hostfs_posix.cpp the host itself with its
// open files, hostfs_posix_kept.cpp the folders it keeps open, hostfs_posix_signals.cpp the files removed on a signal,
// hostfs_posix_resolve.cpp the resolve beneath a root with openat2, hostfs_posix_walk.cpp the walk
// of one component at a time). Host error numbers stay in these files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define KAV_HAVE_OPENAT2 1
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  int dir = -1;
  volatile std::sig_atomic_t armed = 0;
  std::uint64_t generation = 0;  // told apart from the files the slot held before
  std::string given;             // the path armed, as given (for removeArmedFile)
};
constexpr std::size_t kArmedSlots = 64;
extern Armed gArmed[kArmedSlots];
// The slots' names, kept apart from the rest, so that the table's set-up at start touches one
// page and not one a slot: a name's page is written only when its slot is first used.
extern char gArmedNames[kArmedSlots][PATH_MAX];
inline char* ArmedName(const Armed& a) { return gArmedNames[&a - gArmed]; }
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

// copy_file_range is missing from the kernel: copies go through the buffer only.
extern std::atomic<bool> gNoDirectCopy;

// An open host file.
// A source read from the runs of another file where its bytes lie (a file on a disk image, in
// the image file), by positioned reads on a descriptor the caller keeps open.
class PlacedFile final : public HostFile {
 public:
  using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // (offset, length) in fd
  PlacedFile(int fd, const Runs& runs) : fd_(fd), runs_(runs) {}

  // Where the byte at offset lies: in fd() at `at`, with `left` bytes of its run from there on;
  // false past the end.
  bool where(std::uint64_t offset, std::uint64_t& at, std::uint64_t& left) const {
    for (const auto& [from, length] : runs_) {
      if (offset < length) {
        at = from + offset;
        left = length - offset;
        return true;
      }
      offset -= length;
    }
    return false;
  }
  int fd() const { return fd_; }

  FsError read(std::uint64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    auto* p = static_cast<char*>(buf);
    std::uint64_t at = 0, left = 0;
    while (got < n && where(offset + got, at, left)) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, n - got));
      const ssize_t r = ::pread(fd_, p + got, want, static_cast<off_t>(at));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return LastError();
      if (r == 0) return FsError::IoError;  // the file ends within a run
      got += static_cast<std::size_t>(r);
    }
    return FsError::None;
  }
  FsError write(std::uint64_t, const void*, std::size_t) override { return FsError::AccessDenied; }
  FsError size(std::uint64_t& out) override {
    out = 0;
    for (const auto& run : runs_) out += run.second;
    return FsError::None;
  }
  FsError truncate(std::uint64_t) override { return FsError::AccessDenied; }
  FsError sync() override { return FsError::None; }

 private:
  int fd_;
  const Runs& runs_;
};

class PosixFile : public HostFile {
 public:
  // knownSize: the length the open just found, which answers the first size() (-1: none).
  explicit PosixFile(int fd, std::int64_t knownSize = -1) : fd_(fd), knownSize_(knownSize) {}
  ~PosixFile() override {
    ::close(fd_);
    if (folder_ >= 0 && sharedFolder_ == nullptr) ::close(folder_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  FsError read(std::uint64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    auto* p = static_cast<char*>(buf);
    while (got < n) {
      const ssize_t r = ::pread(fd_, p + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      if (r == 0) break;  // end of file
      got += static_cast<std::size_t>(r);
    }
    return FsError::None;
  }

  FsError write(std::uint64_t offset, const void* buf, std::size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      // A write that takes nothing means no room is left.
      if (r == 0) return FsError::DiskFull;
      done += static_cast<std::size_t>(r);
    }
    return FsError::None;
  }

  FsError size(std::uint64_t& out) override {
    if (knownSize_ >= 0) {
      out = static_cast<std::uint64_t>(knownSize_);
      knownSize_ = -1;
      return FsError::None;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return LastError();
    out = static_cast<std::uint64_t>(st.st_size);
    return FsError::None;
  }

  FsError truncate(std::uint64_t length) override {
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return LastError();
    }
    return FsError::None;
  }

  FsError copyFrom(HostFile& source, std::uint64_t offset, std::uint64_t n, std::vector<char>& buffer,
                   std::uint64_t& copied, bool& readFailed) override {
    copied = 0;
    readFailed = false;
    auto* from = dynamic_cast<PosixFile*>(&source);
    auto* placed = from == nullptr ? dynamic_cast<PlacedFile*>(&source) : nullptr;
    // The kernel copies between the two files itself where it can; what it cannot copy (other
    // file systems, special files, an old kernel, nothing copied at all) goes through the buffer.
    // A placed source is copied a run at a time from the file its runs are in.
    while ((from != nullptr || placed != nullptr) && !gNoDirectCopy.load(std::memory_order_relaxed) && copied < n) {
      auto in = static_cast<off_t>(offset + copied);
      auto out = in;
      std::uint64_t want = n - copied;
      int fd = from != nullptr ? from->fd_ : -1;
      if (placed != nullptr) {
        std::uint64_t at = 0, left = 0;
        if (!placed->where(offset + copied, at, left)) break;
        in = static_cast<off_t>(at);
        want = std::min(want, left);
        fd = placed->fd();
      }
      const ssize_t r = ::copy_file_range(fd, &in, fd_, &out, static_cast<std::size_t>(want), 0);
      if (r > 0) {
        copied += static_cast<std::uint64_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno == ENOSYS) gNoDirectCopy.store(true, std::memory_order_relaxed);
      if (r == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) break;
      return LastError();
    }
    if (copied == n) return FsError::None;
    std::uint64_t rest = 0;
    const FsError e = HostFile::copyFrom(source, offset + copied, n - copied, buffer, rest, readFailed);
    copied += rest;
    return e;
  }

  FsError sync() override {
    while (::fsync(fd_) != 0) {
      if (errno == EINTR) continue;
      // Some file systems (pipes, special files) cannot be synced; nothing is lost there.
      if (errno == EINVAL || errno == EROFS) return FsError::None;
      return LastError();
    }
    return FsError::None;
  }

  int fd() const { return fd_; }
  // The folder a file without a name was made in (a descriptor this file closes), and its path.
  // dev and ino: the folder's identity, when known (0 and 0: found out when asked).
  void keepFolder(int folder, std::string path, dev_t dev = 0, ino_t ino = 0) {
    folder_ = folder;
    folderPath_ = std::move(path);
    folderDev_ = dev;
    folderIno_ = ino;
  }
  // The same with a folder's descriptor that files made in it share (it closes with the last).
  void shareFolder(std::shared_ptr<const Fd> folder, std::string path, dev_t dev, ino_t ino) {
    keepFolder(folder->get(), std::move(path), dev, ino);
    sharedFolder_ = std::move(folder);
  }
  int folder() const { return folder_; }
  const std::string& folderPath() const { return folderPath_; }
  // The identity of the folder it was made in; false when there is none.
  bool folderIdentity(dev_t& dev, ino_t& ino) const {
    if (folder_ < 0) return false;
    if (folderDev_ == 0 && folderIno_ == 0) {
      struct stat st {};
      if (::fstat(folder_, &st) != 0) return false;
      folderDev_ = st.st_dev;
      folderIno_ = st.st_ino;
    }
    dev = folderDev_;
    ino = folderIno_;
    return true;
  }

 private:
  int fd_;
  std::int64_t knownSize_;
  int folder_ = -1;
  std::string folderPath_;
  mutable dev_t folderDev_ = 0;
  mutable ino_t folderIno_ = 0;
  std::shared_ptr<const Fd> sharedFolder_;
};

// The copies made ahead by worker threads (hostfs_posix_ahead.cpp). Every descriptor is opened
// on the program's thread before the workers start: roots, the folders the sources are reached
// beneath (trusted as given, as a HostPath's root is), and folders, the copies' folders as
// reached beneath their roots, with their identity. Job i reads `below` beneath roots[root]
// with the resolve-beneath call and makes its copy in folders[folder]; a job with no root
// (root -1) is not made. A placed job (placed set) reads its source's runs from that
// descriptor (a disk image's file) instead, and its copy is refused when it is taken after
// *changes moved on from changesAt.
struct AheadFolder {
  std::shared_ptr<const Fd> fd;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};
struct AheadJob {
  int root = -1;
  std::string below;
  int folder = -1;
  std::shared_ptr<const Fd> placed;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  std::uint64_t length = 0;
  std::shared_ptr<const std::uint64_t> changes;
  std::uint64_t changesAt = 0;
};
std::unique_ptr<HostCopiesAhead> MakeCopiesAhead(std::vector<Fd> roots, std::vector<AheadFolder> folders,
                                                 std::vector<AheadJob> jobs, std::uint64_t record);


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
  // The identity of the folder a path names when it is kept and checked in this operation.
  bool identity(const HostPath& folder, dev_t& dev, ino_t& ino);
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
