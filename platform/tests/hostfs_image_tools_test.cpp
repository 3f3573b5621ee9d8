// The FAT image host against the tools everyone checks FAT images with: images made by mkfs.fat
// and filled by mcopy (long names included) are read; what the host writes is clean for
// fsck.fat -n and reads back equal through mcopy; the images it formats pass both; signals that
// end a writer at any moment leave a clean image with every file whole or absent.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/hostfs.h"
#include "platform/hostfs_image.h"
#include "testsupport/host_scratch.h"
#include "testsupport/local_time.h"

namespace kav::platform {
namespace {

using testing::Quote;
using testing::ReadHostFile;
using testing::ScratchDir;
using testing::Shell;
using testing::ShellResult;
using testing::WriteHostFile;

ShellResult Tool(const std::string& command) {
  return Shell("PATH=\"$PATH:/sbin:/usr/sbin\" MTOOLS_SKIP_CHECK=1 " + command + " 2>&1");
}

// The tools are test dependencies that CI installs: missing, the tests fail.
void RequireTools() {
  ASSERT_EQ(Tool("command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v mdir").code, 0)
      << "dosfstools and mtools are needed (.ci/run installs them)";
}

std::string Pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed * 31 + i * 7 + i / 509);
  return s;
}

// Every file on the image, read back by mcopy: path (as mcopy names it) -> bytes.
std::map<std::string, std::string> ReadBack(const std::string& image, const ScratchDir& dir) {
  const std::string out = dir.path + "/back";
  Shell("rm -rf " + Quote(out) + " && mkdir " + Quote(out));
  const ShellResult r = Tool("mcopy -s -n -m -i " + Quote(image) + " '::/*' " + Quote(out));
  EXPECT_EQ(r.code, 0) << r.out;
  std::map<std::string, std::string> files;
  const ShellResult list = Shell("cd " + Quote(out) + " && find . -type f | sort");
  std::size_t start = 0;
  while (start < list.out.size()) {
    const auto nl = list.out.find('\n', start);
    const std::string path = list.out.substr(start + 2, nl - start - 2);
    files[path] = ReadHostFile(out + "/" + path);
    start = nl + 1;
  }
  return files;
}

void ExpectClean(const std::string& image, const std::string& what) {
  const ShellResult r = Tool("fsck.fat -n " + Quote(image));
  EXPECT_EQ(r.code, 0) << what << ":\n" << r.out;
}

FsError PutFile(HostFs& fs, const std::string& below, const std::string& bytes, bool replace) {
  std::unique_ptr<HostFile> f;
  const auto slash = below.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : below.substr(0, slash);
  if (FsError e = fs.openUnnamed(HostPath("A", folder), f); e != FsError::None) return e;
  if (FsError e = f->write(0, bytes.data(), bytes.size()); e != FsError::None) return e;
  return replace ? fs.replaceByUnnamed(*f, HostPath("A", below)) : fs.linkUnnamed(*f, HostPath("A", below));
}

// An empty file at img formatted by the image host itself.
void MakeFormatted(HostFs& host, const std::string& img, std::uint64_t bytes = 1474560, const std::string& label = "") {
  WriteHostFile(img, "");
  std::unique_ptr<HostFile> f;
  ASSERT_EQ(host.open(HostPath(img), HostOpen::ReadWrite, f), FsError::None);
  ASSERT_EQ(FormatImage(*f, bytes, label), FsError::None) << bytes;
}

// A writer in a child process: it opens the image afresh and runs write on it until a signal
// ends it; it exits with 3 when the image does not open and with 4 when write gives up.
template <class Write>
pid_t StartWriter(const std::string& img, Write write) {
  const pid_t child = ::fork();
  if (child == 0) {
    auto own = MakeRealHostFs();
    std::unique_ptr<ImageHostFs> fs;
    std::string fault;
    if (OpenImage(*own, img, 0, fs, fault) != FsError::None) ::_exit(3);
    write(*fs);
    ::_exit(4);
  }
  return child;
}

