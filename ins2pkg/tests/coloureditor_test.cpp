// The colour editor on the fake console: its screen with every cell's colours, the loop, the
// built-in sets, colour files, and what a save writes into the user file.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ins2pkg/coloureditor.h"
#include "ins2pkg/tests/editors_fixture.h"

namespace kav::editortest {
namespace {

using testing::Row;
using testing::Rows;
using testing::ScreenHas;

// Expected values of colour entries 1 to 36, stored from index 0: entry n is kMono[n - 1].
constexpr std::array<int, 36> kMono = {7, 15, 7, 7, 7, 7, 7, 240, 112, 7, 15, 112, 135, 112, 7, 135, 15, 112,
                                       7, 7, 7, 135, 7, 15, 7, 15, 7, 15, 112, 135, 7, 7, 112, 15, 112, 7};
// The colour-table entry of each item, 1-27.
constexpr std::array<int, 28> kEntry = {0, 2, 3, 5, 17, 34, 6, 18, 4, 22, 33, 1, 9, 14, 8,
                                        15, 16, 19, 27, 28, 29, 30, 10, 11, 12, 13, 23, 24};

// Its return on row 23 shows that the editor is back in its loop.
const std::string kLoop = "ENTER THE # TO CHANGE, M=MONOCHROME, C=COLOR, L=LOAD, S=SAVE, E=EXIT:";

// Entries 37 to 60 keep the fixture's defaults, as the built-in set has no values for them.
UserFile MonoUser() {
  UserFile u;
  for (int i = 1; i <= 36; ++i) u.colours[static_cast<std::size_t>(i)] = kMono[static_cast<std::size_t>(i - 1)];
  return u;
}

// The exact text of a colour file: a heading, then entries 1 to 60, each on its own line between
// two blanks. Index 0 of the table is not written.
std::string ColFile(const std::array<int, 61>& t) {
  std::string s = "KAVENDRIAL COLORS V3.0\r\n";
  for (int i = 1; i <= 60; ++i) s += " " + std::to_string(t[static_cast<std::size_t>(i)]) + " \r\n";
  return s;
}

// The attribute every cell of the editor screen should have, items shown in their values.
int ScreenAttribute(const std::array<int, 61>& colours, int r, int c) {
  // The title bar covers 79 cells; column 80 stays normal.
  if (r == 1) return c <= 79 ? 0x70 : 0x07;
  // The chart shows each number in its own colour, 16 to a row and four cells wide: row 3, column
  // 8 gives 16, and row 9, column 71 gives 7 * 16 + 15 = 127.
  if (r >= 2 && r <= 9 && c >= 8 && c <= 71) return (r - 2) * 16 + (c - 8) / 4;
  // Items run down three columns of ten, 26 cells apart, and only the four cells of the code are
  // coloured. Row 15, column 30 is item 14, which kEntry maps to entry 8. The limit of 27 ends the
  // third column at row 18.
  if (r >= 12 && r <= 21) {
    for (int col = 0; col < 3; ++col) {
      const int item = col * 10 + (r - 12) + 1;
      const int first = col * 26 + 4;
      if (item <= 27 && c >= first && c < first + 4) {
        return colours[static_cast<std::size_t>(kEntry[static_cast<std::size_t>(item)])];
      }
    }
  }
  return 0x07;
}

TEST(ColourEditor, ScreenShowsTheChartAndEveryItemInItsOwnColoursAndEAsksNothing) {
  EditorEnv env;
  const UserFile u = MonoUser();
  env.putUser(u);
  // In these tests run gives -1 when the editor returns by itself and 0 when ABORT ends the
  // program.
  EXPECT_EQ(env.run(RunColourEditor, {"e"}), -1);
  // One read means that E left at once, with no save question. shot(k) is the screen as it stood
  // at read k, counted from 0.
  ASSERT_EQ(env.reads(), 1);
  const platform::Screen& s = env.shot(0);
  EXPECT_EQ(Rows(s),
            Golden({
                {1, "                                COLOR EDITOR"},
                {2, "------>   0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15 ADD"},
                {3, "You may  16  17  18  19  20  21  22  23  24  25  26  27  28  29  30  31 128"},
                {4, "choose   32  33  34  35  36  37  38  39  40  41  42  43  44  45  46  47 TO"},
                {5, "from     48  49  50  51  52  53  54  55  56  57  58  59  60  61  62  63 THESE"},
                {6, "any of   64  65  66  67  68  69  70  71  72  73  74  75  76  77  78  79 VALUES"},
                {7, "these    80  81  82  83  84  85  86  87  88  89  90  91  92  93  94  95 IF"},
                {8, "colors   96  97  98  99 100 101 102 103 104 105 106 107 108 109 110 111 BLINKING"},
                {9, "------> 112 113 114 115 116 117 118 119 120 121 122 123 124 125 126 127 DESIRED"},
                {11, " # CODE TEXT TYPE          # CODE TEXT TYPE          # CODE TEXT TYPE"},
                {12, " 1   15 Data              11    7 Lines             21  135 Help Msg Warnings"},
                {13, " 2    7 Unchangeable Data 12  112 Current Field     22    7 Text in Prompt"},
                {14, " 3    7 Wordkeys          13  112 Error Messages    23   15 Bold Prompt Text"},
                {15, " 4   15 Shortcut Letters  14  240 Error Msg Arrows  24  112 Keys in Prompts"},
                {16, " 5   15 Reference #s      15    7 Information Msgs  25  135 Prompt Warnings"},
                {17, " 6    7 Screen Text       16  135 Wait Messages     26    7 Report Data"},
                {18, " 7  112 Window Titles     17    7 No Message        27   15 Report Bold Data"},
                {19, " 8    7 Warning Text      18    7 Help Message Text"},
                {20, " 9  135 Emphatic Warnings 19   15 Help Msg Bold"},
                {21, "10  112 Status Notes      20  112 Help Msg Keys"},
                {23, kLoop},
            }));
  ExpectAttributes(s, [&](int r, int c) { return ScreenAttribute(u.colours, r, c); });
  // Spot checks with literal values, independent of ScreenAttribute: column 59 is the last code
  // cell of item 25, and column 33 the last of items 12 and 14.
  EXPECT_EQ(s.cell(16, 59).attr, 0x87) << "135: white on black, blinking";
  EXPECT_EQ(s.cell(15, 33).attr, 0xF0) << "240: black on white, blinking";
  EXPECT_EQ(s.cell(13, 33).attr, 0x70) << "112: black on white";
  EXPECT_EQ(env.user(), u.bytes());
}

// A user file cut short reads its colour record past the end as NUL bytes: every item shows 0,
// with a note on the status line that the file is damaged; leaving writes nothing.
TEST(ColourEditor, AUserFileOfTheWrongLengthIsShownWithANoteOnTheStatusLine) {
  EditorEnv env;
  // With records of 128 bytes, record 5 starts at offset 512, well past the 300 bytes kept.
  const std::string cut = MonoUser().bytes().substr(0, 300);
  env.host.writeFile("/c/KAVUSER.DAT", cut);
  EXPECT_EQ(env.run(RunColourEditor, {"E"}), -1);
  ASSERT_EQ(env.reads(), 1);
  const platform::Screen& s = env.shot(0);
  EXPECT_EQ(Row(s, 12), " 1    0 Data              11    0 Lines             21    0 Help Msg Warnings");
  EXPECT_EQ(Row(s, 23), kLoop);
  EXPECT_EQ(Row(s, 25), "  KAVUSER.DAT is damaged: 300 bytes, expected 2,304; its values may be wrong");
  // The blinking white of an error message, kStatusError.
  EXPECT_EQ(StatusAttribute(s), 0x87);
  EXPECT_EQ(env.user(), cut);

  // A sound file leaves the status line blank (the first test checks every cell of it).
  EditorEnv sound;
  sound.putUser(MonoUser());
  EXPECT_EQ(sound.run(RunColourEditor, {"E"}), -1);
  EXPECT_EQ(Row(sound.shot(0), 25), "");
}

TEST(ColourEditor, NewColourForAnItemIsShownAndSavedIntoTheColourRecord) {
  EditorEnv env;
  UserFile u = MonoUser();
  env.putUser(u);
  // Answers in order: two illegal choices, item 1 with a refused 300 and an accepted 200, a
  // redraw, item 14 left as it was, a second redraw, then exit and yes. That makes 11 reads.
  EXPECT_EQ(env.run(RunColourEditor, {"28", "0x", " 1 ", "300", "200", "R", "14", "", "-1", "E", "Y"}), -1);
  ASSERT_EQ(env.reads(), 11);
  // Shots 1 and 2 follow "28", one past the last item, and "0x", which yields no item number.
  for (int k : {1, 2}) {
    EXPECT_EQ(StatusText(env.shot(k)), "Illegal Selection") << k;
    EXPECT_EQ(StatusAttribute(env.shot(k)), 0x87);
  }
  EXPECT_EQ(Row(env.shot(3), 23), "    NEW COLOR:");
  // The prompt starts at column 5 and takes 11 cells with its closing blank, so the answer begins
  // at column 16.
  EXPECT_EQ(env.shot(3).col(), 16);
  EXPECT_EQ(StatusText(env.shot(4)), "Enter number between 0 and 255");
  EXPECT_EQ(Row(env.shot(4), 23), "    NEW COLOR:") << "the refused answer is erased";
  // Accepted: item 1 shows 200 in colour 200, the prompt row is asked afresh.
  EXPECT_EQ(Row(env.shot(5), 12).substr(0, 26), " 1  200 Data              ");
  // Column 6 lies in the code cells of item 1 and takes the new colour; column 9 is in its
  // description, which stays normal.
  EXPECT_EQ(env.shot(5).cell(12, 6).attr, 200);
  EXPECT_EQ(env.shot(5).cell(12, 9).attr, 0x07);
  EXPECT_EQ(Row(env.shot(5), 23), kLoop);
  EXPECT_EQ(StatusText(env.shot(5)), "");
  // An empty answer keeps the value.
  EXPECT_EQ(Row(env.shot(8), 15).substr(26, 26), "14  240 Error Msg Arrows  ");
  EXPECT_EQ(Row(env.shot(10), 23), "    SAVE THESE AS CURRENT COLORS? (Y/N)");

  // Item 1 is kept in entry 2. The whole file is compared, so a stray change elsewhere would fail
  // too.
  u.colours[2] = 200;
  EXPECT_EQ(env.user(), u.afterColourSave());
}

TEST(ColourEditor, BuiltInSetsReplaceTheFirstThirtySixEntriesOrTheStandardFileAll) {
  {
    // With no standard file in the folder, M falls back on the built-in 36 values.
    EditorEnv env;  // no MONO.COL
    UserFile u;
    env.putUser(u);
    EXPECT_EQ(env.run(RunColourEditor, {"m", "E", "Y"}), -1);
    EXPECT_EQ(StatusText(env.shot(1)), "Monochrome Colors Loaded");
    EXPECT_EQ(StatusAttribute(env.shot(1)), 0x07);
    EXPECT_EQ(Row(env.shot(1), 15).substr(26, 26), "14  240 Error Msg Arrows  ");
    for (int i = 1; i <= 36; ++i) u.colours[static_cast<std::size_t>(i)] = kMono[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(env.user(), u.afterColourSave()) << "entries 37-60 as they were";
  }
  {
    EditorEnv env;
    UserFile u;
    env.putUser(u);
    std::array<int, 61> inFile{};
    // Gives 199 down to 140, all different, so an entry stored in the wrong place would be
    // noticed.
    for (int i = 1; i <= 60; ++i) inFile[static_cast<std::size_t>(i)] = 200 - i;
    env.host.writeFile("/c/COLOR.COL", ColFile(inFile));
    EXPECT_EQ(env.run(RunColourEditor, {"C", "E", "Y"}), -1);
    EXPECT_EQ(StatusText(env.shot(1)), "Colors Loaded");
    u.colours = inFile;
    EXPECT_EQ(env.user(), u.afterColourSave());
  }
}

TEST(ColourEditor, LoadingAFileShowsItAndAFailedLoadStillCountsAsAChange) {
  EditorEnv env;
  UserFile u;
  env.putUser(u);
  const UserFile mono = MonoUser();
  env.host.writeFile("/c/MONO.COL", ColFile(mono.colours));
  // Holds two of the 60 values, so the load must fail.
  env.host.writeFile("/c/SHORT.COL", "KAVENDRIAL COLORS V3.0\r\n 7 \r\n 7 \r\n");
  // The blank name returns to the loop without loading, and " short" shows that a name is trimmed,
  // put in capitals and given .COL.
  EXPECT_EQ(env.run(RunColourEditor, {"L", "", "L", " short", "L", "mono", "E", "Y"}), -1);
  ASSERT_EQ(env.reads(), 8);
  EXPECT_EQ(Row(env.shot(1), 23), "LOAD COLORS FROM FILENAME (Default .COL) (Blank=Don't Load):");
  EXPECT_EQ(StatusText(env.shot(4)), "Error: Could not read file SHORT.COL");
  EXPECT_EQ(StatusAttribute(env.shot(4)), 0x87);
  EXPECT_EQ(StatusText(env.shot(6)), "Loaded MONO.COL");
  ExpectAttributes(env.shot(6), [&](int r, int c) {
    // Row 25 is compared with itself, which exempts it, because it carries the "Loaded" message.
    return r == 25 ? env.shot(6).cell(r, c).attr : ScreenAttribute(mono.colours, r, c);
  });
  u.colours = mono.colours;
  EXPECT_EQ(env.user(), u.afterColourSave());

  // A load that fails alone still asks the save question.
  EditorEnv failed;
  failed.putUser(u);
  // Nothing was loaded, yet leaving still asks; the N then keeps the user file as it was.
  EXPECT_EQ(failed.run(RunColourEditor, {"L", "missing", "E", "N"}), -1);
  EXPECT_EQ(StatusText(failed.shot(2)), "Error: Could not read file MISSING.COL");
  EXPECT_EQ(Row(failed.shot(3), 23), "    SAVE THESE AS CURRENT COLORS? (Y/N)");
  EXPECT_EQ(failed.user(), u.bytes());
}

TEST(ColourEditor, SavingAFileWritesEveryEntryAndIsNoChange) {
  EditorEnv env;
  const UserFile u = MonoUser();
  env.putUser(u);
  // The change of item 5 to 99 is what brings up the save question at the end, not the file saves.
  // A blank name writes nothing, and the last name points to a folder that does not exist.
  EXPECT_EQ(env.run(RunColourEditor, {"5", "99", "S", "myset", "S", "", "S", R"(\nodir\x)", "E", "N"}), -1);
  ASSERT_EQ(env.reads(), 10);
  EXPECT_EQ(Row(env.shot(3), 23), "SAVE COLORS TO FILENAME (Default .COL) (Blank=Don't Save):");
  EXPECT_EQ(StatusText(env.shot(4)), "Saved MYSET.COL");
  EXPECT_EQ(StatusAttribute(env.shot(4)), 0x07);
  EXPECT_EQ(StatusText(env.shot(8)), "Error: Could not write file \\NODIR\\X.COL");
  std::array<int, 61> want = u.colours;
  // The file holds the edited table, although the user file still has the old value.
  want[34] = 99;  // item 5, Reference #s
  EXPECT_EQ(env.file("/c/MYSET.COL"), ColFile(want));
  EXPECT_EQ(env.user(), u.bytes()) << "the user file only on yes";

  // Saving a file alone is no change: nothing is asked when leaving.
  EditorEnv only;
  only.putUser(u);
  // A name with its own extension does not get .COL. Three reads prove that no save question came.
  EXPECT_EQ(only.run(RunColourEditor, {"S", "my.set", "E"}), -1);
  EXPECT_EQ(only.reads(), 3);
  EXPECT_EQ(only.file("/c/MY.SET"), ColFile(u.colours));
  EXPECT_EQ(only.user(), u.bytes());
}

TEST(ColourEditor, AbortEndsWithoutSavingAndTheWorkDiskIsAskedFor) {
  EditorEnv env;
  const UserFile u = MonoUser();
  env.putUser(u);
  // ABORT is typed at the question for item 3's new colour, after M has replaced the set; both are
  // dropped.
  EXPECT_EQ(env.run(RunColourEditor, {"M", "3", "abort"}), 0);
  EXPECT_TRUE(ScreenHas(env.screen(), "ABORT entered by user"));
  EXPECT_EQ(env.user(), u.bytes());

  EditorEnv noDisk;
  // This is the file the editor looks for to know the work disk; without it the disk prompt comes
  // before the editor's screen.
  noDisk.host.remove("/c/KAVSITE.DAT");
  EXPECT_EQ(noDisk.run(RunColourEditor, {"ABORT"}), 0);
  EXPECT_EQ(Row(noDisk.shot(0), 12), "Insert Help Work Disk disk in Drive C");
}

}  // namespace
}  // namespace kav::editortest
