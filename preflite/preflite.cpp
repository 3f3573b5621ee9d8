#include "preflite/preflite.h"

#include <cctype>
#include <limits>
#include <optional>
#include <sstream>
#include <tuple>

#include "platform/digits.h"

namespace kav::preflite {
namespace {

using platform::DosFileSystem;
using platform::FsError;

// Check prints nothing and Verify adds a message to the exit code. Tell needs no size or date to
// compare with, and its exit code is kOk even when the drive or file cannot be read.
enum class Answer { Check, Verify, Tell };

// Kept in 64 bits so that kMax32 + 1 in ReadSize is 4294967296 and does not wrap to 0.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// value * 10 + the digit, held at the largest 64-bit value instead of wrapping.
std::uint64_t AddDigit(std::uint64_t value, char digit) {
  // The digit must have passed IsDigit; any other character would give a meaningless value here.
  const auto d = static_cast<std::uint64_t>(digit - '0');
  // The test comes before the multiplication, because afterwards the value would already have
  // wrapped. 1844674407370955161 followed by 5 gives exactly the largest value; followed by 6 it
  // exceeds the bound and is held there, as it is for further digits.
  return value > (kMax64 - d) / 10 ? kMax64 : value * 10 + d;
}

// The usage text, line by line; true marks a line printed after an empty line.
struct UsageLine {
  bool blankBefore;
  const char* text;
};
// Printed for an empty command line only; --help prints kHostUsage instead.
constexpr UsageLine kUsage[] = {
    {true, "The format for calling this check routine is:"},
    {true, "    PREFLITE  { m|s|f|d } { c|v|t } [Drive/Path] [Size/Date] [Verb] [Noun]"},
    {false, "      Where:"},
    {true, "        m = Memory space    s = Space on disk"},
    {false, "        f = File Date       d = Directory exists"},
    {false, "        c = Check ( Returns only errorlevel ) "},
    {false, "        v = Verify( Returns errorlevel and a message )"},
    {false, "        t = Tell  ( Returns a message only )"},
    {true, "        Date is passed in format of MM/DD/YY"},
    {false, "          Verb and Noun are text such as 'run' 'kavendrial'"},
    {true, "        Error levels are:"},
    {false, "            0 = OK"},
    {false, "            1 = Not enough space or file more recent"},
    {false, "            2 = Invalid Drive or file is earlier"},
    {false, "            3 = Invalid File"},
    {false, "            4 = General Failure ( Check Parameters )"},
};

// The usage text of --help, for people at a shell.
constexpr std::string_view kHostUsageStart =
    "Usage: preflite KIND+ANSWER [ARGUMENTS...]\n"
    "Checks free memory, free disk space, the date of a file or whether a path\n"
    "exists, for batch files and shell scripts. The answer is the exit code, and a\n"
    "message when asked.\n"
    "\n"
    "  KIND    m  memory the program can get     s  free space on a drive\n"
    "          f  last-change date of a file     d  a directory or file exists\n"
    "  ANSWER  c  exit code only\n"
    "          v  exit code, and a message when the check fails (for f, always)\n"
    "          t  a message only; the exit code is 0\n"
    "\n"
    "  preflite m{c|v|t} SIZE [VERB NOUN]\n"
    "  preflite s{c|v|t} DRIVE SIZE [VERB NOUN]\n"
    "  preflite f{c|v|t} FILE MM/DD/YY\n"
    "  preflite d{c|v|t} PATH\n"
    "\n"
    "SIZE is in bytes; MM/DD/YY is the month, day and year in digits, a two-digit\n"
    "year below 80 meaning 20xx.\n"
    "VERB and NOUN only fill in the message, as in \"... required to run kavendrial.\"\n"
    "\n"
    "Examples:\n"
    "  preflite dv C:\\KAV20          does the directory (or file) C:\\KAV20 exist?\n"
    "  preflite sc C: 360000         are 360,000 bytes free on drive C:?\n"
    "  preflite mv 600000 run kavendrial\n"
    "  preflite fc C:\\KAV20\\KAVUSER.DAT 03/05/91\n"
    "  preflite st D:                print the free space of drive D:\n"
    "In a POSIX shell, quote a path with backslashes ('C:\\KAV20') or write C:/KAV20.\n"
    "\n"
    "Exit codes:\n"
    "  0  OK\n"
    "  1  not enough memory or disk space, or the file is more recent than the date\n"
    "  2  invalid drive, the file is earlier than the date, or the path does not\n"
    "     exist\n"
    "  3  invalid file (f): the file does not exist, or it is a directory\n"
    "  4  general failure: check the command line\n"
    "  5  the output could not be written (a full disk, a closed pipe)\n"
    "An unknown option (starting with --) ends with 2.\n"
    "\n"
    "  --help     print this text (also -h, /? or -?)\n"
    "  --version  print the version text\n"
    "\n"
    "Environment:\n";

const std::string& HostUsage() {
  static const std::string text = std::string(kHostUsageStart) + std::string(platform::kDriveMapHelp) + "\n" +
                                  std::string(platform::kCurrentFolderHelp);
  return text;
}

constexpr const char* kVersionText = "PREFLITE R2.3A-5";
// What a telling check prints when its drive or file cannot be read.
constexpr const char* kInvalidDrive = "Invalid drive specification.";

void PrintUsage(std::ostream& out) {
  for (const UsageLine& line : kUsage) {
    // The line below begins with a line end of its own, so this one produces the empty line.
    if (line.blankBefore) out << '\n';
    out << '\n' << line.text;
  }
}

// Every message starts on a new line and leaves the cursor at its end.
void Say(std::ostream& out, const std::string& text) { out << '\n' << text; }

// Argument n (1-based), or nothing when the command line has fewer.
std::optional<std::string> Arg(const std::vector<std::string>& args, std::size_t n) {
  // Argument 1 is the pair of letters, so a check's own arguments start at 2. Without the test for
  // 0, n - 1 would wrap around to a huge index.
  if (n == 0 || n > args.size()) return std::nullopt;
  return args[n - 1];
}

// For places where a missing argument and an empty one mean the same, such as the verb and noun of
// a message.
std::string ArgOrEmpty(const std::vector<std::string>& args, std::size_t n) {
  return Arg(args, n).value_or(std::string());
}

struct CalendarDay {
  std::uint64_t year = 0, month = 0, day = 0;
  // Compares the year first, then the month, then the day, so 1991/3/5 is later than 1990/12/31.
  // The tuple holds references into this object and must not outlive it.
  auto key() const { return std::tie(year, month, day); }
};

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeapYear(std::uint64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must already be known to be 1 to 12, as it indexes the table directly.
std::uint64_t DaysInMonth(std::uint64_t year, std::uint64_t month) {
  constexpr std::uint64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A field of the date: one or more digits and nothing else.
std::optional<std::uint64_t> ReadDateField(std::string_view text) {
  // Without this an empty field, as in "/05/91", would pass through the loop and read as 0.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = AddDigit(value, c);
  }
  return value;
}

// "MM/DD/YY": three fields of digits, a month 1-12 and a day that month has; nothing otherwise.
std::optional<CalendarDay> ReadReferenceDate(std::string_view text) {
  const std::size_t first = text.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto month = ReadDateField(text.substr(0, first));
  // The length leaves out both slashes: in "03/05/91" they are at 2 and 5, so two characters are
  // taken from 3.
  const auto day = ReadDateField(text.substr(first + 1, second - first - 1));
  // Takes everything after the second slash, so a third one lands in the year and ReadDateField
  // refuses it: "3/5/91/2" is no date.
  auto year = ReadDateField(text.substr(second + 1));
  if (!month || !day || !year) return std::nullopt;
  // Two-digit years pivot at 80; a year written in full stays as written.
  if (*year < 80) {
    *year += 2000;
  } else if (*year < 100) {
    *year += 1900;
  }
  // Runs after the year has been completed, because February depends on it: 02/29/00 means 2000
  // and is accepted. The month is tested before DaysInMonth is called, which keeps the table index
  // in range.
  if (*month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month)) return std::nullopt;
  return CalendarDay{*year, *month, *day};
}

// toupper is undefined for negative values other than EOF, and a char above 127 may be negative;
// the cast to unsigned char prevents that.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct CheckRun {
  const std::vector<std::string>& args;
  DosFileSystem& dos;
  platform::SystemValues& sys;
  std::ostream& out;
  std::ostream& err;
  Answer answer;
  bool tell() const { return answer == Answer::Tell; }
  bool verify() const { return answer == Answer::Verify; }
};

// A bad command line: the general failure, and for the answers that talk, one line on the
// error stream naming the argument (the check answer stays silent, as batch files expect).
int Refuse(CheckRun& c, std::size_t argument, const std::string& why) {
  if (c.answer != Answer::Check) c.err << "preflite: argument " << argument << ": " << why << '\n';
  return kGeneralFailure;
}

int CheckMemory(CheckRun& c) {
  std::uint64_t required = 0;
  if (!c.tell()) {
    const auto size = Arg(c.args, 2);
    if (!size) return Refuse(c, 2, "the size in bytes is missing");
    required = ReadSize(*size);
  }
  const std::uint64_t available = c.sys.freeMemory();
  const int result = (!c.tell() && available < required) ? kShortOrLater : kOk;

  if (c.tell()) {
    Say(c.out, "Available memory is " + GroupedNumber(available) + " bytes.");
  } else if (c.verify() && result == kShortOrLater) {
    Say(c.out, GroupedNumber(required) + " bytes of available memory ( RAM ) " + "required to " +
                   ArgOrEmpty(c.args, 3) + " " + ArgOrEmpty(c.args, 4) + ".");
    Say(c.out, "You have only " + GroupedNumber(available) + " available." +
                   "  You need to free an additional " + GroupedNumber(required - available));
    Say(c.out, std::string("bytes by using fewer memory-resident programs or by") +
                   " purchasing more memory.");
    c.out << '\n';
  }
  return result;
}

int CheckSpace(CheckRun& c) {
  // The drive: "X:..." or a lone letter names it; anything else means the current drive.
  const std::string where = ArgOrEmpty(c.args, 2);
  char letter = c.dos.currentDrive();
  if (where.size() >= 2 && where[1] == ':') {
    letter = Upper(where[0]);
  } else if (where.size() == 1 && IsLetter(where[0])) {
    letter = Upper(where[0]);
  }

  std::uint64_t required = 0;
  if (!c.tell()) {
    const auto size = Arg(c.args, 3);
    if (!size) return Refuse(c, 3, "the size in bytes is missing");
    required = ReadSize(*size);
  }

  int result = kInvalidOrEarlier;
  std::uint64_t available = 0;
  if (letter >= 'A' && letter <= 'Z') {
    std::uint64_t freeBytes = 0, totalBytes = 0;
    if (c.dos.freeSpace(letter - 'A' + 1, freeBytes, totalBytes) == FsError::None) {
      available = freeBytes;
      result = (!c.tell() && available < required) ? kShortOrLater : kOk;
    }
  }

  if (c.tell()) {
    Say(c.out, result == kOk ? "Available disk space is " + GroupedNumber(available) + " bytes."
                             : std::string(kInvalidDrive));
  } else if (c.verify() && result == kInvalidOrEarlier) {
    Say(c.out, std::string("Drive ") + letter + " is not a valid drive.");
  } else if (c.verify() && result == kShortOrLater) {
    Say(c.out, GroupedNumber(required) + " bytes of disk space required " + "on drive " + letter +
                   " to " + ArgOrEmpty(c.args, 4) + " " + ArgOrEmpty(c.args, 5) + ".");
    Say(c.out, "Only " + GroupedNumber(available) + " bytes now available.  " +
                   "Please delete some unneccessary ");
    Say(c.out, "files and/or directories or use a different hard disk.");
    c.out << '\n';
  }
  return result;
}

int CheckFileDate(CheckRun& c) {
  CalendarDay reference;
  if (!c.tell()) {
    const auto text = Arg(c.args, 3);
    if (!text) return Refuse(c, 3, "the date (MM/DD/YY) is missing");
    const auto date = ReadReferenceDate(*text);
    if (!date) {
      // A long argument is shown by its start, enough to recognise it.
      const std::string shown = text->size() > 40 ? text->substr(0, 40) + "..." : *text;
      return Refuse(c, 3, "\"" + shown + "\" is not a date as MM/DD/YY");
    }
    reference = *date;
  }

  const std::string path = ArgOrEmpty(c.args, 2);
  platform::DosDateTime stamp;
  int result = kInvalidFile;
  // One look at the name: a missing path and a directory alike have no date.
  if (!path.empty() && c.dos.lastChange(path, stamp) == FsError::None) {
    const CalendarDay fileDay{static_cast<std::uint64_t>(stamp.year), static_cast<std::uint64_t>(stamp.month),
                               static_cast<std::uint64_t>(stamp.day)};
    if (c.tell() || fileDay.key() == reference.key()) {
      result = kOk;
    } else {
      result = fileDay.key() > reference.key() ? kShortOrLater : kInvalidOrEarlier;
    }
  }

  if (c.tell()) {
    if (result == kOk) {
      Say(c.out, "The date stamp for " + path + " is " + std::to_string(stamp.month) + "/" +
                     std::to_string(stamp.day) + "/" + std::to_string(stamp.year) + ".");
    } else {
      Say(c.out, kInvalidDrive);
    }
  } else if (c.verify()) {
    switch (result) {
      case kOk: Say(c.out, "File dates are identical."); break;
      case kShortOrLater: Say(c.out, path + " has a later date."); break;
      case kInvalidOrEarlier: Say(c.out, path + " has an earlier date."); break;
      default: Say(c.out, "Invalid file specification."); break;
    }
  }
  return result;
}

int CheckDirectory(CheckRun& c) {
  // A file or directory of that name; an empty path names nothing.
  const std::string path = ArgOrEmpty(c.args, 2);
  bool isDir = false;
  const int result = !path.empty() && c.dos.attributes(path, isDir) == FsError::None ? kOk : kInvalidOrEarlier;
  if (c.tell()) {
    Say(c.out, result == kOk ? "Directory and/or filename DOES exist."
                             : "Directory and/or filename DOES NOT exist.");
  } else if (c.verify() && result != kOk) {
    Say(c.out, "Directory and/or filename is NOT VALID.");
  }
  return result;
}

int RunCheck(const std::vector<std::string>& args, DosFileSystem& dos, platform::SystemValues& sys,
             std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    PrintUsage(out);
    return kGeneralFailure;
  }
  const std::string& letters = args[0];
  if (letters.size() < 2) return kGeneralFailure;

