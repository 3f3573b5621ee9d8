#pragma once
// The program on a fresh demo installation, on the in-memory host or on a real folder (a small
// tmpfs mounted for the test), with:
//   - a host that can act after any operation, so that a disk can vanish between a check and
//     an open (EventHost);
//   - a keyboard whose script ends wherever the test says and that notices a program asking
//     again and again after the end of its input (Keys);
//   - snapshots of every file below a folder, to prove that nothing else was touched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/context.h"
#include "commpkg/commpkg.h"
#include "kavutil/kavutil.h"
#include "kavutil/programcontext.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/sysvals.h"
#include "testsupport/test_env.h"
#include "tools/kavdemo/demogen.h"

namespace kav::robust {

namespace fs = std::filesystem;
using platform::FsError;

// A host that forwards everything and calls `after` once an operation is done.
class EventHost : public platform::HostFs {
 public:
  explicit EventHost(platform::HostFs& inner) : inner_(inner) {}
  // op: "stat", "list", "open", "link", "remove", "rename", "mkdir", "mtime", "space", "unit".
  std::function<void(const std::string& op, const std::string& path)> before;
  std::function<void(const std::string& op, const std::string& path)> after;
  // Free space reported whatever the disk holds (a disk that fills up after it was measured).
  std::optional<std::uint64_t> reportedFree;

  FsError stat(const platform::HostPath& p, platform::HostStat& out) override {
    return done("stat", p, [&] { return inner_.stat(p, out); });
  }
  FsError listDir(const platform::HostPath& p, std::vector<std::string>& names) override {
    return done("list", p, [&] { return inner_.listDir(p, names); });
  }
  FsError open(const platform::HostPath& p, platform::HostOpen m, std::unique_ptr<platform::HostFile>& out) override {
    return done("open", p, [&] { return inner_.open(p, m, out); });
  }
  FsError remove(const platform::HostPath& p) override {
    return done("remove", p, [&] { return inner_.remove(p); });
  }
  FsError rename(const platform::HostPath& a, const platform::HostPath& b) override {
    return done("rename", b, [&] { return inner_.rename(a, b); });
  }
  FsError makeDir(const platform::HostPath& p) override {
    return done("mkdir", p, [&] { return inner_.makeDir(p); });
  }
  FsError setMtime(const platform::HostPath& p, std::int64_t t) override {
    return done("mtime", p, [&] { return inner_.setMtime(p, t); });
  }
  FsError space(const platform::HostPath& p, std::uint64_t& freeBytes, std::uint64_t& total) override {
    return done("space", p, [&] {
      const FsError e = inner_.space(p, freeBytes, total);
      if (e == FsError::None && reportedFree) {
        freeBytes = *reportedFree;
        total = std::max(total, freeBytes);
      }
      return e;
    });
  }
  FsError allocationUnit(const platform::HostPath& p, std::uint64_t& bytes) override {
    return done("unit", p, [&] { return inner_.allocationUnit(p, bytes); });
  }
  FsError lockFolder(const platform::HostPath& p, std::unique_ptr<platform::HostLock>& out, bool& busy) override {
    return done("lock", p, [&] { return inner_.lockFolder(p, out, busy); });
  }
  std::string workingDirectory() override { return inner_.workingDirectory(); }
  FsError openUnnamed(const platform::HostPath& p, std::unique_ptr<platform::HostFile>& out) override {
    return done("open", p, [&] { return inner_.openUnnamed(p, out); });
  }
  FsError linkUnnamed(platform::HostFile& f, const platform::HostPath& p) override {
    return done("link", p, [&] { return inner_.linkUnnamed(f, p); });
  }
  FsError syncFolder(const platform::HostPath& p) override { return inner_.syncFolder(p); }
  // Copies made ahead by the inner host's own workers, which no hook sees: off unless a test
  // asks for them.
  bool copiesAhead = false;
  std::unique_ptr<platform::HostCopiesAhead> copyAhead(const std::vector<platform::HostCopyJob>& jobs,
                                                       std::uint64_t record) override {
    return copiesAhead ? inner_.copyAhead(jobs, record) : nullptr;
  }
  bool madeIn(const platform::HostFile& f, const platform::HostPath& p) override { return inner_.madeIn(f, p); }
  SignalToken armOnSignal(const platform::HostPath& p, const platform::HostFile* f) override {
    return inner_.armOnSignal(p, f);
  }
  void disarmOnSignal(SignalToken t) override { inner_.disarmOnSignal(t); }
  FsError removeArmedFile(SignalToken t, const platform::HostPath& p) override {
    return done("remove", p, [&] { return inner_.removeArmedFile(t, p); });
  }

