// The checks on the in-memory stand-ins: exact output and exit codes where the host's own
// figures (free memory, free space) must be fixed by the test.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/hostfs_forward.h"
#include "platform/sysvals.h"
#include "preflite/preflite.h"

namespace kav::preflite {
namespace {

using platform::DosFileSystem;
using platform::FakeSystemValues;
using platform::MemoryHostFs;

// Calls RunPreflite directly on an in-memory host whose memory size, disk capacity, file times and
// terminal flag are set by the test, so exact figures can be expected. Machine ties the host, the
// DOS file system on top of it and the system values together, and its run method turns one
// argument list into an exit code and output text. RunTable compares these case by case, so a
// figure must be set before the table that relies on it. One test wraps the host instead, to count
// how often folders are listed.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// Holds no error text: run collects it in a stream of its own and drops it, so an expected empty
// out says nothing about standard error.
struct Outcome {
  int code;
  std::string out;
};

struct Machine {
  // The constructor makes the folders for C: and D: but not /nodisk, so E: is mapped without a
  // disk behind it.
  explicit Machine(const std::string& drives = "C=/c;D=/d;E=/nodisk") {
    host.makeDir("/c");
    host.makeDir("/d");
    // Makes C: the current drive, which is what names without a drive letter and space checks
    // without a drive refer to.
    host.setWorkingDirectory("/c");
    dos = std::make_unique<DosFileSystem>(host, drives);
  }
  // New streams for each call keep one case's output out of the next. The host and the system
  // values carry over, so a change made by the test lasts until it is changed again.
  Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunPreflite(args, *dos, sys, out, err);
    return {code, out.str()};
  }
  // Declared before dos, and therefore destroyed after it. The file system works on this same
  // object, which is why a capacity or file added after construction shows up in the next run.
  MemoryHostFs host;
  std::unique_ptr<DosFileSystem> dos;
  FakeSystemValues sys;
};

struct Case {
  std::vector<std::string> args;
  int code;
  std::string out;
};

// All cases of a table run on the one machine, and a failed comparison does not stop the ones
// after it.
void RunTable(Machine& m, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    const Outcome got = m.run(c.args);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.out, c.out);
  }
}

TEST(PrefliteNumbers, SizesReadAsTyped) {
  // Reading stops at this value instead of wrapping: 18446744073709551616 is one more and would
  // wrap to 0, and the number ending in 620 would wrap to 4. The first overflows only when its
  // last digit is added, the 26-digit one already when multiplying by ten, so both steps are
  // covered.
  constexpr std::uint64_t kMax64 = 18446744073709551615ull;
  struct {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {"400000", 400000u},     {"+17", 17u},          {"12abc", 12u},
      {"abc", 0u},             {"", 0u},              {"-", 0u},
      {"-0", 0u},              {"0007", 7u},
      // Negative sizes: their 32-bit two's complement.
      {"-1", 4294967295u},     {"-5", 4294967291u},   {"-4294967295", 1u},
      {"-4294967296", 4294967295u},                   {"-99999999999999999999", 4294967295u},
      // Beyond 32 bits exactly, up to the largest 64-bit value.
      {"4294967295", 4294967295u},                    {"4294967296", 4294967296ull},
      {"6000000000", 6000000000ull},                  {"18446744073709551614", kMax64 - 1},
      {"18446744073709551615", kMax64},               {"18446744073709551616", kMax64},
      {"18446744073709551620", kMax64},               {"99999999999999999999999999", kMax64},
  };
  // A negative size is taken from 4,294,967,296: "-5" gives 4,294,967,291 and "-4294967295" gives
  // 1. One step further no longer fits 32 bits and gives 4,294,967,295.
  for (const auto& c : cases) EXPECT_EQ(ReadSize(c.text), c.value) << c.text;
}

TEST(PrefliteNumbers, GroupedByThousands) {
  // The edges are numbers whose digits fill whole groups: 640 and 100,000 must not start with a
  // comma. Zero still prints one digit.
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(640), "640");
  EXPECT_EQ(GroupedNumber(1000), "1,000");
  EXPECT_EQ(GroupedNumber(100000), "100,000");
  EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
  EXPECT_EQ(GroupedNumber(4294967295u), "4,294,967,295");
  EXPECT_EQ(GroupedNumber(81773842432ull), "81,773,842,432");
  EXPECT_EQ(GroupedNumber(18446744073709551615ull), "18,446,744,073,709,551,615");
}

