// The work-disk check: write test, identifying file, insert-disk prompt and PREPARING banner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commpkg/commpkg.h"
#include "platform/fs_error.h"
#include "settings/tests/settings_env.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::SettingsConsoleEnv;
using testing::ExitCodeOf;
using testing::Row;
using testing::Text;
using testing::ScreenHas;

// Runs the work-disk check and the installation lock against a disk in memory and a console with
// scripted replies, then compares screen rows, the number of reads and the exit code. ExitCodeOf
// gives -1 when the call returned and 0 when it ended the program. The beforeRead hook changes the
// disk while a prompt waits, so the next round of the check sees the new state, and the shots keep
// the screens that the prompts showed.
struct CheckEnv : SettingsConsoleEnv {
  CheckEnv() { StartModules(ctx); }
};

// Demands every other row empty, so a left-over prompt or reason on the status row fails too. The
// 33 blanks put the nine letters in columns 34 to 42, and column 43 must be back to the normal
// attribute.
void ExpectPreparingBanner(const platform::Screen& s) {
  const std::string rule(79, '_');
  for (int r = 1; r <= platform::kRows; ++r) {
    const std::string want = r == 10 || r == 16 ? rule
                             : r == 13          ? std::string(33, ' ') + "PREPARING"
                                                : "";
    EXPECT_EQ(Row(s, r), want) << "row " << r;
  }
  EXPECT_EQ(s.cell(13, 34).attr, 0x87);  // blinking white on black
  EXPECT_EQ(s.cell(13, 42).attr, 0x87);
  EXPECT_EQ(s.cell(13, 43).attr, 0x07);
  EXPECT_EQ(s.cell(10, 1).attr, 0x07);
  EXPECT_EQ(s.cell(16, 79).attr, 0x07);
}

// Without a prompt no banner may be drawn either, so the caller's screen must survive. The second
// round passes no file name, which leaves the write test as the sole condition.
TEST(CheckDisk, RightDiskShowsNothingAndLeavesNoTestFile) {
  for (const char* file : {"KAVSITE.DAT", ""}) {
    SCOPED_TRACE(file);
    CheckEnv env;
    env.host.writeFile("/c/KAVSITE.DAT", std::string(256, 's'));
    env.console.printLine("the caller's screen");
    EXPECT_EQ(ExitCodeOf([&] { CheckDisk(env.ctx, "C:", "Help Work Disk", file); }), -1);
    EXPECT_EQ(Text(env.screen()), "the caller's screen");
    EXPECT_EQ(env.keys.readsDone(), 0);
    EXPECT_FALSE(env.host.exists("/c/$$$TEST.TMP"));
  }
}

// The hook counts reads from 0: the first reply finds the file still missing and brings a second
// prompt, and the file is written during read 1. Hence two shots and then the banner.
TEST(CheckDisk, AsksForTheDiskUntilTheIdentifyingFileIsThere) {
  CheckEnv env;
  env.console.printLine("the caller's screen");
  env.type({"", ""});
  env.keys.beforeRead = [&env](int read) {
    if (read == 1) env.host.writeFile("/c/KAV20/KAVSITE.DAT", std::string(256, 's'));
  };
  EXPECT_EQ(ExitCodeOf([&] { CheckDisk(env.ctx, "C:\\KAV20\\", "Help Work Disk", "KAVSITE.DAT"); }),
            -1);
  ASSERT_EQ(env.keys.shots.size(), 2u);
  for (const platform::Screen& shot : env.keys.shots) {
    for (int r = 1; r <= platform::kRows; ++r) {
      // The prompt is printed with a trailing blank, which Row does not return.
      const std::string want =
          r == 12   ? "Insert Help Work Disk disk in Drive C"
          : r == 13 ? "Press <RETURN> to continue or enter 'ABORT' to return to DOS"
          : r == 25 ? "C:\\KAV20\\KAVSITE.DAT not found - drive C: is /c"
                    : "";
      EXPECT_EQ(Row(shot, r), want) << "row " << r;
    }
  }
  ExpectPreparingBanner(env.screen());
}

