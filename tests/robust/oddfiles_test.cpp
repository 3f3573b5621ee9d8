// The built program on real folders with what is not an ordinary file at a name it opens: a
// FIFO as a settings file (which no writer ever opens), a device or a FIFO as a colour file, a
// colour file of a gigabyte. Each is a file that cannot be read, told as the program tells it,
// and none holds the program up.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"
#include "testsupport/tmux_session.h"
#include "tools/kavdemo/demogen.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

struct OddDemo {
  OddDemo() : scratch("kav-odd") {
    std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
    std::string error;
    written = demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root(), error);
    EXPECT_TRUE(written) << error;
  }
  std::string root() const { return scratch.path + "/root"; }
  std::string install() const { return root() + "/C/" + demo::kInstallDir; }
  // The file replaced by a FIFO.
  void fifo(const std::string& name) const {
    fs::remove(install() + "/" + name);
    EXPECT_EQ(::mkfifo((install() + "/" + name).c_str(), 0666), 0) << name;
  }
  // Runs kavutil in the installation folder with the input given, for at most 10 s (exit 124
  // when that is up).
  testing::ShellResult run(const std::string& args, const std::string& input) const {
    const std::string program = testing::BuiltProgram("kavutil");
    return testing::Shell("cd " + testing::Quote(install()) + " && printf " + testing::Quote(input) + " | timeout 10 env " +
                          testing::ProgramLine(program, {{"KAVDRIVES", demo::DriveMap(root())}}, args) + " 2>&1");
  }
  testing::ScratchDir scratch;
  bool written = false;
};

TEST(OddFiles, AFifoAsASettingsFileHoldsNoFunctionUp) {
  ASSERT_TRUE(std::filesystem::exists(testing::BuiltProgram("kavutil"))) << "build the kavutil program first";
  struct Case {
    const char* file;
    const char* args;
    const char* input;
  };
  for (const Case c : {Case{"KAVSITE.DAT", "--check", ""}, Case{"KAVUSER.DAT", "--check", ""},
                       Case{"KAVUSER.DAT", "D", "\\n\\n"}, Case{"KAVSITE.DAT", "C", "E\\n"},
                       Case{"KAVSITE.DAT", "B", "\\nA:\\n\\n"}}) {
    SCOPED_TRACE(std::string(c.file) + " " + c.args);
    OddDemo d;
    ASSERT_TRUE(d.written);
    d.fifo(c.file);
    const testing::ShellResult r = d.run(c.args, c.input);
    EXPECT_NE(r.code, 124) << "held up: " << r.out;
    EXPECT_NE(r.out.find(c.file), std::string::npos) << "the file is named as one that cannot be read: " << r.out;
  }
}

TEST(OddFiles, ADeviceAFifoOrAHugeFileAsAColourFileCannotBeRead) {
  ASSERT_TRUE(std::filesystem::exists(testing::BuiltProgram("kavutil"))) << "build the kavutil program first";
  for (const char* kind : {"device", "fifo", "huge"}) {
    SCOPED_TRACE(kind);
    OddDemo d;
    ASSERT_TRUE(d.written);
    const std::string path = d.install() + "/ZERO.COL";
    if (std::string(kind) == "device") {
      // /dev/zero's numbers, made inside the drive (only where the tests may make device nodes).
      if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) {
        std::printf("no device node could be made here: the device case is skipped\n");
        continue;
      }
    } else if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    } else {
      testing::WriteHostFile(path, "");
      fs::resize_file(path, std::uintmax_t{1} << 30);  // sparse
    }
    const testing::ShellResult r = d.run("C", "L\\nZERO\\nE\\n\\n\\n");
    EXPECT_NE(r.code, 124) << "held up: " << r.out;
    EXPECT_NE(r.out.find("Error: Could not read file ZERO.COL"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kav
