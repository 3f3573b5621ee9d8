// Faults on a real disk: the demo installation on a small tmpfs of its own, filled up, or with
// its folder deleted between the disk check and the open. Mounting needs root; without it the
// tests say so and skip.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "commpkg/commpkg.h"
#include "ins2pkg/colourfiles.h"
#include "ins2pkg/configsys.h"
#include "kavutil/dbupdate.h"
#include "platform/hostfs.h"
#include "settings/settings.h"
#include "tests/robust/robust_env.h"

namespace kav::robust {
namespace {

// The demo on a fresh tmpfs.
struct RealDemo {
  RealDemo() {
    if (!disk.mounted) return;
    real = platform::MakeRealHostFs();
    demo = std::make_unique<Demo>(real.get(), disk.dir);
    ready = demo->written;
  }
  // Files below the disk, the filler left out.
  std::map<std::string, std::string> files() {
    auto all = demo->files();
    all.erase("FILLER");
    return all;
  }

  Tmpfs disk;
  std::unique_ptr<platform::HostFs> real;
  std::unique_ptr<Demo> demo;
  bool ready = false;
};

#define REQUIRE_TMPFS(d)                                   \
  if (!(d).disk.mounted) GTEST_SKIP() << (d).disk.reason; \
  ASSERT_TRUE((d).ready)

TEST(RealDisk, AFullDiskKeepsTheOldColourFileAndLeavesNoWorkFile) {
  RealDemo d;
  REQUIRE_TMPFS(d);
  ASSERT_GT(d.disk.fill(), 0u);
  const auto before = d.files();
  Settings(*d.demo->ctx).colours.fill(15);
  for (const char* name : {"MONO", "NEWSET"}) {
    std::string n = name;
    EXPECT_FALSE(SaveColourFile(*d.demo->ctx, n)) << name;
  }
  EXPECT_EQ(Changed(before, d.files()), std::vector<std::string>{});
}

TEST(RealDisk, AFullBootDiskKeepsConfigSys) {
  RealDemo d;
  REQUIRE_TMPFS(d);
  const std::string before = d.demo->get("C/CONFIG.SYS");
  ASSERT_GT(d.disk.fill(), 0u);
  const auto files = d.files();
  EXPECT_EQ(EndCode([&] { RewriteConfigFile(*d.demo->ctx, "C:"); }), 0);
  EXPECT_EQ(d.demo->ctx->errorMessage, "Cannot write C:\\TEMPFIG.TMP: Disk full - C:\\CONFIG.SYS not changed");
  EXPECT_EQ(d.demo->get("C/CONFIG.SYS"), before);
  EXPECT_EQ(Changed(files, d.files()), std::vector<std::string>{});
}

TEST(RealDisk, TheDatabaseUpdateOnADiskThatFillsUpEndsNamingTheFile) {
  RealDemo d;
  REQUIRE_TMPFS(d);
  // The disk fills up once the update has begun (a full disk at the start is refused by the
  // disk check of the settings load).
  // The new master is made as a file without a name in its folder, or under its own name.
  d.demo->host.before = [&d, filled = false](const std::string& op, const std::string& path) mutable {
    const bool master = path.find("/C/KAV20/KA1MAST.DAT") != std::string::npos ||
                        (path.size() >= 8 && path.compare(path.size() - 8, 8, "/C/KAV20") == 0);
    if (filled || op != "open" || !master) return;
    filled = true;
    EXPECT_GT(d.disk.fill(), 0u);
  };
  d.demo->host.reportedFree = 100'000'000;  // measured before the disk filled up
  d.demo->type({"", "A:", "", "", "", "", ""});
  const auto before = d.files();
  EXPECT_EQ(EndCode([&] { UpdateDatabaseOnly(*d.demo->ctx); }), 0);
  const std::string message = d.demo->ctx->errorMessage;
  EXPECT_TRUE(std::regex_match(message, std::regex(R"(Cannot (write|create) C:\\KAV20\\KA1\w+\.DAT: Disk full)")))
      << message;
  d.demo->endProgram();
  for (const std::string& path : Changed(before, d.files())) {
    EXPECT_EQ(path.rfind("C/KAV20/KA1", 0), 0u) << path << " was touched";
  }
}

TEST(RealDisk, ADiskWhoseFolderIsDeletedAfterTheCheckEndsNamingTheFile) {
  RealDemo d;
  REQUIRE_TMPFS(d);
  Demo& demo = *d.demo;
  const std::string drive = d.disk.dir + "/C";
  auto state = std::make_shared<int>(0);
  demo.host.after = [state](const std::string& op, const std::string& path) {
    if (*state == 0 && op == "open" && path.find("KAVSITE.DAT") != std::string::npos) *state = 1;
  };
  demo.host.before = [state, drive](const std::string&, const std::string&) {
    if (*state != 1) return;
    *state = 2;
    std::error_code ec;
    fs::remove_all(drive, ec);
  };
  EXPECT_EQ(EndCode([&] { LoadSystemSettings(*demo.ctx, 0, 13, "KAVINIT.DAT"); }), 0);
  EXPECT_EQ(*state, 2);
  EXPECT_EQ(demo.ctx->errorMessage, "Cannot open C:KAVUSER.DAT: Disk not ready");
  demo.endProgram();
  EXPECT_FALSE(fs::exists(drive)) << "nothing is made in place of the removed disk";
}

}  // namespace
}  // namespace kav::robust