 private:
  template <class F>
  FsError done(const char* op, const platform::HostPath& p, F&& operation) {
    if (before) before(op, p.full());
    const FsError e = operation();
    if (after) after(op, p.full());
    return e;
  }
  platform::HostFs& inner_;
};

// Asked for input again and again after its end: the program would hang on a real keyboard
// that has been closed. Thrown by Keys, caught by the tests.
struct InputLoop {};

// The scripted keyboard: lines and keys in order, then the end of input. The line the cursor
// stood on at each read is kept, so a test can tell which prompt met the end of input.
class Keys : public platform::FakeConsoleBackend {
 public:
  std::function<void(int)> beforeRead;  // called with the number of the read (from 0)
  std::vector<std::string> promptRows;   // the cursor's row at each read, trailing blanks cut
  std::vector<std::string> screens;      // the whole screen at each read
  bool endMet = false;     // a read met the end of input
  bool keyEndMet = false;  // a key wait did

  std::optional<std::string> readLine(platform::Screen& screen) override {
    note(screen);
    std::optional<std::string> line = FakeConsoleBackend::readLine(screen);
    if (!line) ended();
    return line;
  }
  std::optional<int> readKey() override {
    std::optional<int> key = FakeConsoleBackend::readKey();
    if (!key) {
      keyEndMet = true;
      ended();
    }
    return key;
  }

