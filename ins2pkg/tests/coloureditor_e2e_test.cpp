// The colour editor through the built program on a real terminal: one colour changed, saved to
// a colour file and to the user file.
#include <gtest/gtest.h>

#include <string>

#include "ins2pkg/tests/editors_fixture.h"
#include "ins2pkg/tests/editors_terminal.h"

namespace kav::editortest {
namespace {

// Adds nothing to the shared terminal fixture; it only gives these tests their own suite name.
class ColourEditorTerminal : public EditorTerminal {};

TEST_F(ColourEditorTerminal, ChangesAColourAndSavesItToAFileAndTheUserFile) {
  UserFile u;
  // Colour entry 2 is shown as item 1, so the screen is expected to list 15 beside number 1.
  u.colours[2] = 15;  // item 1, Data
  ASSERT_TRUE(start(u, "c"));

  const std::string loop = "ENTER THE # TO CHANGE, M=MONOCHROME, C=COLOR, L=LOAD, S=SAVE, E=EXIT:";
  ASSERT_TRUE(run.waitFor(loop)) << run.pane();
  EXPECT_NE(run.pane().find("------> 112 113 114 115 116 117 118 119 120 121 122 123 124 125 126 127 DESIRED"),
            std::string::npos)
      << run.pane();
  EXPECT_NE(run.pane().find(" 1   15 Data"), std::string::npos) << run.pane();
  run.type("1");
  ASSERT_TRUE(run.waitFor("NEW COLOR:")) << run.pane();
  run.type("200");
  // The redrawn row shows that the new colour was taken before the test goes on to save it.
  ASSERT_TRUE(run.waitFor(" 1  200 Data")) << run.pane();
  ASSERT_TRUE(run.waitFor(loop)) << run.pane();
  run.type("S");
  ASSERT_TRUE(run.waitFor("SAVE COLORS TO FILENAME (Default .COL) (Blank=Don't Save):")) << run.pane();
  // Typed in small letters and without an extension, to check that the file becomes MYSET.COL.
  run.type("myset");
  ASSERT_TRUE(run.waitFor("Saved MYSET.COL")) << run.pane();
  run.type("E");
  ASSERT_TRUE(run.waitFor("SAVE THESE AS CURRENT COLORS? (Y/N)")) << run.pane();
  run.type("Y");
  ASSERT_TRUE(run.waitForExit()) << run.pane();
  EXPECT_EQ(run.exitLine(), "EXIT=0\n");

  // Changed only after the program has ended, so the same record that set up the start now
  // describes the expected result.
  u.colours[2] = 200;
  EXPECT_EQ(dir.read("KAVUSER.DAT"), u.afterColourSave());
  std::string col = "KAVENDRIAL COLORS V3.0\r\n";
  // Each of the 60 entries stands on its own line between two blanks; entry 2 must read " 200 ".
  for (int i = 1; i <= 60; ++i) col += " " + std::to_string(u.colours[static_cast<std::size_t>(i)]) + " \r\n";
  EXPECT_EQ(dir.read("MYSET.COL"), col);
}

// A user file cut short in a real folder: its length as the host gives it is named on the
// status line above the colours read, and leaving writes nothing.
TEST_F(ColourEditorTerminal, AUserFileCutShortIsNamedOnTheStatusLine) {
  const std::string cut = UserFile().bytes().substr(0, 300);
  ASSERT_TRUE(start(cut, "c"));
  ASSERT_TRUE(run.waitFor("KAVUSER.DAT is damaged: 300 bytes, expected 2,304; its values may be wrong")) << run.pane();
  EXPECT_NE(run.pane().find(" 1    0 Data"), std::string::npos) << run.pane();
  run.type("E");
  ASSERT_TRUE(run.waitForExit()) << run.pane();
  EXPECT_EQ(run.exitLine(), "EXIT=0\n");
  EXPECT_EQ(dir.read("KAVUSER.DAT"), cut);
}

}  // namespace
}  // namespace kav::editortest
