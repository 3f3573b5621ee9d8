// The real host file system through the Win32 API, with wide-character paths. Host error
// numbers stay in this file.
//
// Host paths keep the "/" form the DOS layer works with: "/C:/KAV/USER.DAT" is C:\KAV\USER.DAT
// and "/UNC/server/share/X" is \\server\share\X. Each call turns them into "\\?\" paths, so names
// are taken literally (no device names, no trailing-dot or length rules of the old API). A folder
// named the Windows way (a KAVDRIVES entry) is made absolute against Windows' own current drive
// and folder.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hostfs.h"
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

class Win32HostFs : public HostFs {
 public:
  FsError stat(const std::string& path, HostStat& out) override {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!::GetFileAttributesExW(Native(path).c_str(), GetFileExInfoStandard, &a)) return LastError();
    out.isDir = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.size = out.isDir ? 0 : (static_cast<std::uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    out.mtime = ToUnixTime(a.ftLastWriteTime);
    // Windows keeps the read-only attribute of a folder for the shell only: it protects nothing.
    out.readOnly = !out.isDir && (a.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return FsError::None;
  }

  FsError listDir(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    std::wstring pattern = Native(path);
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW d;
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_FILE_NOT_FOUND) return FsError::None;  // an empty root
      // A file where a folder was expected.
      if (err == ERROR_DIRECTORY) return FsError::PathNotFound;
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

  FsError open(const std::string& path, HostOpen mode, std::unique_ptr<HostFile>& out) override {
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
    // Others may read, write, rename and delete meanwhile, as on a POSIX host.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = ::CreateFileW(Native(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      // A folder cannot be opened as a file (Windows says access denied there too).
      return FromWin32(err);
    }
    auto file = std::make_unique<Win32File>(h);
    if (mode == HostOpen::TruncateRW) {
      if (FsError e = file->truncate(0); e != FsError::None) return e;
    }
    out = std::move(file);
    return FsError::None;
  }

  FsError remove(const std::string& path) override {
    if (!::DeleteFileW(Native(path).c_str())) return LastError();
    return FsError::None;
  }

  FsError rename(const std::string& from, const std::string& to) override {
    // Write-through: the call returns once the new name is on the disk.
    if (!::MoveFileExW(Native(from).c_str(), Native(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return LastError();
    return FsError::None;
  }

  FsError makeDir(const std::string& path) override {
    if (!::CreateDirectoryW(Native(path).c_str(), nullptr)) return LastError();
    return FsError::None;
  }

  FsError setMtime(const std::string& path, std::int64_t mtime) override {
    HANDLE h = ::CreateFileW(Native(path).c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    const FILETIME ft = ToFileTime(mtime);
    const BOOL ok = ::SetFileTime(h, nullptr, nullptr, &ft);
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    return ok ? FsError::None : FromWin32(err);
  }

  FsError space(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override {
    std::wstring dir = Native(path);
    if (dir.back() != L'\\') dir += L'\\';
    ULARGE_INTEGER avail, total;
    if (!::GetDiskFreeSpaceExW(dir.c_str(), &avail, &total, nullptr)) return LastError();
    freeBytes = avail.QuadPart;
    totalBytes = total.QuadPart;
    return FsError::None;
  }

  std::string workingDirectory() override {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(n, L'\0');
    cwd.resize(::GetCurrentDirectoryW(n, cwd.data()));
    return FromWindowsPath(cwd);
  }
};

}  // namespace

std::unique_ptr<HostFs> MakeRealHostFs() { return std::make_unique<Win32HostFs>(); }

}  // namespace kav::platform
