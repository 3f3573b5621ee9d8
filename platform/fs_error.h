#pragma once
// Failure kinds of the host stand-ins, told apart from the host's own error numbers.
#include <string_view>

namespace kav::platform {

enum class FsError {
  None = 0,
  NotFound,      // file does not exist
  PathNotFound,  // a directory on the way does not exist
  NotReady,      // drive mapped, but its folder (the disk) is missing
  InvalidDrive,  // drive letter not mapped
  AccessDenied,  // permission, read-only, or the name is a directory
  DiskFull,      // no space left (short write)
  TooManyFiles,  // no more handles (EMFILE / ENFILE)
  BadName,       // not a usable DOS name
  AlreadyExists, // exclusive create of an existing name
  IoError,       // anything else
};

// Short English text for a failure, used in messages that name a file.
std::string_view FsErrorText(FsError e);

// The DOS/BASIC run-time error number that stood for each kind (53 file not found, 61 disk full,
// 64 bad file name, 67 too many files, 68 device unavailable, 71 disk not ready,
// 75 path/file access error, 76 path not found; also 57 device I/O error, 58 file already exists).
int FsErrorNumber(FsError e);

}  // namespace kav::platform
