// The path editor through the built program on a real terminal: one row changed and saved.
#include <gtest/gtest.h>

#include <string>

#include "ins2pkg/tests/editors_fixture.h"
#include "ins2pkg/tests/editors_terminal.h"

namespace kav::editortest {
namespace {

// Drives the path editor of the built program in a terminal, from the opening choice through one
// changed row to the saved file. Each step waits for its text on the screen before the next line
// is typed, so that no input runs ahead of the program.
class PathEditorTerminal : public EditorTerminal {};

TEST_F(PathEditorTerminal, ChangesARowAndSavesItUnderItsPathNumber) {
  UserFile u;
  ASSERT_TRUE(start(u, "D"));

  ASSERT_TRUE(run.waitFor("ENTER THE CODE LETTER OF YOUR CHOICE (E, F, H) OR ABORT:")) << run.pane();
  EXPECT_NE(run.pane().find("   H = Standard HARD DISK Paths"), std::string::npos);
  run.type("e");
  ASSERT_TRUE(run.waitFor("ENTER THE # OF THE PATH TO CHANGE, OR ENTER E TO EXIT:")) << run.pane();
  EXPECT_NE(run.pane().find(R"( 7 Bid Note Files               C:\P6)"), std::string::npos) << run.pane();
  run.type("7");
  ASSERT_TRUE(run.waitFor(" 7 Bid Note Files\n")) << "the old path is erased\n" << run.pane();
  run.type(R"(a:\notes)");
  ASSERT_TRUE(run.waitFor(R"( 7 Bid Note Files               A:\NOTES)")) << run.pane();
  run.type("E");
  ASSERT_TRUE(run.waitFor("SAVE CHANGES? (Y/N)")) << run.pane();
  run.type("Y");
  ASSERT_TRUE(run.waitForExit()) << run.pane();
  EXPECT_EQ(run.exitLine(), "EXIT=0\n");

  // Row 7 of the table edits path 6. The expected file is changed only now, because start wrote
  // the original from the same object.
  u.paths[6] = R"(A:\NOTES)";
  EXPECT_EQ(dir.read("KAVUSER.DAT"), u.afterPathSave());
}

}  // namespace
}  // namespace kav::editortest
