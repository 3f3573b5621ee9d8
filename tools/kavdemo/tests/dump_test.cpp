// The dump of an installation into the demo sources and back: every file byte for byte, the
// refusals with the program's messages, and the kavdemo program on a real folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/fields.h"
#include "common/mbf.h"
#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"
#include "tools/kavdemo/demodump.h"
#include "tools/kavdemo/demogen.h"

namespace kav::demo {
namespace {

// Every file below a folder of the memory host, by its path below the folder.
void Files(platform::MemoryHostFs& host, const std::string& folder, const std::string& below,
           std::map<std::string, std::string>& out) {
  std::vector<std::string> names;
  host.listDir(folder, names);
  for (const std::string& n : names) {
    platform::HostStat st;
    host.stat(folder + "/" + n, st);
    if (st.isDir) {
      Files(host, folder + "/" + n, below + n + "/", out);
    } else {
      host.readFile(folder + "/" + n, out[below + n]);
    }
  }
}

std::map<std::string, std::string> Files(platform::MemoryHostFs& host, const std::string& root) {
  std::map<std::string, std::string> out;
  Files(host, root, "", out);
  return out;
}

Sources DemoSources() {
  Sources s;
  std::string error;
  EXPECT_TRUE(ReadSources(std::string(KAV_SOURCE_DIR) + "/demo", s, error)) << error;
  return s;
}

// The demo in memory below /demo, dumped with its old disks and boot disk, and written again
// from the dump below /again: the same files.
TEST(Dump, TheDemoComesBackByteForByte) {
  platform::MemoryHostFs host;
  std::string error;
  ASSERT_TRUE(WriteDemo(DemoSources(), host, "/demo", error)) << error;
  const std::size_t writes = host.writes().size();
  Sources dumped;
  std::vector<std::string> notes;
  ASSERT_TRUE(DumpInstallation(host, "/demo/C/KAV20", {"/demo/A", "/demo/B", "/demo/C"}, dumped, notes, error)) << error;
  EXPECT_EQ(host.writes().size(), writes) << "the dump writes nothing";
  EXPECT_EQ(notes, std::vector<std::string>{"/demo/C/KAV20: not a file, left out"});
  // Everything of the demo has a name: no bytes lines.
  for (const char* name : {"kavuser.txt", "kavsite.txt", "kavinit.txt"}) {
    EXPECT_EQ(dumped[name].find("\nraw "), std::string::npos) << dumped[name];
    EXPECT_EQ(dumped[name].find(" bytes "), std::string::npos) << dumped[name];
  }
  EXPECT_NE(dumped["kavuser.txt"].find("  1 \"C:\\KAV20\"\n"), std::string::npos) << dumped["kavuser.txt"];
  EXPECT_NE(dumped["kavsite.txt"].find("template 5\n  30 \"COMPANY STANDARD\"\n  31 16\n"), std::string::npos)
      << dumped["kavsite.txt"];
  EXPECT_EQ(dumped.count("kav20/COLOR.COL"), 1u);
  EXPECT_EQ(dumped.count("boot/CONFIG.SYS"), 1u);

  platform::MemoryHostFs again;
  ASSERT_TRUE(WriteDemo(dumped, again, "/demo", error)) << error;
  EXPECT_EQ(Files(again, "/demo"), Files(host, "/demo"));
}

std::string Installed(platform::MemoryHostFs& host, const char* name) {
  std::string bytes;
  EXPECT_TRUE(host.readFile(std::string("/demo/C/KAV20/") + name, bytes)) << name;
  return bytes;
}

// Bytes no field gives back (unused records, reserved bytes, a short or long file, stored
// reals the program never writes, a template of another layout) come back through bytes lines.
TEST(Dump, BytesWithoutANameComeBackAsHex) {
  platform::MemoryHostFs host;
  std::string error;
  ASSERT_TRUE(WriteDemo(DemoSources(), host, "/demo", error)) << error;
  std::string user = Installed(host, "KAVUSER.DAT"), site = Installed(host, "KAVSITE.DAT");
  const std::string init = Installed(host, "KAVINIT.DAT");
  user[128 + 5] = '\x7F';                          // record 2, unused
  user[20] = 'x';                                  // record 1, reserved NUL bytes
  user.replace(3 * 128 + 60, 4, "\x01\x02\x03\x00", 4);  // a real of exponent 0 that is not all zero
  user.replace(3 * 128 + 3, 5, "AB \0Z", 5);       // text-a with bytes after its NUL
  user += "tail";                                  // a 19th record, cut short
  site[4 * 204 + 200] = 'Q';                       // template 5: a byte no field holds
  site.resize(site.size() - 3);
  Sources dumped;
  ASSERT_TRUE(DumpInstallationFiles(init, user, site, dumped, error)) << error;
  EXPECT_NE(dumped["kavuser.txt"].find("record 2\n  bytes 6 7F\n"), std::string::npos) << dumped["kavuser.txt"];
  EXPECT_NE(dumped["kavuser.txt"].find("size 2308\n"), std::string::npos) << dumped["kavuser.txt"];
  EXPECT_NE(dumped["kavsite.txt"].find("size 1017\n"), std::string::npos) << dumped["kavsite.txt"];
  InstallationFiles built;
  ASSERT_TRUE(BuildInstallationFiles(dumped["kavinit.txt"], dumped["kavuser.txt"], dumped["kavsite.txt"], built, error))
      << error;
  EXPECT_EQ(built.user, user);
  EXPECT_EQ(built.site, site);
  EXPECT_EQ(built.init, init);
}

// A file the program refuses is refused with the program's message.
TEST(Dump, RefusesWhatTheProgramRefusesWithItsMessage) {
  platform::MemoryHostFs host;
  std::string error;
  ASSERT_TRUE(WriteDemo(DemoSources(), host, "/demo", error)) << error;
  const std::string user = Installed(host, "KAVUSER.DAT"), site = Installed(host, "KAVSITE.DAT"),
                    init = Installed(host, "KAVINIT.DAT");
  std::string badUser = user, badSite = site, oldUser = user, noFormat11 = init;
  badUser.replace(2, 2, "AB");
  badSite.replace(8, 7, "KAVSITX");
  oldUser.replace(0, 2, Int16Bytes(15));
  noFormat11.replace(128 + 30, 3, std::string(3, '\0'));
  const struct {
    std::optional<std::string> init, user, site;
    std::string message;
  } cases[] = {
      {init, std::nullopt, site, "File C:KAVUSER.DAT not found"},
      {std::nullopt, user, site, "File C:KAVINIT.DAT not found"},
      {init, user, std::string(), "File C:KAVSITE.DAT not found"},
      {init, badUser, site, "Bad ID code in file C:KAVUSER.DAT: 65 66 86 85 83 69 82"},
      {init, oldUser, site, "C:KAVUSER.DAT is version 1.5, not 2"},
      {init, user, badSite, "Bad ID code in file C:KAVSITE.DAT"},
      {noFormat11, user, site, "Bin Stream 11 missing"},
  };
  for (const auto& c : cases) {
    Sources dumped;
    EXPECT_FALSE(DumpInstallationFiles(c.init, c.user, c.site, dumped, error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

// Every entry below a real folder: mode, size, change time and bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    std::string& v = out[e.path().string().substr(root.size())];
    v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec);
    if (e.is_regular_file()) v += " " + testing::ReadHostFile(e.path().string());
  }
  return out;
}

std::map<std::string, std::string> Contents(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    out[e.path().string().substr(root.size())] = e.is_regular_file() ? testing::ReadHostFile(e.path().string()) : "<dir>";
  }
  return out;
}

// The program: kavdemo writes the demo, kavdemo dump turns it into sources without touching it,
// and kavdemo writes the same files from the dump; a refused file ends it with the message.
TEST(Dump, TheProgramDumpsAndWritesAgain) {
  testing::ScratchDir dir("kav-dump");
  ASSERT_FALSE(dir.path.empty());
  const std::string tool = testing::Quote(std::string(KAV_BIN_DIR) + "/kavdemo");
  const std::string demo = dir.path + "/demo", src = dir.path + "/src", again = dir.path + "/again";
  ASSERT_EQ(testing::Shell(tool + " " + testing::Quote(std::string(KAV_SOURCE_DIR) + "/demo") + " " + demo).code, 0);
  const auto before = Tree(demo);
  const testing::ShellResult dump =
      testing::Shell(tool + " dump " + demo + "/C/KAV20 " + src + " --old-data " + demo + "/A --old-program " + demo +
                     "/B --boot " + demo + "/C 2>&1");
  EXPECT_EQ(dump.code, 0);
  EXPECT_EQ(dump.out, "kavdemo: " + demo + "/C/KAV20: not a file, left out\n");
  EXPECT_EQ(Tree(demo), before);
  ASSERT_EQ(testing::Shell(tool + " " + src + " " + again + " > /dev/null").code, 0);
  EXPECT_EQ(Contents(again), Contents(demo));

  testing::WriteHostFile(demo + "/C/KAV20/KAVUSER.DAT", "not a user file");
  const testing::ShellResult refused = testing::Shell(tool + " dump " + demo + "/C/KAV20 " + dir.path + "/none 2>&1");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "kavdemo: Bad ID code in file C:KAVUSER.DAT: 116 32 97 32 117 115 101 114 32 102 105 108\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/none"));
  EXPECT_EQ(testing::Shell(tool + " dump " + demo + "/C/KAV20 " + src + " 2>&1").code, 1) << "not into a full folder";
}

}  // namespace
}  // namespace kav::demo
