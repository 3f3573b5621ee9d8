// Faults on disk through the in-memory host: a full disk at every size that matters, write
// failures and write protection while a settings group, a colour file, the new database files
// or CONFIG.SYS is written, and a disk removed between its check and the open. Each ends with a
// message naming the file or recovers as the function does, touches no file it does not write,
// and never loses CONFIG.SYS.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "channels/packpkg.h"
#include "channels/packpkg_registers.h"
#include "common/filenumbers.h"
#include "commpkg/commpkg.h"
#include "ins2pkg/coloureditor.h"
#include "ins2pkg/colourfiles.h"
#include "ins2pkg/configsys.h"
#include "ins2pkg/patheditor.h"
#include "kavutil/dbupdate.h"
#include "settings/settings.h"
#include "settings/settings_registers.h"
#include "tests/robust/robust_env.h"

namespace kav::robust {
namespace {

const std::string kInstall = "/demo/C/KAV20";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Bytes the memory host holds in all, so a capacity can leave exactly `room` bytes free.
std::uint64_t Used(platform::MemoryHostFs& host) {
  std::uint64_t freeBytes = 0, total = 0;
  host.space("/", freeBytes, total);
  return total - freeBytes;
}

// The user file opened and its groups read, as the editors do (without the disk check, which
// would refuse a write-protected disk before anything is opened).
void OpenUserFile(Context& ctx) {
  OpenChannel(ctx, kUserFile, kMustExist);
  for (int group = 1; group <= 9; ++group) ReadSettingsGroup(ctx, group, 1);
}

TEST(DiskFaults, SettingsGroupWritesThatFailEndNamingTheFileAndTouchNothingElse) {
  struct Case {
    const char* name;
    std::vector<int> groups;
    std::function<void(Demo&)> before;  // before the file is opened
    std::function<void(Demo&)> fault;   // once it is open
    const char* file;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"disk full, the path records past the end of a short user file",
       {9},
       [](Demo& d) {
         std::string user;
         d.memory.readFile(kInstall + "/KAVUSER.DAT", user);
         d.memory.writeFile(kInstall + "/KAVUSER.DAT", user.substr(0, 12 * 128));
       },
       [](Demo& d) { d.memory.setCapacity(Used(d.memory) + 200); },
       "KAVUSER.DAT",
       "Disk full"},
      {"write error on the user file",
       {1, 3, 4, 5, 6, 8, 9},
       nullptr,
       [](Demo& d) { d.memory.failPath(kInstall + "/KAVUSER.DAT", FsError::IoError); },
       "KAVUSER.DAT",
       "Device I/O error"},
      {"write-protected disk",
       {1, 3, 4, 5, 6, 8, 9},
       [](Demo& d) { d.memory.setReadOnly(kInstall, true); },
       nullptr,
       "KAVUSER.DAT",
       "Access denied"},
  };
  for (const Case& c : cases) {
    for (int group : c.groups) {
      SCOPED_TRACE(std::string(c.name) + ", group " + std::to_string(group));
      Demo d;
      if (c.before) c.before(d);
      OpenUserFile(*d.ctx);
      if (c.fault) c.fault(d);
      const auto before = d.files();
      EXPECT_EQ(EndCode([&] { WriteSettingsGroup(*d.ctx, group, 1); }), 0);
      EXPECT_TRUE(Has(d.ctx->errorMessage, c.file) && Has(d.ctx->errorMessage, c.text)) << d.ctx->errorMessage;
      d.endProgram();
      for (const std::string& path : Changed(before, d.files())) EXPECT_TRUE(Has(path, c.file)) << path;
      EXPECT_EQ(d.memory.openFiles(), 0);
    }
  }
}

TEST(DiskFaults, SiteGroupWriteErrorEndsNamingTheSiteFile) {
  Demo d;
  LoadSystemSettings(*d.ctx, 0, 13, "KAVINIT.DAT");
  d.memory.failPath(kInstall + "/KAVSITE.DAT", FsError::IoError);
  const auto before = d.files();
  EXPECT_EQ(EndCode([&] { WriteSettingsGroup(*d.ctx, 10, 1); }), 0);
  EXPECT_TRUE(Has(d.ctx->errorMessage, "KAVSITE.DAT")) << d.ctx->errorMessage;
  d.endProgram();
  EXPECT_TRUE(Changed(before, d.files()).empty());
}

TEST(DiskFaults, ColourFileSavesThatCannotBeWrittenKeepTheOldFileAndLeaveNothingBehind) {
  // Every room from none to enough, a failing and a protected disk; an old file and a new name.
  for (const char* name : {"MONO", "NEWSET"}) {
    const std::string file = std::string(name) + ".COL";
    for (int room = 0; room <= 420; room += 7) {
      SCOPED_TRACE(file + ", room " + std::to_string(room));
      Demo d;
      Settings(*d.ctx).colours.fill(15);
      d.memory.setCapacity(Used(d.memory) + static_cast<std::uint64_t>(room));
      const auto before = d.files();
      std::string n = name;
      const bool saved = SaveColourFile(*d.ctx, n);
      const auto changed = Changed(before, d.files());
      if (saved) {
        EXPECT_EQ(changed, std::vector<std::string>{"C/KAV20/" + file});
        std::string again = name;
        Settings(*d.ctx).colours.fill(0);
        EXPECT_TRUE(LoadColourFile(*d.ctx, again));
        EXPECT_EQ(Settings(*d.ctx).colours[60], 15);
      } else {
        EXPECT_TRUE(changed.empty()) << changed.front();
      }
      EXPECT_EQ(d.memory.openFiles(), 0);
    }
  }
  for (const FsError fault : {FsError::IoError, FsError::AccessDenied}) {
    Demo d;
    d.memory.failPath(kInstall + "/MONO.COL", fault);
    const auto before = d.files();
    std::string n = "mono";
    EXPECT_FALSE(SaveColourFile(*d.ctx, n));
    EXPECT_TRUE(Changed(before, d.files()).empty());
  }
}

TEST(DiskFaults, TheColourEditorTellsOfASaveThatFailedAndGoesOn) {
  Demo d;
  d.memory.setCapacity(Used(d.memory) + 100);
  d.type({"S", "myset", "E", "N"});
  const auto before = d.files();
  EXPECT_EQ(EndCode([&] { RunColourEditor(*d.ctx); }), -1);
  bool told = false;
  for (const std::string& screen : d.keys.screens) told = told || Has(screen, "Error: Could not write file MYSET.COL");
  EXPECT_TRUE(told);
  d.endProgram();
  EXPECT_TRUE(Changed(before, d.files()).empty());
}

TEST(DiskFaults, ConfigSysIsNeverLostWhateverRoomIsLeft) {
  const std::string config = "DEVICE=C:\\DOS\\ANSI.SYS\r\nFILES=8\r\nBUFFERS=20\r\n";
  const std::string rewritten = "DEVICE=C:\\DOS\\ANSI.SYS\r\nFILES = 20 \r\nBUFFERS=20\r\n";
  for (std::size_t room = 0; room <= rewritten.size() + 1; ++room) {
    SCOPED_TRACE("room " + std::to_string(room));
    Demo d;
    d.memory.writeFile("/demo/C/CONFIG.SYS", config);
    d.memory.setCapacity(Used(d.memory) + room);
    const auto before = d.files();
    const int code = EndCode([&] { RewriteConfigFile(*d.ctx, "C:"); });
    const auto changed = Changed(before, d.files());
    if (code == -1) {
      EXPECT_EQ(d.get("C/CONFIG.SYS"), rewritten);
      EXPECT_EQ(changed, std::vector<std::string>{"C/CONFIG.SYS"});
    } else {
      EXPECT_EQ(d.ctx->errorMessage, "Cannot write C:\\TEMPFIG.TMP: Disk full - C:\\CONFIG.SYS not changed");
      EXPECT_TRUE(changed.empty()) << changed.front();
    }
    EXPECT_EQ(d.memory.openFiles(), 0);
  }
}

TEST(DiskFaults, ConfigSysRewriteWithFailingOperationsKeepsTheOldFile) {
  const std::string config = "FILES=8\r\n";
  struct Case {
    const char* name;
    std::function<void(Demo&)> fault;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"the work file cannot be written", [](Demo& d) { d.memory.failPath("/demo/C/TEMPFIG.TMP", FsError::IoError); },
       "Cannot write C:\\TEMPFIG.TMP: Device I/O error - C:\\CONFIG.SYS not changed"},
      {"the boot disk is write protected", [](Demo& d) { d.memory.setReadOnly("/demo/C", true); },
       "C:\\CONFIG.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Demo d;
    d.memory.writeFile("/demo/C/CONFIG.SYS", config);
    c.fault(d);
    const auto before = d.files();
    EXPECT_EQ(EndCode([&] { RewriteConfigFile(*d.ctx, "C:"); }), 0);
    EXPECT_TRUE(Has(d.ctx->errorMessage, c.message)) << d.ctx->errorMessage;
    EXPECT_TRUE(Changed(before, d.files()).empty());
  }
}

TEST(DiskFaults, DatabaseUpdateOnAFullDiskEndsNamingTheFileAndLeavesTheOldDisksAlone) {
  // The update writes the new database files into C:\KAV20 from the old data disk in A:.
  bool completed = false;
  for (std::uint64_t room = 0; room <= 120000; room += 2500) {
    SCOPED_TRACE("room " + std::to_string(room));
    Demo d;
    // The disk fills up once the update has begun (a full disk at the start is refused by the
    // disk check of the settings load).
    d.host.before = [&d, room, filled = false](const std::string& op, const std::string& path) mutable {
      if (filled || op != "open" || !Has(path, "/C/KAV20/KA1MAST.DAT")) return;
      filled = true;
      d.memory.setCapacity(Used(d.memory) + room);
    };
    d.host.reportedFree = 100'000'000;  // measured before the disk filled up
    d.type({"", "A:", "", "", "", "", ""});
    const auto before = d.files();
    const int code = EndCode([&] { UpdateDatabaseOnly(*d.ctx); });
    const std::string message = d.ctx->errorMessage;
    d.endProgram();
    EXPECT_EQ(d.memory.openFiles(), 0);
    for (const std::string& path : Changed(before, d.files())) {
      EXPECT_EQ(path.rfind("C/KAV20/", 0), 0u) << path << " was touched";
    }
    if (code == -1) {
      completed = true;
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(std::regex_match(message, std::regex(R"(Cannot (write|create) C:\\KAV20\\KA1\w+\.DAT: Disk full)")))
          << message;
    }
  }
  EXPECT_TRUE(completed) << "no room was enough";
}

// The disk vanishes once the disk check has found its identifying file, before the next step.
void RemoveDiskAfterTheCheck(Demo& d, std::function<void()> removeIt) {
  auto state = std::make_shared<int>(0);  // 0 looking, 1 found, 2 removed
  d.host.after = [state](const std::string& op, const std::string& path) {
    if (*state == 0 && op == "open" && Has(path, "KAVSITE.DAT")) *state = 1;
  };
  d.host.before = [state, removeIt](const std::string&, const std::string&) {
    if (*state == 1) {
      *state = 2;
      removeIt();
    }
  };
}

TEST(DiskFaults, ADiskRemovedBetweenTheCheckAndTheOpenEndsNamingTheFile) {
  struct Case {
    const char* name;
    std::function<void(Context&)> run;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"settings load", [](Context& ctx) { LoadSystemSettings(ctx, 0, 13, "KAVINIT.DAT"); },
       "Cannot open C:KAVUSER.DAT: Disk not ready"},
      {"path editor", [](Context& ctx) { RunPathEditor(ctx); }, "Cannot open C:KAVUSER.DAT: Disk not ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Demo d;
    RemoveDiskAfterTheCheck(d, [&d] { d.memory.failPath("/demo/C", FsError::NotFound); });
    EXPECT_EQ(EndCode([&] { c.run(*d.ctx); }), 0);
    EXPECT_EQ(d.ctx->errorMessage, c.message);
    d.endProgram();
    d.memory.failPath("/demo/C", FsError::None);
    EXPECT_EQ(d.memory.openFiles(), 0);
  }
}

TEST(DiskFaults, AnOldDataDiskRemovedAfterItsPromptEndsNamingTheFileAndLeavesItAlone) {
  Demo d;
  auto state = std::make_shared<int>(0);
  // The disk goes once the prompt has found the master on it (its drive probe opens no file).
  d.host.after = [state](const std::string& op, const std::string& path) {
    if (*state == 0 && op == "open" && Has(path, "/demo/A/KA1MAST.DAT")) *state = 1;
  };
  d.host.before = [state, &d](const std::string&, const std::string&) {
    if (*state != 1) return;
    *state = 2;
    d.memory.failPath("/demo/A", FsError::NotFound);
  };
  d.type({"", "A:", "", "", "", "", ""});
  const auto before = d.files();
  EXPECT_EQ(EndCode([&] { UpdateDatabaseOnly(*d.ctx); }), 0);
  EXPECT_EQ(*state, 2);
  EXPECT_EQ(d.ctx->errorMessage, "Cannot open A:ka1mast.dat: Disk not ready");
  d.endProgram();
  d.memory.failPath("/demo/A", FsError::None);
  EXPECT_EQ(d.memory.openFiles(), 0);
  for (const std::string& path : Changed(before, d.files())) EXPECT_EQ(path.rfind("A/", 0), std::string::npos) << path;
}

}  // namespace
}  // namespace kav::robust
