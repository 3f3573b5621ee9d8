// Date and DOS services on the in-memory host.
#include "files/dosserv.h"

#include <gtest/gtest.h>

#include "testsupport/test_env.h"

namespace kav {
namespace {

using std::string_literals::operator""s;

// Each test builds its own in-memory host, prepares what the service will look at, calls it
// through the context and compares the answer. PackedDate answers in ctx.record with year, month
// and day as one byte each, the year counted within its century (1991 gives 91, 2004 gives 4); the
// table's dates before 1985 give three NUL bytes. The other services return their result or fill
// the caller's variables.
TEST(PackedDate, YearOfCenturyMonthDay) {
  struct Case {
    platform::Date date;
    std::string bytes;
  };
  const Case cases[] = {
      {{1991, 3, 5}, "\x5B\x03\x05"s},   {{2004, 1, 2}, "\x04\x01\x02"s},
      {{1985, 1, 1}, "\x55\x01\x01"s},   {{1984, 12, 31}, "\0\0\0"s},
      {{1980, 6, 15}, "\0\0\0"s},        {{2099, 12, 31}, "\x63\x0C\x1F"s},
  };
  for (const Case& c : cases) {
    testing::TestEnv env;
    env.sys.date = c.date;
    // The earlier text shows that the three bytes replace the record and are not added to it.
    env.ctx.record = "previous record";
    PackedDate(env.ctx);
    EXPECT_EQ(env.ctx.record, c.bytes) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

TEST(ListFiles, OrdinaryFilesMatchingThePattern) {
  testing::TestEnv env("C=/c;A=/a");
  // Names go in with mixed case and out of order, since the list must come back in upper case and
  // sorted.
  env.host.writeFile("/a/ka1j2.dat", "x");
  env.host.writeFile("/a/KA1J1.DAT", "x");
  env.host.writeFile("/a/KA1J3.DAT", "x");
  env.host.writeFile("/a/KA1MAST.DAT", "x");
  env.host.writeFile("/a/KA1JOBS.TXT", "x");
  env.host.writeFile("/a/KA1JDIR.DAT/inner", "x");  // a folder: not listed
  env.host.writeFile("/a/KA1J-long-name.DAT", "x");  // not an 8.3 name: invisible
  EXPECT_EQ(ListFiles(env.ctx, "A:\\KA1J*.DAT"),
            (std::vector<std::string>{"KA1J1.DAT", "KA1J2.DAT", "KA1J3.DAT"}));
  EXPECT_EQ(ListFiles(env.ctx, "A:KA1J?.DAT").size(), 3u);
  EXPECT_TRUE(ListFiles(env.ctx, "A:\\*.XYZ").empty());
  EXPECT_TRUE(ListFiles(env.ctx, "A:\\NOSUCH\\*.DAT").empty());
  EXPECT_TRUE(ListFiles(env.ctx, "Q:\\*.DAT").empty());
}

TEST(ListFiles, KeepsTheFirstNamesUpToTheCapacity) {
  testing::TestEnv env;
  const int made = kMaxListedFiles + 2;
  // Numbers of equal width make text order the same as numeric order, so the two names dropped are
  // the highest. The files are empty, which does not keep them off the list.
  for (int i = 0; i < made; ++i) env.host.writeFile("/c/F" + std::to_string(10000 + i) + ".DAT", "");
  const std::vector<std::string> names = ListFiles(env.ctx, "*.DAT");
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kMaxListedFiles));
  EXPECT_EQ(names.front(), "F10000.DAT");
  EXPECT_EQ(names.back(), "F" + std::to_string(10000 + kMaxListedFiles - 1) + ".DAT");
}

TEST(FreeDiskSpace, FreeAndUsedOrMinusOne) {
  testing::TestEnv env("C=/c;A=/a;B=/b");
  env.host.makeDir("/a");  // B: has no folder: no disk in the drive
  env.host.setCapacity(1000000);
  env.host.writeFile("/c/DATA.DAT", std::string(1500, 'x'));
  double freeBytes = 0, usedBytes = 0;
  FreeDiskSpace(env.ctx, 0, freeBytes, usedBytes);  // the current drive, C:
  // 1000000 - 1500 = 998500; drive A: below gives the same figure, as the capacity belongs to the
  // whole host.
  EXPECT_EQ(freeBytes, 998500.0);
  EXPECT_EQ(usedBytes, 1500.0);
  FreeDiskSpace(env.ctx, 1, freeBytes, usedBytes);
  EXPECT_EQ(freeBytes, 998500.0);
  for (int invalid : {27, 4, -1, 2}) {  // beyond Z:, unmapped D:, negative, B: not ready
    // Cleared in each round, so a -1 left by the round before cannot pass for a new one.
    freeBytes = usedBytes = 0;
    FreeDiskSpace(env.ctx, invalid, freeBytes, usedBytes);
    EXPECT_EQ(freeBytes, -1.0) << invalid;
    EXPECT_EQ(usedBytes, -1.0) << invalid;
  }
}

TEST(FreeDiskSpace, LargeDisksKeepTheirWholeFigure) {
  testing::TestEnv env;
  // Far beyond 32 bits but below 2^53, so a double still holds it exactly.
  env.host.setCapacity(5'000'000'000'123ull);
  double freeBytes = 0, usedBytes = 0;
  FreeDiskSpace(env.ctx, 3, freeBytes, usedBytes);
  EXPECT_EQ(freeBytes, 5'000'000'000'123.0);
  EXPECT_EQ(usedBytes, 0.0);
}

TEST(CurrentDrive, LetterOfTheWorkingFolder) {
  testing::TestEnv c;
  EXPECT_EQ(CurrentDrive(c.ctx), 'C');
  testing::TestEnv d("D=/c");
  EXPECT_EQ(CurrentDrive(d.ctx), 'D');
}

}  // namespace
}  // namespace kav
