/*
 * Turns a failure kind into text for a message or into a BASIC error number, through two
 * independent switches that share no state and must each get a case for a new kind.
 */
#include "platform/fs_error.h"

namespace kav::platform {

// The views point at string literals, so they stay valid for the whole run.
std::string_view FsErrorText(FsError e) {
  switch (e) {
    case FsError::None: return "No error";
    case FsError::NotFound: return "File not found";
    case FsError::PathNotFound: return "Path not found";
    case FsError::NotReady: return "Disk not ready";
    case FsError::InvalidDrive: return "Invalid drive";
    case FsError::AccessDenied: return "Access denied";
    case FsError::DiskFull: return "Disk full";
    case FsError::TooManyFiles: return "Too many files";
    case FsError::BadName: return "Bad file name";
    case FsError::AlreadyExists: return "File already exists";
    case FsError::IoError: return "Device I/O error";
  }
  // Reached only by a value without a case, such as a cast integer; it reads as IoError.
  return "Device I/O error";
}

// The enumerator's own value is no substitute: NotFound is 1 there but gives 53 here.
int FsErrorNumber(FsError e) {
  switch (e) {
    case FsError::None: return 0;
    case FsError::NotFound: return 53;
    case FsError::PathNotFound: return 76;
    case FsError::NotReady: return 71;
    case FsError::InvalidDrive: return 68;
    case FsError::AccessDenied: return 75;
    case FsError::DiskFull: return 61;
    case FsError::TooManyFiles: return 67;
    case FsError::BadName: return 64;
    case FsError::AlreadyExists: return 58;
    case FsError::IoError: return 57;
  }
  return 57;
}

}  // namespace kav::platform
