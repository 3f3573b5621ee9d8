#pragma once
// The host file system behind a narrow interface: a real POSIX implementation and an in-memory
// fake with fault injection. Paths here are host paths ("/" separated, absolute).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs_error.h"

namespace kav::platform {

struct HostStat {
  bool isDir = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
  bool readOnly = false;
};

// An open host file with positioned reads and writes.
class HostFile {
 public:
  virtual ~HostFile() = default;
  // Reads up to n bytes at offset; got receives the count (short at end of file).
  virtual FsError read(std::uint64_t offset, void* buf, std::size_t n, std::size_t& got) = 0;
  // Writes all n bytes at offset, or fails (DiskFull when the space runs out).
  virtual FsError write(std::uint64_t offset, const void* buf, std::size_t n) = 0;
  virtual FsError size(std::uint64_t& out) = 0;
  virtual FsError truncate(std::uint64_t length) = 0;
  // Pushes written data to the disk (fsync on the real host).
  virtual FsError sync() = 0;
};

enum class HostOpen {
  Read,          // existing file, read only
  ReadWrite,     // existing file, read and write
  CreateRW,      // read and write, created when missing
  TruncateRW,    // read and write, created or emptied
  CreateNewRW,   // read and write, must not exist
};

class HostFs {
 public:
  virtual ~HostFs() = default;
  virtual FsError stat(const std::string& path, HostStat& out) = 0;
  // Names (not paths) of the entries of a directory, in byte order.
  virtual FsError listDir(const std::string& path, std::vector<std::string>& names) = 0;
  virtual FsError open(const std::string& path, HostOpen mode, std::unique_ptr<HostFile>& out) = 0;
  virtual FsError remove(const std::string& path) = 0;
  // Replaces an existing target atomically.
  virtual FsError rename(const std::string& from, const std::string& to) = 0;
  virtual FsError makeDir(const std::string& path) = 0;
  virtual FsError setMtime(const std::string& path, std::int64_t mtime) = 0;
  // Free bytes available to the user, and total bytes, of the file system holding path.
  virtual FsError space(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) = 0;
  // The host's working directory (absolute).
  virtual std::string workingDirectory() = 0;
};

// The real host.
std::unique_ptr<HostFs> MakeRealHostFs();

// In-memory host for tests. Faults can be injected.
class MemoryHostFs : public HostFs {
 public:
  MemoryHostFs();
  ~MemoryHostFs() override;
  FsError stat(const std::string& path, HostStat& out) override;
  FsError listDir(const std::string& path, std::vector<std::string>& names) override;
  FsError open(const std::string& path, HostOpen mode, std::unique_ptr<HostFile>& out) override;
  FsError remove(const std::string& path) override;
  FsError rename(const std::string& from, const std::string& to) override;
  FsError makeDir(const std::string& path) override;
  FsError setMtime(const std::string& path, std::int64_t mtime) override;
  FsError space(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override;
  std::string workingDirectory() override;

  // Test set-up and inspection.
  void setWorkingDirectory(const std::string& path);
  void writeFile(const std::string& path, const std::string& bytes);  // parents created
  bool readFile(const std::string& path, std::string& bytes) const;
  bool exists(const std::string& path) const;
  // A read-only file cannot be opened for writing, removed or replaced; a read-only folder is a
  // write-protected disk: nothing in or below it can be created, changed or removed.
  void setReadOnly(const std::string& path, bool ro);
  // Total capacity in bytes shared by all files; writes beyond it fail with DiskFull (what fits
  // is written first, as on a full disk). Without it space() reports 4 GiB in total.
  void setCapacity(std::uint64_t bytes);
  // At most this many files open at once; further opens fail with TooManyFiles (-1: no limit).
  void setMaxOpenFiles(int n);
  // Every operation on a path starting with prefix fails with err (None clears it).
  void failPath(const std::string& prefix, FsError err);
  // Host paths touched (opened for writing, removed, renamed: source then target, folders
  // made), in order, for assertions.
  const std::vector<std::string>& writes() const;
  // The clock that stamps changed files and folders (seconds since the epoch); it stands still
  // at 5 March 1991 12:00 UTC unless set.
  void setNow(std::int64_t mtime);
  // How many files are open now.
  int openFiles() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kav::platform
