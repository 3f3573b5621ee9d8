// The CONFIG.SYS check and fix on the in-memory host: the open-file check, the rewrite of
// CONFIG.SYS and the screens of the fix (configsys_host_test.cpp: the same on real files).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "channels/packpkg.h"
#include "files/filepkg.h"
#include "files/filepkg_registers.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"
#include "input/vfmtpkg.h"
#include "ins2pkg/configsys.h"
#include "ins2pkg/tests/started_layers.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "platform/sysvals.h"
#include "settings/tests/settings_env.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::SettingsConsoleEnv;
using testing::ExitCodeOf;
using testing::Row;
using testing::Rows;
using testing::ScreenHas;
using testing::Text;

// Ends in a blank before the line end, which whole-file comparisons below depend on.
const std::string kFilesLine = "FILES = 20 \r\n";

struct ConfigEnv : SettingsConsoleEnv {
  // Without an argument there is just drive C:, kept in the folder /c of the in-memory host.
  explicit ConfigEnv(const std::string& drives = "C=/c") : SettingsConsoleEnv(drives) { StartLayers(ctx); }
  std::string file(const std::string& path) const {
    std::string bytes;
    // The marker tells an absent file from an empty one. A file that cannot be read gives the
    // marker too.
    return host.readFile(path, bytes) ? bytes : std::string("<missing>");
  }
  // The test files of the open-file check still on drive C:.
  int leftovers() {
    std::vector<std::string> names;
    host.listDir("/c", names);
    int n = 0;
    // rfind with position 0 matches at the start of the name only, so a name such as D$$1.TMP is
    // not counted.
    for (const std::string& name : names) n += name.rfind("$$", 0) == 0 ? 1 : 0;
    return n;
  }
};

// ---- The open-file check ----

TEST(OpenFileCheck, PassesWithRoomAndFailsAtTheHandleLimitLeavingNothingOpenOrBehind) {
  // -1 means no limit; the others are how many more files may be opened beside the one already
  // open. 15 is the smallest that must pass.
  for (int limit : {-1, 15, 6, 0}) {
    SCOPED_TRACE(limit);
    ConfigEnv env;
    // A file opened by another part of the program is closed too.
    env.ctx.io.fileNumber = 22;
    env.ctx.io.fileName = "C:OTHER.DAT";
    env.ctx.io.openMode = kOpenOrCreate;
    // OpenFile takes its number, name and mode from ctx.io, so they are set first.
    OpenFile(env.ctx);
    // One is added for OTHER.DAT, which is open at this point: a limit of 15 becomes a maximum of
    // 16 with one place taken.
    env.host.setMaxOpenFiles(limit < 0 ? -1 : limit + 1);
    EXPECT_EQ(CheckOpenFiles(env.ctx, "C:"), limit < 0 || limit >= 15);
    EXPECT_EQ(env.host.openFiles(), 0);
    EXPECT_FALSE(FilesOf(env.ctx).isOpen(22));
    EXPECT_EQ(env.leftovers(), 0);
    // Running out of handles is an expected outcome of the check, so it must not leave the error
    // flag set for later file calls.
    EXPECT_EQ(env.ctx.io.errorReturn, false);
  }
}

TEST(OpenFileCheck, TestFilesAreNamedFromTheBaseAsGiven) {
  ConfigEnv env("C=/c;D=/d");
  env.host.makeDir("/d");
  // High enough for two-digit file numbers to be reached, yet too low for the check to pass.
  env.host.setMaxOpenFiles(13);
  // Watch the names: every test file is created, then deleted.
  EXPECT_FALSE(CheckOpenFiles(env.ctx, "D:"));
  std::vector<std::string> made;
  // The files are gone once the check returns, so the names come from the host's record of writes,
  // not from the folder.
  for (const std::string& w : env.host.writes()) {
    if (w.find("$$") != std::string::npos) made.push_back(w);
  }
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.front(), "/d/$$1.TMP");
  // The number is not padded: 1 gives $$1.TMP and 12 gives $$12.TMP.
  EXPECT_NE(std::find(made.begin(), made.end(), "/d/$$12.TMP"), made.end());
  std::vector<std::string> names;
  // Listed here directly because leftovers() looks at drive C: alone.
  env.host.listDir("/d", names);
  EXPECT_TRUE(names.empty());
}