// Ends the writer with sig; it must have been ended by the signal, not by itself.
void StopWriter(pid_t child, int sig) {
  ::kill(child, sig);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
}

std::string Get(HostFs& fs, const std::string& below) {
  std::unique_ptr<HostFile> f;
  if (fs.open(HostPath("A", below), HostOpen::Read, f) != FsError::None) return "<missing>";
  std::uint64_t size = 0;
  f->size(size);
  std::string out(size, '\0');
  std::size_t got = 0;
  f->read(0, out.data(), out.size(), got);
  out.resize(got);
  return out;
}

// A scratch folder with a 1.44 MB image in it that the image host formatted.
class FormattedFloppy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(MakeFormatted(*host, img)); }

  ScratchDir dir{"kav-image"};
  std::unique_ptr<HostFs> host = MakeRealHostFs();
  const std::string img = dir.path + "/disk.img";
};

struct TypeCase {
  int fatType;
  const char* size;
};

class ToolImages : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ToolImages, ReadsWhatMtoolsWroteAndWritesWhatFsckAndMcopyAccept) {
  RequireTools();
  const TypeCase c = GetParam();
  ScratchDir dir("kav-image");
  const std::string img = dir.path + "/disk.img";
  ASSERT_EQ(Tool("truncate -s " + std::string(c.size) + " " + Quote(img) + " && mkfs.fat -F " +
                 std::to_string(c.fatType) + " -n KAVDISK " + Quote(img)).code, 0);
  dir.write("KAVUSER.DAT", Pattern(3000, 1));
  dir.write("Long Name Report.txt", Pattern(20000, 2));
  dir.write("Another Long One.dat", Pattern(700, 3));
  dir.write("small", "tiny!");
  ASSERT_EQ(Shell("touch -d '1991-03-05 14:30:16' " + Quote(dir.path + "/KAVUSER.DAT")).code, 0);
  const std::string mi = "-i " + Quote(img) + " ";
  ASSERT_EQ(Tool("mmd " + mi + "::/KAV20").code, 0);
  ASSERT_EQ(Tool("mcopy -m " + mi + Quote(dir.path + "/KAVUSER.DAT") + " ::/KAV20/").code, 0);
  for (const char* name : {"Long Name Report.txt", "Another Long One.dat", "small"})
    ASSERT_EQ(Tool("mcopy -m " + mi + Quote(dir.path + "/" + name) + " ::/").code, 0);

  auto host = MakeRealHostFs();
  std::unique_ptr<ImageHostFs> fs;
  std::string fault;
  ASSERT_EQ(OpenImage(*host, img, 0, fs, fault), FsError::None) << fault;
  EXPECT_EQ(fs->facts().fatType, c.fatType);
  EXPECT_EQ(fs->facts().label, "KAVDISK");
  EXPECT_TRUE(fs->facts().faults.empty()) << fs->facts().faults.front();
  std::vector<std::string> names;
  ASSERT_EQ(fs->listDir(HostPath("A", ""), names), FsError::None);
  EXPECT_EQ(names, (std::vector<std::string>{"ANOTHE~1.DAT", "KAV20", "LONGNA~1.TXT", "SMALL"}));
  EXPECT_EQ(Get(*fs, "kav20/kavuser.dat"), Pattern(3000, 1));
  EXPECT_EQ(Get(*fs, "LONGNA~1.TXT"), Pattern(20000, 2));
  EXPECT_EQ(Get(*fs, "SMALL"), "tiny!");
  HostStat st;
  ASSERT_EQ(fs->stat(HostPath("A", "KAV20/KAVUSER.DAT"), st), FsError::None);
  struct stat source {};
  ASSERT_EQ(::stat((dir.path + "/KAVUSER.DAT").c_str(), &source), 0);
  EXPECT_EQ(st.mtime, source.st_mtime);
  std::uint64_t freeBytes = 0, total = 0;
  ASSERT_EQ(fs->space(HostPath("A", ""), freeBytes, total), FsError::None);
  const ShellResult mdir = Tool("mdir " + mi + "::/");
  std::string freeText = std::to_string(freeBytes);
  for (int at = static_cast<int>(freeText.size()) - 3; at > 0; at -= 3) freeText.insert(static_cast<std::size_t>(at), " ");
  EXPECT_NE(mdir.out.find(freeText + " bytes free"), std::string::npos) << mdir.out;