TEST(PrefliteMemory, ChecksAndAnswers) {
  Machine m;
  m.sys.memory = 300000;
  // A size equal to the memory is enough. "-1" becomes 4,294,967,295 and is refused, while "abc"
  // has no digits, counts as 0 and passes. Without a verb and noun the sentence keeps its blanks,
  // hence the two spaces before the full stop.
  RunTable(m, {
      {{"mc", "400000"}, 1, ""},
      {{"MC", "300000"}, 0, ""},
      {{"mc", "-1"}, 1, ""},
      {{"mc", "abc"}, 0, ""},
      {{"mv", "200000", "run", "kavendrial"}, 0, ""},
      {{"mv", "400000", "run", "kavendrial"}, 1,
       "\n400,000 bytes of available memory ( RAM ) required to run kavendrial."
       "\nYou have only 300,000 available.  You need to free an additional 100,000"
       "\nbytes by using fewer memory-resident programs or by purchasing more memory.\n"},
      {{"mV", "300001"}, 1,
       "\n300,001 bytes of available memory ( RAM ) required to  ."
       "\nYou have only 300,000 available.  You need to free an additional 1"
       "\nbytes by using fewer memory-resident programs or by purchasing more memory.\n"},
      {{"mt"}, 0, "\nAvailable memory is 300,000 bytes."},
      {{"Mt", "999999999"}, 0, "\nAvailable memory is 300,000 bytes."},
      {{"mc"}, 4, ""},
      {{"mv"}, 4, ""},
  });
}

TEST(PrefliteMemory, FiguresBeyond32BitsAreExact) {
  Machine m;
  m.sys.memory = 5 * kGiB;  // would read as 1 GiB if cut to 32 bits
  // The shortage is worked out in 64 bits as well: 99,999,999,999 less 5,368,709,120 is
  // 94,631,290,879. The size "-1" fits here, because 4,294,967,295 is less than 5 GiB.
  RunTable(m, {
      {{"mt"}, 0, "\nAvailable memory is 5,368,709,120 bytes."},
      {{"mc", "2000000000"}, 0, ""},
      {{"mc", "4294967295"}, 0, ""},
      {{"mc", "-1"}, 0, ""},
      {{"mc", "5368709120"}, 0, ""},
      {{"mc", "5368709121"}, 1, ""},
      {{"mv", "99999999999", "run", "kavendrial"}, 1,
       "\n99,999,999,999 bytes of available memory ( RAM ) required to run kavendrial."
       "\nYou have only 5,368,709,120 available.  You need to free an additional 94,631,290,879"
       "\nbytes by using fewer memory-resident programs or by purchasing more memory.\n"},
      {{"mc", "99999999999999999999999"}, 1, ""},
  });
  // With 3,221,225,472 bytes the same "-1" no longer fits. The figure is also above the largest
  // signed 32-bit number, so it would print as negative if held in one.
  m.sys.memory = 3 * kGiB;
  RunTable(m, {
      {{"mc", "-1"}, 1, ""},
      {{"mt"}, 0, "\nAvailable memory is 3,221,225,472 bytes."},
  });
}

TEST(PrefliteSpace, ChecksAndAnswersOnFixedDisks) {
  Machine m;
  m.host.setCapacity(1234567);
  std::uint64_t freeBytes = 0, total = 0;
  // Confirms first that the folders take nothing from the capacity. The exact figures in the table
  // rest on that.
  ASSERT_EQ(m.dos->freeSpace(3, freeBytes, total), platform::FsError::None);
  ASSERT_EQ(freeBytes, 1234567u);
  // One byte decides: 1,234,567 is enough and 1,234,568 is not. C: and D: report the same figure,
  // since the capacity is set once for the host, and the folder in "c:\KAV20" need not exist.
  RunTable(m, {
      {{"st", "C:"}, 0, "\nAvailable disk space is 1,234,567 bytes."},
      {{"st"}, 0, "\nAvailable disk space is 1,234,567 bytes."},
      {{"ST", "d"}, 0, "\nAvailable disk space is 1,234,567 bytes."},
      {{"st", "c:\\KAV20"}, 0, "\nAvailable disk space is 1,234,567 bytes."},
      {{"sc", "C:", "1234567"}, 0, ""},
      {{"sc", "C:", "1234568"}, 1, ""},
      {{"sv", "C:", "1000"}, 0, ""},
      {{"sv", "c:", "2000000", "run", "kavendrial"}, 1,
       "\n2,000,000 bytes of disk space required on drive C to run kavendrial."
       "\nOnly 1,234,567 bytes now available.  Please delete some unneccessary "
       "\nfiles and/or directories or use a different hard disk.\n"},
      // Neither "X:" nor a lone letter: the current drive.
      {{"sv", "KAV", "2000000"}, 1,
       "\n2,000,000 bytes of disk space required on drive C to  ."
       "\nOnly 1,234,567 bytes now available.  Please delete some unneccessary "
       "\nfiles and/or directories or use a different hard disk.\n"},
      {{"sc", "C:"}, 4, ""},
      {{"sv"}, 4, ""},
  });
}

