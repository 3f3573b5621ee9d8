// The installation and the CONFIG.SYS fix of the built program on a real 80 x 25 terminal under
// tmux, with the open-file limit of the shell lowered so that the boot disk must be modified.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
    std::string tmpl = (fs::temp_directory_path() / "kav-install-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string path;
};

std::string Shell(const std::string& command, int* code = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class Tmux {
 public:
  explicit Tmux(const std::string& dir) : socket_(dir + "/tmux.sock") {}
  ~Tmux() { Shell(Cmd("kill-server") + " 2>/dev/null"); }
  std::string Cmd(const std::string& args) const {
    return "tmux -f /dev/null -S " + Quote(socket_) + " " + args;
  }
  int Do(const std::string& args) const {
    int code = -1;
    Shell(Cmd(args) + " >/dev/null 2>&1", &code);
    return code;
  }
  std::string Pane(bool attributes = false) const {
    return Shell(Cmd(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t kav"));
  }
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 400; ++i) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string socket_;
};

TEST(InstallOnATerminal, ModifiesTheBootDiskAndReturnsOnlyOnEscape) {
  if (Shell("command -v tmux >/dev/null 2>&1 && echo yes").find("yes") == std::string::npos) {
    GTEST_SKIP() << "tmux is not installed; the terminal test is skipped";
  }
  ASSERT_TRUE(fs::exists(kBinary)) << "build the kavutil program first";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  fs::create_directory(dir.path + "/KAV20");
  const std::string user(18 * 128, 'u');
  WriteFile(dir.path + "/KAV20/KAVUSER.DAT", user);
  WriteFile(dir.path + "/COMMAND.COM", "boot");
  WriteFile(dir.path + "/CONFIG.SYS", "BUFFERS=20\r\nFILES=8\r\n");

  // Room for only a few more open files: the check of 15 must fail.
  const std::string rc = dir.path + "/rc";
  const std::string script = "cd " + Quote(dir.path) + " && (ulimit -n 12; exec env KAVDRIVES=" +
                             Quote("C=" + dir.path) + " KAMODE=HARD KADRIVE1=C " +
                             Quote("COMSPEC=C:\\COMMAND.COM") + " " + Quote(kBinary) +
                             " N); echo \"EXIT=$?\" > " + Quote(rc) + "; echo SHELL-BACK; sleep 60";
  Tmux tmux(dir.path);
  ASSERT_EQ(tmux.Do("new-session -d -s kav -x 80 -y 25 " + Quote("TERM=xterm sh -c " + Quote(script))), 0);

  ASSERT_TRUE(tmux.WaitFor("Do you have a color monitor? (Yes or No)")) << tmux.Pane();
  tmux.Do("send-keys -t kav n Enter");
  ASSERT_TRUE(tmux.WaitFor("Press <Enter> when ready.")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Your DOS disk needs to be modified."), std::string::npos);
  tmux.Do("send-keys -t kav Enter");
  ASSERT_TRUE(tmux.WaitFor("MODIFY ANOTHER BOOT DISK? (Yes or No)")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("MODIFYING Boot Disk ... FINISHED."), std::string::npos);
  tmux.Do("send-keys -t kav n Enter");
  ASSERT_TRUE(tmux.WaitFor("(2) Then, hold down <Ctrl> and <Alt>, and press <Del> to re-boot.")) << tmux.Pane();
  const std::string closing = tmux.Pane();
  EXPECT_NE(closing.find("go to your operating system prompt (C>) and type"), std::string::npos) << closing;
  EXPECT_NE(closing.find("                   CD \\KAV20 <Enter>"), std::string::npos) << closing;
  EXPECT_NE(closing.find("(1) CHECK THAT NO FLOPPY DISKS ARE IN THE MACHINE."), std::string::npos);
  // The reverse-video part is set off by colour changes on both sides.
  const std::string coloured = tmux.Pane(true);
  EXPECT_NE(coloured.find("mCD \\KAV20\x1b["), std::string::npos) << coloured;

  // Any key but Escape is ignored.
  tmux.Do("send-keys -t kav x Enter Space");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tmux.Pane().find("SHELL-BACK"), std::string::npos);
  EXPECT_NE(tmux.Pane().find("press <Del> to re-boot."), std::string::npos);
  tmux.Do("send-keys -t kav Escape");
  ASSERT_TRUE(tmux.WaitFor("SHELL-BACK")) << tmux.Pane();
  EXPECT_EQ(ReadFile(rc), "EXIT=0\n");

  EXPECT_EQ(ReadFile(dir.path + "/CONFIG.SYS"), "BUFFERS=20\r\nFILES = 20 \r\n");
  EXPECT_FALSE(fs::exists(dir.path + "/TEMPFIG.TMP"));
  for (const auto& e : fs::directory_iterator(dir.path)) {
    EXPECT_EQ(e.path().filename().string().find("$$"), std::string::npos) << e.path();
  }
  const std::string after = ReadFile(dir.path + "/KAV20/KAVUSER.DAT");
  ASSERT_EQ(after.size(), user.size());
  EXPECT_EQ(after.substr(4 * 128 + 60, 68), user.substr(4 * 128 + 60, 68));
  EXPECT_EQ(after.substr(4 * 128, 2), "\x07\x0f") << "record 5 holds the monochrome set";
  EXPECT_EQ(after.substr(12 * 128, 8), std::string("C:\\kav20"));
  EXPECT_EQ(after.substr(0, 4 * 128), user.substr(0, 4 * 128));
}

}  // namespace