  // Changes of every kind, the long-named files among them.
  ASSERT_EQ(PutFile(*fs, "KAV20/KAVUSER.DAT", Pattern(9000, 4), true), FsError::None);
  ASSERT_EQ(PutFile(*fs, "KAV20/KA1MAST.DAT", Pattern(50000, 5), false), FsError::None);
  ASSERT_EQ(fs->remove(HostPath("A", "LONGNA~1.TXT")), FsError::None);
  ASSERT_EQ(fs->rename(HostPath("A", "ANOTHE~1.DAT"), HostPath("A", "SHORT.DAT")), FsError::None);
  ASSERT_EQ(fs->rename(HostPath("A", "SMALL"), HostPath("A", "KAV20/SMALL.DAT")), FsError::None);
  ASSERT_EQ(fs->makeDir(HostPath("A", "NEW")), FsError::None);
  for (int k = 0; k < 30; ++k)  // more than a cluster of entries: the folder grows
    ASSERT_EQ(PutFile(*fs, "NEW/F" + std::to_string(k) + ".DAT", Pattern(100 * k, k), false), FsError::None);
  {
    std::unique_ptr<HostFile> f;
    ASSERT_EQ(fs->open(HostPath("A", "NEW/F3.DAT"), HostOpen::ReadWrite, f), FsError::None);
    ASSERT_EQ(f->truncate(10), FsError::None);
  }
  fs.reset();
  ExpectClean(img, "after the changes");
  std::map<std::string, std::string> expect = {
      {"KAV20/KAVUSER.DAT", Pattern(9000, 4)},
      {"KAV20/KA1MAST.DAT", Pattern(50000, 5)},
      {"KAV20/SMALL.DAT", "tiny!"},
      {"SHORT.DAT", Pattern(700, 3)},
  };
  for (int k = 0; k < 30; ++k) expect["NEW/F" + std::to_string(k) + ".DAT"] = Pattern(100 * k, k);
  expect["NEW/F3.DAT"].resize(10);
  const std::map<std::string, std::string> back = ReadBack(img, dir);
  std::vector<std::string> got, wanted;
  for (const auto& entry : back) got.push_back(entry.first);
  for (const auto& entry : expect) wanted.push_back(entry.first);
  EXPECT_EQ(got, wanted);
  for (const auto& [path, bytes] : expect) {
    if (auto it = back.find(path); it != back.end()) {
      EXPECT_TRUE(it->second == bytes) << path << " differs";
    }
  }
  // No long name is left without its file.
  const ShellResult listing = Tool("mdir -a " + mi + "::/");
  EXPECT_EQ(listing.out.find("Long Name"), std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.find("Another Long"), std::string::npos) << listing.out;

  // A write-protected image is read and never written.
  ASSERT_EQ(::chmod(img.c_str(), 0444), 0);
  const std::string before = ReadHostFile(img);
  if (::geteuid() != 0) {
    ASSERT_EQ(OpenImage(*host, img, 0, fs, fault), FsError::None) << fault;
    EXPECT_TRUE(fs->writeProtected());
    EXPECT_EQ(Get(*fs, "SHORT.DAT"), Pattern(700, 3));
    EXPECT_EQ(fs->remove(HostPath("A", "SHORT.DAT")), FsError::AccessDenied);
    fs.reset();
  }
  EXPECT_EQ(ReadHostFile(img), before);
}

INSTANTIATE_TEST_SUITE_P(EachFatType, ToolImages,
                         ::testing::Values(TypeCase{12, "1440K"}, TypeCase{16, "16M"}, TypeCase{32, "40M"}),
                         [](const auto& p) { return "Fat" + std::to_string(p.param.fatType); });

