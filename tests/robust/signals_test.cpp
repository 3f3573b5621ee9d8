// SIGINT and SIGTERM while the built program waits at a prompt on a real 80 x 25 terminal
// (under tmux, on a demo installation in a scratch folder): the program ends by the signal and
// the terminal is as it was, line editing and echo on and the cursor shown.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"
#include "testsupport/tmux_session.h"
#include "tools/kavdemo/demogen.h"

namespace kav::testing {
namespace {

TEST(Signals, AtAPromptRestoreTheTerminal) {
  KAV_SKIP_WITHOUT_TMUX();
  struct Case {
    const char* name;
    const char* letter;  // the function to start, or none for the menu
    const char* prompt;  // what the screen shows while the program waits
    int signal;
  };
  const Case cases[] = {
      {"SIGINT at the menu", "", "TO SELECT A FUNCTION", SIGINT},
      {"SIGTERM in the path editor", "D", "ENTER THE CODE LETTER OF YOUR CHOICE", SIGTERM},
      {"SIGINT at the update's disk prompt", "B", "Press <Enter> to continue", SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("kav-signals");
    ASSERT_FALSE(dir.path.empty());
    std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
    std::string error;
    const std::string root = dir.path + "/demo";
    ASSERT_TRUE(demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error)) << error;

    const std::string after = dir.path + "/stty";
    TmuxSession term(dir.path);
    ASSERT_TRUE(term.start(root + "/C/KAV20",
                           ProgramLine(BuiltProgram("kavutil"), {{"KAVDRIVES", demo::DriveMap(root)}}, c.letter),
                           "stty -a > " + Quote(after)));
    ASSERT_TRUE(term.waitFor(c.prompt)) << term.pane();

    const pid_t pid = term.programPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, c.signal), 0);
    ASSERT_TRUE(term.waitForExit()) << term.pane();

    EXPECT_EQ(term.exitLine(), "EXIT=" + std::to_string(128 + c.signal) + "\n") << "ended by the signal";
    const std::string modes = ReadHostFile(after);
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(term.tmux("display-message -p -t kav '#{cursor_flag}'").out, "1\n") << "the cursor is shown";
  }
}

}  // namespace
}  // namespace kav::testing