TEST(OpenFileCheck, AnyOtherOpenFailureShowsItsNumberAndEndsTheProgram) {
  struct Case {
    std::string base;
    platform::FsError fault;
    std::string line;
  };
  // The first two cases fail on the third test file, when two are already open, so the check has
  // something to close. The last two need no injected fault: the folder does not exist, and drive
  // Q: is not in the drive map.
  const std::vector<Case> cases = {
      {"C:", platform::FsError::NotReady, "Error # 71 in file-open check."},
      {"C:", platform::FsError::AccessDenied, "Error # 75 in file-open check."},
      {"C:\\NODIR\\", platform::FsError::None, "Error # 76 in file-open check."},
      {"Q:", platform::FsError::None, "Error # 68 in file-open check."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ConfigEnv env;
    if (c.fault != platform::FsError::None) env.host.failPath("/c/$$3.TMP", c.fault);
    // A colour other than the default and some old text make it visible below whether the screen
    // was really cleared.
    env.console.setColour(14, 1);
    env.console.print("something on the screen");
    // The program ends with code 0 even though it reports an error.
    EXPECT_EQ(ExitCodeOf([&] { CheckOpenFiles(env.ctx, c.base); }), 0);
    EXPECT_EQ(Text(env.screen()), c.line);
    // The first and the last cell stand for the whole screen: both must be back to light grey on
    // black.
    EXPECT_EQ(env.screen().cell(1, 1).attr, 0x07);
    EXPECT_EQ(env.screen().cell(25, 80).attr, 0x07);
    EXPECT_EQ(env.host.openFiles(), 0);
  }
}

// ---- The rewrite ----

TEST(ConfigRewrite, WriteFailuresEndTheProgramNamingTheFileAndKeepTheOldConfig) {
  struct Case {
    const char* name;
    std::string old;  // "<missing>": no CONFIG.SYS
    // A plain function pointer takes only lambdas without captures, which is why the disk-full
    // case spells out the file text again instead of using config.
    void (*fault)(platform::MemoryHostFs&);
    std::string message;
  };
  const std::string config = "BUFFERS=10\r\nFILES=8\r\n";
  // The old file has 21 bytes, so a capacity of 26 leaves 5, too few for the new copy; without an
  // old file, 4 bytes cannot hold the 13 of the FILES line. On a write-protected disk the message
  // depends on the old file: if there is one, replacing it is what fails, otherwise writing
  // TEMPFIG.TMP.
  const std::vector<Case> cases = {
      {"disk full", config,
       [](platform::MemoryHostFs& h) { h.setCapacity(std::string("BUFFERS=10\r\nFILES=8\r\n").size() + 5); },
       "Cannot write C:\\TEMPFIG.TMP: Disk full - C:\\CONFIG.SYS not changed"},
      {"write-protected disk", config, [](platform::MemoryHostFs& h) { h.setReadOnly("/c", true); },
       "Cannot replace C:\\CONFIG.SYS: Access denied"},
      {"write-protected disk, no CONFIG.SYS", "<missing>",
       [](platform::MemoryHostFs& h) { h.setReadOnly("/c", true); },
       "Cannot write C:\\TEMPFIG.TMP: Access denied - C:\\CONFIG.SYS not changed"},
      {"read-only CONFIG.SYS", config,
       [](platform::MemoryHostFs& h) { h.setReadOnly("/c/CONFIG.SYS", true); },
       "Cannot replace C:\\CONFIG.SYS: Access denied"},
      {"disk full, no CONFIG.SYS", "<missing>", [](platform::MemoryHostFs& h) { h.setCapacity(4); },
       "Cannot write C:\\TEMPFIG.TMP: Disk full - C:\\CONFIG.SYS not changed"},
      {"unreadable CONFIG.SYS", config,
       [](platform::MemoryHostFs& h) { h.failPath("/c/CONFIG.SYS", platform::FsError::IoError); },
       "Cannot open C:\\CONFIG.SYS: Device I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    // Written before the fault is set, since a full or write-protected disk would refuse the setup
    // as well.
    if (c.old != "<missing>") env.host.writeFile("/c/CONFIG.SYS", c.old);
    c.fault(env.host);
    EXPECT_EQ(ExitCodeOf(env.console, [&] { RewriteConfigFile(env.ctx, "C:"); }), 0);
    EXPECT_EQ(Text(env.screen()), c.message + "\nProgram aborted.");
    // Lifts the read fault; otherwise file() would give the missing marker for a CONFIG.SYS that
    // is still there.
    env.host.failPath("/c/CONFIG.SYS", platform::FsError::None);
    // For the cases without an old file this compares marker with marker: the failed rewrite must
    // not have created one.
    EXPECT_EQ(env.file("/c/CONFIG.SYS"), c.old);
    EXPECT_FALSE(env.host.exists("/c/TEMPFIG.TMP"));
  }
}

// ---- The fix on the fakes ----

std::vector<std::string> ClosingRows(bool hardDisk) {
  // A hard disk gives 5 + 8 = 13 rows, floppies 3 + 8 = 11. The drive and directory are fixed, so
  // hard-disk callers must pass C and KAV20, in whatever spelling FixConfig accepts. The last row
  // is blank, so callers append their next text directly.
  std::vector<std::string> rows;
  if (hardDisk) {
    rows = {"To use the Starter System, go to your operating system prompt (C>) and type", "",
            std::string(19, ' ') + "CD \\KAV20 <Enter>", "",
            "When the operating system prompt reappears, type KAVSTART <Enter>."};
  } else {
    rows = {"To use the Starter System, place your UTILITY/STARTER PROGRAM Work Disk",
            "into Drive A and your STARTER DATA Work Disk into Drive B.",
            "Then go to your operating system prompt and type KAVSTART and press <Enter>."};
  }
  for (const char* r : {"", "", "REMEMBER: The READ.ME file on the MAIN PROGRAM Disk contains important",
                        "          supplementary information.  To print it out, insert the MAIN",
                        "          PROGRAM Disk into Drive A and type the following command:", "",
                        "                   COPY A:READ.ME LPT1: <Enter>", ""}) {
    rows.push_back(r);
  }
  return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string out;
  // The line feed goes between rows and not after the last one, to match the form in which Text
  // gives a screen.
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? "\n" : "") + rows[i];
  return out;
}

// Reverse video exactly on the columns of the text in that row.
void ExpectReverse(const platform::Screen& s, const std::string& text) {
  for (int r = 1; r <= platform::kRows; ++r) {
    // The search goes from the top, and only the first row that holds the text is examined.
    const auto at = s.rowText(r).find(text);
    if (at == std::string::npos) continue;
    // find counts from 0 and screen columns from 1. In the hard-disk text KAVSTART is found at 49,
    // so columns 50 to 57 are checked.
    const int from = static_cast<int>(at) + 1;
    const int to = from + static_cast<int>(text.size()) - 1;
    // The cells on both sides must be normal, so the text must not touch the left or right edge of
    // the screen.
    EXPECT_EQ(s.cell(r, from - 1).attr, 0x07) << text;
    // 0x70 is 0x07 with foreground and background exchanged.
    for (int c = from; c <= to; ++c) EXPECT_EQ(s.cell(r, c).attr, 0x70) << text << " column " << c;
    EXPECT_EQ(s.cell(r, to + 1).attr, 0x07) << text;
    return;
  }
  ADD_FAILURE() << "not on the screen: " << text;
}

// These rows head the screen only when no change is needed; on the modification path the first
// prompt already appears without them.
const std::vector<std::string> kTestingRows = {
    "In order to run KAVENDRIAL, your operating system (DOS) must be set to handle",
    "at least 20 files.  Changing this file limit involves modifying the CONFIG.SYS",
    "file on your DOS BOOT disk.", "",
    "Now testing your DOS Boot Disk to see if it needs modification ... Done.", ""};

TEST(FixConfig, AConfiguredBootDiskIsLeftAloneAndTheInstructionsWaitForEnter) {
  for (bool hardDisk : {true, false}) {
    SCOPED_TRACE(hardDisk);
    ConfigEnv env("A=/a;C=/c");
    env.host.makeDir("/a");
    env.sys.env["COMSPEC"] = "C:\\COMMAND.COM";
    // The value is below 20 and the file still stays untouched: what decides is whether the files
    // can be opened, not what CONFIG.SYS says. No handle limit is set here, so the check passes.
    env.host.writeFile("/c/CONFIG.SYS", "FILES=10\r\n");
    env.type({""});
    EXPECT_EQ(ExitCodeOf([&] {
                if (hardDisk) {
                  // Lower case, a missing colon and outer blanks are accepted: the screen must
                  // show C> and CD \KAV20.
                  FixConfig(env.ctx, true, "c", " \\kav20 ");
                } else {
                  // Only the first letter of a drive answer counts, so bee has to appear as Drive
                  // B.
                  FixConfig(env.ctx, false, "a:", "bee");
                }
              }),
              -1);
    std::vector<std::string> rows = kTestingRows;
    rows.push_back("Your Boot Disk is already configured correctly.");
    rows.push_back("");
    for (const std::string& r : ClosingRows(hardDisk)) rows.push_back(r);
    rows.push_back("Press <Enter> when finished reading.");
    // A shot is taken for each line read, so one shot means that Enter was the only thing asked
    // for.
    ASSERT_EQ(env.keys.shots.size(), 1u);
    EXPECT_EQ(Text(env.keys.shots[0]), Joined(rows));
    ExpectReverse(env.keys.shots[0], "KAVSTART");
    ExpectReverse(env.keys.shots[0], "COPY A:READ.ME LPT1:");
    if (hardDisk) ExpectReverse(env.keys.shots[0], "CD \\KAV20");
    EXPECT_EQ(env.file("/c/CONFIG.SYS"), "FILES=10\r\n");
    EXPECT_EQ(env.leftovers(), 0);
  }
}

// COMSPEC decides where CONFIG.SYS is, whether the DOS disk is asked for and which re-boot
// text is shown.
TEST(FixConfig, TheModificationRewritesTheBootDiskAndWaitsForEscape) {
  struct Case {
    const char* name;
    // No value means that COMSPEC is not set at all.
    std::optional<std::string> comspec;
    bool hardDisk;
    std::string bootFolder;  // where CONFIG.SYS and COMMAND.COM are
    std::string insert;      // the insert line, empty when none
    bool driveA;             // the re-boot text asks for the boot disk in drive A
  };
  // Without a drive in COMSPEC the letter in the insert line is empty, which leaves two blanks in
  // the expected text. The second case shows that the re-boot text follows COMSPEC and not the
  // hardDisk argument: the system is on a hard disk, yet the boot disk is asked for in drive A.
  const std::vector<Case> cases = {
      {"hard disk boot", "c:\\dos\\command.com", true, "/c", "", false},
      {"no COMSPEC: root of the current drive", std::nullopt, true, "/c",
       "Please insert your DOS disk into Drive  now,", true},
      {"COMSPEC without a drive", "\\COMMAND.COM", false, "/c",
       "Please insert your DOS disk into Drive  now,", true},
      {"floppy boot", "A:\\COMMAND.COM", false, "/a",
       "Please insert your DOS disk into Drive A now,", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env("A=/a;C=/c");
    if (c.comspec) env.sys.env["COMSPEC"] = *c.comspec;
    // With COMMAND.COM in place the disk is taken as present; without it FixConfig would ask for
    // the boot disk and use up the scripted lines.
    env.host.writeFile(c.bootFolder + "/COMMAND.COM", "boot");
    env.host.writeFile(c.bootFolder + "/CONFIG.SYS", "files=10\r\nBUFFERS=20\r\n");
    // Four files are too few for the check, which forces the modification.
    env.host.setMaxOpenFiles(4);
    env.type({"", "n"});
    // Neither a letter nor Enter may leave the re-boot screen; Escape does.
    env.keys.addKey('x');
    env.keys.addKey(13);
    env.keys.addKey(27);
    env.keys.addKey('y');  // never read
    EXPECT_EQ(ExitCodeOf([&] {
                FixConfig(env.ctx, c.hardDisk, c.hardDisk ? "C:" : "a", c.hardDisk ? "\\kav20" : "b");
              }),
              -1);
    EXPECT_EQ(env.file(c.bootFolder + "/CONFIG.SYS"), kFilesLine + "BUFFERS=20\r\n");
    EXPECT_FALSE(env.host.exists(c.bootFolder + "/TEMPFIG.TMP"));
    EXPECT_EQ(env.leftovers(), 0);
    EXPECT_EQ(env.host.openFiles(), 0);

    ASSERT_EQ(env.keys.shots.size(), 2u);
    std::vector<std::string> asked = {"Your DOS disk needs to be modified.", "",
                                      "At this time, please remove all floppy disks from your computer.",
                                      ""};
    if (!c.insert.empty()) {
      asked.push_back(c.insert);
      asked.push_back("making sure it is NOT write-protected.  (Take the tab OFF.)");
      asked.push_back("");
    }
    asked.push_back("Press <Enter> when ready.");
    EXPECT_EQ(Text(env.keys.shots[0]), Joined(asked));
    // The second screen continues the first, so the expected rows are extended rather than built
    // anew.
    asked.push_back("");
    asked.push_back("");
    asked.push_back("MODIFYING Boot Disk ... FINISHED.");
    asked.push_back("");
    asked.push_back("MODIFY ANOTHER BOOT DISK? (Yes or No)");
    EXPECT_EQ(Text(env.keys.shots[1]), Joined(asked));

    std::vector<std::string> rows = ClosingRows(c.hardDisk);
    if (!c.hardDisk) {
      rows.push_back("Now that the CONFIG.SYS file has been modified, you have an KAVENDRIAL BOOT");
      rows.push_back("Disk.  Always boot your computer with the KAVENDRIAL BOOT Disk when you");
      rows.push_back("plan to use KAVENDRIAL.  (You may also use any other applications you have.)");
      rows.push_back("");
    }
    rows.push_back("Please re-boot your computer now:");
    if (c.driveA) {
      rows.push_back("(1) Make sure that KAVENDRIAL BOOT DISK IS IN DRIVE A");
      rows.push_back("    AND THAT NO OTHER FLOPPY DISKS ARE IN THE MACHINE.");
    } else {
      rows.push_back("(1) CHECK THAT NO FLOPPY DISKS ARE IN THE MACHINE.");
    }
    rows.push_back("(2) Then, hold down <Ctrl> and <Alt>, and press <Del> to re-boot.");
    // The texts as they were; the status row says how to leave and which system is meant.
    rows.resize(platform::kRows - 1);
    // The resize has filled up with empty rows, so this text lands on the bottom row however long
    // the instructions are; with floppies they take 19 rows.
    rows.push_back("  <Esc> returns. The re-boot is of the DOS system that boots from that disk.");
    EXPECT_EQ(Text(env.screen()), Joined(rows));
    ExpectReverse(env.screen(), "KAVSTART");
    // Lines and keys are counted together: two lines, then x, Enter and Escape. The y stays
    // unread.
    EXPECT_EQ(env.keys.readsDone(), 5) << "two lines, then keys up to Escape";
  }
}

TEST(FixConfig, AnotherBootDiskIsAskedForAndRewrittenInTurn) {
  ConfigEnv env;
  env.sys.env["COMSPEC"] = "C:\\COMMAND.COM";
  env.host.writeFile("/c/COMMAND.COM", "boot");
  // Already above 20, so the rewrite of this first disk has nothing to replace.
  env.host.writeFile("/c/CONFIG.SYS", "FILES=30\r\n");
  env.host.setMaxOpenFiles(2);
  // In order: ready, yes to another disk, second disk inserted, and a single letter for no.
  env.type({"", "yes", "", "N"});
  // At "MODIFY ANOTHER" the first disk comes out; at the insert prompt the second goes in.
  env.keys.beforeRead = [&](int read) {
    if (read == 1) {
      env.host.remove("/c/COMMAND.COM");
      env.host.remove("/c/CONFIG.SYS");
    }
    // The second disk gets no CONFIG.SYS, so the FILES line alone at the end shows that the file
    // was created there and not carried over from the first disk.
    if (read == 2) env.host.writeFile("/c/COMMAND.COM", "boot");
  };
  env.keys.addKey(27);
  EXPECT_EQ(ExitCodeOf([&] { FixConfig(env.ctx, true, "C", "\\KAV20"); }), -1);
  ASSERT_EQ(env.keys.shots.size(), 4u);
  EXPECT_EQ(Row(env.keys.shots[2], 11), "Place the Boot Disk in Drive C:\\");
  EXPECT_EQ(Row(env.keys.shots[2], 12),
            "Press <Enter> to continue or enter 'ABORT' to return to DOS");
  EXPECT_EQ(env.file("/c/CONFIG.SYS"), kFilesLine);
  // All four answers must be used up, or a prompt was skipped.
  EXPECT_EQ(env.keys.linesLeft(), 0u);
}

TEST(FixConfig, AbortBeforeTheBootDiskEndsWithoutTouchingIt) {
  // The word is accepted in lower case and with blanks around it. The empty script stands for the
  // end of input, which must have the same effect.
  for (const std::vector<std::string>& script : {std::vector<std::string>{" abort "},
                                                 std::vector<std::string>{}}) {
    ConfigEnv env;
    env.host.writeFile("/c/COMMAND.COM", "boot");
    env.host.writeFile("/c/CONFIG.SYS", "FILES=5\r\n");
    // Makes the check fail; otherwise the prompt that can be aborted would not be reached.
    env.host.setMaxOpenFiles(3);
    for (const std::string& l : script) env.keys.addLine(l);
    EXPECT_EQ(ExitCodeOf([&] { FixConfig(env.ctx, false, "A", "B"); }), 0);
    EXPECT_EQ(env.file("/c/CONFIG.SYS"), "FILES=5\r\n");
    // Leaving at the user's wish is a normal end, so the text shown after an error must not
    // appear.
    EXPECT_FALSE(ScreenHas(env.screen(), "Program aborted."));
    EXPECT_EQ(env.host.openFiles(), 0);
  }
}

TEST(AskAndFixConfig, AsksUntilAnsweredAndPassesTheAnswersOn) {
  ConfigEnv env;
  // The empty and the blank answer are each asked again, so three reads go to the first question.
  // Two drive letters and the closing Enter make six.
  env.type({"", "  ", " floppies ", " a ", "b", ""});
  EXPECT_EQ(ExitCodeOf([&] { AskAndFixConfig(env.ctx); }), -1);
  ASSERT_EQ(env.keys.shots.size(), 6u);
  // The fifth shot is taken while the second drive letter is being asked for, so the answer b is
  // not on it yet.
  EXPECT_EQ(Text(env.keys.shots[5 - 1]),
            "Modify CONFIG.SYS for 20 files\n"
            "\n"
            "Using Hard disk or Floppies\n"
            "Using Hard disk or Floppies\n"
            "Using Hard disk or Floppies floppies\n"
            "FIRST  Drive letter (usually A):  a\n"
            "SECOND Drive letter (usually B):");
  EXPECT_TRUE(ScreenHas(env.screen(), "into Drive A and your STARTER DATA Work Disk into Drive B."));

  ConfigEnv hard;
  // One letter is enough to choose the hard disk. Drive D: is not in this drive map, and the call
  // still returns because the answer is used without a colon.
  hard.type({"h", "d", "\\work", ""});
  EXPECT_EQ(ExitCodeOf([&] { AskAndFixConfig(hard.ctx); }), -1);
  ASSERT_EQ(hard.keys.shots.size(), 4u);
  EXPECT_EQ(Row(hard.keys.shots[2], 4), "What is your HARD DRIVE LETTER? d");
  EXPECT_EQ(Row(hard.keys.shots[2], 5), "Where is your KAVENDRIAL DIRECTORY (e.g., \\KAV20)?");
  EXPECT_TRUE(ScreenHas(hard.screen(), "prompt (D>) and type"));
  EXPECT_TRUE(ScreenHas(hard.screen(), "CD \\WORK <Enter>"));
  // The test files were made from the answer as typed: D$$1.TMP in the current directory.
  EXPECT_NE(std::find(hard.host.writes().begin(), hard.host.writes().end(), "/c/D$$1.TMP"),
            hard.host.writes().end());

  // No input is scripted, so asking until answered must stop at the end of input instead of
  // looping.
  ConfigEnv gone;
  EXPECT_EQ(ExitCodeOf([&] { AskAndFixConfig(gone.ctx); }), 0) << "the end of input ends it";
}

}  // namespace
}  // namespace kav
