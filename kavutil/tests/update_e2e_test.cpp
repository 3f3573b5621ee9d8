// The combined update (menu letter U) through the built program on a real 80 x 25 terminal
// under tmux, on the demo installation written by the demo generator into a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"
#include "testsupport/tmux_session.h"
#include "tools/kavdemo/demogen.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;

// Takes a snapshot of one folder, without going into subfolders. The map is ordered by name, so
// two snapshots compare equal whatever order the directory is listed in.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = ReadHostFile(e.path());
  return out;
}

TEST(UpdateTerminal, UpdatesTheDemoInstallationFromItsOldDisks) {
  KAV_SKIP_WITHOUT_TMUX();
  const std::string program = BuiltProgram("kavutil");
  ASSERT_TRUE(fs::exists(program)) << "the kavutil program must be built first";
  ScratchDir dir("kav-update");
  ASSERT_FALSE(dir.path.empty());
  const std::string root = dir.path + "/demo";
  std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
  std::string error;
  ASSERT_TRUE(demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error)) << error;
  const fs::path install = fs::path(root) / "C" / demo::kInstallDir;
  // Both snapshots must be taken before the program starts, as they are the reference for the
  // check at the end that the old disks are unchanged.
  const auto oldData = Files(fs::path(root) / "A");
  const auto oldProgram = Files(fs::path(root) / "B");

  TmuxSession term(dir.path);
  ASSERT_TRUE(term.start(install.string(), ProgramLine(program, {{"KAVDRIVES", demo::DriveMap(root)}})));
  ASSERT_TRUE(term.waitFor("TO SELECT A FUNCTION")) << term.pane();
  term.type("U");
  ASSERT_TRUE(term.waitFor("What is the Drive letter or path to be used for Old Program Disk?")) << term.pane();
  // Typed in lower case on purpose: the confirmation must show the drive as B:.
  term.type("b:");
  ASSERT_TRUE(term.waitFor("The Drive letter or path to be used for Old Program Disk is B:")) << term.pane();
  // An empty line is just Enter, which accepts the <yes> offered by the confirmation.
  term.type("");
  ASSERT_TRUE(term.waitFor("Place the New DATA WORK Disk in Drive C:")) << term.pane();
  term.type("");
  ASSERT_TRUE(term.waitFor("What is the Drive letter or path to be used for Old Data Disk?")) << term.pane();
  term.type("A:");
  ASSERT_TRUE(term.waitFor("The Drive letter or path to be used for Old Data Disk is A:")) << term.pane();
  term.type("");
  ASSERT_TRUE(term.waitFor("TO SELECT A FUNCTION")) << "back at the menu\n" << term.pane();
  term.type("E");
  ASSERT_TRUE(term.waitForExit()) << term.pane();
  EXPECT_EQ(term.exitLine(), "EXIT=0\n");

  // The company information is in the site file, the database on the new data path.
  EXPECT_NE(ReadHostFile(install / "KAVSITE.DAT").find("DEMO BUILDERS OF RELEASE 1.5"), std::string::npos);
  // The job records begin at record 492, so 20 of them end at 492 + 20 - 1 = 511, which gives 511
  // x 24 = 12264 bytes.
  EXPECT_EQ(fs::file_size(install / "KA1MAST.DAT"), (492u + 20u - 1u) * 24u);
  // A header record, two blocks of 250 records and one record more: 502 x 37 = 18574 bytes.
  EXPECT_EQ(fs::file_size(install / "KA1COST.DAT"), 502u * 37u);
  for (const char* name : {"KA1ITEM.DAT", "KA1MASM.DAT", "KA1MBUD.DAT", "KA1MSUG.DAT", "KA1J1.DAT",
                           "KA1J2.DAT", "KA1J3.DAT"}) {
    EXPECT_TRUE(fs::exists(install / name)) << name;
  }
  std::string bid = oldData.at("KA1J2.DAT");
  // Rounds up to the next multiple of 128: 1025 bytes would become 9 x 128 = 1152, while a size
  // that is already a multiple stays as it is. The added bytes are NUL.
  bid.resize((bid.size() + 127) / 128 * 128, '\0');  // copied in whole records of 128 bytes
  EXPECT_EQ(ReadHostFile(install / "KA1J2.DAT"), bid);
  // Whole maps are compared, so a file added, removed or changed on the old disk would each show.
  EXPECT_EQ(Files(fs::path(root) / "A"), oldData) << "the old disks are only read";
  EXPECT_EQ(Files(fs::path(root) / "B"), oldProgram);
}

}  // namespace
}  // namespace kav::testing
