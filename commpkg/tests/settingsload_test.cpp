// The settings load on the demo installation, written by the demo generator into memory: the
// three files opened and left open, every group and the chosen template loaded, the demo's
// headers accepted, and the site groups written back without harm.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channels/packpkg.h"
#include "channels/packpkg_registers.h"
#include "channels/strmpkg.h"
#include "channels/strmpkg_registers.h"
#include "common/fields.h"
#include "common/filenumbers.h"
#include "common/keeptable.h"
#include "commpkg/commpkg.h"
#include "files/filepkg.h"
#include "files/filepkg_registers.h"
#include "input/keeppkg.h"
#include "kavutil/kavutil.h"
#include "kavutil/oldrelease.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/sysvals.h"
#include "settings/settings.h"
#include "settings/settings_registers.h"
#include "settings/tests/settings_env.h"
#include "testsupport/test_env.h"
#include "tools/kavdemo/demogen.h"

namespace kav {
namespace {

// Writes a demo installation into a file system in memory, loads its settings through
// LoadSystemSettings and checks what arrives in the context and the keep table. Other tests change
// or store those values and compare the bytes of the files, which are closed first. The last two
// look at the generated disks themselves without loading settings. Each test builds its own
// DemoEnv, so neither files nor tables carry over.
constexpr const char* kRoot = "/demo";
// The final slash lets file names be appended directly; the constructor cuts it off for the
// working directory.
const std::string kInstall = std::string(kRoot) + "/C/KAV20/";

// The program started in C:\KAV20 of a freshly written demo.
struct DemoEnv {
  // The order matters: the demo has to exist before its folder becomes the working directory, and
  // the context needs its file system, console and system values before StartModules. A fatal
  // ASSERT cannot be used in a constructor, so the result is kept in written for each test to
  // assert.
  DemoEnv() : console(keys) {
    std::string error;
    written = demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", host, kRoot, error);
    EXPECT_TRUE(written) << error;
    host.setWorkingDirectory(kInstall.substr(0, kInstall.size() - 1));
    dos = std::make_unique<platform::DosFileSystem>(host, demo::DriveMap(kRoot));
    ctx.dos = dos.get();
    ctx.console = &console;
    ctx.system = &sys;
    StartModules(ctx);
  }
  std::string Get(const std::string& path) {
    std::string bytes;
    host.readFile(path, bytes);
    return bytes;
  }
  void Load(int templ) { LoadSystemSettings(ctx, templ, 13, "KAVINIT.DAT"); }
  // Needed before file bytes are compared. The file number goes through ctx.io because CloseFiles
  // takes only the context.
  void CloseAll() {
    CloseSettingsFiles(ctx);
    ctx.io.fileNumber = 0;
    CloseFiles(ctx);
  }
  std::string Text(int n) { return *ctx.keep.at(n); }

  bool written = false;
  // Members are built in this order: the console needs keys, and modules needs ctx. The file
  // system is a pointer because it can be made only in the constructor's body, after the demo is
  // written.
  platform::MemoryHostFs host;
  std::unique_ptr<platform::DosFileSystem> dos;
  platform::FakeConsoleBackend keys;
  platform::Console console;
  platform::FakeSystemValues sys;
  Context ctx;
  testing::SettingsModules modules{ctx};
};

TEST(SettingsLoad, LoadsTheDemoAndLeavesItsThreeFilesOpen) {
  DemoEnv env;
  ASSERT_TRUE(env.written);
  Context& ctx = env.ctx;
  EXPECT_EQ(testing::ExitCodeOf([&] { env.Load(5); }), -1) << ctx.errorMessage;
  EXPECT_TRUE(ChannelFlag(ctx, kUserFile));
  EXPECT_TRUE(ChannelFlag(ctx, kSiteFile));
  EXPECT_TRUE(FilesOf(ctx).isOpen(13)) << "the init stream file";
  EXPECT_EQ(env.keys.readsDone(), 0) << "the work disk was there: nothing asked";

  // User file groups.
  EXPECT_EQ(KeepReal(ctx, 14), 1);
  EXPECT_EQ(ctx.paths[2], "C:\\KAV20");
  EXPECT_EQ(ctx.paths[18], "C:\\KAV20") << "an empty interface path reads as path 1";
  EXPECT_EQ(ctx.validation.currencySymbol, "$");
  EXPECT_EQ(ctx.validation.dateSeparator, "/");
  EXPECT_EQ(Settings(ctx).colours[2], 10);
  EXPECT_EQ(Settings(ctx).codeText.size(), 384u + 48u);
  // Site settings and template 5 with its derived entries.
  EXPECT_EQ(env.Text(44), "DEMO CONSTRUCTION COMPANY");
  EXPECT_EQ(env.Text(30), "COMPANY STANDARD");
  EXPECT_EQ(KeepReal(ctx, 31), 16);
  EXPECT_EQ(KeepReal(ctx, 48), 16909);
  EXPECT_EQ(KeepReal(ctx, 49), 169);
  EXPECT_EQ(KeepReal(ctx, 47), 2);
  EXPECT_EQ(KeepReal(ctx, 106), 1);
  EXPECT_EQ(ctx.errorCode, 0);

  // Again: everything is read once more, nothing is opened twice.
  SetKeepReal(ctx, 31, 0);
  EXPECT_EQ(testing::ExitCodeOf([&] { env.Load(5); }), -1) << ctx.errorMessage;
  EXPECT_EQ(KeepReal(ctx, 31), 16);
}

TEST(SettingsLoad, TemplateZeroReadsNoTemplate) {
  DemoEnv env;
  ASSERT_TRUE(env.written);
  Context& ctx = env.ctx;
  // The 7 is a marker: it survives only if no template is read over it. The site text in entry 42
  // shows that the rest of the load did run.
  SetKeepReal(ctx, 31, 7);
  EXPECT_EQ(testing::ExitCodeOf([&] { env.Load(0); }), -1) << ctx.errorMessage;
  EXPECT_EQ(env.Text(42), "DEMO");
  EXPECT_EQ(KeepReal(ctx, 31), 7);
  EXPECT_TRUE(env.Text(48).empty());
  EXPECT_TRUE(env.Text(30).empty());
}

// Both cases end with exit code 0, so the message tells them apart. The user file is opened first,
// under its plain name on the drive; the init stream file gets its folder from FileDirectory after
// the user groups are read, hence the full path.
TEST(SettingsLoad, AMissingFileEndsTheProgramWithItsName) {
  // (A missing site file is asked for by the disk check, which looks for it first.)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"KAVUSER.DAT", "File C:KAVUSER.DAT not found"},
      {"KAVINIT.DAT", "File C:\\KAV20\\KAVINIT.DAT not found"}};
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    DemoEnv env;
    ASSERT_TRUE(env.written);
    env.host.remove(kInstall + name);
    EXPECT_EQ(testing::ExitCodeOf([&] { env.Load(0); }), 0);
    EXPECT_EQ(env.ctx.errorMessage, message);
  }
}

