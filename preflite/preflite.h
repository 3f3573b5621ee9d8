#pragma once
// PREFLITE: the check utility that batch files run to test free memory, free disk space, the
// date of a file or the existence of a path. It answers with an exit code 0-4 and, when asked,
// a message.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs.h"
#include "platform/sysvals.h"

namespace kav::preflite {

// Result codes, which are also the exit codes.
enum Result : int {
  kOk = 0,
  kShortOrLater = 1,    // not enough space, or the file is more recent
  kInvalidOrEarlier = 2,  // invalid drive, path missing, or the file is earlier
  kInvalidFile = 3,     // the file of the date check has no date (missing, or a directory)
  kGeneralFailure = 4,  // bad command line
};
// Exit codes beside the results, for people at a shell: an unknown option starting with "--",
// and an output that cannot be written (a full disk, a closed pipe).
inline constexpr int kBadOption = 2;
inline constexpr int kOutputFailed = 5;

// Runs one check. args are the command-line arguments after the program name. Messages go to
// out (LF line ends), what is wrong with the command line to err; the return value is the exit
// code.
int RunPreflite(const std::vector<std::string>& args, platform::DosFileSystem& dos,
                platform::SystemValues& sys, std::ostream& out, std::ostream& err);

// A size as typed: optional sign, then the leading digits (none counts as 0), as a 64-bit
// unsigned value that stops at the largest one; a negative size is its 32-bit two's complement
// ("-1" is 4294967295), and a negative size beyond 32 bits reads as 4294967295.
std::uint64_t ReadSize(std::string_view text);

// An unsigned number with a comma after every three digits from the right (1,234,567).
std::string GroupedNumber(std::uint64_t value);

}  // namespace kav::preflite