  Answer answer;
  switch (Upper(letters[1])) {
    case 'C': answer = Answer::Check; break;
    case 'V': answer = Answer::Verify; break;
    case 'T': answer = Answer::Tell; break;
    default: return kGeneralFailure;
  }
  CheckRun c{args, dos, sys, out, err, answer};

  int result;
  switch (Upper(letters[0])) {
    case 'M': result = CheckMemory(c); break;
    case 'S': result = CheckSpace(c); break;
    case 'F': result = CheckFileDate(c); break;
    case 'D': result = CheckDirectory(c); break;
    default: return kGeneralFailure;
  }
  if (result == kGeneralFailure) return result;
  return c.tell() ? kOk : result;
}

}  // namespace

// Reads an optional sign and the digits after it, and never fails. Reading stops at the first
// other character, so "360,000" and "360K" are both 360 and a text without digits is 0.
std::uint64_t ReadSize(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) magnitude = AddDigit(magnitude, text[i]);
  // Minus zero has to leave here, since the last line would turn it into 4294967296.
  if (!negative || magnitude == 0) return magnitude;
  // A negative size is its 32-bit two's complement; one beyond 32 bits reads as the largest.
  if (magnitude > kMax32) return kMax32;
  // So -1 reads as 4294967295 and -4294967295 as 1.
  return kMax32 + 1 - magnitude;
}

