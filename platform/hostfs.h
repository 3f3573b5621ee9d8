#pragma once
// The host file system behind a narrow interface: a real POSIX implementation and an in-memory
// fake with fault injection. Paths here are host paths ("/" separated), optionally confined to a
// folder (see HostPath).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/function_ref.h"
#include "platform/fs_error.h"

namespace kav::platform {

struct HostStat {
  bool isDir = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
  bool readOnly = false;
  // Tells states of an entry apart: it differs after any change the host records in the
  // modification time (for a folder: a name made, removed or renamed in it), and for another
  // entry put at the same path. Built from the full modification time and the entry's identity;
  // 0 when the host cannot tell.
  std::uint64_t version = 0;
};

// A host path, optionally confined to a folder.
//
// Confined (root not empty): `below` is a relative path of names ("/" separated, no "." or "..")
// resolved beneath root one component at a time. A symbolic link on the way or at the end is
// followed only while where it leads stays beneath root; a link target that is an absolute path
// naming a place beneath root counts as staying. An entry reached only through a link that leads
// out is absent: looking at it answers NotFound (PathNotFound for a folder on the way), and it is
// never followed, opened, truncated, dated or removed; creating or replacing at its name is
// refused (AlreadyExists for an exclusive create or a new folder, AccessDenied otherwise). A link
// that stays inside is itself what remove and rename act on. Root is trusted as given (it may
// itself be or pass through a link); `below` empty names root itself.
//
// Not confined (root empty): `below` is an ordinary host path (absolute, or relative to the
// working directory) and links are followed as the host follows them. Set-up tools and tests use
// this; the DOS layer always confines to its drive's folder.
struct HostPath {
  HostPath() = default;
  HostPath(const std::string& path) : below(path) {}  // NOLINT: a plain host path converts
  HostPath(const char* path) : below(path) {}         // NOLINT
  HostPath(std::string rootFolder, std::string belowRoot)
      : root(std::move(rootFolder)), below(std::move(belowRoot)) {}
  // The whole path as one text (root + "/" + below), for messages, logs and comparisons.
  std::string full() const {
    if (root.empty()) return below;
    if (below.empty()) return root;
    return root + (root.back() == '/' ? "" : "/") + below;
  }
  bool confined() const { return !root.empty(); }

