// The built program: through pipes, and on a real 80 x 25 terminal under tmux.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string kBinary = std::string(KAV_BIN_DIR) + "/kavutil";

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct TempDir {
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kavutil-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string path;
};

struct Result {
  std::string out;
  int code = -1;
};

// Runs a shell command, returns its standard output and exit code.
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

// The program started in a scratch folder that is its drive C:.
std::string Kavutil(const TempDir& dir, const std::string& args) {
  return "(cd " + Quote(dir.path) + " && KAVDRIVES=" + Quote("C=" + dir.path) + " " +
         Quote(kBinary) + " " + args + ")";
}

TEST(Program, ThroughPipesGivesAReadableTranscript) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const Result r = Shell("printf '?\\nq\\nE\\n' | " + Kavutil(dir, "") + " 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  for (const char* part : {"SUPPLEMENTAL UTILITIES MENU", "COMPLETE SUPPLEMENTAL UTILITIES MENU",
                           "Fix CONFIG.SYS", "TO SELECT A FUNCTION, TYPE ITS CODE LETTER"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequences in a transcript";
}

TEST(Program, EndOfInputEndsTheProgram) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const Result r = Shell(Kavutil(dir, "") + " </dev/null 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("ABORT entered by user"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Program aborted."), std::string::npos) << r.out;
}

TEST(Program, SwitchesAnswerWithoutTheScreen) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const char* args : {"/V", "x /v", "--version"}) {
    const Result r = Shell(Kavutil(dir, args) + " </dev/null");
    EXPECT_EQ(r.code, 0) << args;
    EXPECT_EQ(r.out, "KAVUTIL R2.3A-5\n") << args;
  }
  const Result help = Shell(Kavutil(dir, "--help") + " </dev/null");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("KAVDRIVES"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos);
}

// One tmux server of our own, on a socket in a scratch folder; stopped at the end.
class Tmux {
 public:
  explicit Tmux(const std::string& dir) : socket_(dir + "/tmux.sock") {}
  ~Tmux() { Shell(Cmd("kill-server") + " 2>/dev/null"); }
  std::string Cmd(const std::string& args) const {
    return "tmux -f /dev/null -S " + Quote(socket_) + " " + args;
  }
  Result Do(const std::string& args) const { return Shell(Cmd(args) + " 2>&1"); }
  std::string Pane() const { return Shell(Cmd("capture-pane -p -t kav")).out; }
  // Waits until the pane shows the text (and not the other one); false after a long while.
  bool WaitFor(const std::string& text, const std::string& absent = "") const {
    for (int i = 0; i < 400; ++i) {
      const std::string pane = Pane();
      if (pane.find(text) != std::string::npos &&
          (absent.empty() || pane.find(absent) == std::string::npos)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(75));
    }
    return false;
  }

 private:
  std::string socket_;
};

bool FileHolds(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str().find(text) != std::string::npos;
}

TEST(Program, RunsOnARealTerminalAndRestoresIt) {
  if (Shell("command -v tmux >/dev/null 2>&1 && echo yes").out.find("yes") == std::string::npos) {
    GTEST_SKIP() << "tmux is not installed; the terminal test is skipped";
  }
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string rc = dir.path + "/rc";
  const std::string after = dir.path + "/stty";
  // After the program: its exit code, then the terminal's modes as the shell finds them.
  const std::string script = Kavutil(dir, "") + "; echo \"EXIT=$?\" > " + Quote(rc) +
                             "; stty -a > " + Quote(after) + "; echo SHELL-BACK; sleep 60";
  Tmux tmux(dir.path);
  const Result started =
      tmux.Do("new-session -d -s kav -x 80 -y 25 " + Quote("TERM=xterm sh -c " + Quote(script)));
  ASSERT_EQ(started.code, 0) << started.out;

  ASSERT_TRUE(tmux.WaitFor("TO SELECT A FUNCTION")) << tmux.Pane();
  const std::string menu = tmux.Pane();
  EXPECT_NE(menu.find("SUPPLEMENTAL UTILITIES MENU"), std::string::npos) << menu;
  EXPECT_NE(menu.find("  Select  D    to   Change DRIVE and PATH information about the locations"),
            std::string::npos)
      << menu;
  EXPECT_EQ(menu.find("Fix CONFIG.SYS"), std::string::npos) << menu;

  tmux.Do("send-keys -t kav '?' Enter");
  ASSERT_TRUE(tmux.WaitFor("COMPLETE SUPPLEMENTAL UTILITIES MENU")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Fix CONFIG.SYS"), std::string::npos);

  tmux.Do("send-keys -t kav '?' Enter");
  ASSERT_TRUE(tmux.WaitFor("SUPPLEMENTAL UTILITIES MENU", "COMPLETE")) << tmux.Pane();

  tmux.Do("send-keys -t kav E Enter");
  ASSERT_TRUE(tmux.WaitFor("SHELL-BACK")) << tmux.Pane();
  EXPECT_TRUE(FileHolds(rc, "EXIT=0"));
  // Restored: line editing and echo are back on, and the menu is gone from the screen.
  std::ifstream in(after);
  std::stringstream modes;
  modes << in.rdbuf();
  EXPECT_NE(modes.str().find(" icanon"), std::string::npos) << modes.str();
  EXPECT_NE(modes.str().find(" echo "), std::string::npos) << modes.str();
  EXPECT_EQ(tmux.Pane().find("UTILITIES MENU"), std::string::npos) << tmux.Pane();
  const Result state = tmux.Do("display-message -p -t kav '#{cursor_flag} #{alternate_on}'");
  EXPECT_EQ(state.out, "1 0\n") << "cursor shown, main screen back";
}

}  // namespace