TEST(CheckDisk, WriteProtectedCurrentDiskIsAskedForEvenWithTheFile) {
  CheckEnv env;
  env.host.writeFile("/c/KAVSITE.DAT", std::string(256, 's'));
  env.host.failPath("/c/$$$TEST.TMP", platform::FsError::AccessDenied);
  env.type({""});
  env.keys.beforeRead = [&env](int) { env.host.failPath("/c/$$$TEST.TMP", platform::FsError::None); };
  EXPECT_EQ(ExitCodeOf([&] {
              CheckDisk(env.ctx, "C:", "the HELP INFORMATION WORK", "KAVSITE.DAT");
            }),
            -1);
  ASSERT_EQ(env.keys.shots.size(), 1u);
  EXPECT_EQ(Row(env.keys.shots[0], 12), "Insert the HELP INFORMATION WORK disk in Drive C");
  ExpectPreparingBanner(env.screen());
}

// One byte is enough the second time, because only the size is tested and not the content.
TEST(CheckDisk, AnEmptyIdentifyingFileCountsAsMissing) {
  CheckEnv env;
  env.host.writeFile("/c/KAVSITE.DAT", "");
  env.type({""});
  env.keys.beforeRead = [&env](int) { env.host.writeFile("/c/KAVSITE.DAT", "s"); };
  EXPECT_EQ(ExitCodeOf([&] { CheckDisk(env.ctx, "C:", "Help Work Disk", "KAVSITE.DAT"); }), -1);
  EXPECT_EQ(env.keys.readsDone(), 1);
}

TEST(CheckDisk, AbortInAnyCaseEndsSilentlyButABlankBeforeItDoesNot) {
  struct Case {
    std::vector<std::string> replies;
    // Counts the read that meets the end of input as well, so no replies at all still gives 1.
    int reads;
  };
  // CheckDisk hands the line to IsAbort untrimmed: " ABORT" is an ordinary reply and asks again.
  const Case cases[] = {{{"abort"}, 1}, {{" ABORT", "Abort"}, 2}, {{}, 1}};
  for (const Case& c : cases) {
    CheckEnv env;
    for (const std::string& r : c.replies) env.keys.addLine(r);
    EXPECT_EQ(ExitCodeOf([&] { CheckDisk(env.ctx, "C:", "Help Work Disk", "KAVSITE.DAT"); }), 0);
    EXPECT_EQ(env.keys.readsDone(), c.reads);
    EXPECT_FALSE(ScreenHas(env.screen(), "aborted"));
    EXPECT_EQ(Row(env.screen(), 12).substr(0, 7), "Insert ");
  }
}

// A host whose users write paths otherwise than its calls take them, as on Windows.
struct DrivePathHost : platform::MemoryHostFs {
  // The added "D:" makes the shown path differ from the one used in calls, so a message with the
  // raw path would fail.
  std::string displayPath(const std::string& hostPath) override { return "D:" + hostPath; }
};

TEST(InstallationLock, TheBusyFolderIsNamedAsTheHostsUsersWriteIt) {
  CheckEnv env;
  DrivePathHost host;
  host.makeDir("/c");
  host.makeDir("/c/KAV20");
  host.setWorkingDirectory("/c/KAV20");
  platform::DosFileSystem dos(host, "C=/c");
  env.ctx.dos = &dos;
  // Stays in scope to the end, so the folder is still held when the second lock is tried; ABORT
  // then ends the wait, which would otherwise repeat.
  std::unique_ptr<platform::HostLock> first;
  bool busy = false;
  ASSERT_EQ(host.lockFolder(dos.resolve("").at, first, busy), platform::FsError::None);
  ASSERT_FALSE(busy);
  env.type({"ABORT"});
  ExitCodeOf([&] { InstallationLock second(env.ctx); });
  EXPECT_TRUE(ScreenHas(env.screen(), "C:\\KAV20 (D:/c/KAV20) is in use by another KAVUTIL")) << Text(env.screen());
}

}  // namespace
}  // namespace kav
