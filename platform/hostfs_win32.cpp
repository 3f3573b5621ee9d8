// The real host file system through the Win32 API, with wide-character paths. Host error
// numbers stay in this file.
//
// Host paths keep the "/" form the DOS layer works with: "/C:/KAV/USER.DAT" is C:\KAV\USER.DAT
// and "/UNC/server/share/X" is \\server\share\X. Each call turns them into "\\?\" paths, so names
// are taken literally (no device names, no trailing-dot or length rules of the old API). A folder
// named the Windows way (a KAVDRIVES entry) is made absolute against Windows' own current drive
// and folder.
//
// A confined path (see HostPath) is checked by where Windows itself resolves it: the final path
// of the folder that holds the entry, and of the entry when a link there is followed, has to lie
// beneath the final path of the root. Reparse points (symbolic links, junctions) are links.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/hostfs.h"
#include "platform/hostfs_entry.h"
#include "platform/win32_text.h"

namespace kav::platform {
namespace {

FsError FromWin32(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS: return FsError::None;
    case ERROR_FILE_NOT_FOUND: return FsError::NotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return FsError::PathNotFound;
    case ERROR_NOT_READY: return FsError::NotReady;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_DIR_NOT_EMPTY: return FsError::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FsError::DiskFull;
    case ERROR_TOO_MANY_OPEN_FILES: return FsError::TooManyFiles;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FsError::AlreadyExists;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return FsError::BadName;
    default: return FsError::IoError;
  }
}

FsError LastError() { return FromWin32(::GetLastError()); }

// Seconds since 1970 and the 100 ns ticks since 1601 of FILETIME.
constexpr std::int64_t kEpochTicks = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

std::int64_t ToUnixTime(const FILETIME& ft) {
  const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (ticks - kEpochTicks) / kTicksPerSecond;
}

FILETIME ToFileTime(std::int64_t seconds) {
  const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + kEpochTicks);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

bool IsDriveComponent(std::string_view s) {
  return s.size() == 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// The host form of an absolute Windows path ("C:\X", "\\?\C:\X", "\\server\share\X").
std::string FromWindowsPath(std::wstring_view w) {
  std::string p = Narrow(w);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.rfind("//?/UNC/", 0) == 0) return "/UNC/" + p.substr(8);
  if (p.rfind("//?/", 0) == 0 || p.rfind("//./", 0) == 0) p = p.substr(4);
  if (p.rfind("//", 0) == 0) return "/UNC/" + p.substr(2);
  while (p.size() > 3 && p.back() == '/') p.pop_back();
  if (p.size() == 3 && p.back() == '/') p.pop_back();  // "C:/" -> "C:"
  return "/" + p;
}

// The "\\?\" form of a host path. A path not in the host form is taken as Windows would take
// it (relative to the current folder).
std::wstring Native(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string_view v = p;
  if (!v.empty() && v[0] == '/') {
    const std::string_view first = v.substr(1, v.find('/', 1) == std::string_view::npos ? std::string_view::npos : v.find('/', 1) - 1);
    if (IsDriveComponent(first) || first == "UNC") v.remove_prefix(1);
  }
  std::wstring w = Widen(v);
  std::replace(w.begin(), w.end(), L'/', L'\\');
  if (w.size() == 2 && w[1] == L':') w += L'\\';  // "C:" alone is the root, not the current folder there
  if (w.rfind(L"UNC\\", 0) == 0) return L"\\\\?\\" + w;
  if (w.size() >= 3 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
  // Relative or otherwise unusual: let Windows make it absolute first.
  const DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A handle closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Where Windows resolved an open entry in the end, links followed; in upper case for
// comparisons unless asked for as it is ("" when Windows cannot say; err then says why).
std::wstring FinalPathOf(HANDLE h, DWORD& err, bool asItIs = false) {
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), 0);
  if (n >= out.size()) {
    out.resize(n);
    n = ::GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), 0);
  }
  if (n == 0 || n >= out.size()) {
    err = ::GetLastError();
    return L"";
  }
  out.resize(n);
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  if (!asItIs) ::CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  err = ERROR_SUCCESS;
  return out;
}

