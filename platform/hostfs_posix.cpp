// The real host file system through POSIX calls. Host error numbers stay in this file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/hostfs.h"

namespace kav::platform {
namespace {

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

class PosixFile : public HostFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }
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

  FsError sync() override {
    while (::fsync(fd_) != 0) {
      if (errno == EINTR) continue;
      // Some file systems (pipes, special files) cannot be synced; nothing is lost there.
      if (errno == EINVAL || errno == EROFS) return FsError::None;
      return LastError();
    }
    return FsError::None;
  }

 private:
  int fd_;
};

class PosixHostFs : public HostFs {
 public:
  FsError stat(const std::string& path, HostStat& out) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return LastError();
    out.isDir = S_ISDIR(st.st_mode);
    out.size = out.isDir ? 0 : static_cast<std::uint64_t>(st.st_size);
    out.mtime = static_cast<std::int64_t>(st.st_mtime);
    // A file without any write permission bit is read-only for everyone, root included (who
    // passes access(W_OK) whatever the bits say).
    out.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
    return FsError::None;
  }

  FsError listDir(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return LastError();
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
      errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return FromErrno(err);
    std::sort(names.begin(), names.end());  // std::string compares as unsigned bytes
    return FsError::None;
  }

  FsError open(const std::string& path, HostOpen mode, std::unique_ptr<HostFile>& out) override {
    out.reset();
    int flags = O_CLOEXEC;
    switch (mode) {
      case HostOpen::Read: flags |= O_RDONLY; break;
      case HostOpen::ReadWrite: flags |= O_RDWR; break;
      case HostOpen::CreateRW: flags |= O_RDWR | O_CREAT; break;
      case HostOpen::TruncateRW: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
      case HostOpen::CreateNewRW: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return LastError();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      const FsError e = S_ISDIR(st.st_mode) ? FsError::AccessDenied : LastError();
      ::close(fd);
      return e;
    }
    out = std::make_unique<PosixFile>(fd);
    return FsError::None;
  }

  FsError remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return LastError();
    return FsError::None;
  }

  FsError rename(const std::string& from, const std::string& to) override {
    // A file that replaces another takes over its permission bits (and, for root, its owner),
    // so replacing a private file does not make it readable to others.
    struct stat old {};
    if (::stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      ::chmod(from.c_str(), old.st_mode & 07777);
      if (::geteuid() == 0) {
        if (::chown(from.c_str(), old.st_uid, old.st_gid) != 0) {
          // The new file keeps the owner it was made with.
        }
      }
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
    // Make the new name last through a power cut as well; where the folder cannot be synced the
    // rename itself has still happened.
    const auto slash = to.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return FsError::None;
  }

  FsError makeDir(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return LastError();
    return FsError::None;
  }

  FsError setMtime(const std::string& path, std::int64_t mtime) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime);
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return LastError();
    return FsError::None;
  }

  FsError space(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return LastError();
    freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * static_cast<std::uint64_t>(vfs.f_frsize);
    return FsError::None;
  }

  std::string workingDirectory() override {
    std::vector<char> buf(PATH_MAX > 0 ? PATH_MAX : 4096);
    for (;;) {
      if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
      if (errno != ERANGE) return "/";
      buf.resize(buf.size() * 2);
    }
  }
};

}  // namespace

std::unique_ptr<HostFs> MakeRealHostFs() { return std::make_unique<PosixHostFs>(); }

}  // namespace kav::platform