TEST(ToolImages, ThePartitionOfAnMbrDisk) {
  RequireTools();
  ScratchDir dir("kav-image");
  const std::string img = dir.path + "/hd.img";
  // 20 MB: the MBR, then a FAT16 file system from sector 2048.
  ASSERT_EQ(Tool("truncate -s 20M " + Quote(img) + " && mkfs.fat -F 16 --offset 2048 -n HARDDISK " + Quote(img) +
                 " 19456").code, 0);
  std::string bytes = ReadHostFile(img);
  unsigned char entry[16] = {0x80, 0, 0, 0, 0x06, 0, 0, 0, 0, 0x08, 0, 0, 0, 0x98, 0, 0};  // LBA 2048, 38,912 sectors
  std::memcpy(bytes.data() + 446, entry, sizeof entry);
  bytes[510] = 0x55;
  bytes[511] = static_cast<char>(0xAA);
  WriteHostFile(img, bytes);
  dir.write("CONFIG.SYS", "FILES=20\r\n");
  ASSERT_EQ(Tool("mcopy -i " + Quote(img) + "@@1M " + Quote(dir.path + "/CONFIG.SYS") + " ::/").code, 0);

  auto host = MakeRealHostFs();
  std::unique_ptr<ImageHostFs> fs;
  std::string fault;
  ASSERT_EQ(OpenImage(*host, img, 0, fs, fault), FsError::None) << fault;
  EXPECT_EQ(fs->facts().partition, 1);
  EXPECT_EQ(fs->facts().fatType, 16);
  EXPECT_EQ(fs->facts().label, "HARDDISK");
  EXPECT_EQ(Get(*fs, "CONFIG.SYS"), "FILES=20\r\n");
  ASSERT_EQ(PutFile(*fs, "CONFIG.SYS", "FILES=40\r\n", true), FsError::None);
  ASSERT_EQ(fs->makeDir(HostPath("A", "KAV20")), FsError::None);
  fs.reset();
  EXPECT_EQ(ReadHostFile(img).substr(0, 1024 * 1024), bytes.substr(0, 1024 * 1024)) << "the MBR and the gap stay";
  const ShellResult typed = Tool("mtype -i " + Quote(img) + "@@1M ::/CONFIG.SYS");
  EXPECT_EQ(typed.out, "FILES=40\r\n");
  ASSERT_EQ(Shell("dd if=" + Quote(img) + " of=" + Quote(dir.path + "/part.img") +
                  " bs=512 skip=2048 status=none").code, 0);
  ExpectClean(dir.path + "/part.img", "the partition");
  ASSERT_EQ(OpenImage(*host, img, 2, fs, fault), FsError::IoError);
  EXPECT_EQ(fault, "hd.img: partition 2 is no FAT partition (type 0x00)");
}

TEST(ToolImages, FormattedImagesPassTheToolsAndMatchMkfsForTheFloppy) {
  RequireTools();
  ScratchDir dir("kav-image");
  auto host = MakeRealHostFs();
  for (std::uint64_t bytes : {163840ull, 184320ull, 327680ull, 368640ull, 737280ull, 1228800ull, 1474560ull,
                              2949120ull, 40ull << 20, 600ull << 20}) {
    const std::string img = dir.path + "/f" + std::to_string(bytes) + ".img";
    ASSERT_NO_FATAL_FAILURE(MakeFormatted(*host, img, bytes, "Demo"));
    ExpectClean(img, std::to_string(bytes));
    const ShellResult r = Tool("mdir -i " + Quote(img) + " ::/");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Volume in drive : is DEMO"), std::string::npos) << r.out;
    // Something written to it passes too.
    std::unique_ptr<ImageHostFs> fs;
    std::string fault;
    ASSERT_EQ(OpenImage(*host, img, 0, fs, fault), FsError::None) << fault;
    ASSERT_EQ(fs->makeDir(HostPath("A", "KAV20")), FsError::None);
    ASSERT_EQ(PutFile(*fs, "KAV20/KAVUSER.DAT", Pattern(5000, 9), false), FsError::None);
    fs.reset();
    ExpectClean(img, std::to_string(bytes) + " written");
  }
  // The 1.44 MB layout is the one mkfs.fat makes: the BPB fields from bytes per sector to the
  // FAT size, and the data clusters.
  const std::string mine = ReadHostFile(dir.path + "/f1474560.img");
  const std::string theirs = dir.path + "/mkfs.img";
  ASSERT_EQ(Tool("truncate -s 1440K " + Quote(theirs) + " && mkfs.fat -n DEMO " + Quote(theirs)).code, 0);
  EXPECT_EQ(mine.substr(11, 13), ReadHostFile(theirs).substr(11, 13));
  EXPECT_NE(Tool("mdir -i " + Quote(dir.path + "/f1474560.img") + " ::/KAV20").out.find("1 452 032 bytes free"),
            std::string::npos);
}