 private:
  void note(const platform::Screen& screen) {
    if (beforeRead) beforeRead(static_cast<int>(promptRows.size()));
    std::string row = screen.rowText(screen.row());
    row.erase(row.find_last_not_of(' ') + 1);
    promptRows.push_back(row);
    screens.push_back(screen.text());
  }
  void ended() {
    endMet = true;
    if (++pastEnd_ > 50) throw InputLoop{};
  }
  int pastEnd_ = 0;
};

// Every file below a folder (paths relative to it) with its bytes, read through a host.
inline void Snapshot(platform::HostFs& host, const std::string& dir, const std::string& rel,
                     std::map<std::string, std::string>& out) {
  std::vector<std::string> names;
  if (host.listDir(dir, names) != FsError::None) return;
  for (const std::string& n : names) {
    const std::string path = dir + "/" + n;
    platform::HostStat st;
    if (host.stat(path, st) != FsError::None) continue;
    if (st.isDir) {
      Snapshot(host, path, rel + n + "/", out);
      continue;
    }
    std::unique_ptr<platform::HostFile> f;
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    std::size_t got = 0;
    if (host.open(path, platform::HostOpen::Read, f) == FsError::None) f->read(0, bytes.data(), bytes.size(), got);
    bytes.resize(got);
    out[rel + n] = bytes;
  }
}
inline std::map<std::string, std::string> Snapshot(platform::HostFs& host, const std::string& dir) {
  std::map<std::string, std::string> out;
  Snapshot(host, dir, "", out);
  return out;
}

// A small tmpfs of its own, mounted on a scratch folder and removed at the end. Mounting needs
// root; `reason` says why there is none.
// Starts program with the one argument in folder, without a terminal: its input read from the
// file answers, its output thrown away, KAVDRIVES set to drives. Gives its process id (-1 when
// it could not be started).
inline pid_t StartWithoutTerminal(const std::string& program, const char* arg, const std::string& folder,
                                  const std::string& answers, const std::string& drives) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(answers.c_str(), O_RDONLY), out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    setenv("KAVDRIVES", drives.c_str(), 1);
    execl(program.c_str(), program.c_str(), arg, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

class Tmpfs {
 public:
  explicit Tmpfs(const std::string& size = "384k") {
    std::string tmpl = (fs::temp_directory_path() / "kav-robust-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      reason = std::string("no scratch folder: ") + std::strerror(errno);
      return;
    }
    dir = tmpl;
    const std::string options = "size=" + size + ",mode=0755";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      reason = std::string("cannot mount a tmpfs (root needed): ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~Tmpfs() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  // Fills what is left of the disk with a file of its own; returns how many bytes it took.
  std::uint64_t fill(const std::string& name = "FILLER") {
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) return 0;
    std::setvbuf(f, nullptr, _IONBF, 0);
    static const std::string block(4096, 'f');
    std::uint64_t total = 0;
    for (std::size_t n = block.size(); n > 0; n /= 2) {
      while (std::fwrite(block.data(), 1, n, f) == n) total += n;
      std::clearerr(f);
    }
    std::fclose(f);
    return total;
  }

  std::string dir;
  bool mounted = false;
  std::string reason;
};

// Changes the process's working directory for as long as it lives (the real host's current
// drive and directory come from it).
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingDirectory() {
    std::error_code ec;
    fs::current_path(old_, ec);
  }

 private:
  fs::path old_;
};

// The demo installation below root on a host: C:\KAV20 is the installation and the current
// directory, A: the old data disk, B: the old program disk.
struct Demo {
  // memory: the demo in memory at /demo. real: the demo below an existing host folder.
  Demo() : Demo(nullptr, "/demo") {}
  Demo(platform::HostFs* real, const std::string& rootDir) : root(rootDir), inner(real != nullptr ? real : &memory), host(*inner) {
    std::string error;
    written = demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *inner, root, error);
    EXPECT_TRUE(written) << error;
    if (real == nullptr) {
      memory.setWorkingDirectory(root + "/C/KAV20");
    } else {
      cwd = std::make_unique<WorkingDirectory>(root + "/C/KAV20");
    }
    dos = std::make_unique<platform::DosFileSystem>(host, demo::DriveMap(root));
    console = std::make_unique<platform::Console>(keys);
    program = std::make_unique<ProgramContext>(*dos, *console, sys);
    ctx = &program->ctx;
    StartModules(*ctx);
  }

  void type(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) keys.addLine(l);
  }
  std::map<std::string, std::string> files() { return Snapshot(*inner, root); }
  std::string get(const std::string& rel) {
    const auto all = files();
    const auto it = all.find(rel);
    return it == all.end() ? std::string("<missing>") : it->second;
  }
  // Ends the program as main does: the context goes, and every file it had open closes.
  void endProgram() {
    ctx = nullptr;
    program.reset();
  }

  std::string root;
  platform::MemoryHostFs memory;
  platform::HostFs* inner;
  EventHost host;
  std::unique_ptr<WorkingDirectory> cwd;
  std::unique_ptr<platform::DosFileSystem> dos;
  Keys keys;
  std::unique_ptr<platform::Console> console;
  platform::FakeSystemValues sys;
  std::unique_ptr<ProgramContext> program;
  Context* ctx = nullptr;
  bool written = false;
};

// Runs f; the exit code it ended the program with, or -1 when it returned.
template <class F>
int EndCode(F&& f) {
  return testing::ExitCodeOf(std::forward<F>(f));
}

// Files of `after` that differ from `before` (changed, new or gone), by relative path.
inline std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [path, bytes] : after) {
    const auto it = before.find(path);
    if (it == before.end() || it->second != bytes) out.push_back(path);
  }
  for (const auto& [path, bytes] : before)
    if (after.count(path) == 0) out.push_back(path + " (gone)");
  return out;
}

}  // namespace kav::robust
