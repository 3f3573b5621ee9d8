// The CONFIG.SYS rewrite on real files, and the modification path for real with the process's
// open-file limit lowered (POSIX only: the limit is a POSIX one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ins2pkg/configsys.h"
#include "ins2pkg/tests/started_layers.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "platform/sysvals.h"
#include "settings/tests/settings_env.h"
#include "testsupport/console_env.h"
#include "testsupport/host_scratch.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::ExitCodeOf;
using testing::ScratchDir;
using testing::Text;

// The expected line is compared byte for byte, so the blank between the 20 and the carriage return
// is part of it.
const std::string kFilesLine = "FILES = 20 \r\n";

// A context on the real host with drive C: at a scratch folder.
struct RealEnv : testing::RealHostParts<platform::FakeConsoleBackend> {
  // The drive map sends C: to the given folder. The context is wired to the fakes and the real
  // file system before the layers are started on it.
  explicit RealEnv(const std::string& root) : RealHostParts("C=" + root) {
    wire(ctx);
    StartLayers(ctx);
  }
  Context ctx;
  // Built from ctx, so it must stay declared after it; both exist before the constructor body
  // runs.
  testing::SettingsModules modules{ctx};
};

// ---- The rewrite, on real files ----

TEST(ConfigRewrite, FilesLinesOfTwentyOrLessBecomeTheFilesLineOnRealFiles) {
  struct Case {
    const char* name;
    std::string before;  // "<missing>": no CONFIG.SYS
    std::string after;
  };
  // Strings are exact bytes. The NUL case needs its length of 14, since a plain literal would end
  // at the NUL, and the literal is split so that the 5 does not join the octal escape. With the
  // NUL skipped the value reads 25, above 20, so the line stays as it is.
  const std::vector<Case> cases = {
      {"a value above 20 is kept byte for byte", "DEVICE=C:\\DOS\\ANSI.SYS\r\nfiles = 30\r\n",
       "DEVICE=C:\\DOS\\ANSI.SYS\r\nfiles = 30\r\n"},
      {"a value of 20 is rewritten", "FILES=20\r\n", kFilesLine},
      {"the first replaced, the second kept, none appended",
       "FILES=12\r\nBUFFERS=15\r\nFILES=40\r\n", kFilesLine + "BUFFERS=15\r\nFILES=40\r\n"},
      {"a remark is no FILES line", "REM FILES=5\r\n", "REM FILES=5\r\n" + kFilesLine},
      {"blanks do not count", "F ILES = 8\r\n", kFilesLine},
      {"tabs and NULs do not count", std::string("\tfiles\t=\t2\0" "5\r\n", 14),
       std::string("\tfiles\t=\t2\0" "5\r\n", 14)},
      {"a value not starting with a digit counts as 0", "FILES=+30\r\nFILES=abc",
       kFilesLine + kFilesLine},
      {"line feeds alone and a last line without its end", "BUFFERS=10\nBREAK=ON",
       "BUFFERS=10\r\nBREAK=ON\r\n" + kFilesLine},
      {"carriage returns alone, as old editors wrote them",
       "BUFFERS=20\rDEVICE=C:\\DOS\\HIMEM.SYS\rFILES=8\r",
       "BUFFERS=20\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n" + kFilesLine},
      {"mixed line ends, empty lines kept", "BREAK=ON\r\rDEVICE=A.SYS\nFILES=40\r\nSHELL=X\n\rLAST",
       "BREAK=ON\r\n\r\nDEVICE=A.SYS\r\nFILES=40\r\nSHELL=X\r\n\r\nLAST\r\n"},
      {"no CONFIG.SYS", "<missing>", kFilesLine},
      {"an empty CONFIG.SYS counts as none", "", kFilesLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("kav-config");
    ASSERT_FALSE(dir.path.empty());
    // A missing file and an empty one are set up differently but must give the same result.
    if (c.before != "<missing>") dir.write("CONFIG.SYS", c.before);
    RealEnv env(dir.path);
    EXPECT_EQ(ExitCodeOf([&] { RewriteConfigFile(env.ctx, "C:"); }), -1);
    EXPECT_EQ(dir.read("CONFIG.SYS"), c.after);
    // A leftover temporary file would show up here as a second name.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"CONFIG.SYS"});
  }
}

// ---- For real: the host's own limit on open files ----

// Runs f in a child process whose open-file limit leaves room for only a few more files; the
// child's exit status tells how it went (0: returned, 1: ended the program, 2: threw).
int InLimitedChild(const std::function<void()>& f) {
  // The limit is lowered in a child because an ordinary process cannot raise its hard limit again;
  // lowered here, it would hamper the tests that follow.
  const pid_t pid = fork();
  if (pid == 0) {
    const int lowest = open("/dev/null", O_RDONLY);  // the lowest free descriptor
    if (lowest < 0) _exit(3);
    close(lowest);
    // The limit is one above the highest descriptor allowed. If the lowest free one is 3, the
    // limit is 11 and descriptors 3 to 10 remain: eight files.
    const rlimit lim{static_cast<rlim_t>(lowest + 8), static_cast<rlim_t>(lowest + 8)};
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(3);
    int status = 0;
    try {
      f();
    } catch (const platform::ProgramEnd&) {
      status = 1;
    } catch (...) {
      status = 2;
    }
    // Leaves without the exit handlers and without flushing buffers copied from the parent, so
    // test output is not printed twice.
    _exit(status);
  }
  int status = 0;
  // -1 covers a failed fork, a failed wait and a child killed by a signal; the exit status means
  // something only after a normal exit.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(OpenFileLimit, TheHostsOwnLimitFailsTheCheckAndLeadsToTheRewrite) {
  ScratchDir dir("kav-config");
  ASSERT_FALSE(dir.path.empty());
  dir.write("COMMAND.COM", "boot");
  dir.write("CONFIG.SYS", "DEVICE=HIMEM.SYS\r\nFILES=15\r\n");
  {
    RealEnv env(dir.path);
    EXPECT_TRUE(CheckOpenFiles(env.ctx, "C:")) << "without the lowered limit there is room";
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"COMMAND.COM", "CONFIG.SYS"}));

  const int status = InLimitedChild([&] {
    RealEnv env(dir.path);
    env.sys.env["COMSPEC"] = "C:\\COMMAND.COM";
    // Enter at the ready prompt, no to another boot disk, then Escape to leave the re-boot screen.
    env.keys.addLine("");
    env.keys.addLine("no");
    env.keys.addKey(27);
    const bool ok = CheckOpenFiles(env.ctx, "C:");
    FixConfig(env.ctx, true, "C:", "\\KAV20");
    // The child's memory is a copy, so the result goes back through a file. The temporary stream
    // is closed at the end of this statement, before the child exits, and it needs a descriptor
    // that the check has given back.
    std::ofstream(dir.path + "/screen.txt") << (ok ? "passed\n" : "failed\n") << Text(env.console.screen());
  });
  EXPECT_EQ(status, 0);
  const std::string screen = dir.read("screen.txt");
  EXPECT_EQ(screen.substr(0, 7), "failed\n") << screen;
  EXPECT_NE(screen.find("Please re-boot your computer now:"), std::string::npos) << screen;
  EXPECT_EQ(dir.read("CONFIG.SYS"), "DEVICE=HIMEM.SYS\r\n" + kFilesLine);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"COMMAND.COM", "CONFIG.SYS", "screen.txt"}));
}

}  // namespace
}  // namespace kav