TEST(PrefliteSpace, InvalidAndEmptyDrives) {
  Machine m;
  // The message shows the drive in upper case however it was typed, and repeats a character that
  // is no letter, such as 1. A missing size is found before the drive is judged, so "sv Q:" gives
  // 4 and not 2.
  RunTable(m, {
      {{"st", "Q:"}, 0, "\nInvalid drive specification."},
      {{"sv", "q:", "100"}, 2, "\nDrive Q is not a valid drive."},
      {{"sv", "q", "100"}, 2, "\nDrive Q is not a valid drive."},
      {{"sc", "Q:", "100"}, 2, ""},
      // E: is mapped but its folder is missing: no disk, refused at once.
      {{"sv", "E:", "100"}, 2, "\nDrive E is not a valid drive."},
      {{"st", "e"}, 0, "\nInvalid drive specification."},
      {{"sv", "1:", "100"}, 2, "\nDrive 1 is not a valid drive."},
      {{"sv", "Q:"}, 4, ""},
  });
}

TEST(PrefliteSpace, FiguresBeyond32BitsAreExact) {
  Machine m;
  // Cut to 32 bits this would read as 1 GiB, and the request for 3,000,000,000 bytes would wrongly
  // be refused.
  m.host.setCapacity(5 * kGiB);
  RunTable(m, {
      {{"st", "C:"}, 0, "\nAvailable disk space is 5,368,709,120 bytes."},
      {{"sc", "C:", "3000000000"}, 0, ""},
      {{"sc", "C:", "4294967295"}, 0, ""},
      {{"sc", "C:", "5368709120"}, 0, ""},
      {{"sc", "C:", "5368709121"}, 1, ""},
      {{"sv", "D:", "6000000000", "run", "it"}, 1,
       "\n6,000,000,000 bytes of disk space required on drive D to run it."
       "\nOnly 5,368,709,120 bytes now available.  Please delete some unneccessary "
       "\nfiles and/or directories or use a different hard disk.\n"},
  });
}

TEST(PrefliteFileDate, AnswersOnTheMemoryHost) {
  Machine m;
  m.host.writeFile("/c/FILE.DAT", "x");
  m.host.makeDir("/c/SUB");
  // Noon of 5 March 1991, local time.
  std::tm tm{};
  // Years count from 1900 and months from 0, so 91 and 2 stand for March 1991.
  tm.tm_year = 91;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 12;
  // Lets mktime find out whether summer time applies. A fixed 0 would shift the hour in a zone
  // where it does.
  tm.tm_isdst = -1;
  // mktime reads the fields as local time, so the stamp falls on 5 March in whatever zone the test
  // runs.
  m.host.setMtime("/c/FILE.DAT", static_cast<std::int64_t>(std::mktime(&tm)));
  // 03/05/05 means 2005, so the 1991 file is earlier. Without arguments verify fails for want of a
  // date, code 4, while tell needs no date and treats the absent name like a file that is not
  // there.
  RunTable(m, {
      {{"fc", "FILE.DAT", "03/05/91"}, 0, ""},
      {{"fv", "file.dat", "3/5/1991"}, 0, "\nFile dates are identical."},
      {{"fv", "FILE.DAT", "03/04/91"}, 1, "\nFILE.DAT has a later date."},
      {{"fv", "C:\\FILE.DAT", "03/05/05"}, 2, "\nC:\\FILE.DAT has an earlier date."},
      {{"ft", "FILE.DAT"}, 0, "\nThe date stamp for FILE.DAT is 3/5/1991."},
      {{"ft", "NOFILE.DAT"}, 0, "\nInvalid drive specification."},
      {{"fv", "NOFILE.DAT", "01/01/90"}, 3, "\nInvalid file specification."},
      {{"fv", "SUB", "01/01/90"}, 3, "\nInvalid file specification."},
      {{"fv", "E:\\FILE.DAT", "01/01/90"}, 3, "\nInvalid file specification."},
      {{"fv", "FILE.DAT", "03-05-91"}, 4, ""},
      {{"fv", "FILE.DAT", "03/05"}, 4, ""},
      {{"fc", "FILE.DAT"}, 4, ""},
      {{"fv"}, 4, ""},
      {{"ft"}, 0, "\nInvalid drive specification."},
  });
}

