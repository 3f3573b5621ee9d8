// The installation and the CONFIG.SYS fix of the built program on a real 80 x 25 terminal under
// tmux, with the open-file limit of the shell lowered so that the boot disk must be modified.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport/host_scratch.h"
#include "testsupport/tmux_session.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = BuiltProgram("kavutil");

TEST(InstallOnATerminal, ModifiesTheBootDiskAndReturnsOnlyOnEscape) {
  KAV_SKIP_WITHOUT_TMUX();
  ASSERT_TRUE(fs::exists(kBinary)) << "build the kavutil program first";
  ScratchDir dir("kav-install-e2e");
  ASSERT_FALSE(dir.path.empty());
  fs::create_directory(dir.path + "/KAV20");
  const std::string user(18 * 128, 'u');
  dir.write("KAV20/KAVUSER.DAT", user);
  dir.write("COMMAND.COM", "boot");
  dir.write("CONFIG.SYS", "BUFFERS=20\r\nFILES=8\r\n");

  TmuxSession tmux(dir.path);
  // Room for only a few more open files: the check of 15 must fail.
  const std::string program = ProgramLine(kBinary,
                                          {{"KAVDRIVES", "C=" + dir.path},
                                           {"KAMODE", "HARD"},
                                           {"KADRIVE1", "C"},
                                           {"COMSPEC", "C:\\COMMAND.COM"}},
                                          "N");
  // (16 leaves the sanitizer run-time the two descriptors it needs for its own checks.)
  ASSERT_TRUE(tmux.start(dir.path, "(ulimit -n 16; exec env " + program + ")"));

  ASSERT_TRUE(tmux.waitFor("Do you have a color monitor? (Yes or No)")) << tmux.pane();
  tmux.keys("n Enter");
  ASSERT_TRUE(tmux.waitFor("Press <Enter> when ready.")) << tmux.pane();
  EXPECT_NE(tmux.pane().find("Your DOS disk needs to be modified."), std::string::npos);
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitFor("MODIFY ANOTHER BOOT DISK? (Yes or No)")) << tmux.pane();
  EXPECT_NE(tmux.pane().find("MODIFYING Boot Disk ... FINISHED."), std::string::npos);
  tmux.keys("n Enter");
  ASSERT_TRUE(tmux.waitFor("(2) Then, hold down <Ctrl> and <Alt>, and press <Del> to re-boot.")) << tmux.pane();
  const std::string closing = tmux.pane();
  EXPECT_NE(closing.find("go to your operating system prompt (C>) and type"), std::string::npos) << closing;
  EXPECT_NE(closing.find("                   CD \\KAV20 <Enter>"), std::string::npos) << closing;
  EXPECT_NE(closing.find("(1) CHECK THAT NO FLOPPY DISKS ARE IN THE MACHINE."), std::string::npos);
  // The reverse-video part is set off by colour changes on both sides.
  const std::string coloured = tmux.pane(true);
  EXPECT_NE(coloured.find("mCD \\KAV20\x1b["), std::string::npos) << coloured;

  // Any key but Escape is ignored.
  tmux.keys("x Enter Space");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tmux.pane().find(TmuxSession::kShellBack), std::string::npos);
  EXPECT_NE(tmux.pane().find("press <Del> to re-boot."), std::string::npos);
  tmux.keys("Escape");
  ASSERT_TRUE(tmux.waitForExit()) << tmux.pane();
  EXPECT_EQ(tmux.exitLine(), "EXIT=0\n");

  EXPECT_EQ(dir.read("CONFIG.SYS"), "BUFFERS=20\r\nFILES = 20 \r\n");
  EXPECT_FALSE(fs::exists(dir.path + "/TEMPFIG.TMP"));
  for (const auto& e : fs::directory_iterator(dir.path)) {
    EXPECT_EQ(e.path().filename().string().find("$$"), std::string::npos) << e.path();
  }
  const std::string after = dir.read("KAV20/KAVUSER.DAT");
  ASSERT_EQ(after.size(), user.size());
  EXPECT_EQ(after.substr(4 * 128 + 60, 68), user.substr(4 * 128 + 60, 68));
  EXPECT_EQ(after.substr(4 * 128, 2), "\x07\x0f") << "record 5 holds the monochrome set";
  EXPECT_EQ(after.substr(12 * 128, 8), std::string("C:\\kav20"));
  EXPECT_EQ(after.substr(0, 4 * 128), user.substr(0, 4 * 128));
}

}  // namespace
}  // namespace kav::testing
