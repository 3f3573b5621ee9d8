// AskPath, DiskPrompt and Banner on drives that are present, without a disk, and unmapped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commpkg/commpkg.h"
#include "dialogues/dialogues.h"
#include "kavutil/kavutil.h"
#include "kavutil/tests/program_env.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::ProgramConsoleEnv;
using testing::ExitCodeOf;
using testing::Row;
using testing::Text;
using testing::ScreenHas;

// One scripted conversation with AskPath: the lines in typed are queued before the call, then the
// returned path and the whole screen are compared. Rows on the screen carry no trailing blanks, so
// a question answered with Enter ends in "?" while one answered with y ends in "? y".
struct AskPathCase {
  const char* name;
  std::string dflt;
  std::string allowed;
  // With 1 a longer answer is refused ("AB" gives "Answer only 1 characters") and a single letter
  // gets its colon added, so " a " becomes "A:". With 0 length is not limited, but a path of one
  // character is refused.
  int limit;
  std::vector<std::string> typed;
  std::string result;
  std::string transcript;
};

// A folder path comes back in upper case with a closing backslash that the screen does not show:
// c:\kav20 is displayed as C:\KAV20 and returned as C:\KAV20\. A bare drive such as B: gets no
// backslash. After a No, the refused path becomes the default of the next question, so the
// following Enter accepts C:\KAV20 and not the A: passed in.
TEST(AskPath, RefusesAndConfirmsAnswers) {
  const AskPathCase cases[] = {
      {"empty default and Enter give the current drive", "", "", 0, {"", ""}, "C:",
       "What is the data path?\n"
       "The data path is\n"
       "Is that correct <yes> ?"},
      {"a one-character path is refused", "", "", 0, {"b", "b:", "y"}, "B:",
       "What is the data path? b\n"
       "Path must be at least two characters.\n"
       "If your path is simply a drive, please include a colon, e.g. 'B:'\n"
       "What is the data path? b:\n"
       "The data path is B:\n"
       "Is that correct <yes> ? y"},
      {"drive letters", "", "", 1, {"5", "AB", " a ", "YES"}, "A:",
       "What is the drive? 5\n"
       "Illegal drive letter\n"
       "What is the drive? AB\n"
       "Answer only 1 characters\n"
       "What is the drive?  a\n"
       "The drive is A\n"
       "Is that correct <yes> ? YES"},
      {"No asks again with the new default", "A:", "", 0, {"c:\\kav20", "n", "", ""}, "C:\\KAV20\\",
       "What is the data path <A:> ? c:\\kav20\n"
       "The data path is C:\\KAV20\n"
       "Is that correct <yes> ? n\n"
       "What is the data path <C:\\KAV20> ?\n"
       "The data path is C:\\KAV20\n"
       "Is that correct <yes> ?"},
      {"characters outside the allowed list", "", "ABC:", 0, {"D:", "b:", ""}, "B:",
       "What is the data path? D:\n"
       "Illegal entry\n"
       "What is the data path? b:\n"
       "The data path is B:\n"
       "Is that correct <yes> ?"},
  };
  for (const AskPathCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramConsoleEnv env;
    StartModules(env.ctx);
    for (const std::string& l : c.typed) env.keys.addLine(l);
    const std::string what = c.limit == 1 ? "drive" : "data path";
    std::string result;
    // ExitCodeOf gives -1 when the call returned and the exit code when it ended the program. The
    // path is therefore stored from inside the lambda, the one place where it exists.
    EXPECT_EQ(ExitCodeOf([&] { result = AskPath(env.ctx, what, c.dflt, c.allowed, c.limit); }), -1);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Text(env.screen()), c.transcript);
    // A leftover line would mean that AskPath took an answer too early, for example by skipping a
    // confirmation.
    EXPECT_EQ(env.keys.linesLeft(), 0u);
  }
}

// The scripts give up at different points: at the first question, at the question repeated after a
// No, and at the confirmation. The empty script has no line to read, which is the end of input and
// gets its own message. The questions asked before are no longer on the screen in any of these
// cases.
TEST(AskPath, AbortOrEndOfInputEndsTheProgramWithTheMessage) {
  const std::vector<std::vector<std::string>> scripts = {
      {" Abort "}, {"C:", "n", "abort"}, {"C:", " abort"}, {}};
  for (const auto& script : scripts) {
    ProgramConsoleEnv env;
    StartModules(env.ctx);
    for (const std::string& l : script) env.keys.addLine(l);
    EXPECT_EQ(ExitCodeOf(env.console, [&] { AskPath(env.ctx, "data path", "", "", 0); }), 0);
    EXPECT_EQ(Text(env.screen()), script.empty() ? "The input ended before an answer was given\nProgram aborted."
                                                 : "ABORT entered by user\nProgram aborted.");
  }
}