TEST(PrefliteDirectory, AnswersOnTheMemoryHost) {
  Machine m;
  m.host.makeDir("/c/KAV20");
  m.host.writeFile("/c/KAV20/KAVUSER.DAT", "x");
  // With no path at all the answer is 2, as for a path that does not exist, and not the 4 that the
  // other kinds give when a size or date is left out.
  RunTable(m, {
      {{"dc", "C:\\"}, 0, ""},
      {{"dv", "C:\\KAV20"}, 0, ""},
      {{"dt", "c:\\kav20\\kavuser.dat"}, 0, "\nDirectory and/or filename DOES exist."},
      {{"dv", "C:\\NODIR"}, 2, "\nDirectory and/or filename is NOT VALID."},
      {{"dt", "C:\\NODIR"}, 0, "\nDirectory and/or filename DOES NOT exist."},
      {{"dc", "Q:\\"}, 2, ""},
      {{"dc", "E:\\"}, 2, ""},
      {{"dv"}, 2, "\nDirectory and/or filename is NOT VALID."},
  });
}

// A host that counts the folder listings asked of it.
class CountingHost : public platform::ForwardingHostFs {
 public:
  // The wrapped host is used by reference and has to outlive this object.
  explicit CountingHost(platform::HostFs& inner) : ForwardingHostFs(inner) {}
  // Both ways of listing a folder add to this one counter, so the test holds whichever of them a
  // lookup uses. Calls that are not overridden go uncounted.
  int listings = 0;
  platform::FsError listDir(const platform::HostPath& p, std::vector<std::string>& names) override {
    ++listings;
    return inner().listDir(p, names);
  }
  platform::FsError listEntries(const platform::HostPath& p, const platform::HostEntryVisitor& each) override {
    ++listings;
    return inner().listEntries(p, each);
  }
};

// A check of one name looks at it once: the folder that holds it is listed at most once.
TEST(PrefliteLookups, OneNameOneLook) {
  MemoryHostFs memory;
  memory.makeDir("/c");
  memory.setWorkingDirectory("/c");
  memory.writeFile("/c/KAV20/KA1J0002.DAT", "x");
  // Fifty neighbours with names of the 8.3 form. A lookup that listed the folder again for each
  // entry would go far past the allowed two.
  for (int i = 0; i < 50; ++i) memory.writeFile("/c/KAV20/F" + std::to_string(1000000 + i) + ".DAT", "x");
  FakeSystemValues sys;
  // Names that exist and names that do not are both covered, since a failed lookup is the likelier
  // one to search again.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"ft", "KAV20\\KA1J0002.DAT"},
                                             {"fv", "KAV20\\KA1J0002.DAT", "03/05/91"},
                                             {"fc", "KAV20\\NOFILE.DAT", "03/05/91"},
                                             {"dt", "KAV20\\KA1J0002.DAT"},
                                             {"dv", "KAV20\\NOFILE.DAT"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // A new counter and a new file system for each case: the count starts at 0, and nothing
    // remembered from an earlier lookup can hide a listing.
    CountingHost host(memory);
    DosFileSystem dos(host, "C=/c");
    std::ostringstream out, err;
    // The exit code and the texts are ignored here; only the number of listings counts.
    RunPreflite(args, dos, sys, out, err);
    // One listing for the folder KAV20 in C:, at most one for the name in it.
    EXPECT_LE(host.listings, 2);
  }
}

TEST(PrefliteTerminal, OneLineEndAfterTheOutputOnlyInATerminal) {
  Machine m;
  m.sys.memory = 300000;
  m.sys.terminal = true;
  // The added line end depends on the output itself: the memory refusal already ends with one and
  // gets no second, and a silent answer stays empty in a terminal too.
  RunTable(m, {
      {{"mt"}, 0, "\nAvailable memory is 300,000 bytes.\n"},
      {{"mc", "400000"}, 1, ""},
      {{"dv", "C:\\NODIR"}, 2, "\nDirectory and/or filename is NOT VALID.\n"},
      {{"mV", "300001"}, 1,
       "\n300,001 bytes of available memory ( RAM ) required to  ."
       "\nYou have only 300,000 available.  You need to free an additional 1"
       "\nbytes by using fewer memory-resident programs or by purchasing more memory.\n"},
      {{"--version"}, 0, "PREFLITE R2.3A-5\n"},
      {{"xx"}, 4, ""},
  });
  // The same machine goes back to a non-terminal, so the flag must be read afresh on each run.
  m.sys.terminal = false;
  RunTable(m, {
      {{"mt"}, 0, "\nAvailable memory is 300,000 bytes."},
      {{"--version"}, 0, "PREFLITE R2.3A-5"},
  });
}

}  // namespace
}  // namespace kav::preflite