std::string GroupedNumber(std::uint64_t value) { return platform::GroupedDigits(value); }

int RunPreflite(const std::vector<std::string>& args, platform::DosFileSystem& dos,
                platform::SystemValues& sys, std::ostream& out, std::ostream& err) {
  std::ostringstream said;
  int code;
  const std::string first = args.empty() ? std::string() : args[0];
  const bool help = first == "--help" || first == "-h" || first == "/?" || first == "-?";
  if (args.size() == 1 && help) {
    said << HostUsage();
    code = kOk;
  } else if (args.size() == 1 && first == "--version") {
    said << kVersionText;
    code = kOk;
  } else if (first.rfind("--", 0) == 0) {
    // No check letter starts with "--": a mistyped option, or an option with arguments after it.
    if (help || first == "--version") {
      err << "preflite: " << first << " stands alone on the command line\n";
    } else {
      err << "preflite: unknown option " << first << '\n';
    }
    // The usage line and the forms of the command line, as --help has them.
    const std::size_t forms = kHostUsageStart.find("  preflite m{");
    err << kHostUsageStart.substr(0, kHostUsageStart.find('\n') + 1)
        << kHostUsageStart.substr(forms, kHostUsageStart.find("\n\n", forms) + 1 - forms) << "Run 'preflite --help' for the whole text.\n";
    code = kBadOption;
  } else {
    // A first argument such as -v or /x is no check either: a general failure with nothing on
    // the output, as batch files know it, and a hint for the person at a shell.
    if (!first.empty() && (first[0] == '-' || first[0] == '/')) {
      err << "preflite: unknown option " << first << " (--help prints the usage, --version the version)\n";
    }
    code = RunCheck(args, dos, sys, said, err);
  }
  // The messages leave the cursor at their end, as batch files expect; in a terminal the shell
  // prompt would be glued to them, so there the output gets one line end of its own.
  const std::string text = said.str();
  out << text;
  if (sys.outputIsTerminal() && !text.empty() && text.back() != '\n') out << '\n';
  return code;
}

}  // namespace kav::preflite
