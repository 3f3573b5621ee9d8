#pragma once
// The outcome of an operation that can fail, as a value: the kind of failure, the DOS or BASIC
// error number that goes with it (what the error code shows) and its text (the error message).
// The caller decides whether a failure ends the program or the work goes on (ApplyStatus,
// common/abort.h).
#include <string>

namespace kav {

enum class StatusKind {
  Ok,
  NotFound,     // the file is not there (or is empty where it must exist)
  Exists,       // the file is there where it must be new
  BadRequest,   // a channel, record length or record number the layer cannot use
  HostFailure,  // the host refused: the number is the BASIC error of the host's failure
  Refused,      // a typed answer or a typespec is refused: the number is its refusal code
  BadData,      // a stored file holds what cannot be read as it must be: the number is the
                // module's error code
};

struct Status {
  StatusKind kind = StatusKind::Ok;
  int number = 0;
  std::string text;
  bool ok() const { return kind == StatusKind::Ok; }
};

// A value with the status of the operation that gave it; the value counts only when the status
// is Ok.
template <class T>
struct Result {
  Status status;
  T value{};
  bool ok() const { return status.ok(); }
};

}  // namespace kav
