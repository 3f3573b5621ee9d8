#pragma once
// The built program on a real 80 x 25 terminal: a tmux server of our own on a socket in a
// scratch folder that is also the program's drive C:, with a user file and a site file in it.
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

namespace kav::editortest {

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ShellResult {
  std::string out;
  int code = -1;
};

inline ShellResult Shell(const std::string& command) {
  ShellResult r;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline bool HaveTmux() {
  return Shell("command -v tmux >/dev/null 2>&1 && echo yes").out.find("yes") != std::string::npos;
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class TerminalRun {
 public:
  TerminalRun() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kav-editors-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
    socket_ = dir_ + "/tmux.sock";
  }
  ~TerminalRun() {
    if (dir_.empty()) return;
    Shell(cmd("kill-server") + " 2>/dev/null");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

  // Starts the program with the arguments in the scratch folder, its drive C:.
  bool start(const std::string& args) {
    const std::string program = std::string(KAV_BIN_DIR) + "/kavutil";
    const std::string script = "cd " + Quote(dir_) + " && KAVDRIVES=" + Quote("C=" + dir_) + " " +
                               Quote(program) + " " + args + "; echo \"EXIT=$?\" > " +
                               Quote(dir_ + "/rc") + "; echo SHELL-BACK; sleep 60";
    return Shell(cmd("new-session -d -s kav -x 80 -y 25 " +
                     Quote("TERM=xterm sh -c " + Quote(script))) + " 2>&1").code == 0;
  }
  // Types the text literally, then Enter.
  void type(const std::string& text) {
    if (!text.empty()) Shell(cmd("send-keys -t kav -l " + Quote(text)));
    Shell(cmd("send-keys -t kav Enter"));
  }
  std::string pane() const { return Shell(cmd("capture-pane -p -t kav")).out; }
  // Waits until the pane shows the text; false after a long while.
  bool waitFor(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string exitLine() const { return ReadHostFile(dir_ + "/rc"); }

 private:
  std::string cmd(const std::string& args) const {
    return "tmux -f /dev/null -S " + Quote(socket_) + " " + args;
  }
  std::string dir_;
  std::string socket_;
};

}  // namespace kav::editortest
