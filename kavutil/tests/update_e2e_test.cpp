// The combined update (menu letter U) through the built program on a real 80 x 25 terminal
// under tmux, on the demo installation written by the demo generator into a scratch folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/hostfs.h"
#include "tools/kavdemo/demogen.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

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

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = ReadFile(e.path());
  return out;
}

class Terminal {
 public:
  explicit Terminal(const std::string& dir) : socket_(dir + "/tmux.sock") {}
  ~Terminal() { Shell(cmd("kill-server") + " 2>/dev/null"); }
  bool start(const std::string& script) {
    int code = -1;
    Shell(cmd("new-session -d -s kav -x 80 -y 25 " + Quote("TERM=xterm sh -c " + Quote(script))) + " 2>&1",
          &code);
    return code == 0;
  }
  void type(const std::string& text) {
    if (!text.empty()) Shell(cmd("send-keys -t kav -l " + Quote(text)));
    Shell(cmd("send-keys -t kav Enter"));
  }
  std::string pane() const { return Shell(cmd("capture-pane -p -t kav")); }
  bool waitFor(const std::string& text) const {
    for (int i = 0; i < 300; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string cmd(const std::string& args) const { return "tmux -f /dev/null -S " + Quote(socket_) + " " + args; }
  std::string socket_;
};

struct TempDir {
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kav-update-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string path;
};

TEST(UpdateTerminal, UpdatesTheDemoInstallationFromItsOldDisks) {
  if (Shell("command -v tmux >/dev/null 2>&1 && echo yes").find("yes") == std::string::npos) {
    GTEST_SKIP() << "tmux is not installed; the terminal test is skipped";
  }
  const std::string program = std::string(KAV_BIN_DIR) + "/kavutil";
  ASSERT_TRUE(fs::exists(program)) << "the kavutil program must be built first";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string root = dir.path + "/demo";
  std::unique_ptr<kav::platform::HostFs> host = kav::platform::MakeRealHostFs();
  std::string error;
  ASSERT_TRUE(kav::demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error)) << error;
  const fs::path install = fs::path(root) / "C" / kav::demo::kInstallDir;
  const auto oldData = Files(fs::path(root) / "A");
  const auto oldProgram = Files(fs::path(root) / "B");

  Terminal term(dir.path);
  const std::string script = "cd " + Quote(install.string()) + " && KAVDRIVES=" +
                             Quote(kav::demo::DriveMap(root)) + " " + Quote(program) +
                             "; echo \"EXIT=$?\" > " + Quote(dir.path + "/rc") + "; echo SHELL-BACK; sleep 60";
  ASSERT_TRUE(term.start(script));
  ASSERT_TRUE(term.waitFor("TO SELECT A FUNCTION")) << term.pane();
  term.type("U");
  ASSERT_TRUE(term.waitFor("What is the Drive letter or path to be used for Old Program Disk?")) << term.pane();
  term.type("b:");
  ASSERT_TRUE(term.waitFor("The Drive letter or path to be used for Old Program Disk is B:")) << term.pane();
  term.type("");
  ASSERT_TRUE(term.waitFor("Place the New DATA WORK Disk in Drive C:")) << term.pane();
  term.type("");
  ASSERT_TRUE(term.waitFor("What is the Drive letter or path to be used for Old Data Disk?")) << term.pane();
  term.type("A:");
  ASSERT_TRUE(term.waitFor("The Drive letter or path to be used for Old Data Disk is A:")) << term.pane();
  term.type("");
  ASSERT_TRUE(term.waitFor("TO SELECT A FUNCTION")) << "back at the menu\n" << term.pane();
  term.type("E");
  ASSERT_TRUE(term.waitFor("SHELL-BACK")) << term.pane();
  EXPECT_EQ(ReadFile(dir.path + "/rc"), "EXIT=0\n");

  // The company information is in the site file, the database on the new data path.
  EXPECT_NE(ReadFile(install / "KAVSITE.DAT").find("DEMO BUILDERS OF RELEASE 1.5"), std::string::npos);
  EXPECT_EQ(fs::file_size(install / "KA1MAST.DAT"), (492u + 20u - 1u) * 24u);
  EXPECT_EQ(fs::file_size(install / "KA1COST.DAT"), 502u * 37u);
  for (const char* name : {"KA1ITEM.DAT", "KA1MASM.DAT", "KA1MBUD.DAT", "KA1MSUG.DAT", "KA1J1.DAT",
                           "KA1J2.DAT", "KA1J3.DAT"}) {
    EXPECT_TRUE(fs::exists(install / name)) << name;
  }
  std::string bid = oldData.at("KA1J2.DAT");
  bid.resize((bid.size() + 127) / 128 * 128, '\0');  // copied in whole records of 128 bytes
  EXPECT_EQ(ReadFile(install / "KA1J2.DAT"), bid);
  EXPECT_EQ(Files(fs::path(root) / "A"), oldData) << "the old disks are only read";
  EXPECT_EQ(Files(fs::path(root) / "B"), oldProgram);
}

}  // namespace
