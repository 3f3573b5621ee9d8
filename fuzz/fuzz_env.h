#pragma once
// What every fuzz target shares: a program context started as KAVUTIL starts it, on the
// in-memory host (drive C: is the folder /c, the current directory), and the split of one
// fuzz input into the files it stands for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context.h"
#include "commpkg/commpkg.h"
#include "fuzz/fuzz_check.h"
#include "kavutil/check.h"
#include "kavutil/kavutil.h"
#include "kavutil/programcontext.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "platform/sysvals.h"
#include "testsupport/test_env.h"

namespace kav::fuzz {

// The parts of an input are joined by this line; an input without it is one part.
inline constexpr std::string_view kPartSeparator = "\n@@\n";

inline std::vector<std::string> SplitParts(const std::uint8_t* data, std::size_t size,
                                           std::size_t most) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() + 1 < most) {
    const auto at = all.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(all.substr(0, at));
    all.remove_prefix(at + kPartSeparator.size());
  }
  parts.emplace_back(all);
  parts.resize(most);
  return parts;
}

// A started program on a disk of a few MiB, so that nothing a hostile file asks for can fill
// memory: a write past that is a full disk.
struct Program {
  static constexpr std::uint64_t kDiskBytes = 8u << 20;

  explicit Program(const std::string& drives = "C=/c") : env(drives) {
    env.host.setCapacity(kDiskBytes);
    StartModules(ctx);
  }
  // Writes a file under its DOS name ("KAVINIT.DAT", "C:KA1MAST.DAT"); false when the name
  // does not lie on a drive with a disk.
  bool put(const std::string& dosName, const std::string& bytes) {
    const platform::DosResolved r = env.dos.resolve(dosName);
    if (r.error != platform::FsError::None || r.hostPath.empty()) return false;
    env.host.writeFile(r.hostPath, bytes);
    return true;
  }

  testing::BasicTestEnv<platform::FakeConsoleBackend, ProgramModules> env;
  Context& ctx = env.ctx;
};

// Runs f as the program runs its work: ending the program is a normal outcome. Returns true
// when f returned, false when it ended the program.
template <class F>
bool Run(F&& f) {
  try {
    f();
    return true;
  } catch (const platform::ProgramEnd&) {
    return false;
  }
}

// Run, and with KAV_FUZZ_VERBOSE set in the environment the message the program ended with
// goes to stderr (for looking at what an input does).
template <class F>
bool Run(Context& ctx, F&& f) {
  if (Run(std::forward<F>(f))) return true;
  if (std::getenv("KAV_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "ended: %s\n", ctx.errorMessage.c_str());
    if (ctx.console != nullptr) std::fprintf(stderr, "%s\n", ctx.console->screen().text().c_str());
  }
  return false;
}

// The input cut into lines at LF, at most max of them (an input ending in LF ends with an empty
// line).
inline std::vector<std::string> SplitLines(const std::string& input, std::size_t max) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= input.size() && lines.size() < max) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    lines.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Scripted lines and keys from the input; the end of input may be met a few times (a prompt
// that returns at the end of input), not without end.
class BoundedKeys : public platform::FakeConsoleBackend {
 public:
  std::optional<std::string> readLine(platform::Screen& screen) override {
    return check(FakeConsoleBackend::readLine(screen));
  }
  std::optional<int> readKey() override { return check(FakeConsoleBackend::readKey()); }

 private:
  template <class T>
  T check(T v) {
    if (!v) KAV_FUZZ_CHECK(++pastEnd_ < 100);
    return v;
  }
  int pastEnd_ = 0;
};

// Typed answers from lines[from] on: each line as a line, and its first character as a key.
inline void AddAnswers(BoundedKeys& keys, const std::vector<std::string>& lines, std::size_t from) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    keys.addLine(lines[i]);
    if (!lines[i].empty()) keys.addKey(static_cast<unsigned char>(lines[i][0]));
  }
}

// KAVUTIL run as its main runs it, on the target's own drives, keys and system values: an end
// of the program painted and its lines kept, the program's files closed with its context, then
// the screen given back. False when the program ended.
inline bool RunKavutilOn(platform::DosFileSystem& dos, platform::ConsoleBackend& keys,
                         platform::FakeSystemValues& sys) {
  platform::Console console(keys);
  bool returned = true;
  {
    ProgramContext program(dos, console, sys);
    Context& ctx = program.ctx;
    try {
      RunKavutil(ctx);
    } catch (const platform::ProgramEnd& end) {
      returned = false;
      const int code = ScriptExitCode(end.reason, console.inputEnded());
      KAV_FUZZ_CHECK(code >= 0 && code <= 3);
      if (std::getenv("KAV_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "ended: %s\n", ctx.errorMessage.c_str());
      platform::PaintProgramEnd(console, end);
      console.keepAtEnd(end.keptLines);
    }
    console.flush();
  }
  console.restore();
  return returned;
}

// The command line as main takes it: a host switch answered without the program, --check alone
// checking the installation (which changes nothing on the host), else the warnings about the
// drive map and the current folder and KAVUTIL on the drives (dos, made from the same map). The arguments are the tail cut at blanks.
inline void RunMainOn(platform::MemoryHostFs& host, platform::DosFileSystem& dos, const std::string& drives,
                      platform::ConsoleBackend& keys, platform::FakeSystemValues& sys) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < sys.tail.size();) {
    const std::size_t end = std::min(sys.tail.find(' ', at), sys.tail.size());
    if (end > at) words.push_back(sys.tail.substr(at, end - at));
    at = end + 1;
  }
  std::vector<const char*> argv{"kavutil"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  if (const std::optional<HostSwitchAnswer> answer = HostSwitch(argc, argv.data())) {
    KAV_FUZZ_CHECK(!answer->text.empty() && answer->text.back() == '\n');
    KAV_FUZZ_CHECK(answer->toErrorStream == (answer->exitCode != 0));
    return;
  }
  if (argc == 2 && words[0] == "--check") {
    const std::size_t before = host.writes().size();
    const int open = host.openFiles();  // the image files of image drives stay open
    std::string report;
    const int code = CheckInstallation(host, drives, sys, report);
    KAV_FUZZ_CHECK((code == 0 || code == 1) && !report.empty());
    KAV_FUZZ_CHECK(host.writes().size() == before);
    KAV_FUZZ_CHECK(host.openFiles() == open);
    return;
  }
  // The warnings about the drive map and the current folder, which main prints and keeps.
  for (const std::string& warning : dos.warnings()) KAV_FUZZ_CHECK(!warning.empty());
  for (const std::string& warning : platform::DriveMapWarnings(drives)) KAV_FUZZ_CHECK(!warning.empty());
  RunKavutilOn(dos, keys, sys);
}

}  // namespace kav::fuzz