// The first half stores values just as they were loaded, so both files must come back byte for
// byte.
TEST(SettingsLoad, SiteGroupsWrittenBackKeepTheDemoFilesAndTheirHeaders) {
  DemoEnv env;
  ASSERT_TRUE(env.written);
  Context& ctx = env.ctx;
  const std::string site = env.Get(kInstall + "KAVSITE.DAT");
  const std::string user = env.Get(kInstall + "KAVUSER.DAT");
  env.Load(5);
  WriteSettingsGroup(ctx, 10, 1);
  WriteSettingsGroup(ctx, 11, 5);
  WriteSettingsGroup(ctx, 5, 1);
  env.CloseAll();
  EXPECT_EQ(env.Get(kInstall + "KAVSITE.DAT"), site);
  EXPECT_EQ(env.Get(kInstall + "KAVUSER.DAT"), user);

  // The company update's way: defaults from an init block, new texts, both records stored.
  env.Load(5);
  ctx.keep.base = 0;
  LoadInitBlock(ctx, 53);
  // Set after the init block, so the new name stands whatever the block loads.
  SetKeepText(ctx, 44, "NEW NAME");
  WriteSettingsGroup(ctx, 10, 1);
  SetKeepReal(ctx, 51, 1);
  WriteSettingsGroup(ctx, 11, 5);
  env.CloseAll();
  const std::string after = env.Get(kInstall + "KAVSITE.DAT");
  EXPECT_EQ(after.substr(0, 20), site.substr(0, 20)) << "the header bytes of record 1";
  // Records are 204 bytes long, so this compares bytes 204 to 815, records 2 to 4. Of record 1
  // only the first 20 bytes can be compared, since its name has changed, and template 5 is left
  // out because it was stored anew.
  EXPECT_EQ(after.substr(204, 3 * 204), site.substr(204, 3 * 204)) << "templates 2-4";
  InitChannels(ctx);
  // The load has to pass its status checks again, which shows that the rewritten site file is
  // still accepted.
  EXPECT_EQ(testing::ExitCodeOf([&] { env.Load(5); }), -1) << ctx.errorMessage;
  EXPECT_EQ(env.Text(44), "NEW NAME");
}

TEST(DemoInstallation, OldDisksFollowTheRelease15Layouts) {
  DemoEnv env;
  ASSERT_TRUE(env.written);
  const std::string master = env.Get(std::string(kRoot) + "/A/KA1MAST.DAT");
  ASSERT_EQ(master.size() % 24, 0u);
  // The first count is 20, the first of the words below, and 589 + 20 = 609.
  EXPECT_GE(master.size() / 24, 609u) << "the last section ends at record 589 + the first count";
  const std::array<int, 4> words{20, 16, 200, 1600};
  for (int k = 1; k <= 4; ++k) {
    // Each stored word is lower than its real value by k times the header offset: for k = 2 the
    // word at position 5 plus two offsets must give 16.
    EXPECT_EQ(IntAt(master, 1 + 2 * k) + k * kOldMasterHeaderOffset, words[static_cast<std::size_t>(k - 1)]) << k;
  }
  EXPECT_EQ(env.Get(std::string(kRoot) + "/B/KAVSET.DAT").size(), 250u);
  // Options count from 1 and bits from 0, so option 10 is bit 9.
  EXPECT_EQ(IntAt(env.Get(std::string(kRoot) + "/B/KAVSET.DAT"), 82) & (1 << 9), 0) << "option 10 off";
  const std::vector<std::string> bids = env.dos->findFiles("A:\\KA1J*.DAT");
  EXPECT_FALSE(bids.empty());
  for (const char* name : {"KA1ITEM.DAT", "KA1MASM.DAT", "KA1MBUD.DAT"}) {
    EXPECT_TRUE(env.host.exists(std::string(kRoot) + "/A/" + name)) << name;
  }
  EXPECT_TRUE(env.host.exists(std::string(kRoot) + "/C/COMMAND.COM"));
}

TEST(DemoInstallation, IsWrittenIntoNewFoldersOnly) {
  DemoEnv env;
  // The first write must have succeeded, or the refusal below would not prove that the existing
  // folder caused it.
  ASSERT_TRUE(env.written);
  std::string error;
  EXPECT_FALSE(demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", env.host, kRoot, error));
  EXPECT_NE(error.find("exists already"), std::string::npos) << error;
}

}  // namespace
}  // namespace kav