TEST_F(FormattedFloppy, TwoUsersOfOneImageFileOnTheRealHost) {
  std::unique_ptr<ImageHostFs> one, two;
  std::string fault;
  ASSERT_EQ(OpenImage(*host, img, 0, one, fault), FsError::None);
  ASSERT_EQ(OpenImage(*host, img, 0, two, fault), FsError::None);
  std::unique_ptr<HostLock> a, b;
  bool busy = false;
  ASSERT_EQ(one->lockFolder(HostPath("A", ""), a, busy), FsError::None);
  ASSERT_FALSE(busy);
  ASSERT_EQ(two->lockFolder(HostPath("A", ""), b, busy), FsError::None);
  EXPECT_TRUE(busy);
  a.reset();
  ASSERT_EQ(two->lockFolder(HostPath("A", ""), b, busy), FsError::None);
  EXPECT_FALSE(busy);
}

// A writer ended by SIGTERM or SIGINT at a random moment, again and again on the same image: each
// time the image is clean and every file it made is whole or absent.
TEST_F(FormattedFloppy, EndingSignalsAtAnyMomentLeaveACleanImage) {
  RequireTools();
  auto content = [](int k) { return Pattern(static_cast<std::size_t>(1000 + (k % 37) * 97), k); };  // all 200 fit
  std::mt19937 random(26);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = StartWriter(img, [&](ImageHostFs& fs) {
      for (int k = 0;; k = (k + 1) % 200) {
        const std::string name = "F" + std::to_string(k) + ".DAT";
        if (PutFile(fs, name, content(k), true) != FsError::None) return;
        if (k % 3 == 0) (void)fs.remove(HostPath("A", "F" + std::to_string((k + 100) % 200) + ".DAT"));
      }
    });
    ASSERT_NE(child, -1);
    ::usleep(static_cast<useconds_t>(20000 + random() % 80000));
    ASSERT_NO_FATAL_FAILURE(StopWriter(child, round % 2 == 0 ? SIGTERM : SIGINT));
    ExpectClean(img, "round " + std::to_string(round));
    std::unique_ptr<ImageHostFs> fs;
    std::string fault;
    ASSERT_EQ(OpenImage(*host, img, 0, fs, fault), FsError::None) << fault;
    EXPECT_TRUE(fs->facts().faults.empty()) << fs->facts().faults.front();
    std::vector<std::string> names;
    ASSERT_EQ(fs->listDir(HostPath("A", ""), names), FsError::None);
    for (const std::string& name : names) {
      const int k = std::stoi(name.substr(1));
      EXPECT_EQ(Get(*fs, name), content(k)) << name << " in round " << round;
    }
  }
}

