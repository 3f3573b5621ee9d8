// SIGINT and SIGTERM while the built program waits at a prompt on a real 80 x 25 terminal
// (under tmux, on a demo installation in a scratch folder): the program ends by the signal and
// the terminal is as it was, line editing and echo on and the cursor shown.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/hostfs.h"
#include "tools/kavdemo/demogen.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = std::string(KAV_BIN_DIR) + "/kavutil";

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Result {
  std::string out;
  int code = -1;
};

Result Shell(const std::string& command) {
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct TempDir {
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kav-signals-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string path;
};

// A tmux server of our own on a socket in the scratch folder, stopped at the end.
class Tmux {
 public:
  explicit Tmux(const std::string& dir) : socket_(dir + "/tmux.sock") {}
  ~Tmux() { Shell(Cmd("kill-server") + " 2>/dev/null"); }
  std::string Cmd(const std::string& args) const { return "tmux -f /dev/null -S " + Quote(socket_) + " " + args; }
  Result Do(const std::string& args) const { return Shell(Cmd(args) + " 2>&1"); }
  std::string Pane() const { return Shell(Cmd("capture-pane -p -t kav")).out; }
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 400; ++i) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(75));
    }
    return false;
  }

 private:
  std::string socket_;
};

// The program's process: the only child of the pane's shell.
pid_t ProgramPid(const Tmux& tmux) {
  const std::string shell = tmux.Do("display-message -p -t kav '#{pane_pid}'").out;
  const std::string children = ReadFile("/proc/" + std::to_string(std::atoi(shell.c_str())) + "/task/" +
                                        std::to_string(std::atoi(shell.c_str())) + "/children");
  return static_cast<pid_t>(std::atoi(children.c_str()));
}

TEST(Signals, AtAPromptRestoreTheTerminal) {
  if (Shell("command -v tmux >/dev/null 2>&1 && echo yes").out.find("yes") == std::string::npos) {
    GTEST_SKIP() << "tmux is not installed; the terminal test is skipped";
  }
  struct Case {
    const char* name;
    const char* letter;  // the function to start, or none for the menu
    const char* prompt;  // what the screen shows while the program waits
    int signal;
  };
  const Case cases[] = {
      {"SIGINT at the menu", "", "TO SELECT A FUNCTION", SIGINT},
      {"SIGTERM in the path editor", "D", "ENTER THE CODE LETTER OF YOUR CHOICE", SIGTERM},
      {"SIGINT at the update's path question", "B", "Press <Enter> to continue", SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::unique_ptr<kav::platform::HostFs> host = kav::platform::MakeRealHostFs();
    std::string error;
    const std::string root = dir.path + "/demo";
    ASSERT_TRUE(kav::demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error)) << error;

    const std::string rc = dir.path + "/rc";
    const std::string after = dir.path + "/stty";
    const std::string script = "cd " + Quote(root + "/C/KAV20") + " && KAVDRIVES=" +
                               Quote(kav::demo::DriveMap(root)) + " " + Quote(kBinary) + " " + c.letter +
                               "; echo \"EXIT=$?\" > " + Quote(rc) + "; stty -a > " + Quote(after) +
                               "; echo SHELL-BACK; sleep 60";
    Tmux tmux(dir.path);
    const Result started = tmux.Do("new-session -d -s kav -x 80 -y 25 " + Quote("TERM=xterm sh -c " + Quote(script)));
    ASSERT_EQ(started.code, 0) << started.out;
    ASSERT_TRUE(tmux.WaitFor(c.prompt)) << tmux.Pane();

    const pid_t pid = ProgramPid(tmux);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, c.signal), 0);
    ASSERT_TRUE(tmux.WaitFor("SHELL-BACK")) << tmux.Pane();

    EXPECT_EQ(ReadFile(rc), "EXIT=" + std::to_string(128 + c.signal) + "\n") << "ended by the signal";
    const std::string modes = ReadFile(after);
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(tmux.Do("display-message -p -t kav '#{cursor_flag}'").out, "1\n") << "the cursor is shown";
  }
}

}  // namespace