// A: is a mapped floppy drive; no disk is in it until its folder exists. B: is not mapped.
struct DiskEnv : ProgramConsoleEnv {
  // The base class has built ctx by the time this body runs, so StartModules can use it and the
  // tests begin directly with the dialogue.
  DiskEnv() : ProgramConsoleEnv("C=/c;A=/a") { StartModules(ctx); }
  // Reads count from 0, so n = 0 puts the disk in before the first answer and n = 1 before the
  // second, leaving the first Enter to find the drive still empty. This occupies the single
  // beforeRead hook; a test that sets its own hook replaces it.
  void insertDiskBeforeRead(int n) {
    keys.beforeRead = [this, n](int read) {
      if (read == n) host.makeDir("/a");
    };
  }
};

// The first check finds no disk and asks, Enter is read, the second check fails as well and asks
// again, and the disk appears just before the second Enter. That gives exactly two copies of the
// prompt.
TEST(DiskPrompt, AsksUntilTheDiskIsInserted) {
  DiskEnv env;
  env.type({"", ""});
  env.insertDiskBeforeRead(1);
  // Starts as true, the value for a missing disk, so the check below cannot pass unless DiskPrompt
  // really returned false.
  bool missing = true;
  EXPECT_EQ(ExitCodeOf([&] {
              missing = DiskPrompt(env.ctx, "A:\\KAV20\\", "New DATA WORK", "", 0, false);
            }),
            -1);
  EXPECT_FALSE(missing);
  EXPECT_EQ(Text(env.screen()),
            "Place the New DATA WORK Disk in Drive A:\\KAV20\\\n"
            "Press <Enter> to continue or enter 'ABORT' to return to DOS\n"
            "Place the New DATA WORK Disk in Drive A:\\KAV20\\\n"
            "Press <Enter> to continue or enter 'ABORT' to return to DOS");
}

// The last argument turns the question into a plain check: true means absent, false means ready.
// The three calls go through no disk, a disk without the file, and the file present; the
// lower-case name finds the upper-case file on the host.
TEST(DiskPrompt, MayFailReturnsAtOnceWhenTheDiskOrFileIsAbsent) {
  DiskEnv env;
  EXPECT_TRUE(DiskPrompt(env.ctx, "A:", "Old Data", "ka1mast.dat", 0, true));
  env.host.makeDir("/a");
  EXPECT_TRUE(DiskPrompt(env.ctx, "A:", "Old Data", "ka1mast.dat", 0, true));
  env.host.writeFile("/a/KA1MAST.DAT", std::string(128, 'x'));
  EXPECT_FALSE(DiskPrompt(env.ctx, "A:", "Old Data", "ka1mast.dat", 0, true));
  EXPECT_EQ(env.keys.readsDone(), 0);
  EXPECT_EQ(Text(env.screen()), "");
}

TEST(DiskPrompt, APromptOnTheBottomRowMovesUpForTheStatusRowWhichIsBlankAgainAfterTheReply) {
  DiskEnv env;
  // Thirty lines on a screen of 25 rows scroll it, so the prompt has to start at the very bottom.
  for (int i = 1; i <= 30; ++i) env.console.printLine("line " + std::to_string(i));
  env.type({""});
  env.insertDiskBeforeRead(0);
  EXPECT_FALSE(DiskPrompt(env.ctx, "A:", "Old Data", "", 0, false));
  ASSERT_EQ(env.keys.shots.size(), 1u);
  // The shot is taken while the prompt waits for its answer, the only moment at which the status
  // row can be seen filled; the final screen below shows it blank again.
  const platform::Screen& shot = env.keys.shots[0];
  EXPECT_EQ(Row(shot, 23), "Place the Old Data Disk in Drive A:");
  EXPECT_EQ(Row(shot, 24), "Press <Enter> to continue or enter 'ABORT' to return to DOS");
  EXPECT_EQ(Row(shot, 25), "not ready: folder missing - drive A: is /a");
  // The cursor stays behind the prompt on row 24, so the reply is typed there and not on the
  // status row.
  EXPECT_EQ(shot.row(), 24);
  EXPECT_EQ(Row(env.screen(), 25), "");
}

TEST(DiskPrompt, AsksUntilTheFileIsThereAndLeavesAFileOfTheProbeNameAlone) {
  DiskEnv env;
  env.host.makeDir("/a");
  // DiskPrompt tries the disk with a file of this name. One that is already there must keep its
  // content, which is read back after the call.
  env.host.writeFile("/a/TDUMMY", "left by an earlier run");
  env.type({"", "wzj"});
  env.keys.beforeRead = [&env](int read) {
    if (read == 1) env.host.writeFile("/a/KAVSET.DAT", std::string(128, 'x'));
  };
  EXPECT_FALSE(DiskPrompt(env.ctx, "A:", "Old Program", "kavset.dat", 0, false));
  std::string kept;
  EXPECT_TRUE(env.host.readFile("/a/TDUMMY", kept) && kept == "left by an earlier run");
  EXPECT_TRUE(env.ctx.dryRun);  // WZJ goes on like Enter and arms the dry run
  EXPECT_EQ(env.keys.readsDone(), 2);
  EXPECT_EQ(Row(env.screen(), 1), "Place the Old Program Disk in Drive A:");
}

