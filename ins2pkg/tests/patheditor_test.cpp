// The path editor on the fake console: its screens, the starting choices, the edit loop and
// what a save writes into the user file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ins2pkg/patheditor.h"
#include "ins2pkg/tests/editors_fixture.h"

namespace kav::editortest {
namespace {

using testing::Row;
using testing::Rows;
using testing::ScreenHas;

// Runs the path editor against a drive in memory and a queue of typed lines, then checks the
// screens and the saved file. A test builds a UserFile model, stores its bytes, queues the answers
// and runs the editor. Shot k is the screen as it stood when answer k, counted from 0, was about
// to be read, so the order of the answers fixes which shot shows what. An exit code of -1 means
// that the editor returned to its caller, 0 that it ended the program. Saves are judged by making
// the same change in the model and comparing whole files.
const std::string kRowQuestion = "ENTER THE # OF THE PATH TO CHANGE, OR ENTER E TO EXIT:";
const std::string kTitle = std::string(32, ' ') + "PATH EDITOR";

// Reverse video on row 1, columns 1-79; normal video elsewhere (the status line aside).
int EditorAttribute(int r, int c) { return r == 1 && c <= 79 ? 0x70 : 0x07; }

TEST(PathEditor, StartingScreenThenTableOfExistingPathsAndLeavingWritesNothing) {
  EditorEnv env;
  UserFile u;
  env.putUser(u);
  // The first E picks the existing paths and the second leaves the table. As no path was changed,
  // no save question may come between, or the count of two reads below fails.
  EXPECT_EQ(env.run(RunPathEditor, {"e", "E"}), -1);
  ASSERT_EQ(env.reads(), 2) << "E, then E: nothing else is asked";

  EXPECT_EQ(Rows(env.shot(0)),
            Golden({
                {1, kTitle},
                {3, "Use the PATH EDITOR to tell the System where to locate your KAVENDRIAL files;"},
                {4, "i.e., the disk drives and/or paths to directories, etc.  (To leave this"},
                {5, "program without saving changes, type ABORT at any time.)"},
                {7, "Begin by selecting one of the following settings:"},
                {9, "   E = EXISTING Paths in effect in your System (i.e., no change)"},
                {10, "   F = Standard FLOPPY DISK Paths"},
                {11, "   H = Standard HARD DISK Paths"},
                {13, "ENTER THE CODE LETTER OF YOUR CHOICE (E, F, H) OR ABORT:"},
            }));
  ExpectAttributes(env.shot(0), EditorAttribute);

  // The table is not in path number order. The model sets path n to C:\Pn, so the right-hand
  // column shows which number each row edits: row 1 holds path 8 and row 3 path 14.
  EXPECT_EQ(Rows(env.shot(1)),
            Golden({
                {1, kTitle},
                {2, " #       PATH DESCRIPTION               PATH (DRIVE AND DIRECTORY)"},
                {3, "-- ---------------------------- ------------------------------------------"},
                {4, R"( 1 Starter System Database      C:\P8)"},
                {5, R"( 2 Full DB: Master, Asms, Buds  C:\P2)"},
                {6, R"( 3          Costs and Adjs      C:\P14)"},
                {7, R"( 4          Items               C:\P3)"},
                {8, R"( 5          Bids                C:\P4)"},
                {9, R"( 6 Report Text File Output      C:\P5)"},
                {10, R"( 7 Bid Note Files               C:\P6)"},
                {11, R"( 8 Formulas                     C:\P12)"},
                {12, R"( 9 Sample Databases             C:\P9)"},
                {13, R"(10 Help Information             C:\P11)"},
                {14, R"(11 Program Initialization       C:\P7)"},
                {15, R"(12 Programs                     C:\P10)"},
                {16, R"(13 Program Data and Reports     C:\P13)"},
                {17, R"(14 Spreadsheet Interface Output C:\P1)"},
                {18, R"(15 Budget Interface File Output C:\P15)"},
                {19, R"(16 Budget Interface Receiver    C:\P16)"},
                {20, R"(17 Vendor Interface File Output C:\P17)"},
                {21, R"(18 Vendor Interface Receiver    C:\P18)"},
                {23, kRowQuestion},
            }));
  ExpectAttributes(env.shot(1), EditorAttribute);
  EXPECT_EQ(env.shot(1).row(), 23);
  // The question has 54 characters and Rows drops the blank after it, so typing starts in column
  // 56.
  EXPECT_EQ(env.shot(1).col(), 56);
  EXPECT_EQ(env.user(), u.bytes());
}

// The path numbers on drive A in the standard floppy layout; all others are on drive B.
bool OnFloppyA(int path) {
  // These are path numbers, not table rows: path 7, for example, stands on table row 11.
  for (int p : {7, 10, 11, 12, 13, 16, 18}) {
    if (p == path) return true;
  }
  return false;
}

TEST(PathEditor, FloppyAndHardDiskChoicesFillEveryRowAndAlwaysAskToSave) {
  struct Case {
    std::vector<std::string> answers;  // the choice and its questions
    std::string a, b;                  // what the A rows and the B rows get
  };
  // A lone drive letter gains its colon, and answers are turned to upper case, so d becomes D:.
  // The hard disk choice asks one question and gives the answer to all 18 paths, which is why a
  // and b are equal there.
  const std::vector<Case> cases = {
      {{"F", "A", "B"}, "A:", "B:"},
      {{"F", R"(C:\X)", "d"}, R"(C:\X)", "D:"},
      {{"H", R"(c:\kav20)"}, R"(C:\KAV20)", R"(C:\KAV20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers[1]);
    EditorEnv env;
    UserFile u;
    env.putUser(u);
    // The choice and its answers are queued first; run then adds E, which leaves the table, and y,
    // which saves.
    for (const std::string& a : c.answers) env.keys.addLine(a);
    EXPECT_EQ(env.run(RunPathEditor, {"E", "y"}), -1);
    // The two extra reads are the table question and the save question. No row was edited by hand,
    // yet saving is asked because the layout itself replaced the paths.
    ASSERT_EQ(env.reads(), static_cast<int>(c.answers.size()) + 2);
    // The questions follow the choice after an empty line.
    EXPECT_EQ(Row(env.shot(1), 15).substr(0, 6), "ENTER ");
    EXPECT_EQ(Row(env.shot(1), 14), "");
    const platform::Screen& ask = env.shot(env.reads() - 1);
    EXPECT_EQ(Row(ask, 23), "    SAVE CHANGES? (Y/N)");
    // The model takes over all 18 paths. Three paths of 42 bytes fill 126 bytes of a record, and
    // afterPathSave blanks the last two, since a save writes records 13-18 whole.
    for (int n = 1; n <= 18; ++n) u.paths[static_cast<std::size_t>(n)] = OnFloppyA(n) ? c.a : c.b;
    EXPECT_EQ(env.user(), u.afterPathSave());
  }
}

// The hard disk layout changes the paths in memory, so the save question does come up. The file is
// compared with bytes() and not with afterPathSave(), because after N even the two bytes behind
// the paths must stay as they were.
TEST(PathEditor, AnsweringNoToTheSaveQuestionWritesNothing) {
  EditorEnv env;
  UserFile u;
  env.putUser(u);
  EXPECT_EQ(env.run(RunPathEditor, {"H", "D:", "E", "N"}), -1);
  EXPECT_EQ(env.user(), u.bytes());
}

TEST(PathEditor, EditLoopRedrawsRefusesAndChangesRowsInPlace) {
  EditorEnv env;
  UserFile u;
  env.putUser(u);
  // Answer k of this list is typed on shot k and its effect is first seen on shot k + 1. Adding or
  // removing a line moves the shot numbers used below.
  EXPECT_EQ(env.run(RunPathEditor,
                    {
                        "E",
                        "19",           // illegal
                        "0x",           // illegal too
                        "R",            // redraw
                        " 7 ",          // Bid Note Files, path 6
                        "1:",           // refused in place
                        R"(a:\notes)",
                        "-1",           // redraw
                        "1",            // path 8
                        "c:\\starter",
                        "2",
                        "",             // Enter keeps the path
                        "3",
                        R"(\\)",        // empties the row, path 14
                        "0",            // leaves like E
                        "Y",
                    }),
            -1);
  ASSERT_EQ(env.reads(), 16);

  // Shot 2 follows 19, one more than the last row, and shot 3 follows 0x, which must not pass for
  // the 0 that leaves the table.
  for (int k : {2, 3}) {
    EXPECT_EQ(StatusText(env.shot(k)), "Illegal Selection") << k;
    EXPECT_EQ(StatusAttribute(env.shot(k)), 0x87) << "blinking white";
    // The message has 17 characters, and (79 - 17) / 2 gives 31 blanks before it. The position
    // from find counts from 0, so 31 is column 32.
    EXPECT_EQ(env.shot(k).rowText(25).find('I'), 31u) << "centred: column 32";
  }
  // R takes the message away together with the old table, so the status line has to be empty
  // again.
  EXPECT_EQ(StatusText(env.shot(4)), "") << "the redrawn table";
  EXPECT_EQ(Row(env.shot(4), 10), R"( 7 Bid Note Files               C:\P6)");

  // The path is erased and asked for in place.
  EXPECT_EQ(Row(env.shot(5), 10), " 7 Bid Note Files");
  // The table starts on screen row 4, so its row 7 is on screen row 10. The number, a blank, 28
  // characters of description and another blank take 32 columns, which puts the path in column 33.
  EXPECT_EQ(env.shot(5).row(), 10);
  EXPECT_EQ(env.shot(5).col(), 33);
  // A refused path: the message on the status line, the typed text erased, asked again there.
  EXPECT_EQ(StatusText(env.shot(6)), "Illegal drive letter");
  EXPECT_EQ(Row(env.shot(6), 10), " 7 Bid Note Files");
  EXPECT_EQ(env.shot(6).col(), 33);
  // Accepted: the row shows the new path, the prompt row is blank before it is asked again.
  EXPECT_EQ(Row(env.shot(7), 10), R"( 7 Bid Note Files               A:\NOTES)");
  // The refusal message must not outlive the accepted answer.
  EXPECT_EQ(StatusText(env.shot(7)), "");
  EXPECT_EQ(Row(env.shot(7), 23), kRowQuestion);

  // Shot 12 comes after the empty answer to row 2, shot 14 after the answer that empties row 3.
  EXPECT_EQ(Row(env.shot(12), 5), R"( 2 Full DB: Master, Asms, Buds  C:\P2)");
  EXPECT_EQ(Row(env.shot(14), 6), R"( 3          Costs and Adjs)");

  // Rows 7, 1 and 3 edit paths 6, 8 and 14; row 2 was left alone. The redraw asked for with -1
  // came after the change to path 6, so the saved file also shows that a redraw keeps changes not
  // yet saved.
  u.paths[6] = R"(A:\NOTES)";
  u.paths[8] = R"(C:\STARTER)";
  u.paths[14] = "";
  EXPECT_EQ(env.user(), u.afterPathSave());
}

// A user file of another length than its layout reads without a word (past its end the records
// are NUL bytes), so the table of existing paths says so on the status line; nothing is written.
TEST(PathEditor, ExistingPathsOfAUserFileOfTheWrongLengthAreShownWithANoteOnTheStatusLine) {
  const std::string kCutNote = "KAVUSER.DAT is damaged: 300 bytes, expected 2,304; its values may be wrong";
  EditorEnv env;
  // The 300 bytes are two whole records and 44 bytes of the third. The path records 13-18 lie
  // wholly past the end, so each row of the table shows an empty path.
  const std::string cut = UserFile().bytes().substr(0, 300);
  env.host.writeFile("/c/KAVUSER.DAT", cut);
  EXPECT_EQ(env.run(RunPathEditor, {"E", "E"}), -1);
  ASSERT_EQ(env.reads(), 2);
  EXPECT_EQ(Rows(env.shot(1)),
            Golden({
                {1, kTitle},
                {2, " #       PATH DESCRIPTION               PATH (DRIVE AND DIRECTORY)"},
                {3, "-- ---------------------------- ------------------------------------------"},
                {4, " 1 Starter System Database"},
                {5, " 2 Full DB: Master, Asms, Buds"},
                {6, " 3          Costs and Adjs"},
                {7, " 4          Items"},
                {8, " 5          Bids"},
                {9, " 6 Report Text File Output"},
                {10, " 7 Bid Note Files"},
                {11, " 8 Formulas"},
                {12, " 9 Sample Databases"},
                {13, "10 Help Information"},
                {14, "11 Program Initialization"},
                {15, "12 Programs"},
                {16, "13 Program Data and Reports"},
                {17, "14 Spreadsheet Interface Output"},
                {18, "15 Budget Interface File Output"},
                {19, "16 Budget Interface Receiver"},
                {20, "17 Vendor Interface File Output"},
                {21, "18 Vendor Interface Receiver"},
                {23, kRowQuestion},
                {25, "  " + kCutNote},
            }));
  EXPECT_EQ(StatusAttribute(env.shot(1)), 0x87) << "blinking white, as the editors' errors";
  EXPECT_EQ(env.shot(1).row(), 23) << "the cursor is back at the question";
  EXPECT_EQ(env.shot(1).col(), 56);
  // Leaving with E must not pad or mend the short file.
  EXPECT_EQ(env.user(), cut);

  // A longer file says its own length; the floppy and hard-disk layouts show no values read
  // from the file, so they carry no note.
  struct Case {
    std::string bytes;
    std::vector<std::string> script;
    std::string status;
  };
  // The first case is one record too long and the second one byte too short. In the long file all
  // 18 paths can be read, but the note appears all the same, because it goes by the length alone.
  const std::string sound = UserFile().bytes();
  const std::vector<Case> cases = {
      {sound + std::string(128, 'x'), {"E", "E"},
       "KAVUSER.DAT is damaged: 2,432 bytes, expected 2,304; its values may be wrong"},
      {sound.substr(0, 2303), {"E", "E"}, "KAVUSER.DAT is damaged: 2,303 bytes, expected 2,304; its values may be wrong"},
      {cut, {"F", "A", "B", "E", "N"}, ""},
      {cut, {"H", "C:\\KAV20", "E", "N"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.front() + " on " + std::to_string(c.bytes.size()) + " bytes");
    EditorEnv other;
    other.host.writeFile("/c/KAVUSER.DAT", c.bytes);
    // The whole script is queued here, so run is given no lines of its own.
    for (const std::string& l : c.script) other.keys.addLine(l);
    EXPECT_EQ(other.run(RunPathEditor, {}), -1);
    // The table comes up after the choice and its questions: one answer for E, two for H and three
    // for F, which gives shots 1, 2 and 3.
    const int table = c.script.front() == "E" ? 1 : c.script.front() == "F" ? 3 : 2;
    EXPECT_EQ(Row(other.shot(table), 23), kRowQuestion);
    EXPECT_EQ(StatusText(other.shot(table)), c.status);
    EXPECT_EQ(other.user(), c.bytes);
  }
}

TEST(PathEditor, AbortAtAnyQuestionEndsWithoutSaving) {
  // The scripts abort at the first choice, at the second floppy question, after a path was typed
  // for row 7, and at the save question, when the new layout is already in memory.
  for (const std::vector<std::string>& script :
       std::vector<std::vector<std::string>>{{"abort"}, {"F", "A", " Abort "}, {"E", "7", "X:", "ABORT"},
                                             {"H", "D:", "E", "abort"}}) {
    SCOPED_TRACE(script.back());
    EditorEnv env;
    UserFile u;
    env.putUser(u);
    for (const std::string& l : script) env.keys.addLine(l);
    EXPECT_EQ(env.run(RunPathEditor, {}), 0);
    EXPECT_TRUE(ScreenHas(env.screen(), "ABORT entered by user"));
    EXPECT_TRUE(ScreenHas(env.screen(), "Program aborted."));
    EXPECT_EQ(env.user(), u.bytes());
  }
}

TEST(PathEditor, MissingWorkDiskIsAskedForAndMissingUserFileEndsTheProgram) {
  EditorEnv env;
  // Without the site file the disk check fails before the starting screen, so shot 0 is the
  // request for the disk, and ABORT has to work there too.
  env.host.remove("/c/KAVSITE.DAT");
  EXPECT_EQ(env.run(RunPathEditor, {"ABORT"}), 0);
  EXPECT_EQ(Row(env.shot(0), 12), "Insert Help Information Work Disk disk in Drive C");

  // EditorEnv stores a site file but no user file, so the disk check passes and the missing user
  // file is met next. Running out of input would give exit code 0 as well; the message text tells
  // the two apart.
  EditorEnv none;
  EXPECT_EQ(none.run(RunPathEditor, {}), 0);
  EXPECT_TRUE(ScreenHas(none.screen(), "File C:KAVUSER.DAT not found"));
  EXPECT_TRUE(ScreenHas(none.screen(), "Program aborted."));
}

}  // namespace
}  // namespace kav::editortest