// Dates in a zone with summer time, both ways, as mtools reads and writes them: the FAT fields
// are local time.
TEST(ToolImages, DatesAreLocalTimeAsTheToolsHaveThem) {
  RequireTools();
  const char* before = std::getenv("TZ");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  ::tzset();
  ScratchDir dir("kav-image");
  const std::string img = dir.path + "/disk.img";
  ASSERT_EQ(Tool("truncate -s 1440K " + Quote(img) + " && mkfs.fat " + Quote(img)).code, 0);
  dir.write("SUMMER.DAT", "s");
  ASSERT_EQ(Shell("touch -d '1994-07-14 09:15:42' " + Quote(dir.path + "/SUMMER.DAT")).code, 0);
  ASSERT_EQ(Tool("mcopy -m -i " + Quote(img) + " " + Quote(dir.path + "/SUMMER.DAT") + " ::/").code, 0);
  struct stat source {};
  ASSERT_EQ(::stat((dir.path + "/SUMMER.DAT").c_str(), &source), 0);
  auto host = MakeRealHostFs();
  std::unique_ptr<ImageHostFs> fs;
  std::string fault;
  ASSERT_EQ(OpenImage(*host, img, 0, fs, fault), FsError::None) << fault;
  HostStat st;
  ASSERT_EQ(fs->stat(HostPath("A", "SUMMER.DAT"), st), FsError::None);
  EXPECT_EQ(st.mtime, source.st_mtime);
  const std::int64_t when = testing::LocalTime(1993, 1, 20, 18, 5, 30);
  ASSERT_EQ(fs->setMtime(HostPath("A", "SUMMER.DAT"), when), FsError::None);
  fs.reset();
  ASSERT_EQ(Tool("mcopy -m -n -i " + Quote(img) + " ::/SUMMER.DAT " + Quote(dir.path + "/back.dat")).code, 0);
  struct stat back {};
  ASSERT_EQ(::stat((dir.path + "/back.dat").c_str(), &back), 0);
  EXPECT_EQ(back.st_mtime, when);
  if (before != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// SIGKILL at a random moment, which nothing can hold back: every file is still whole or absent,
// read as it is and after fsck.fat has mended what it finds.
TEST_F(FormattedFloppy, AKillAtAnyMomentLeavesEveryFileWholeOrAbsent) {
  RequireTools();
  auto content = [](int k) { return Pattern(static_cast<std::size_t>(700 + (k % 23) * 211), k); };
  std::mt19937 random(57);
  for (int round = 0; round < 10; ++round) {
    const pid_t child = StartWriter(img, [&](ImageHostFs& fs) {
      for (int k = 0;; k = (k + 1) % 150) {
        if (PutFile(fs, "F" + std::to_string(k) + ".DAT", content(k), true) != FsError::None) return;
        if (k % 4 == 0) (void)fs.remove(HostPath("A", "F" + std::to_string((k + 75) % 150) + ".DAT"));
        if (k % 5 == 0) (void)fs.rename(HostPath("A", "F" + std::to_string((k + 30) % 150) + ".DAT"),
                                        HostPath("A", "F" + std::to_string((k + 31) % 150) + ".DAT"));
      }
    });
    ASSERT_NE(child, -1);
    ::usleep(static_cast<useconds_t>(10000 + random() % 60000));
    ASSERT_NO_FATAL_FAILURE(StopWriter(child, SIGKILL));
    // A renamed file holds the content of the name it came from: any of the names' contents.
    auto whole = [&](const std::string& name, const std::string& bytes) {
      const int k = std::stoi(name.substr(1));
      return bytes == content(k) || bytes == content((k + 149) % 150);
    };
    const std::string mended = dir.path + "/mended.img";
    ASSERT_EQ(Shell("cp " + Quote(img) + " " + Quote(mended)).code, 0);
    Tool("fsck.fat -a " + Quote(mended));
    ExpectClean(mended, "mended, round " + std::to_string(round));
    for (const std::string& which : {img, mended}) {
      std::unique_ptr<ImageHostFs> fs;
      std::string fault;
      ASSERT_EQ(OpenImage(*host, which, 0, fs, fault), FsError::None) << fault;
      std::vector<std::string> names;
      ASSERT_EQ(fs->listDir(HostPath("A", ""), names), FsError::None);
      for (const std::string& name : names) {
        if (name.rfind("FSCK", 0) == 0) continue;  // lost clusters fsck.fat kept as a file
        EXPECT_TRUE(whole(name, Get(*fs, name))) << name << " in round " << round << " of " << which;
      }
    }
    // The next round goes on from the mended image, as a user would.
    ASSERT_EQ(Shell("cp " + Quote(mended) + " " + Quote(img)).code, 0);
  }
}

}  // namespace
}  // namespace kav::platform
