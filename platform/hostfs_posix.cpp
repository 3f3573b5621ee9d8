// The real host file system through POSIX calls: the host and its open files. Host error numbers
// stay in the POSIX host's files (hostfs_posix_parts.h names them).
//
// A confined path (see HostPath) is resolved beneath its root's open folder: with openat2 and
// RESOLVE_BENEATH where the kernel has it (one call for the folder holding the entry), otherwise,
// and for the links openat2 refuses (absolute targets, or ones that would lead out), by a walk of
// one component at a time that reads each link itself and never follows one out of the root.
// The operation then acts on the name in the folder it reached, without following a link there.
// The folders below a root that an operation's paths pass through are kept open for the later
// paths of the same operation and the next ones (see HostFs::newOperation): each is reached from
// the one above it without following a link, and checked again by its identity the first time
// an operation goes through it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hostfs.h"
#include "platform/hostfs_entry.h"
#include "platform/hostfs_posix_parts.h"
#include "platform/path_parts.h"

namespace kav::platform {

namespace posixhost {
std::atomic<bool> gNoDirectCopy{false};
}  // namespace posixhost

namespace {

using namespace posixhost;
using pathparts::Split;

// The version of an entry: its identity and its full modification and change times, mixed.
std::uint64_t VersionOf(const struct stat& st) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  for (const std::uint64_t v :
       {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
        static_cast<std::uint64_t>(st.st_ctim.tv_sec), static_cast<std::uint64_t>(st.st_ctim.tv_nsec)}) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
  }
  return h == 0 ? 1 : h;
}

class FolderLock : public HostLock {
 public:
  explicit FolderLock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;
};


class PosixHostFs : public HostFs {
 public:
  explicit PosixHostFs(bool walkOnly) : walkOnly_(walkOnly), kept_(walkOnly) {}

  FsError stat(const HostPath& path, HostStat& out) override { return look(path, out, true); }
  FsError lookAt(const HostPath& path, HostStat& out) override { return look(path, out, false); }

