#pragma once
// A program on a real terminal (80 x 25 unless told otherwise): a tmux server of our own on a
// socket in a scratch folder, stopped when the session goes.
//
//   KAV_SKIP_WITHOUT_TMUX();
//   ScratchDir dir("kav-e2e");
//   TmuxSession term(dir.path);
//   ASSERT_TRUE(term.start(dir.path, ProgramLine(BuiltProgram("kavutil"), {{"KAVDRIVES", "C=" + dir.path}})));
//   ASSERT_TRUE(term.waitFor("TO SELECT A FUNCTION")) << term.pane();
//   term.type("E");
//   ASSERT_TRUE(term.waitForExit()) << term.pane();
//   EXPECT_EQ(term.exitLine(), "EXIT=0\n");
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/host_scratch.h"

// Ends the test as skipped where tmux is not installed.
#define KAV_SKIP_WITHOUT_TMUX()                      \
  if (::kav::testing::TmuxSession::Available()) {    \
  } else                                             \
    GTEST_SKIP() << "tmux is not installed; the terminal test is skipped"

namespace kav::testing {

#ifdef KAV_BIN_DIR
// A program of this build, or of the folder KAV_PROGRAMS names when it is set (the Windows stage
// points it at scripts that start the Windows programs under Wine).
inline std::string BuiltProgram(const std::string& name) {
  const char* programs = std::getenv("KAV_PROGRAMS");
  return std::string(programs != nullptr && *programs != '\0' ? programs : KAV_BIN_DIR) + "/" + name;
}
#endif

using Environment = std::vector<std::pair<std::string, std::string>>;

// The shell command that runs the program with the variables set and the arguments (shell
// words, as given) after it.
inline std::string ProgramLine(const std::string& program, const Environment& env, const std::string& args = "") {
  std::string line;
  for (const auto& [name, value] : env) line += name + "=" + Quote(value) + " ";
  return line + Quote(program) + (args.empty() ? "" : " " + args);
}

class TmuxSession {
 public:
  // What the pane shows once the command has ended.
  static constexpr const char* kShellBack = "SHELL-BACK";

  // The socket and the exit-code file go in the folder.
  explicit TmuxSession(std::string folder) : folder_(std::move(folder)) {}
  ~TmuxSession() {
    if (started_) Shell(command("kill-server") + " 2>/dev/null");
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool Available() {
    return Shell("command -v tmux >/dev/null 2>&1 && echo yes").out.find("yes") != std::string::npos;
  }

  // Runs the command line in the working folder on an xterm of 80 x 25 (or the size given),
  // without NO_COLOR unless the command line sets it. When it ends, its exit code is written
  // down, the shell runs `then` (if any), shows kShellBack and waits.
  bool start(const std::string& workDir, const std::string& commandLine, const std::string& then = "",
             int cols = 80, int rows = 25) {
    std::string script = "unset NO_COLOR; cd " + Quote(workDir) + " && " + commandLine + "; echo \"EXIT=$?\" > " +
                         Quote(folder_ + "/rc") + "; ";
    if (!then.empty()) script += then + "; ";
    script += std::string("echo ") + kShellBack + "; sleep 60";
    started_ = true;
    return tmux("new-session -d -s kav -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
                Quote("TERM=xterm sh -c " + Quote(script)))
               .code == 0;
  }

  // The window (and the program's terminal) gets the new size; the program is told by SIGWINCH.
  void resize(int cols, int rows) const {
    tmux("resize-window -t kav -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // The value of a tmux format for the pane ("#{alternate_on}", "#{cursor_flag}", ...).
  std::string format(const std::string& f) const {
    std::string out = tmux("display-message -p -t kav " + Quote(f)).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The program's process: the only child of the pane's shell (0 when there is none).
  pid_t programPid() const {
    const std::string shell = format("#{pane_pid}");
    return static_cast<pid_t>(std::atoi(ReadHostFile("/proc/" + shell + "/task/" + shell + "/children").c_str()));
  }

  // A tmux command on this server, with its output (and error output).
  ShellResult tmux(const std::string& args) const { return Shell(command(args) + " 2>&1"); }
  // Keys by their tmux names ("n Enter", "Escape"), words for the shell as given.
  void keys(const std::string& names) const { tmux("send-keys -t kav " + names); }
  // Types the text literally, then Enter.
  void type(const std::string& text) const {
    if (!text.empty()) tmux("send-keys -t kav -l " + Quote(text));
    tmux("send-keys -t kav Enter");
  }
  // The pane's text; with attributes, its colour changes as escape sequences.
  std::string pane(bool attributes = false) const {
    return Shell(command(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t kav")).out;
  }
  // Waits until the pane shows the text (and not the other one); false after a long while.
  bool waitFor(const std::string& text, const std::string& absent = "") const {
    for (int i = 0; i < 400; ++i) {
      const std::string shown = pane();
      if (shown.find(text) != std::string::npos && (absent.empty() || shown.find(absent) == std::string::npos)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(75));
    }
    return false;
  }
  bool waitForExit() const { return waitFor(kShellBack); }
  // "EXIT=<code>" and a line end once the command has ended.
  std::string exitLine() const { return ReadHostFile(folder_ + "/rc"); }

 private:
  std::string command(const std::string& args) const {
    return "tmux -f /dev/null -S " + Quote(folder_ + "/tmux.sock") + " " + args;
  }
  std::string folder_;
  bool started_ = false;
};

}  // namespace kav::testing