  std::string root;
  std::string below;
  // The host operation the path was made for (HostFs::newOperation), whose kept folders it may
  // be resolved through; 0 for none.
  std::uint64_t operation = 0;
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
  // Copies the bytes [offset, offset + n) of source to the same place in this file; copied
  // receives how many (fewer when the source ends first), and a failure tells in readFailed
  // whether reading the source failed rather than writing here. Where the host cannot copy
  // between the two files itself, the bytes pass through buffer (grown to what the copy
  // needs, up to 256 KiB), which the caller keeps for the next copy.
  virtual FsError copyFrom(HostFile& source, std::uint64_t offset, std::uint64_t n, std::vector<char>& buffer,
                           std::uint64_t& copied, bool& readFailed);
  // The file whose bytes this one reads: itself, or for a view that only passes reads on (one
  // that refuses writes), the file it reads from.
  virtual const HostFile& readsFrom() const { return *this; }
};

// Copies the first `length` bytes of source (its length as found) into target from its start, in
// whole records of `record` bytes: the whole records as they are, and the last one, where the
// source ends within it, filled up with NUL bytes after the source's end. A source that turns
// out shorter ends the copy where it ends. readFailed tells whether a failure was the source's.
// buffer as for copyFrom.
FsError CopyRecords(HostFile& source, HostFile& target, std::uint64_t length, std::uint64_t record,
                    std::vector<char>& buffer, bool& readFailed);

// What a listed entry is, as far as the listing tells (a link is Other, whatever it leads to).
enum class HostEntryKind : std::uint8_t { Unknown, File, Folder, Other };

// Told each entry of a listing: its name (valid during the call only) and what it is.
using HostEntryVisitor = FunctionRef<void(std::string_view name, HostEntryKind kind)>;

enum class HostOpen {
  Read,          // existing file, read only
  ReadWrite,     // existing file, read and write
  CreateRW,      // read and write, created when missing
  TruncateRW,    // read and write, created or emptied
  CreateNewRW,   // read and write, must not exist
};

// A drive letter of a host that has drive letters of its own (Windows).
struct HostDrive {
  char letter = 0;         // upper case
  std::string root;        // host path of its root folder
  std::string currentDir;  // the host's own current folder on it, below the root ("" = the root)
};

// An advisory lock on a host folder, held for as long as the object lives (and released by the
// host when the process ends in any way). The base keeps out nobody.
class HostLock {
 public:
  virtual ~HostLock() = default;
};

// Where the bytes of a file lie in another open host file (a file on a disk image, in the image
// file): runs of (offset, length) in that file, in order, length bytes in all. changes counts
// every write and every new reading of the file system the file is in; a place is good while
// *changes still holds changesAt. It shares the lifetime of what it counts.
struct HostFilePlace {
  const HostFile* file = nullptr;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  std::uint64_t length = 0;
  std::shared_ptr<const std::uint64_t> changes;
  std::uint64_t changesAt = 0;
};

// A copy for the host to make ahead of the program: the file at source, read from its start,
// copied into a file without a name in folder (as openUnnamed makes one there). Where placed is
// given (placed.file set), the source is read from there instead, and the copy is refused when
// it is taken after a change of the source's file system.
struct HostCopyJob {
  HostPath source;
  HostPath folder;
  HostFilePlace placed;
};

// Copies a host makes ahead of the program, on threads of its own, a bounded number ahead of the
// one the program takes next. Each source is copied in whole records (the last one filled up
// with NUL bytes); the copy is kept without a name until the program takes it and names it.
// Copies are taken in order, by their index in the list given. The workers touch nothing but
// their own descriptors; the ending signals are blocked in them, so that the handlers run on the
// program's threads. Its end stops and joins the workers, and every copy not taken vanishes.
class HostCopiesAhead {
 public:
  virtual ~HostCopiesAhead() = default;
  // Waits for copy i and tells the source's length as it was read: None, or why the copy could
  // not be made ahead (the program then makes it itself).
  virtual FsError length(std::size_t i, std::uint64_t& out) = 0;
  // Waits for copy i and hands it over (out: the file without a name holding the copy; none for
  // an empty source), with the source's length; the copies before i that were not taken are
  // dropped. The failure as for length().
  virtual FsError take(std::size_t i, std::unique_ptr<HostFile>& out, std::uint64_t& length) = 0;
};

// Every operation resolves its paths by the HostPath rule, the same way for each of them.
class HostFs {
 public:
  virtual ~HostFs() = default;
  // Follows a link at the end (within the rule): the entry it leads to is described.
  virtual FsError stat(const HostPath& path, HostStat& out) = 0;
  // As stat, but whether the entry is read-only is not found out (readOnly is false): for
  // lookups, which need only what and how large the entry is and its version.
  virtual FsError lookAt(const HostPath& path, HostStat& out) { return stat(path, out); }
  // Names (not paths) of the entries of a directory, in byte order. Links are listed by their
  // own names, whatever they lead to.
  virtual FsError listDir(const HostPath& path, std::vector<std::string>& names) = 0;
  // The entries of a directory as listDir finds them, each told to `each` as it is read, in the
  // host's order (not sorted), with what it is where the listing tells that without a look at
  // the entry. For big folders: nothing is kept but what `each` keeps.
  virtual FsError listEntries(const HostPath& path, const HostEntryVisitor& each);
  virtual FsError open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) = 0;
  virtual FsError remove(const HostPath& path) = 0;
  // Replaces an existing target atomically.
  virtual FsError rename(const HostPath& from, const HostPath& to) = 0;
  virtual FsError makeDir(const HostPath& path) = 0;
  virtual FsError setMtime(const HostPath& path, std::int64_t mtime) = 0;
  // Free bytes available to the user, and total bytes, of the file system holding path.
  virtual FsError space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) = 0;
  // The allocation unit of the file system holding path: a file takes whole units of it on the
  // disk. 0 when the host cannot tell.
  virtual FsError allocationUnit(const HostPath& path, std::uint64_t& bytes) {
    (void)path;
    bytes = 0;
    return FsError::None;
  }
  // Takes the exclusive advisory lock of a folder without waiting. `out` holds it; when another
  // holder has it, `busy` is set, `out` stays empty and None is returned. The lock keeps out only
  // others who ask for it: it stops no read or write. A host without locks hands out one that
  // keeps out nobody.
  virtual FsError lockFolder(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) {
    (void)path;
    busy = false;
    out = std::make_unique<HostLock>();
    return FsError::None;
  }

  // As lockFolder, for a regular file (a disk image): the lock of that file, taken without
  // waiting. A host without locks hands out one that keeps out nobody.
  virtual FsError lockFile(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) {
    (void)path;
    busy = false;
    out = std::make_unique<HostLock>();
    return FsError::None;
  }

  // A new file in the folder that has no name until linkUnnamed gives it one: until then
  // nobody sees it, and it vanishes when it is closed or the program ends, however it ends.
  // Fails where the host cannot make one (then a named work file is the way).
  virtual FsError openUnnamed(const HostPath& /*folder*/, std::unique_ptr<HostFile>& out) {
    out.reset();
    return FsError::IoError;
  }
  // Starts copies ahead of the program (see HostCopiesAhead), each in whole records of `record`
  // bytes. Nothing (nullptr) where the host cannot make them: then each copy is made when its
  // turn comes.
  virtual std::unique_ptr<HostCopiesAhead> copyAhead(const std::vector<HostCopyJob>& /*jobs*/,
                                                     std::uint64_t /*record*/) {
    return nullptr;
  }
  // Where the bytes of the file at path lie in a host file that the host reads them from (see
  // HostFilePlace), for copies made ahead straight from there. IoError where the host has no
  // such file, or the file is open with changes not written yet.
  virtual FsError placeOf(const HostPath& /*path*/, HostFilePlace& out) {
    out = HostFilePlace();
    return FsError::IoError;
  }
  // Was the file made by openUnnamed (or copyAhead) in the folder at folder, as that path leads
  // now? False where the host cannot tell.
  virtual bool madeIn(const HostFile& /*file*/, const HostPath& /*folder*/) { return false; }
  // Gives a file made by openUnnamed a name (a new one: AlreadyExists when it is taken).
  virtual FsError linkUnnamed(HostFile& /*file*/, const HostPath& /*path*/) { return FsError::IoError; }
  // Gives a file made by openUnnamed the name of a file that is there, replacing it in one step,
  // or a new name. AlreadyExists where the host cannot (then it is linked to a work name and
  // renamed over the other): a host whose names leave no room for a work name does it itself.
  virtual FsError replaceByUnnamed(HostFile& /*file*/, const HostPath& /*path*/) { return FsError::AlreadyExists; }
  // Makes the renames done in the folder last through a power cut (fsync on the real host).
  virtual FsError syncFolder(const HostPath& /*folder*/) { return FsError::None; }
  // Makes everything written on the file systems holding the folders last through a power cut:
  // the files' data and the names given to them (one syncfs per file system on the real host).
  // A folder that is gone is passed over. The base syncs each folder.
  virtual FsError syncVolumes(const std::vector<HostPath>& folders) {
    FsError first = FsError::None;
    for (const HostPath& folder : folders) {
      const FsError e = syncFolder(folder);
      if (first == FsError::None) first = e;
    }
    return first;
  }
  // Should a signal end the program, the file at path is removed first: a work file that is not
  // complete yet, or a probe file of the program's own. Every file armed is removed, however many
  // are armed at once (as many as the host's table holds; past that one is not armed). A host
  // that can removes a confined path through the folder it was made in, as reached now (file:
  // the file made there without a name, whose folder is the one), so that a folder on the way
  // swapped for a link later does not lead the removal elsewhere. Arm before the create, so that
  // a signal during it removes what it made. Gives the token that disarms it; 0 when nothing
  // was armed (nothing to remove on this host, or no room).
  using SignalToken = std::uint64_t;
  virtual SignalToken armOnSignal(const HostPath& /*path*/, const HostFile* /*file*/) { return 0; }
  // Disarms a file armed (once it has its name, or is gone); 0 and tokens disarmed already are
  // passed over.
  virtual void disarmOnSignal(SignalToken /*token*/) {}
  // Removes the file armed under token the way a signal would (through the folder it was made
  // in; by path when the token is 0 or no longer armed), and disarms it.
  virtual FsError removeArmedFile(SignalToken token, const HostPath& path) {
    disarmOnSignal(token);
    return remove(path);
  }

  // Kept folders. A host may keep the folders it reached beneath a root open and resolve the
  // later paths of one operation through them. newOperation() starts an operation and gives the
  // number its paths carry (HostPath::operation); a kept folder is checked again the first time
  // each operation goes through it (still a folder, and the same one, at its place, reached by
  // the same rule) and dropped with those below it when it is not; forgetFolders() drops them
  // all (before the program waits for the user, who may change a disk meanwhile). Paths of no
  // operation, or of one before the last, are resolved afresh. A host that keeps none gives 0.
  virtual std::uint64_t newOperation() { return 0; }
  virtual void forgetFolders() {}
  // The host's working directory (absolute).
  virtual std::string workingDirectory() = 0;
  // The host path of a folder written the way the host's users write it (a KAVDRIVES entry):
  // on a POSIX host the text itself; on Windows "D:\KAV", "\\server\share" or a relative
  // folder, made absolute.
  virtual std::string hostFolder(const std::string& text) { return text; }
  // A host path as the host's users write it, for messages: on a POSIX host the path itself; on
  // Windows "C:\KAV\USER.DAT" for "/C:/KAV/USER.DAT".
  virtual std::string displayPath(const std::string& hostPath) { return hostPath; }
  // The host's own drive letters, which are the DOS drives when no list maps any (Windows);
  // none on a POSIX host.
  virtual std::vector<HostDrive> hostDrives() { return {}; }

};