  FsError look(const HostPath& path, HostStat& out, bool readOnly) {
    // The root itself is looked at by its path (it is trusted as given).
    const bool root = path.confined() && path.below.empty();
    // A kept folder this operation has checked already is looked at through its descriptor.
    if (const int folder = readOnly ? -1 : kept_.checked(path); folder >= 0) {
      struct stat st {};
      if (::fstat(folder, &st) != 0) return LastError();
      Fill(st, out);
      return FsError::None;
    }
    std::optional<Place> kept = root ? std::nullopt : kept_.place(path, true);
    if (!kept && !root && !readOnly) {
      if (const std::optional<FsError> e = LookBeneath(path, out)) return *e;
    }
    Place at = kept ? std::move(*kept) : root ? Place() : Locate(path, true);
    if (root) at.leaf = path.root;
    if (FsError e = at.absent(); e != FsError::None) return e;
    struct stat st {};
    if (at.seenError != 0) return FromErrno(at.seenError);
    if (at.seen)
      st = *at.seen;
    else if (::fstatat(at.dir, at.name(), &st, root ? 0 : at.atNoFollow()) != 0)
      return LastError();
    if (S_ISLNK(st.st_mode)) return FsError::NotFound;  // made a link meanwhile
    if (!root && at.seen) kept_.looked(path, st);  // the name itself, no link followed
    Fill(st, out);
    // A file without any write permission bit is read-only for everyone, root included (who
    // passes access(W_OK) whatever the bits say).
    out.readOnly = readOnly && ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                                ::faccessat(at.dir, at.name(), W_OK, 0) != 0);
    return FsError::None;
  }

  static void Fill(const struct stat& st, HostStat& out) {
    out.isDir = S_ISDIR(st.st_mode);
    out.size = out.isDir ? 0 : static_cast<std::uint64_t>(st.st_size);
    out.mtime = static_cast<std::int64_t>(st.st_mtime);
    out.version = VersionOf(st);
    out.readOnly = false;
  }

  // An entry in a folder below the root looked at with one resolve-beneath open of the entry
  // itself (not followed): a missing entry costs no descriptor of its folder. Nothing when the
  // kernel lacks the call, the way holds "." or "..", or a link must be resolved by the walk.
  std::optional<FsError> LookBeneath(const HostPath& path, HostStat& out) const {
#ifdef KAV_HAVE_OPENAT2
    if (walkOnly_ || path.below.find('/') == std::string::npos) return std::nullopt;
    const std::vector<std::string> parts = Split(path.below);
    if (parts.empty() || std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p == "." || p == ".."; }))
      return std::nullopt;
    Fd root(OpenAt(AT_FDCWD, path.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) return LastError();
    Fd entry(OpenBeneath(root.get(), path.below.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.ok()) {
      if (errno == ENOENT || errno == ENOTDIR) return LastError();
      return std::nullopt;  // no such call, or a link on the way that the walk decides on
    }
    root.reset();
    struct stat st {};
    if (::fstat(entry.get(), &st) != 0) return LastError();
    if (S_ISLNK(st.st_mode)) return std::nullopt;  // a link at the end: where it leads decides
    Fill(st, out);
    return FsError::None;
#else
    (void)path;
    (void)out;
    return std::nullopt;
#endif
  }

  FsError listDir(const HostPath& path, std::vector<std::string>& names) override {
    names.clear();
    const FsError e = listEntries(path, [&names](std::string_view name, HostEntryKind) { names.emplace_back(name); });
    if (e != FsError::None) names.clear();
    std::sort(names.begin(), names.end());  // std::string compares as unsigned bytes
    return e;
  }

  // The folder's entries are read in large blocks straight from the kernel, and each is told as
  // it stands in the block: nothing is made of the names the caller does not keep.
  FsError listEntries(const HostPath& path, const HostEntryVisitor& each) override {
    Fd folder;
    if (FsError e = OpenFollowed(path, O_RDONLY | O_DIRECTORY, folder); e != FsError::None) return e;
#ifdef SYS_getdents64
    struct Entry {  // as the kernel lays out each entry
      std::uint64_t ino;
      std::int64_t off;
      unsigned short reclen;
      unsigned char type;
      char name[1];
    };
    if (listBlock_.empty()) listBlock_.resize(kListBlock);
    for (;;) {
      const long n = ::syscall(SYS_getdents64, folder.get(), listBlock_.data(), listBlock_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError();
      if (n == 0) return FsError::None;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const Entry*>(listBlock_.data() + at);
        at += entry->reclen;
        const std::string_view name(entry->name);
        if (name != "." && name != "..") each(name, KindOf(entry->type));
      }
    }
#else
    const int fd = folder.release();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const FsError e = LastError();
      ::close(fd);
      return e;
    }
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") each(name, KindOf(e->d_type));
      errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    return FromErrno(err);
#endif
  }

  static HostEntryKind KindOf(unsigned char type) {
    switch (type) {
      case DT_REG: return HostEntryKind::File;
      case DT_DIR: return HostEntryKind::Folder;
      case DT_UNKNOWN: return HostEntryKind::Unknown;
      default: return HostEntryKind::Other;
    }
  }

  FsError open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) override {
    out.reset();
    // Without waiting: a FIFO or a device at the name would hold the open (or every read) until
    // something came; what is opened is looked at before it is used.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
      case HostOpen::Read: flags |= O_RDONLY; break;
      case HostOpen::ReadWrite: flags |= O_RDWR; break;
      case HostOpen::CreateRW: flags |= O_RDWR | O_CREAT; break;
      case HostOpen::TruncateRW: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
      case HostOpen::CreateNewRW: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    const bool reading = mode == HostOpen::Read || mode == HostOpen::ReadWrite;
    int fd;
    {
      // The name is opened without following a link at the end; only when it is one (and the
      // open is to follow it: an exclusive create finds any entry at the name, a link included,
      // already there) is the way resolved again, the link with it.
      Place at = Locate(path, false);
      for (bool followed = false;; followed = true) {
        if (FsError e = at.absent(); e != FsError::None) {
          // A name taken by a link that leads out is left alone.
          return at.escaped && at.atEnd && !reading ? FsError::AccessDenied : e;
        }
        fd = OpenAt(at.dir, at.name(), flags | at.noFollow(), 0666);
        if (fd >= 0) break;
        if (errno == ELOOP && at.confined && !followed && mode != HostOpen::CreateNewRW) {
          at = Locate(path, true);
          continue;
        }
        if (errno == ELOOP && at.confined) return reading ? FsError::NotFound : FsError::AccessDenied;
        return LastError();
      }
    }  // the folders' descriptors are closed before the file is used
    // Only a regular file is a file here. A folder (which only a read-only open reaches), a
    // FIFO, a device or a socket is refused as a file that cannot be opened.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const FsError e = st.st_mode != 0 ? FsError::AccessDenied : LastError();
      ::close(fd);
      return e;
    }
    // O_NONBLOCK stays: on a regular file it changes no read or write.
    out = std::make_unique<PosixFile>(fd, mode == HostOpen::Read ? static_cast<std::int64_t>(st.st_size) : -1);
    return FsError::None;
  }

  FsError remove(const HostPath& path) override {
    Place at;
    if (FsError e = OwnEntry(path, FsError::NotFound, at); e != FsError::None) return e;
    if (at.leaf.empty()) return FsError::AccessDenied;
    if (::unlinkat(at.dir, at.name(), 0) != 0) return LastError();
    return FsError::None;
  }

  FsError rename(const HostPath& from, const HostPath& to) override {
    Place src, dst;
    if (FsError e = OwnEntry(from, FsError::NotFound, src); e != FsError::None) return e;
    if (FsError e = OwnEntry(to, FsError::AccessDenied, dst); e != FsError::None) return e;
    if (src.leaf.empty() || dst.leaf.empty()) return FsError::AccessDenied;
    // A file that replaces another takes over its permission bits (and, for root, its owner),
    // so replacing a private file does not make it readable to others.
    struct stat old {}, mine {};
    if (::fstatat(dst.dir, dst.name(), &old, dst.atNoFollow()) == 0 && S_ISREG(old.st_mode) &&
        ::fstatat(src.dir, src.name(), &mine, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mine.st_mode)) {
      ::fchmodat(src.dir, src.name(), old.st_mode & 07777, 0);
      if (::geteuid() == 0) {
        if (::fchownat(src.dir, src.name(), old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
          // The new file keeps the owner it was made with.
        }
      }
    }
    if (::renameat(src.dir, src.name(), dst.dir, dst.name()) != 0) return LastError();
    // A folder renamed is no longer at either place as it was kept.
    kept_.drop(from);
    kept_.drop(to);
    return FsError::None;
  }

  FsError openUnnamed(const HostPath& folder, std::unique_ptr<HostFile>& out) override {
    out.reset();
    // The name is given later through the file's entry in /proc.
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (!canName) return FsError::IoError;
    // In a kept folder the file is made there, and named through it again.
    if (const int kept = kept_.folder(folder); kept >= 0) {
      const int fd = OpenAt(kept, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd < 0) return LastError();
      auto file = std::make_unique<PosixFile>(fd);
      // The folder, kept by the file too: its name goes there, and a signal removes it there.
      if (const int own = ::fcntl(kept, F_DUPFD_CLOEXEC, 0); own >= 0) file->keepFolder(own, folder.full());
      out = std::move(file);
      return FsError::None;
    }
    // The folder is kept open: the name is given in the folder the file was made in.
    Fd dir;
    if (FsError e = OpenFolder(folder, dir); e != FsError::None) return e;
    const int fd = OpenAt(dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return LastError();
    auto file = std::make_unique<PosixFile>(fd);
    file->keepFolder(dir.release(), folder.full());
    out = std::move(file);
    return FsError::None;
  }

  // The copies are made where the names can be given later and the sources can be opened
  // beneath their roots by the workers themselves; the component walk (which reads each link on
  // the way) stays on the program's thread.
  std::unique_ptr<HostCopiesAhead> copyAhead(const std::vector<HostCopyJob>& jobs, std::uint64_t record) override {
#ifdef KAV_HAVE_OPENAT2
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (walkOnly_ || !canName || jobs.empty()) return nullptr;
    std::vector<Fd> roots;
    std::vector<std::string> rootPaths;
    std::vector<AheadFolder> folders;
    std::vector<AheadJob> out(jobs.size());
    // The files placed sources are read from, each by a descriptor of its own for the workers.
    std::vector<std::pair<const HostFile*, std::shared_ptr<const Fd>>> placedFiles;
    bool placed = false;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const HostCopyJob& job = jobs[i];
      std::shared_ptr<const Fd> placedFd;
      if (job.placed.file != nullptr) {
        const auto* image = dynamic_cast<const PosixFile*>(&job.placed.file->readsFrom());
        if (image == nullptr || job.placed.changes == nullptr || !job.folder.confined()) continue;
        auto known = std::find_if(placedFiles.begin(), placedFiles.end(),
                                  [&](const auto& f) { return f.first == job.placed.file; });
        if (known == placedFiles.end()) {
          Fd own(::fcntl(image->fd(), F_DUPFD_CLOEXEC, 0));
          if (!own.ok()) continue;
          placedFiles.emplace_back(job.placed.file, std::make_shared<const Fd>(std::move(own)));
          known = placedFiles.end() - 1;
        }
        placedFd = known->second;
      } else if (!job.source.confined() || job.source.below.empty() || !job.folder.confined()) {
        continue;
      }
      const std::string folderPath = job.folder.full();
      auto folder = std::find_if(folders.begin(), folders.end(), [&](const AheadFolder& f) { return f.path == folderPath; });
      if (folder == folders.end()) {
        Fd dir;
        struct stat st {};
        if (OpenFolder(job.folder, dir) != FsError::None || ::fstat(dir.get(), &st) != 0) continue;
        folders.push_back({std::make_shared<const Fd>(std::move(dir)), folderPath, st.st_dev, st.st_ino});
        folder = folders.end() - 1;
      }
      if (placedFd != nullptr) {
        out[i].placed = std::move(placedFd);
        out[i].runs = job.placed.runs;
        out[i].length = job.placed.length;
        out[i].changes = job.placed.changes;
        out[i].changesAt = job.placed.changesAt;
        out[i].folder = static_cast<int>(folder - folders.begin());
        placed = true;
        continue;
      }
      auto root = std::find(rootPaths.begin(), rootPaths.end(), job.source.root);
      if (root == rootPaths.end()) {
        Fd fd(OpenAt(AT_FDCWD, job.source.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd.ok()) continue;
        // A kernel without the resolve-beneath call makes nothing ahead.
        Fd probe(OpenBeneath(fd.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!probe.ok() && errno == ENOSYS) return nullptr;
        roots.push_back(std::move(fd));
        rootPaths.push_back(job.source.root);
        root = rootPaths.end() - 1;
      }
      out[i].root = static_cast<int>(root - rootPaths.begin());
      out[i].below = job.source.below;
      out[i].folder = static_cast<int>(folder - folders.begin());
    }
    if ((roots.empty() && !placed) || folders.empty()) return nullptr;
    return MakeCopiesAhead(std::move(roots), std::move(folders), std::move(out), record);
#else
    (void)jobs;
    (void)record;
    return nullptr;
#endif
  }

  // The folder's identity as the path leads to it now (a kept folder checked in this operation
  // needs no look) against the one the file was made in.
  bool madeIn(const HostFile& file, const HostPath& folder) override {
    const auto* made = dynamic_cast<const PosixFile*>(&file);
    dev_t dev = 0, nowDev = 0;
    ino_t ino = 0, nowIno = 0;
    if (made == nullptr || made->folderPath() != folder.full() || !made->folderIdentity(dev, ino)) return false;
    if (!kept_.identity(folder, nowDev, nowIno)) {
      Fd dir;
      struct stat st {};
      if (OpenFolder(folder, dir) != FsError::None || ::fstat(dir.get(), &st) != 0) return false;
      nowDev = st.st_dev;
      nowIno = st.st_ino;
    }
    return dev == nowDev && ino == nowIno;
  }

  FsError linkUnnamed(HostFile& file, const HostPath& path) override {
    auto* unnamed = dynamic_cast<PosixFile*>(&file);
    if (unnamed == nullptr) return FsError::IoError;
    const auto slash = path.below.rfind('/');
    const std::string leaf = slash == std::string::npos ? path.below : path.below.substr(slash + 1);
    const HostPath folder(path.root, slash == std::string::npos ? "" : path.below.substr(0, slash));
    if (unnamed->folder() >= 0 && folder.full() == unnamed->folderPath() && !leaf.empty() && leaf != "." &&
        leaf != "..") {
      return LinkFile(unnamed->fd(), unnamed->folder(), leaf.c_str());
    }
    const Place at = Locate(path, false);
    if (FsError e = at.absent(); e != FsError::None) return at.escaped && at.atEnd ? FsError::AlreadyExists : e;
    if (at.leaf.empty()) return FsError::AlreadyExists;
    return LinkFile(unnamed->fd(), at.dir, at.name());
  }

  // Gives the open file fd the name in dir: by the descriptor itself where the kernel lets
  // anyone do that, else through the file's entry in /proc.
  static FsError LinkFile(int fd, int dir, const char* name) {
    static std::atomic<bool> byProc{false};
    if (!byProc.load(std::memory_order_relaxed)) {
      if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return FsError::None;
      // Refused to those without the right to, on older kernels (as a missing entry).
      if (errno != ENOENT && errno != EPERM && errno != EINVAL) return LastError();
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) != 0) return LastError();
    byProc.store(true, std::memory_order_relaxed);
    return FsError::None;
  }

  FsError syncFolder(const HostPath& folder) override {
    // Where the folder cannot be synced, what was done in it has still been done.
    Fd fd;
    if (OpenFollowed(folder, O_RDONLY | O_DIRECTORY, fd) == FsError::None) ::fsync(fd.get());
    return FsError::None;
  }

  FsError syncVolumes(const std::vector<HostPath>& folders) override {
    std::vector<dev_t> synced;
    for (const HostPath& folder : folders) {
      Fd fd;
      struct stat st {};
      if (OpenFollowed(folder, O_RDONLY | O_DIRECTORY, fd) != FsError::None || ::fstat(fd.get(), &st) != 0) continue;
      if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
      if (::syncfs(fd.get()) != 0) return LastError();
      synced.push_back(st.st_dev);
    }
    return FsError::None;
  }

  // Arms the file at path: by the descriptor of its folder as reached now (the folder a file
  // without a name was made in, when file is one).
  SignalToken armOnSignal(const HostPath& path, const HostFile* file) override {
    if (path.root.empty() && path.below.empty()) return 0;
    if (!path.confined()) return ArmFile(-1, path.full(), path.full());
    const auto slash = path.below.rfind('/');
    const std::string leaf = slash == std::string::npos ? path.below : path.below.substr(slash + 1);
    const HostPath folder(path.root, slash == std::string::npos ? "" : path.below.substr(0, slash));
    int dir = -1;
    const auto* made = dynamic_cast<const PosixFile*>(file);
    if (made != nullptr && made->folder() >= 0 && made->folderPath() == folder.full()) {
      dir = ::fcntl(made->folder(), F_DUPFD_CLOEXEC, 0);
    } else {
      const Place at = Locate(path, false);
      // A folder that cannot be reached beneath the root holds nothing of the program's. A name
      // right in the root is reached by its path (the root is trusted as given): the root is
      // opened for it.
      if (at.absent() == FsError::None && !at.leaf.empty()) {
        dir = at.dir == AT_FDCWD ? ::open(path.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : ::fcntl(at.dir, F_DUPFD_CLOEXEC, 0);
      }
    }
    // No descriptor to spare (or no folder): nothing is removed on a signal, rather than by a
    // path that may lead elsewhere by then; what is left is the layer's own to remove later.
    if (dir < 0) return 0;
    return ArmFile(dir, leaf, path.full());
  }

  void disarmOnSignal(SignalToken token) override { DisarmFile(token); }

  FsError removeArmedFile(SignalToken token, const HostPath& path) override {
    const Armed* a = ArmedSlot(token);
    if (a == nullptr || a->given != path.full()) {
      DisarmFile(token);
      return remove(path);  // not armed (no descriptor could be kept): by its path
    }
    const FsError e = a->dir >= 0 ? (::unlinkat(a->dir, ArmedName(*a), 0) == 0 ? FsError::None : LastError()) : remove(path);
    DisarmFile(token);
    return e;
  }

  FsError makeDir(const HostPath& path) override {
    const Place at = Locate(path, false);
    if (FsError e = at.absent(); e != FsError::None) return e;
    if (::mkdirat(at.dir, at.name(), 0777) != 0) return LastError();
    return FsError::None;
  }

  FsError setMtime(const HostPath& path, std::int64_t mtime) override {
    const Place at = Locate(path, true);
    if (FsError e = at.absent(); e != FsError::None) return e;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime);
    times[1].tv_nsec = 0;
    if (::utimensat(at.dir, at.name(), times, at.atNoFollow()) != 0) return LastError();
    return FsError::None;
  }

  FsError space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override {
    Fd fd;
    struct statvfs vfs {};
    if (FsError e = VolumeOf(path, fd, vfs); e != FsError::None) return e;
    freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * static_cast<std::uint64_t>(vfs.f_frsize);
    return FsError::None;
  }

  FsError allocationUnit(const HostPath& path, std::uint64_t& bytes) override {
    bytes = 0;
    Fd fd;
    struct statvfs vfs {};
    if (FsError e = VolumeOf(path, fd, vfs); e != FsError::None) return e;
    // The fragment size is the unit blocks are counted in; a file system that leaves it out
    // gives its block size, or the preferred size of a write there.
    bytes = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    if (bytes == 0) {
      struct stat st {};
      if (::fstat(fd.get(), &st) == 0) bytes = static_cast<std::uint64_t>(st.st_blksize);
    }
    return FsError::None;
  }

  FsError lockFolder(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override {
    return LockOpened(path, O_RDONLY | O_DIRECTORY, out, busy);
  }

  FsError lockFile(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override {
    return LockOpened(path, O_RDONLY | O_NONBLOCK, out, busy);
  }

  std::uint64_t newOperation() override { return kept_.newOperation(); }
  void forgetFolders() override { kept_.clear(); }

  std::string workingDirectory() override {
    std::vector<char> buf(PATH_MAX > 0 ? PATH_MAX : 4096);
    for (;;) {
      if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
      if (errno != ERANGE) return "/";
      buf.resize(buf.size() * 2);
    }
  }

 private:
  bool walkOnly_;

  KeptFolders kept_;
  static constexpr std::size_t kListBlock = 256 * 1024;
  std::vector<char> listBlock_;  // the block listings are read into, kept for the next one

  Place Locate(const HostPath& hp, bool followLast) {
    if (std::optional<Place> kept = kept_.place(hp, followLast)) return std::move(*kept);
    return posixhost::Locate(hp, followLast, walkOnly_);
  }

  // The folder at path, opened as a place only. A link at the end is resolved only when the
  // folder's name turns out to be one.
  FsError OpenFolder(const HostPath& folder, Fd& dir) {
    for (bool follow : {false, true}) {
      const Place at = Locate(folder, follow);
      if (FsError e = at.absent(); e != FsError::None) return e;
      dir = Fd(OpenAt(at.dir, at.name(), O_PATH | O_DIRECTORY | O_CLOEXEC | at.noFollow()));
      if (dir.ok()) return FsError::None;
      // A link there fails as one (ELOOP) or as no folder (ENOTDIR): it is resolved then.
      if ((errno != ELOOP && errno != ENOTDIR) || follow || !at.confined) return errno == ELOOP ? FsError::NotFound : LastError();
    }
    return FsError::NotFound;
  }

  // Is the entry at place (a link at the end not followed) a link that leads out of the root?
  bool LeadsOut(const HostPath& hp, const Place& place) {
    if (!place.confined || place.leaf.empty()) return false;
    struct stat st {};
    if (::fstatat(place.dir, place.name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return false;
    return Locate(hp, true).escaped;
  }

  // The entry at path opened with flags, links followed (beneath the root where confined): a
  // link found at the end after all was made meanwhile, and the entry counts as missing.
  // An exclusive flock on the path opened with flags. It belongs to this open: a second open,
  // in this process or another, finds it taken (busy); closing the descriptor, or the end of
  // the process, releases it.
  FsError LockOpened(const HostPath& path, int flags, std::unique_ptr<HostLock>& out, bool& busy) {
    out.reset();
    busy = false;
    Fd fd;
    if (FsError e = OpenFollowed(path, flags, fd); e != FsError::None) return e;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) {
        busy = true;
        return FsError::None;
      }
      return LastError();
    }
    out = std::make_unique<FolderLock>(std::move(fd));
    return FsError::None;
  }

  FsError OpenFollowed(const HostPath& path, int flags, Fd& fd) {
    const Place at = Locate(path, true);
    if (FsError e = at.absent(); e != FsError::None) return e;
    fd = Fd(OpenAt(at.dir, at.name(), flags | O_CLOEXEC | at.noFollow()));
    if (!fd.ok()) return errno == ELOOP ? FsError::NotFound : LastError();
    return FsError::None;
  }

  // The values of the file system that holds the entry at path (links followed), and the
  // entry, opened as a place only.
  FsError VolumeOf(const HostPath& path, Fd& fd, struct statvfs& vfs) {
    if (FsError e = OpenFollowed(path, O_PATH, fd); e != FsError::None) return e;
    if (::fstatvfs(fd.get(), &vfs) != 0) return LastError();
    return FsError::None;
  }

  FsError OwnEntry(const HostPath& hp, FsError outsideError, Place& at) {
    return LocateOwnEntry(
        hp, outsideError, at, [this](const HostPath& p, bool follow) { return Locate(p, follow); },
        [this](const HostPath& p, const Place& place) { return LeadsOut(p, place); });
  }
};

}  // namespace

std::unique_ptr<HostFs> MakeRealHostFs(bool componentWalkOnly) {
  return std::make_unique<PosixHostFs>(componentWalkOnly);
}

}  // namespace kav::platform
