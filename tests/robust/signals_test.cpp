// SIGINT and SIGTERM while the built program waits at a prompt on a real 80 x 25 terminal
// (under tmux, on a demo installation in a scratch folder): the program ends by the signal and
// the terminal is as it was, line editing and echo on and the cursor shown. A signal in the
// middle of a bid copy leaves the bid whole or absent, and no work file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/hostfs.h"
#include "tests/robust/robust_env.h"
#include "testsupport/host_scratch.h"
#include "testsupport/tmux_session.h"
#include "tools/kavdemo/demogen.h"

namespace kav::testing {
namespace {

// Writes the demo installation into the scratch folder; where it is, or "" when that failed.
std::string WriteDemoIn(const ScratchDir& dir) {
  if (dir.path.empty()) return "";
  std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
  std::string error;
  const std::string root = dir.path + "/demo";
  if (!demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error)) {
    ADD_FAILURE() << error;
    return "";
  }
  return root;
}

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
    const std::string root = WriteDemoIn(dir);
    ASSERT_FALSE(root.empty());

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

// Files of the folder whose names start with a dot (named work files).
std::vector<std::string> DotFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

// Does the process hold a work file in the folder open (named, or without a name)?
bool HoldsWorkFile(pid_t pid, const std::string& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || target.rfind(folder + "/", 0) != 0) continue;
    const char first = target[folder.size() + 1];
    if (first == '.' || first == '#') return true;  // a file without a name shows as "#inode (deleted)"
  }
  return false;
}

// Waits until the process holds a work file in the folder; false after a long while.
bool WaitForWorkFile(pid_t pid, const std::string& folder) {
  for (int i = 0; i < 20000; ++i) {
    if (HoldsWorkFile(pid, folder)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

TEST(Signals, DuringABidCopyLeaveTheBidWholeOrAbsent) {
  struct Case {
    const char* name;
    bool terminal;  // on a terminal under tmux; else answers from a file and output to a pipe
    int signal;
    bool replacing;  // earlier copies of the bids are there, so the copies go to named work files
  };
  const Case cases[] = {{"Ctrl-C on a terminal", true, SIGINT, false},
                        {"SIGTERM without a terminal", false, SIGTERM, false},
                        {"SIGTERM replacing earlier copies", false, SIGTERM, true}};
  const std::string earlier = "an earlier copy";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.terminal && !TmuxSession::Available()) continue;
    ScratchDir dir("kav-signals");
    const std::string root = WriteDemoIn(dir);
    ASSERT_FALSE(root.empty());
    // Large bids, holes but for their headers, so that each copy takes a while.
    constexpr off_t kBidBytes = 256 << 20;
    for (const char* bid : {"KA1J1.DAT", "KA1J2.DAT", "KA1J3.DAT"}) {
      const std::string path = root + "/A/" + bid;
      ASSERT_EQ(truncate(path.c_str(), kBidBytes), 0) << path;
    }
    const std::string install = root + "/C/KAV20";
    if (c.replacing) {
      for (const char* bid : {"KA1J1.DAT", "KA1J2.DAT", "KA1J3.DAT"}) WriteHostFile(install + "/" + bid, earlier);
    }

    pid_t pid = -1;
    std::unique_ptr<TmuxSession> term;
    if (c.terminal) {
      term = std::make_unique<TmuxSession>(dir.path);
      ASSERT_TRUE(term->start(install, ProgramLine(BuiltProgram("kavutil"), {{"KAVDRIVES", demo::DriveMap(root)}}, "B")));
      ASSERT_TRUE(term->waitFor("Press <Enter> to continue")) << term->pane();
      term->type("");
      ASSERT_TRUE(term->waitFor("Old Data Disk")) << term->pane();
      term->type("A:");
      ASSERT_TRUE(term->waitFor("Is that correct")) << term->pane();
      term->type("");
      pid = term->programPid();
    } else {
      dir.write("answers", "\nA:\n\n");
      const std::string answers = dir.path + "/answers", drives = demo::DriveMap(root);
      pid = robust::StartWithoutTerminal(BuiltProgram("kavutil"), "B", install, answers, drives);
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForWorkFile(pid, install)) << "no bid copy was seen under way";
    ASSERT_EQ(kill(pid, c.signal), 0);
    if (c.terminal) {
      ASSERT_TRUE(term->waitForExit()) << term->pane();
      EXPECT_EQ(term->exitLine(), "EXIT=" + std::to_string(128 + c.signal) + "\n") << "ended by the signal";
    } else {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "ended by the signal";
    }
    EXPECT_EQ(DotFiles(install), std::vector<std::string>{}) << "the work file is gone";
    for (const char* bid : {"KA1J1.DAT", "KA1J2.DAT", "KA1J3.DAT"}) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(install + "/" + bid, ec);
      if (c.replacing) {
        EXPECT_TRUE(size == kBidBytes || ReadHostFile(install + "/" + bid) == earlier) << bid << " is whole or as it was";
      } else if (!ec) {
        EXPECT_EQ(size, static_cast<std::uintmax_t>(kBidBytes)) << bid << " is whole";
      }
    }
  }
}

}  // namespace
}  // namespace kav::testing