// The disk is ready, so the request to place it is skipped and only the room is in question. At
// 100000 bytes the first check and the one after the first Enter fall short of 360000; the
// capacity rises to 1000000 before the second Enter, and the third check passes.
TEST(DiskPrompt, AsksUntilThereIsRoomAndMeasuresAgainAfterEveryEnter) {
  DiskEnv env;
  env.host.makeDir("/a");
  env.host.setCapacity(100000);
  env.type({"", ""});
  env.keys.beforeRead = [&env](int read) {
    if (read == 1) env.host.setCapacity(1000000);
  };
  EXPECT_FALSE(DiskPrompt(env.ctx, "A:", "New DATA WORK", "", 360000, false));
  EXPECT_EQ(Text(env.screen()),
            "At least 360000 bytes required on the New DATA WORK disk\n"
            "Please try again, press <Enter> to continue or 'ABORT' to return to DOS\n"
            "At least 360000 bytes required on the New DATA WORK disk\n"
            "Please try again, press <Enter> to continue or 'ABORT' to return to DOS");
}

// The disk is present, so without alwaysAsk no prompt would be needed. This first request names
// the drive A: alone, whereas the request for a missing disk shows the full path it was given.
TEST(DiskPrompt, AlwaysAskAsksFirstWithTheDriveOnly) {
  DiskEnv env;
  env.host.makeDir("/a");
  env.ctx.alwaysAsk = true;
  env.type({""});
  EXPECT_FALSE(DiskPrompt(env.ctx, "A:\\BIDS\\", "EXTRA BIDS", "", 0, false));
  EXPECT_EQ(Text(env.screen()),
            "Place the EXTRA BIDS Disk in Drive A:\n"
            "Press <Enter> to continue or enter 'ABORT' to return to DOS");
}

TEST(DiskPrompt, AbortOrEndOfInputEndsSilently) {
  // The casts give the list one element type. A bare nullptr has a type of its own, and the loop
  // could not deduce the list from mixed types.
  for (const char* reply : {static_cast<const char*>("abort"), static_cast<const char*>(" Abort "),
                            static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(reply ? reply : "end of input");
    DiskEnv env;
    if (reply) env.type({reply});
    EXPECT_EQ(ExitCodeOf([&] { DiskPrompt(env.ctx, "A:", "Old Data", "", 0, false); }), 0);
    // Unlike AskPath, the disk prompt leaves no message about the abort, and its own text stays on
    // the screen.
    EXPECT_FALSE(ScreenHas(env.screen(), "aborted"));
    EXPECT_EQ(Row(env.screen(), 1), "Place the Old Data Disk in Drive A:");
  }
}

TEST(DiskPrompt, AnUnmappedDriveIsAnInvalidDriveNotAMissingDisk) {
  DiskEnv env;
  // The probe counts only a missing disk or an access error as not ready ...
  EXPECT_FALSE(DiskPrompt(env.ctx, "B:", "Old Data", "", 0, true));
  // ... but no file can be found there, so a check for one reports it missing ...
  EXPECT_TRUE(DiskPrompt(env.ctx, "B:", "Old Data", "ka1mast.dat", 0, true));
  EXPECT_EQ(env.keys.readsDone(), 0);
  // ... or asks for the disk until the user gives up.
  env.type({"", "ABORT"});
  EXPECT_EQ(ExitCodeOf([&] { DiskPrompt(env.ctx, "B:", "Old Data", "ka1mast.dat", 0, false); }), 0);
  EXPECT_EQ(Row(env.screen(), 1), "Place the Old Data Disk in Drive B:");
  EXPECT_EQ(env.keys.readsDone(), 2);
}

// The marks with their blanks take 5 characters on each side, leaving 70 of the 80 columns for
// text, so the column is (70 - length) / 2, rounded up at a half and at least 1. "Done" gives (70
// - 4) / 2 = 33.
TEST(Banner, CentresTheTextBetweenMarks) {
  struct Case {
    std::string text;
    int column;
  };
  const Case cases[] = {
      {"Bids being copied -- Please wait a few minutes", 12},
      {std::string(45, 'x'), 13},  // 12.5 rounds up
      {"Done", 33},
      {std::string(70, 'y'), 1},  // (70 - 70) / 2 is below 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProgramConsoleEnv env;
    env.console.printLine("before");
    Banner(env.ctx, c.text);
    EXPECT_EQ(Row(env.screen(), 2), "");
    EXPECT_EQ(Row(env.screen(), 3),
              std::string(static_cast<std::size_t>(c.column - 1), ' ') + "===  " + c.text + "  ===");
    // The 70-character text fills row 3 to its last column, so the cursor row is compared only for
    // the shorter texts, where one blank row follows the banner.
    if (c.column > 1) {
      EXPECT_EQ(env.screen().row(), 5);
    }
  }
}

}  // namespace
}  // namespace kav