// The same for an existing entry named by its path.
std::wstring FinalPath(const std::wstring& native, DWORD& err) {
  Handle h(::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) {
    err = ::GetLastError();
    return L"";
  }
  return FinalPathOf(h.get(), err);
}

bool Beneath(const std::wstring& path, const std::wstring& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == L'\\');
}

bool Missing(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// Does a file there carry the read-only attribute? Windows refuses to change such a file by
// itself; asking first makes a host that would let an administrator do it (Wine run as root)
// refuse the same way.
bool ReadOnlyFile(const std::wstring& native) {
  const DWORD attrs = ::GetFileAttributesW(native.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attrs & FILE_ATTRIBUTE_READONLY) != 0;
}

// Where a path leads, as the Win32 calls take it.
struct Place {
  FsError error = FsError::None;
  bool escaped = false;  // a link leads out of the root
  bool atEnd = false;    // ... the link at the end: its own name is there
  bool isRoot = false;   // the path names the root itself
  std::wstring native;   // the "\\?\" path of the entry (its own name; links not resolved)
  std::wstring rootFinal;  // where the root resolves ("" when not confined)
  // The failure that makes the entry absent, or None.
  FsError absent() const {
    if (escaped) return atEnd ? FsError::NotFound : FsError::PathNotFound;
    return error;
  }
};

// Resolves hp; with followLast an entry at the end that is a link must lead beneath the root too.
Place Locate(const HostPath& hp, bool followLast) {
  Place place;
  if (!hp.confined()) {
    place.native = Native(hp.below);
    return place;
  }
  std::wstring root = Native(hp.root);
  while (root.size() > 7 && root.back() == L'\\') root.pop_back();  // "\\?\C:\" keeps its slash
  DWORD err = ERROR_SUCCESS;
  place.rootFinal = FinalPath(root, err);
  const std::wstring& rootFinal = place.rootFinal;
  if (rootFinal.empty()) {
    place.error = FromWin32(err);
    return place;
  }
  // The names below the root, "." and ".." taken lexically; ".." above the root leads out.
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    if (cur == "..") {
      if (parts.empty()) place.escaped = true;
      else parts.pop_back();
    } else if (!cur.empty() && cur != ".") {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char c : hp.below) {
    if (c == '/' || c == '\\') flush();
    else cur += c;
  }
  flush();
  if (place.escaped) return place;
  place.native = root;
  for (const auto& part : parts) place.native += (place.native.back() == L'\\' ? L"" : L"\\") + Widen(part);
  if (parts.empty()) {
    place.isRoot = true;
    return place;
  }
  // The folder holding the entry.
  if (parts.size() > 1) {
    const std::wstring folder = place.native.substr(0, place.native.rfind(L'\\'));
    const std::wstring folderFinal = FinalPath(folder, err);
    if (folderFinal.empty()) {
      place.error = Missing(err) ? FsError::PathNotFound : FromWin32(err);
      return place;
    }
    if (!Beneath(folderFinal, rootFinal)) {
      place.escaped = true;
      return place;
    }
    const DWORD attrs = ::GetFileAttributesW(folder.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      place.error = FsError::PathNotFound;
      return place;
    }
  }
  if (followLast) {
    const DWORD attrs = ::GetFileAttributesW(place.native.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return place;  // nothing there: a name a create makes
    const std::wstring final = FinalPath(place.native, err);
    // A link that leads nowhere, or out of the root.
    if ((final.empty() && Missing(err)) || (!final.empty() && !Beneath(final, rootFinal))) {
      place.escaped = true;
      place.atEnd = true;
    }
  }
  return place;
}

// Does an entry just opened or made lie beneath the root? A name that was free can still be a
// link that leads nowhere, which the open or the make followed.
bool OpenedWithin(HANDLE h, const Place& place) {
  if (place.rootFinal.empty()) return true;
  DWORD err = ERROR_SUCCESS;
  const std::wstring final = FinalPathOf(h, err);
  return !final.empty() && Beneath(final, place.rootFinal);
}

// Is the entry at place (a link at the end not followed) a link that leads out of the root?
bool LeadsOut(const HostPath& hp, const Place& place) {
  if (!hp.confined() || place.isRoot) return false;
  if (::GetFileAttributesW(place.native.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return Locate(hp, true).escaped;
}

FsError OwnEntry(const HostPath& hp, FsError outsideError, Place& at) {
  return LocateOwnEntry(hp, outsideError, at, Locate, LeadsOut);
}

class Win32File : public HostFile {
 public:
  explicit Win32File(HANDLE h) : h_(h) {}
  ~Win32File() override { ::CloseHandle(h_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  FsError read(std::uint64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    auto* p = static_cast<char*>(buf);
    while (got < n) {
      OVERLAPPED at = Offset(offset + got);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
      DWORD r = 0;
      if (!::ReadFile(h_, p + got, want, &r, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        return LastError();
      }
      if (r == 0) break;  // end of file
      got += r;
    }
    return FsError::None;
  }

  FsError write(std::uint64_t offset, const void* buf, std::size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      OVERLAPPED at = Offset(offset + done);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD w = 0;
      if (!::WriteFile(h_, p + done, want, &w, &at)) return LastError();
      if (w == 0) return FsError::DiskFull;  // a write that takes nothing: no room left
      done += w;
    }
    return FsError::None;
  }

  FsError size(std::uint64_t& out) override {
    LARGE_INTEGER s;
    if (!::GetFileSizeEx(h_, &s)) return LastError();
    out = static_cast<std::uint64_t>(s.QuadPart);
    return FsError::None;
  }

  FsError truncate(std::uint64_t length) override {
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(h_, FileEndOfFileInfo, &info, sizeof info)) return LastError();
    return FsError::None;
  }

  FsError sync() override {
    if (!::FlushFileBuffers(h_)) {
      // A handle that cannot be flushed (a device) has nothing to lose.
      if (::GetLastError() == ERROR_INVALID_HANDLE || ::GetLastError() == ERROR_INVALID_FUNCTION) return FsError::None;
      return LastError();
    }
    return FsError::None;
  }

 private:
  static OVERLAPPED Offset(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
  }
  HANDLE h_;
};

// The work files (and probe files) to remove should Ctrl-C, Ctrl-Break or closing the window end
// the program, each under its token. The handler runs in a thread of its own, so a lock is
// enough to keep it from a half-changed list.
std::mutex gWorkMutex;
std::vector<std::pair<std::uint64_t, std::wstring>> gWorkFiles;
std::uint64_t gLastToken = 0;

BOOL WINAPI RemoveWorkFile(DWORD) {
  const std::lock_guard<std::mutex> lock(gWorkMutex);
  // Open with sharing for deletion, so each goes when the program's own handle closes at the end.
  for (const auto& [token, path] : gWorkFiles) ::DeleteFileW(path.c_str());
  gWorkFiles.clear();
  return FALSE;  // the program ends as it would have
}

// The installation lock of a folder, as a semaphore named after the folder's identity (its
// volume's serial number and its file index), counting 1: whoever takes the count holds the lock.
// No file is made in the folder. Only holders keep the semaphore open, so it vanishes with the
// last holder, also when that holder's process ends without letting go; the next to ask makes it
// afresh. A named object is seen by every process of this machine, not by other machines sharing
// the folder over a network.
class FolderLock : public HostLock {
 public:
  explicit FolderLock(HANDLE semaphore) : semaphore_(semaphore) {}
  ~FolderLock() override {
    ::ReleaseSemaphore(semaphore_, 1, nullptr);
    ::CloseHandle(semaphore_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  HANDLE semaphore_;
};

class Win32HostFs : public HostFs {
 public:
  FsError stat(const HostPath& path, HostStat& out) override {
    const Place at = Locate(path, true);
    if (FsError e = at.absent(); e != FsError::None) return e;
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!::GetFileAttributesExW(at.native.c_str(), GetFileExInfoStandard, &a)) return LastError();
    if ((a.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link: what it leads to is described.
      Handle h(::CreateFileW(at.native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      BY_HANDLE_FILE_INFORMATION info;
      if (!h.ok() || !::GetFileInformationByHandle(h.get(), &info)) return LastError();
      a.dwFileAttributes = info.dwFileAttributes;
      a.nFileSizeHigh = info.nFileSizeHigh;
      a.nFileSizeLow = info.nFileSizeLow;
      a.ftLastWriteTime = info.ftLastWriteTime;
    }
    out.isDir = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.size = out.isDir ? 0 : (static_cast<std::uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    out.mtime = ToUnixTime(a.ftLastWriteTime);
    // Windows keeps the read-only attribute of a folder for the shell only: it protects nothing.
    out.readOnly = !out.isDir && (a.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return FsError::None;
  }

  FsError listDir(const HostPath& path, std::vector<std::string>& names) override {
    names.clear();
    const Place at = Locate(path, true);
    if (FsError e = at.absent(); e != FsError::None) return e;
    std::wstring pattern = at.native;
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW d;
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_FILE_NOT_FOUND) return FsError::None;  // an empty root
      if (err == ERROR_DIRECTORY) return FsError::PathNotFound;  // a file where a folder was expected
      return FromWin32(err);
    }
    do {
      const std::wstring_view name = d.cFileName;
      if (name != L"." && name != L"..") names.push_back(Narrow(name));
    } while (::FindNextFileW(h, &d));
    const DWORD err = ::GetLastError();
    ::FindClose(h);
    if (err != ERROR_NO_MORE_FILES) return FromWin32(err);
    std::sort(names.begin(), names.end());  // std::string compares as unsigned bytes
    return FsError::None;
  }

  FsError open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) override {
    out.reset();
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
      case HostOpen::Read: access = GENERIC_READ; break;
      case HostOpen::ReadWrite: break;
      case HostOpen::CreateRW: disposition = OPEN_ALWAYS; break;
      case HostOpen::TruncateRW: disposition = OPEN_ALWAYS; break;  // emptied below, attributes kept
      case HostOpen::CreateNewRW: disposition = CREATE_NEW; break;
    }
    const bool reading = mode == HostOpen::Read || mode == HostOpen::ReadWrite;
    const Place at = Locate(path, mode != HostOpen::CreateNewRW);
    if (FsError e = at.absent(); e != FsError::None) {
      // A name taken by a link that leads out is left alone.
      return at.escaped && at.atEnd && !reading ? FsError::AccessDenied : e;
    }
    if (at.isRoot || (mode != HostOpen::Read && ReadOnlyFile(at.native))) return FsError::AccessDenied;
    // Nothing to be seen at the name, yet something opened: what a create made (through a link
    // that leads nowhere, Windows may say the name was there).
    const bool created = !reading && ::GetFileAttributesW(at.native.c_str()) == INVALID_FILE_ATTRIBUTES;
    // Others may read, write, rename and delete meanwhile, as on a POSIX host.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = ::CreateFileW(at.native.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A folder cannot be opened as a file: Windows says access denied there too.
    if (h == INVALID_HANDLE_VALUE) return LastError();
    if (!OpenedWithin(h, at)) {
      // Made through a link that leads out: taken back, and the name is left alone.
      DWORD err = ERROR_SUCCESS;
      const std::wstring made = created ? FinalPathOf(h, err, true) : L"";
      ::CloseHandle(h);
      if (!made.empty()) ::DeleteFileW(made.c_str());
      return FsError::AccessDenied;
    }
    // Only a file on a disk is a file here: a device (a reserved name such as NUL or CON, a
    // pipe) is refused as a file that cannot be opened, before anything waits on it.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      ::CloseHandle(h);
      return FsError::AccessDenied;
    }
    auto file = std::make_unique<Win32File>(h);
    if (mode == HostOpen::TruncateRW) {
      if (FsError e = file->truncate(0); e != FsError::None) return e;
    }
    out = std::move(file);
    return FsError::None;
  }

  FsError remove(const HostPath& path) override {
    Place at;
    if (FsError e = OwnEntry(path, FsError::NotFound, at); e != FsError::None) return e;
    if (at.isRoot) return FsError::AccessDenied;
    const DWORD attrs = ::GetFileAttributesW(at.native.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
      return FsError::AccessDenied;  // a folder is no file to delete
    if (ReadOnlyFile(at.native)) return FsError::AccessDenied;
    if (!::DeleteFileW(at.native.c_str())) return LastError();
    return FsError::None;
  }

  FsError rename(const HostPath& from, const HostPath& to) override {
    Place src, dst;
    if (FsError e = OwnEntry(from, FsError::NotFound, src); e != FsError::None) return e;
    if (FsError e = OwnEntry(to, FsError::AccessDenied, dst); e != FsError::None) return e;
    if (src.isRoot || dst.isRoot || ReadOnlyFile(dst.native)) return FsError::AccessDenied;
    // Write-through: the call returns once the new name is on the disk.
    if (!::MoveFileExW(src.native.c_str(), dst.native.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return LastError();
    return FsError::None;
  }

  FsError makeDir(const HostPath& path) override {
    const Place at = Locate(path, false);
    if (FsError e = at.absent(); e != FsError::None) return e;
    if (!::CreateDirectoryW(at.native.c_str(), nullptr)) return LastError();
    if (path.confined()) {
      Handle h(::CreateFileW(at.native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (h.ok() && !OpenedWithin(h.get(), at)) {
        DWORD err = ERROR_SUCCESS;
        const std::wstring made = FinalPathOf(h.get(), err, true);
        if (!made.empty()) ::RemoveDirectoryW(made.c_str());
        return FsError::AlreadyExists;
      }
    }
    return FsError::None;
  }

  FsError setMtime(const HostPath& path, std::int64_t mtime) override {
    const Place at = Locate(path, true);
    if (FsError e = at.absent(); e != FsError::None) return e;
    Handle h(::CreateFileW(at.native.c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return LastError();
    const FILETIME ft = ToFileTime(mtime);
    if (!::SetFileTime(h.get(), nullptr, nullptr, &ft)) return LastError();
    return FsError::None;
  }

  FsError space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override {
    const Place at = Locate(path, true);
    if (FsError e = at.absent(); e != FsError::None) return e;
    std::wstring dir = at.native;
    if (dir.back() != L'\\') dir += L'\\';
    ULARGE_INTEGER avail, total;
    if (!::GetDiskFreeSpaceExW(dir.c_str(), &avail, &total, nullptr)) return LastError();
    freeBytes = avail.QuadPart;
    totalBytes = total.QuadPart;
    return FsError::None;
  }

  // The cluster of the volume holding path: sectors per cluster times bytes per sector.
  FsError allocationUnit(const HostPath& path, std::uint64_t& bytes) override {
    bytes = 0;
    const Place at = Locate(path, true);
    if (FsError e = at.absent(); e != FsError::None) return e;
    std::wstring volume(at.native.size() + 2, L'\0');
    if (!::GetVolumePathNameW(at.native.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) return LastError();
    volume.resize(std::wcslen(volume.c_str()));
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!::GetDiskFreeSpaceW(volume.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
      return LastError();
    bytes = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
    return FsError::None;
  }

  FsError lockFolder(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override {
    return lockEntry(path, true, out, busy);
  }

  FsError lockFile(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override {
    return lockEntry(path, false, out, busy);
  }

  // The lock of a folder or a file: a global semaphore named by the entry's identity.
  FsError lockEntry(const HostPath& path, bool folder, std::unique_ptr<HostLock>& out, bool& busy) {
    out.reset();
    busy = false;
    const Place at = Locate(path, true);
    if (FsError e = at.absent(); e != FsError::None) return e;
    BY_HANDLE_FILE_INFORMATION id;
    {
      Handle h(::CreateFileW(at.native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (!h.ok()) return LastError();
      if (!OpenedWithin(h.get(), at)) return FsError::NotFound;
      if (!::GetFileInformationByHandle(h.get(), &id)) return LastError();
      const bool isFolder = (id.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (isFolder != folder) return folder ? FsError::PathNotFound : FsError::AccessDenied;
    }
    wchar_t name[80];
    std::swprintf(name, std::size(name), L"KAVUTIL-%ls-%08lX-%08lX%08lX", folder ? L"folder" : L"file",
                  id.dwVolumeSerialNumber, id.nFileIndexHigh, id.nFileIndexLow);
    // The global name: every session's processes see it. Opening it fails when another user's
    // holder made it (its default security is that user's): that holder has the lock.
    HANDLE semaphore = ::CreateSemaphoreW(nullptr, 1, 1, (std::wstring(L"Global\\") + name).c_str());
    if (semaphore == nullptr) {
      if (::GetLastError() != ERROR_ACCESS_DENIED) return LastError();
      busy = true;
      return FsError::None;
    }
    if (::WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0) {
      ::CloseHandle(semaphore);
      busy = true;
      return FsError::None;
    }
    out = std::make_unique<FolderLock>(semaphore);
    return FsError::None;
  }

  SignalToken armOnSignal(const HostPath& path, const HostFile* /*file*/) override {
    if (path.root.empty() && path.below.empty()) return 0;
    static const bool handled = ::SetConsoleCtrlHandler(RemoveWorkFile, TRUE) != 0;
    (void)handled;
    std::wstring native = Native(path.full());
    const std::lock_guard<std::mutex> lock(gWorkMutex);
    gWorkFiles.emplace_back(++gLastToken, std::move(native));
    return gLastToken;
  }

  void disarmOnSignal(SignalToken token) override {
    if (token == 0) return;
    const std::lock_guard<std::mutex> lock(gWorkMutex);
    std::erase_if(gWorkFiles, [&](const auto& w) { return w.first == token; });
  }

  std::string hostFolder(const std::string& text) override {
    std::wstring w = Widen(text);
    std::replace(w.begin(), w.end(), L'/', L'\\');
    const DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return text;
    std::wstring full(n, L'\0');
    full.resize(::GetFullPathNameW(w.c_str(), n, full.data(), nullptr));
    return FromWindowsPath(full);
  }

  std::string displayPath(const std::string& hostPath) override {
    std::string p = hostPath;
    if (p.rfind("/UNC/", 0) == 0) {
      p = "//" + p.substr(5);
    } else if (p.size() >= 3 && p[0] == '/' && IsDriveComponent(std::string_view(p).substr(1, 2))) {
      p = p.substr(1);
      if (p.size() == 2) p += '/';
    }
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
  }

  // GetLogicalDrives names the letters; each drive's current folder is the one Windows keeps
  // for it (the working directory's on the current drive).
  std::vector<HostDrive> hostDrives() override {
    std::vector<HostDrive> drives;
    const DWORD mask = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
      if ((mask & (1u << i)) == 0) continue;
      HostDrive d;
      d.letter = static_cast<char>('A' + i);
      d.root = std::string("/") + d.letter + ":";
      const std::wstring here = std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":";
      wchar_t buf[MAX_PATH];
      const DWORD n = ::GetFullPathNameW(here.c_str(), MAX_PATH, buf, nullptr);
      if (n > 0 && n < MAX_PATH) {
        const std::string current = FromWindowsPath(std::wstring_view(buf, n));
        if (current.size() > d.root.size() + 1 && current.compare(0, d.root.size() + 1, d.root + "/") == 0)
          d.currentDir = current.substr(d.root.size() + 1);
      }
      drives.push_back(std::move(d));
    }
    return drives;
  }

  std::string workingDirectory() override {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(n, L'\0');
    cwd.resize(::GetCurrentDirectoryW(n, cwd.data()));
    return FromWindowsPath(cwd);
  }
};

}  // namespace

// There is no resolve-beneath call to leave out here: every confined path is checked the one way.
std::unique_ptr<HostFs> MakeRealHostFs(bool) { return std::make_unique<Win32HostFs>(); }

}  // namespace kav::platform