// The real host. componentWalkOnly: resolve confined paths by the component walk alone, as on a
// kernel without a resolve-beneath call (for tests of that walk; hosts without it ignore it).
std::unique_ptr<HostFs> MakeRealHostFs(bool componentWalkOnly = false);

// In-memory host for tests. Faults can be injected.
class MemoryHostFs : public HostFs {
 public:
  MemoryHostFs();
  ~MemoryHostFs() override;
  FsError stat(const HostPath& path, HostStat& out) override;
  FsError listDir(const HostPath& path, std::vector<std::string>& names) override;
  FsError open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) override;
  FsError remove(const HostPath& path) override;
  FsError rename(const HostPath& from, const HostPath& to) override;
  FsError makeDir(const HostPath& path) override;
  FsError setMtime(const HostPath& path, std::int64_t mtime) override;
  FsError space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override;
  FsError allocationUnit(const HostPath& path, std::uint64_t& bytes) override;
  // Locks are kept per folder across every user of this host, as two programs on one real
  // host would see them.
  FsError lockFolder(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override;
  FsError lockFile(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override;
  std::string workingDirectory() override;
  SignalToken armOnSignal(const HostPath& path, const HostFile* file) override;
  void disarmOnSignal(SignalToken token) override;

  // Test set-up and inspection.
  void setWorkingDirectory(const std::string& path);
  void writeFile(const std::string& path, const std::string& bytes);  // parents created
  bool readFile(const std::string& path, std::string& bytes) const;
  // Set-up and inspection calls take the path as it is: a link there is not followed.
  bool exists(const std::string& path) const;
  // A symbolic link at path (parents created) holding target, relative or absolute, as the
  // real host keeps it; it need not lead anywhere.
  void makeSymlink(const std::string& path, const std::string& target);
  // A read-only file cannot be opened for writing, removed or replaced; a read-only folder is a
  // write-protected disk: nothing in or below it can be created, changed or removed.
  void setReadOnly(const std::string& path, bool ro);
  // Total capacity in bytes shared by all files; writes beyond it fail with DiskFull (what fits
  // is written first, as on a full disk). Without it space() reports 4 GiB in total.
  void setCapacity(std::uint64_t bytes);
  // Files take whole units of this many bytes from the capacity, and allocationUnit() reports
  // it (0, the start: files take their bytes and the unit is not known).
  void setAllocationUnit(std::uint64_t bytes);
  // At most this many files open at once; further opens fail with TooManyFiles (-1: no limit).
  void setMaxOpenFiles(int n);
  // Every operation on a path starting with prefix fails with err (None clears it).
  void failPath(const std::string& prefix, FsError err);
  // Host paths touched (opened for writing, removed, renamed: source then target, folders
  // made), in order, for assertions; each as reached, links resolved.
  const std::vector<std::string>& writes() const;
  // The clock that stamps changed files and folders (seconds since the epoch); it stands still
  // at 5 March 1991 12:00 UTC unless set.
  void setNow(std::int64_t mtime);
  // How many files are open now.
  int openFiles() const;
  // The files a signal would remove now, in the order armed, one a line ("" for none).
  std::string removedOnSignal() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kav::platform
