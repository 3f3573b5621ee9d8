// The path editor through the built program on a real terminal: one row changed and saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ins2pkg/tests/editors_fixture.h"
#include "ins2pkg/tests/editors_terminal.h"

namespace kav::editortest {
namespace {

TEST(PathEditorTerminal, ChangesARowAndSavesItUnderItsPathNumber) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal test is skipped";
  ASSERT_TRUE(std::filesystem::exists(std::string(KAV_BIN_DIR) + "/kavutil"))
      << "the kavutil program must be built first";
  TerminalRun run;
  ASSERT_FALSE(run.dir().empty());
  UserFile u;
  WriteHostFile(run.dir() + "/KAVUSER.DAT", u.bytes());
  WriteHostFile(run.dir() + "/KAVSITE.DAT", std::string(204, 'S'));
  ASSERT_TRUE(run.start("D"));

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
  ASSERT_TRUE(run.waitFor("SHELL-BACK")) << run.pane();
  EXPECT_EQ(run.exitLine(), "EXIT=0\n");

  u.paths[6] = R"(A:\NOTES)";
  EXPECT_EQ(ReadHostFile(run.dir() + "/KAVUSER.DAT"), u.afterPathSave());
}

}  // namespace
}  // namespace kav::editortest
