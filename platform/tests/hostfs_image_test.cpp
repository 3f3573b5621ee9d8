// The FAT image host on images it formats itself, kept in the in-memory host: reading and writing
// through it, write protection, a full disk, the lock, and a table of damaged images. The same
// cases run in the Windows build, which has no FAT tools (the tools' own checks of these images
// are in hostfs_image_tools_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/hostfs_image.h"
#include "testsupport/local_time.h"
#include "testsupport/mbr.h"

namespace kav::platform {
namespace {

// The fault texts expected below begin with "disk.img: ", the last part of this path, so renaming
// the file here means changing those strings as well.
constexpr const char* kImage = "/img/disk.img";

// Byte i is seed + 7i + i/511, cut to eight bits. The 7i part repeats every 256 bytes, so alone it
// would make all 512-byte sectors alike; i/511 shifts each one a little. With seed 'a', byte 0 is
// 'a' and byte 512 is 'b', so sectors read back in the wrong order fail the comparison.
std::string Pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 511);
  return s;
}

// A formatted image of the given size in the in-memory host.
std::string Formatted(std::uint64_t bytes, const std::string& label = "DATA") {
  MemoryHostFs host;
  host.writeFile(kImage, "");
  // EXPECT is used here and not ASSERT, because a fatal gtest assertion returns without a value
  // and so compiles only in a void function.
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(host.open(HostPath(kImage), HostOpen::ReadWrite, f), FsError::None);
  EXPECT_EQ(FormatImage(*f, bytes, label), FsError::None);
  // The handle is closed before the file is read back, so the string is taken from an image that
  // nobody is still writing.
  f.reset();
  std::string out;
  host.readFile(kImage, out);
  return out;
}

// One test's image and the file system opened on it. The constructor stores the bytes in a private
// in-memory host and opens them through reopen(); put, get and names then go through fs, while
// bytes() looks at the raw image underneath. A failed open leaves fs null with the reason in
// openError and fault, so a test has to check openError before it calls a helper that uses fs.
struct ImageEnv {
  explicit ImageEnv(const std::string& bytes, int partition = 0) {
    host.writeFile(kImage, bytes);
    reopen(partition);
  }
  // Dropping the old file system first means that what a test reads afterwards comes from the
  // image bytes, not from anything held in memory. The partition is not remembered: a call without
  // an argument goes back to 0, whatever the constructor was given.
  void reopen(int partition = 0) {
    fs.reset();
    openError = OpenImage(host, kImage, partition, fs, fault);
  }
  std::string bytes() const {
    std::string out;
    host.readFile(kImage, out);
    return out;
  }
  // Writes the whole file in one call at offset 0; the handle closes on return. Empty data still
  // creates or empties the file. A failing ASSERT leaves only this helper, and the calling test
  // runs on.
  void put(const std::string& below, const std::string& data, HostOpen mode = HostOpen::TruncateRW) {
    std::unique_ptr<HostFile> f;
    ASSERT_EQ(fs->open(HostPath("A", below), mode, f), FsError::None) << below;
    ASSERT_EQ(f->write(0, data.data(), data.size()), FsError::None) << below;
  }
  std::string get(const std::string& below) {
    std::unique_ptr<HostFile> f;
    // Every open error gives this marker, so a missing file can be told from an empty one, which
    // gives "".
    if (fs->open(HostPath("A", below), HostOpen::Read, f) != FsError::None) return "<missing>";
    std::uint64_t size = 0;
    f->size(size);
    std::string out(size, '\0');
    std::size_t got = 0;
    EXPECT_EQ(f->read(0, out.data(), out.size(), got), FsError::None);
    // Cut to what was really read, so a short read shows up as a shorter string and not as
    // trailing zeros.
    out.resize(got);
    return out;
  }
  // The names are returned in the order listDir gives them, with no sorting here; the expected
  // lists in the tests rely on that order.
  std::vector<std::string> names(const std::string& below = "") {
    std::vector<std::string> n;
    EXPECT_EQ(fs->listDir(HostPath("A", below), n), FsError::None);
    return n;
  }

  // Declared before fs and so destroyed after it: the file system still has its host while it
  // closes.
  MemoryHostFs host;
  std::unique_ptr<ImageHostFs> fs;
  FsError openError = FsError::None;
  std::string fault;
};

// As an example of the figures, the 1,474,560-byte disk has 2,880 sectors. One boot sector, two
// FATs of 9 and 14 root folder sectors come before the data, which leaves 2,847 clusters of 512
// bytes, or 1,457,664 bytes. The label takes a root entry but no cluster.
TEST(ImageHostFs, FormatsEveryFloppySizeAndReportsItsGeometry) {
  struct Case {
    std::uint64_t bytes;
    std::uint64_t clusterBytes, freeBytes;
  };
  // Free bytes: the data clusters of each standard layout.
  const Case cases[] = {{163840, 512, 313 * 512},      {184320, 512, 351 * 512},   {327680, 1024, 315 * 1024},
                        {368640, 1024, 354 * 1024},    {737280, 1024, 713 * 1024}, {1228800, 512, 2371 * 512},
                        {1474560, 512, 1457664},       {2949120, 1024, 2863 * 1024}};
  for (const Case& c : cases) {
    ImageEnv env(Formatted(c.bytes));
    ASSERT_EQ(env.openError, FsError::None) << c.bytes << ": " << env.fault;
    const ImageFacts f = env.fs->facts();
    EXPECT_EQ(f.fatType, 12) << c.bytes;
    EXPECT_EQ(f.clusterBytes, c.clusterBytes) << c.bytes;
    EXPECT_EQ(f.freeBytes, c.freeBytes) << c.bytes;
    EXPECT_EQ(f.label, "DATA");
    // gtest evaluates the text after << only when the check has failed, so front() is not called
    // on an empty list.
    EXPECT_TRUE(f.faults.empty()) << c.bytes << ": " << f.faults.front();
    std::uint64_t unit = 0;
    EXPECT_EQ(env.fs->allocationUnit(HostPath("A", ""), unit), FsError::None);
    EXPECT_EQ(unit, c.clusterBytes);
  }
}

TEST(ImageHostFs, LargerImagesAreFat12AndFat16) {
  // The FAT type follows from the number of clusters, not from the size itself, so the two sizes
  // are chosen to fall on either side of the FAT12 limit.
  for (auto [bytes, type] : {std::pair<std::uint64_t, int>{8ull << 20, 12}, {64ull << 20, 16}}) {
    ImageEnv env(Formatted(bytes, ""));
    ASSERT_EQ(env.openError, FsError::None) << env.fault;
    EXPECT_EQ(env.fs->facts().fatType, type);
    EXPECT_EQ(env.fs->facts().label, "");
    env.put("KAV20", "x");  // a file, not a folder: the name is just a name
    ASSERT_EQ(env.fs->makeDir(HostPath("A", "SUB")), FsError::None);
    // 70,000 is more than 65,535, so a size or an offset cut to 16 bits would spoil the comparison
    // after reopening.
    env.put("SUB/DEEP.DAT", Pattern(70000, 'd'));
    env.reopen();
    ASSERT_EQ(env.openError, FsError::None) << env.fault;
    EXPECT_EQ(env.get("sub/deep.dat"), Pattern(70000, 'd'));
    EXPECT_TRUE(env.fs->facts().faults.empty());
  }
}

TEST(ImageHostFs, FilesWrittenReadBackAfterReopeningWithDosNames) {
  ImageEnv env(Formatted(1474560));
  // Made in lower case on purpose: the listing below must show KAV20, and the later paths find it
  // in any mix of cases.
  ASSERT_EQ(env.fs->makeDir(HostPath("A", "kav20")), FsError::None);
  env.put("KAV20/KAVUSER.DAT", Pattern(3000, 'a'));
  env.put("KAV20/EMPTY", "");
  env.put("README.TXT", Pattern(512, 'r'));  // exactly one cluster
  env.reopen();
  ASSERT_EQ(env.openError, FsError::None) << env.fault;
  EXPECT_EQ(env.names(), (std::vector<std::string>{"KAV20", "README.TXT"}));
  EXPECT_EQ(env.names("Kav20"), (std::vector<std::string>{"EMPTY", "KAVUSER.DAT"}));
  EXPECT_EQ(env.get("kav20/kavuser.dat"), Pattern(3000, 'a'));
  EXPECT_EQ(env.get("KAV20/EMPTY"), "");
  EXPECT_EQ(env.get("README.TXT"), Pattern(512, 'r'));
  HostStat st;
  ASSERT_EQ(env.fs->stat(HostPath("A", "KAV20"), st), FsError::None);
  EXPECT_TRUE(st.isDir);
  ASSERT_EQ(env.fs->stat(HostPath("A", "KAV20/KAVUSER.DAT"), st), FsError::None);
  EXPECT_EQ(st.size, 3000u);
  EXPECT_FALSE(st.readOnly);
  // What cannot be there or cannot be made.
  std::unique_ptr<HostFile> f;
  // PathNotFound means that a folder on the way is missing or is really a file. When only the last
  // name is missing, as with MISSING.DAT below, the answer is NotFound.
  EXPECT_EQ(env.fs->stat(HostPath("A", "NOPE/X"), st), FsError::PathNotFound);
  EXPECT_EQ(env.fs->stat(HostPath("A", "README.TXT/X"), st), FsError::PathNotFound);
  EXPECT_EQ(env.fs->open(HostPath("A", "MISSING.DAT"), HostOpen::Read, f), FsError::NotFound);
  // Eleven characters do not fit the eight of a DOS name. The name is refused, not shortened, and
  // the same goes for the name with a leading dot and a second extension below.
  EXPECT_EQ(env.fs->open(HostPath("A", "TOOLONGNAME.DAT"), HostOpen::CreateRW, f), FsError::BadName);
  EXPECT_EQ(env.fs->open(HostPath("A", ".KAVUSER.DAT.tmp"), HostOpen::CreateNewRW, f), FsError::BadName);
  EXPECT_EQ(env.fs->open(HostPath("A", "README.TXT"), HostOpen::CreateNewRW, f), FsError::AlreadyExists);
  EXPECT_EQ(env.fs->open(HostPath("A", "KAV20"), HostOpen::Read, f), FsError::AccessDenied);
  EXPECT_EQ(env.fs->makeDir(HostPath("A", "KAV20")), FsError::AlreadyExists);
}

TEST(ImageHostFs, ChangesInPlaceTruncationAndGapsKeepTheFileExact) {
  ImageEnv env(Formatted(737280));
  std::string expect = Pattern(5000, 'p');
  env.put("DATA.DAT", expect);
  {
    std::unique_ptr<HostFile> f;
    ASSERT_EQ(env.fs->open(HostPath("A", "DATA.DAT"), HostOpen::ReadWrite, f), FsError::None);
    ASSERT_EQ(f->write(1000, "XYZ", 3), FsError::None);
    expect.replace(1000, 3, "XYZ");
    ASSERT_EQ(f->write(9000, "END", 3), FsError::None);  // past the end: the gap reads as zeros
    // The gap covers bytes 5,000 to 8,999. It starts inside the fifth 1 KiB cluster, which the
    // file already owned up to byte 5,119, so the unused tail of that cluster has to read as zeros
    // too, not just the newly added clusters.
    expect.resize(9000, '\0');
    expect += "END";
    // A second handle sees the same file.
    std::unique_ptr<HostFile> g;
    ASSERT_EQ(env.fs->open(HostPath("A", "DATA.DAT"), HostOpen::Read, g), FsError::None);
    std::uint64_t size = 0;
    g->size(size);
    // f is still open here, so the new length has to be visible before any close.
    EXPECT_EQ(size, 9003u);
  }
  EXPECT_EQ(env.get("DATA.DAT"), expect);
  {
    std::unique_ptr<HostFile> f;
    ASSERT_EQ(env.fs->open(HostPath("A", "DATA.DAT"), HostOpen::ReadWrite, f), FsError::None);
    // Shrinking to 1,500 keeps two clusters, and the second still covers bytes up to 2,047.
    // Growing to 2,100 brings bytes 1,500 to 2,047 back into the file, and they must read as
    // zeros, not as the old pattern.
    ASSERT_EQ(f->truncate(1500), FsError::None);
    ASSERT_EQ(f->truncate(2100), FsError::None);
  }
  // Two steps, like the two truncations: a single resize to 2,100 would keep the old pattern in
  // bytes 1,500 to 2,099.
  expect.resize(1500);
  expect.resize(2100, '\0');
  env.reopen();
  EXPECT_EQ(env.get("DATA.DAT"), expect);
  std::uint64_t freeBytes = 0, total = 0;
  env.fs->space(HostPath("A", ""), freeBytes, total);
  EXPECT_EQ(freeBytes, total - 3 * 1024);  // 2,100 bytes take three 1 KiB clusters
  EXPECT_TRUE(env.fs->facts().faults.empty()) << env.fs->facts().faults.front();
  // Emptied by a truncating open: the clusters come back.
  env.put("DATA.DAT", "");
  env.fs->space(HostPath("A", ""), freeBytes, total);
  // The name is still there, but an empty file holds no cluster, and the root folder lies outside
  // the clusters that are counted.
  EXPECT_EQ(freeBytes, total);
}

TEST(ImageHostFs, RemoveRenameAndReplace) {
  ImageEnv env(Formatted(1474560));
  ASSERT_EQ(env.fs->makeDir(HostPath("A", "SUB")), FsError::None);
  env.put("OLD.DAT", Pattern(2000, 'o'));
  env.put("NEW.DAT", Pattern(700, 'n'));
  env.put("SUB/MOVE.ME", Pattern(100, 'm'));
  std::uint64_t before = 0, total = 0;
  // Measured after all the writes, so the only change before the next measurement is the rename.
  env.fs->space(HostPath("A", ""), before, total);
  // Over an existing file: it is replaced and its clusters are freed.
  ASSERT_EQ(env.fs->rename(HostPath("A", "NEW.DAT"), HostPath("A", "old.dat")), FsError::None);
  std::uint64_t after = 0;
  env.fs->space(HostPath("A", ""), after, total);
  // The old file's 2,000 bytes took four clusters of 512. The two clusters of NEW.DAT just change
  // name, so they do not count.
  EXPECT_EQ(after, before + 4 * 512);
  // Between folders, and a folder into another.
  ASSERT_EQ(env.fs->rename(HostPath("A", "SUB/MOVE.ME"), HostPath("A", "MOVED.DAT")), FsError::None);
  ASSERT_EQ(env.fs->makeDir(HostPath("A", "TOP")), FsError::None);
  ASSERT_EQ(env.fs->rename(HostPath("A", "SUB"), HostPath("A", "TOP/SUB")), FsError::None);
  // By now SUB lies inside TOP, so this would put TOP below itself and cut the whole branch off
  // from the root.
  EXPECT_EQ(env.fs->rename(HostPath("A", "TOP"), HostPath("A", "TOP/SUB/TOP")), FsError::AccessDenied);
  env.put("TOP/SUB/IN.DAT", "in");
  env.reopen();
  ASSERT_EQ(env.openError, FsError::None) << env.fault;
  EXPECT_EQ(env.names(), (std::vector<std::string>{"MOVED.DAT", "OLD.DAT", "TOP"}));
  EXPECT_EQ(env.get("OLD.DAT"), Pattern(700, 'n'));
  EXPECT_EQ(env.get("MOVED.DAT"), Pattern(100, 'm'));
  EXPECT_EQ(env.get("TOP/SUB/IN.DAT"), "in");
  EXPECT_TRUE(env.fs->facts().faults.empty()) << env.fs->facts().faults.front();
  // Remove: files, an empty folder; not a folder with files in it.
  EXPECT_EQ(env.fs->remove(HostPath("A", "TOP")), FsError::AccessDenied);
  ASSERT_EQ(env.fs->remove(HostPath("A", "TOP/SUB/IN.DAT")), FsError::None);
  ASSERT_EQ(env.fs->remove(HostPath("A", "TOP/SUB")), FsError::None);
  ASSERT_EQ(env.fs->remove(HostPath("A", "OLD.DAT")), FsError::None);
  // The second removal shows that the entry is really gone: the same call now gives NotFound.
  EXPECT_EQ(env.fs->remove(HostPath("A", "OLD.DAT")), FsError::NotFound);
  env.reopen();
  EXPECT_EQ(env.names(), (std::vector<std::string>{"MOVED.DAT", "TOP"}));
  EXPECT_TRUE(env.names("TOP").empty());
  EXPECT_TRUE(env.fs->facts().faults.empty()) << env.fs->facts().faults.front();
}

TEST(ImageHostFs, UnnamedFileReachesTheDiskOnlyWhenLinked) {
  ImageEnv env(Formatted(1474560));
  // Kept for comparing the first 33 sectors: boot sector, both FATs and root folder. The data area
  // is left out, since bytes written to clusters that were later given back may remain there.
  const std::string empty = env.bytes();
  {
    std::unique_ptr<HostFile> f;
    ASSERT_EQ(env.fs->openUnnamed(HostPath("A", ""), f), FsError::None);
    // The temporary string lives until the end of the whole expression, so the pointer is valid
    // during the write. 4,000 bytes need eight clusters.
    ASSERT_EQ(f->write(0, Pattern(4000, 'u').data(), 4000), FsError::None);
    std::uint64_t freeBytes = 0, total = 0;
    env.fs->space(HostPath("A", ""), freeBytes, total);
    EXPECT_EQ(freeBytes, total - 8 * 512);  // taken while it is being written
  }
  // Closed without a name: the FAT and the folders are as they were.
  EXPECT_EQ(env.bytes().substr(0, 33 * 512), empty.substr(0, 33 * 512));
  std::uint64_t freeBytes = 0, total = 0;
  env.fs->space(HostPath("A", ""), freeBytes, total);
  EXPECT_EQ(freeBytes, total);
  {
    std::unique_ptr<HostFile> f;
    ASSERT_EQ(env.fs->openUnnamed(HostPath("A", ""), f), FsError::None);
    ASSERT_EQ(f->write(0, Pattern(4000, 'u').data(), 4000), FsError::None);
    env.put("TAKEN.DAT", "t");
    // A refused link must leave the file usable, because the same handle is linked as WORK.DAT
    // next.
    EXPECT_EQ(env.fs->linkUnnamed(*f, HostPath("A", "TAKEN.DAT")), FsError::AlreadyExists);
    ASSERT_EQ(env.fs->linkUnnamed(*f, HostPath("A", "WORK.DAT")), FsError::None);
    // Once the file has a name it can't be linked again; the handle itself goes on working, as the
    // write below shows.
    EXPECT_EQ(env.fs->linkUnnamed(*f, HostPath("A", "AGAIN.DAT")), FsError::IoError);
    // Written on after it has its name: the rest reaches the disk at the close.
    ASSERT_EQ(f->write(4000, "tail", 4), FsError::None);
  }
  env.reopen();
  EXPECT_EQ(env.get("WORK.DAT"), Pattern(4000, 'u') + "tail");
  EXPECT_TRUE(env.fs->facts().faults.empty()) << env.fs->facts().faults.front();
}

TEST(ImageHostFs, DatesAreTheFatFieldsInLocalTime) {
  ImageEnv env(Formatted(1474560));
  env.put("DATED.DAT", "d");
  const std::int64_t when = testing::LocalTime(1991, 3, 5, 14, 30, 17);  // kept in 2-second steps: 16
  ASSERT_EQ(env.fs->setMtime(HostPath("A", "DATED.DAT"), when), FsError::None);
  env.reopen();
  HostStat st;
  ASSERT_EQ(env.fs->stat(HostPath("A", "DATED.DAT"), st), FsError::None);
  EXPECT_EQ(st.mtime, when - 1);
  // The fields on the disk: 5 March 1991, 14:30:16.
  const std::string bytes = env.bytes();
  const auto* entry = reinterpret_cast<const unsigned char*>(bytes.data() + 19 * 512 + 32);  // after the label
  // Makes sure this is the right entry before its fields are decoded. On the disk the name is
  // padded with blanks to 8 + 3 characters and has no dot.
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(entry), 11), "DATED   DAT");
  // The time is a little-endian word: hour from bit 11, minute from bit 5, then seconds halved. 17
  // / 2 gives 8, which reads back as 16, hence the when - 1 above.
  EXPECT_EQ(entry[22] | (entry[23] << 8), (14 << 11) | (30 << 5) | 8);
  // The year is counted from 1980, so 1991 is stored as 11.
  EXPECT_EQ(entry[24] | (entry[25] << 8), (11 << 9) | (3 << 5) | 5);
  // A file made now is dated now (to the 2-second step).
  env.put("NOW.DAT", "n");
  ASSERT_EQ(env.fs->stat(HostPath("A", "NOW.DAT"), st), FsError::None);
  // The stored time can be a second early from the rounding, and the clock can move on between the
  // write and this check.
  EXPECT_LE(std::llabs(st.mtime - static_cast<std::int64_t>(std::time(nullptr))), 3);
}

TEST(ImageHostFs, FullDiskWritesWhatFitsAndStaysWhole) {
  ImageEnv env(Formatted(163840));
  std::uint64_t freeBytes = 0, total = 0;
  env.fs->space(HostPath("A", ""), freeBytes, total);
  // On this disk 313 clusters of 512 bytes are free, 160,256 bytes, so the data is 5,000 bytes too
  // long.
  const std::string big = Pattern(static_cast<std::size_t>(freeBytes) + 5000, 'f');
  {
    std::unique_ptr<HostFile> f;
    ASSERT_EQ(env.fs->open(HostPath("A", "BIG.DAT"), HostOpen::TruncateRW, f), FsError::None);
    EXPECT_EQ(f->write(0, big.data(), big.size()), FsError::DiskFull);
    std::uint64_t size = 0;
    f->size(size);
    // The write reports DiskFull but keeps what fitted, so the file ends exactly where the free
    // clusters did.
    EXPECT_EQ(size, freeBytes);
  }
  std::unique_ptr<HostFile> g;
  // Creating the file still works on a full disk because a root entry needs no cluster. The first
  // byte does need one and fails.
  EXPECT_EQ(env.fs->open(HostPath("A", "MORE.DAT"), HostOpen::CreateNewRW, g), FsError::None);
  EXPECT_EQ(g->write(0, "x", 1), FsError::DiskFull);
  g.reset();
  // There is a free root entry for the name, but a folder needs a cluster for its own entries.
  EXPECT_EQ(env.fs->makeDir(HostPath("A", "DIR")), FsError::DiskFull);
  env.reopen();
  EXPECT_EQ(env.get("BIG.DAT"), big.substr(0, static_cast<std::size_t>(freeBytes)));
  EXPECT_TRUE(env.fs->facts().faults.empty()) << env.fs->facts().faults.front();
  ASSERT_EQ(env.fs->remove(HostPath("A", "BIG.DAT")), FsError::None);
  std::uint64_t again = 0;
  env.fs->space(HostPath("A", ""), again, total);
  // MORE.DAT still exists, but it is empty, so all the clusters are free again.
  EXPECT_EQ(again, freeBytes);
}

TEST(ImageHostFs, FullRootFolderRefusesANewName) {
  ImageEnv env(Formatted(163840, ""));  // 64 root entries
  // With no label all 64 entries are free for files, and since the files are empty it is the
  // entries that run out, not the clusters.
  for (int i = 0; i < 64; ++i) env.put("F" + std::to_string(i), "");
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(env.fs->open(HostPath("A", "ONEMORE"), HostOpen::CreateRW, f), FsError::DiskFull);
  // A subfolder grows by a cluster instead.
  ASSERT_EQ(env.fs->remove(HostPath("A", "F0")), FsError::None);
  ASSERT_EQ(env.fs->makeDir(HostPath("A", "SUB")), FsError::None);
  // A 512-byte cluster holds 16 entries of 32 bytes. With "." and ".." the 40 files make 42
  // entries, so the folder has to grow to three clusters.
  for (int i = 0; i < 40; ++i) env.put("SUB/G" + std::to_string(i), "g");
  env.reopen();
  EXPECT_EQ(env.names("SUB").size(), 40u);
  EXPECT_TRUE(env.fs->facts().faults.empty()) << env.fs->facts().faults.front();
}

TEST(ImageHostFs, WriteProtectedImageRefusesEveryChangeAndIsNeverWritten) {
  ImageEnv env(Formatted(1474560));
  env.put("FILE.DAT", "keep");
  ASSERT_EQ(env.fs->makeDir(HostPath("A", "SUB")), FsError::None);
  // The writable file system is closed before the image is made read-only, and the bytes to
  // compare with are taken after that.
  env.fs.reset();
  env.host.setReadOnly(kImage, true);
  const std::string before = env.bytes();
  env.reopen();
  ASSERT_EQ(env.openError, FsError::None) << env.fault;
  EXPECT_TRUE(env.fs->writeProtected());
  EXPECT_TRUE(env.fs->facts().writeProtected);
  ImageHostFs& fs = *env.fs;
  std::unique_ptr<HostFile> f;
  // FILE.DAT exists, so the refusal comes from the write protection and not from a missing name.
  for (HostOpen mode : {HostOpen::ReadWrite, HostOpen::CreateRW, HostOpen::TruncateRW})
    EXPECT_EQ(fs.open(HostPath("A", "FILE.DAT"), mode, f), FsError::AccessDenied);
  EXPECT_EQ(fs.open(HostPath("A", "NEW.DAT"), HostOpen::CreateNewRW, f), FsError::AccessDenied);
  EXPECT_EQ(fs.remove(HostPath("A", "FILE.DAT")), FsError::AccessDenied);
  EXPECT_EQ(fs.rename(HostPath("A", "FILE.DAT"), HostPath("A", "X.DAT")), FsError::AccessDenied);
  EXPECT_EQ(fs.makeDir(HostPath("A", "NEWDIR")), FsError::AccessDenied);
  EXPECT_EQ(fs.setMtime(HostPath("A", "FILE.DAT"), 0), FsError::AccessDenied);
  EXPECT_EQ(fs.openUnnamed(HostPath("A", ""), f), FsError::AccessDenied);
  HostStat st;
  ASSERT_EQ(fs.stat(HostPath("A", "FILE.DAT"), st), FsError::None);
  EXPECT_TRUE(st.readOnly);
  ASSERT_EQ(fs.open(HostPath("A", "FILE.DAT"), HostOpen::Read, f), FsError::None);
  EXPECT_EQ(f->write(0, "x", 1), FsError::AccessDenied);
  EXPECT_EQ(f->truncate(0), FsError::AccessDenied);
  f.reset();
  EXPECT_EQ(env.get("FILE.DAT"), "keep");
  std::unique_ptr<HostLock> lock;
  // Starts as true so that the call has to clear it; a lock must still be granted on a protected
  // image.
  bool busy = true;
  EXPECT_EQ(fs.lockFolder(HostPath("A", "SUB"), lock, busy), FsError::None);
  EXPECT_FALSE(busy);
  lock.reset();
  fs.forgetFolders();
  // The bytes are compared only after the file system is gone, so a write made while closing would
  // be caught too. The reference fs is invalid from here on.
  env.fs.reset();
  EXPECT_EQ(env.bytes(), before);
}

TEST(ImageHostFs, ReadOnlyAttributeAndHiddenFilesAsDosHasThem) {
  ImageEnv env(Formatted(1474560));
  env.put("RO.DAT", "ro");
  env.put("HIDDEN.SYS", "h");
  // Closed first, because the image is now changed behind the file system's back and has to be
  // read afresh.
  env.fs.reset();
  // Set the attributes in the entries themselves: read-only, and hidden + system.
  std::string bytes = env.bytes();
  // Byte 11 of a 32-byte entry holds the attributes. Entry 0 is the label, so RO.DAT is entry 1
  // and HIDDEN.SYS entry 2, in the order they were put. 0x21 is archive + read-only, 0x26 archive
  // + system + hidden.
  bytes[19 * 512 + 32 + 11] = 0x21;
  bytes[19 * 512 + 64 + 11] = 0x26;
  env.host.writeFile(kImage, bytes);
  env.reopen();
  ASSERT_EQ(env.openError, FsError::None) << env.fault;
  HostStat st;
  ASSERT_EQ(env.fs->stat(HostPath("A", "RO.DAT"), st), FsError::None);
  EXPECT_TRUE(st.readOnly);
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(env.fs->open(HostPath("A", "RO.DAT"), HostOpen::ReadWrite, f), FsError::AccessDenied);
  EXPECT_EQ(env.fs->remove(HostPath("A", "RO.DAT")), FsError::AccessDenied);
  env.put("OTHER.DAT", "o");
  // A rename must not get round the attribute by replacing the file; the next line checks that the
  // content survived.
  EXPECT_EQ(env.fs->rename(HostPath("A", "OTHER.DAT"), HostPath("A", "RO.DAT")), FsError::AccessDenied);
  EXPECT_EQ(env.get("RO.DAT"), "ro");
  // Hidden: not listed, yet there by name.
  EXPECT_EQ(env.names(), (std::vector<std::string>{"OTHER.DAT", "RO.DAT"}));
  EXPECT_EQ(env.get("hidden.sys"), "h");
}

TEST(ImageHostFs, SecondUserOfTheImageFindsItBusy) {
  ImageEnv env(Formatted(1474560));
  std::unique_ptr<ImageHostFs> other;
  std::string fault;
  ASSERT_EQ(OpenImage(env.host, kImage, 0, other, fault), FsError::None);
  // Made after the other opened the image: it sees the folder once it holds the lock.
  ASSERT_EQ(env.fs->makeDir(HostPath("A", "KAV20")), FsError::None);
  // Declared after both file systems, so any lock still held at the end is released before they
  // are destroyed.
  std::unique_ptr<HostLock> first, second;
  bool busy = true;
  ASSERT_EQ(env.fs->lockFolder(HostPath("A", "KAV20"), first, busy), FsError::None);
  EXPECT_FALSE(busy);
  ASSERT_EQ(other->lockFolder(HostPath("A", "KAV20"), second, busy), FsError::None);
  EXPECT_TRUE(busy);
  // Finding the folder locked is not an error: the call returns None, sets busy and hands out no
  // lock.
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(env.fs->lockFolder(HostPath("A", "kav20"), second, busy), FsError::None);
  EXPECT_TRUE(busy);  // the same folder twice
  // The first writes and lets go; the second then sees what it wrote.
  env.put("KAV20/DONE.DAT", "done");
  first.reset();
  ASSERT_EQ(other->lockFolder(HostPath("A", "KAV20"), second, busy), FsError::None);
  EXPECT_FALSE(busy);
  std::vector<std::string> names;
  ASSERT_EQ(other->listDir(HostPath("A", "KAV20"), names), FsError::None);
  EXPECT_EQ(names, std::vector<std::string>{"DONE.DAT"});
  second.reset();
  // The path is found missing only after the image itself has been locked, so this failure has
  // something to let go again.
  EXPECT_EQ(env.fs->lockFolder(HostPath("A", "NOPE"), first, busy), FsError::PathNotFound);
  // ...and the lock of the image it took for that is not kept.
  ASSERT_EQ(other->lockFolder(HostPath("A", "KAV20"), second, busy), FsError::None);
  EXPECT_FALSE(busy);
}

TEST(ImageHostFs, AWorkFileReplacesAFileInOneStep) {
  ImageEnv env(Formatted(1474560));
  ASSERT_EQ(env.fs->makeDir(HostPath("A", "KAV20")), FsError::None);
  env.put("KAV20/KAVUSER.DAT", Pattern(3000, 'o'));
  // Closed so that the DOS layer below, which opens the image by its path, is its only user.
  env.fs.reset();
  {
    // Through the DOS layer, as the programs write a file: no work name is needed on the image.
    DosFileSystem dos(env.host, std::string("A=") + kImage, "A:\\KAV20");
    // The first name exists and is replaced, the second is new; both go through the same create,
    // write and commit.
    for (const char* name : {"A:\\KAV20\\KAVUSER.DAT", "A:\\KAV20\\NEWFILE.DAT"}) {
      DosWorkFile work;
      ASSERT_EQ(dos.createWorkFile(dos.resolve(name), work), FsError::None) << name;
      ASSERT_EQ(work.file().write(0, Pattern(700, 'n').data(), 700), FsError::None);
      ASSERT_EQ(work.commit(), FsError::None) << name;
    }
  }
  env.reopen();
  ASSERT_EQ(env.openError, FsError::None) << env.fault;
  EXPECT_EQ(env.names("KAV20"), (std::vector<std::string>{"KAVUSER.DAT", "NEWFILE.DAT"}));
  EXPECT_EQ(env.get("KAV20/KAVUSER.DAT"), Pattern(700, 'n'));
  EXPECT_EQ(env.get("KAV20/NEWFILE.DAT"), Pattern(700, 'n'));
  std::uint64_t freeBytes = 0, total = 0;
  env.fs->space(HostPath("A", ""), freeBytes, total);
  EXPECT_EQ(freeBytes, total - 512 - 2 * 2 * 512);  // the folder and two files of two clusters
  EXPECT_TRUE(env.fs->facts().faults.empty()) << env.fs->facts().faults.front();
  // Not over a read-only file or one that is open.
  std::unique_ptr<HostFile> open, work;
  ASSERT_EQ(env.fs->open(HostPath("A", "KAV20/NEWFILE.DAT"), HostOpen::Read, open), FsError::None);
  ASSERT_EQ(env.fs->openUnnamed(HostPath("A", "KAV20"), work), FsError::None);
  // The target is open only for reading, through the handle above, and that is enough to refuse
  // the replacement.
  EXPECT_EQ(env.fs->replaceByUnnamed(*work, HostPath("A", "KAV20/NEWFILE.DAT")), FsError::AccessDenied);
  // A folder can't be replaced by a file either.
  EXPECT_EQ(env.fs->replaceByUnnamed(*work, HostPath("A", "KAV20")), FsError::AccessDenied);
}

// A 1.44 MB image with a file A.DAT of 3 clusters (2-4), B.DAT of 2 (5-6) and a folder SUB (7).
std::string Sample() {
  ImageEnv env(Formatted(1474560));
  // The order and sizes of these writes decide the cluster numbers. The damage cases below name
  // those clusters directly, so a change here has to be followed there.
  env.put("A.DAT", Pattern(1500, 'a'));
  env.put("B.DAT", Pattern(1000, 'b'));
  EXPECT_EQ(env.fs->makeDir(HostPath("A", "SUB")), FsError::None);
  env.fs.reset();
  return env.bytes();
}

// Sets a FAT entry in both copies of a 1.44 MB image.
void SetFat12(std::string& img, std::uint32_t c, std::uint32_t v) {
  // Copy 1 starts at sector 1 and copy 2 at sector 10, nine sectors each. Both are changed alike,
  // or the fault "the FAT copies differ" would come up as well.
  for (std::size_t copy : {1, 10}) {
    auto* fat = reinterpret_cast<unsigned char*>(img.data() + copy * 512);
    // An entry is 12 bits, so entry c starts at byte 1.5 c and two entries share the byte between
    // them. Entry 3 starts in the middle of byte 4.
    const std::size_t off = c + c / 2;
    std::uint32_t old = fat[off] | (fat[off + 1] << 8);
    // An odd entry is the upper 12 bits of the word and an even one the lower 12; the other four
    // bits belong to the neighbour and are kept. Setting entry 3 to 3000 (0xBB8) over the word
    // 0x0040 gives 0xBB80.
    old = (c & 1) != 0 ? (old & 0x000F) | (v << 4) : (old & 0xF000) | (v & 0xFFF);
    fat[off] = static_cast<unsigned char>(old);
    fat[off + 1] = static_cast<unsigned char>(old >> 8);
  }
}

// Low byte first, as FAT stores its numbers: 300 (0x012C) becomes 2C 01. The caller must keep at +
// 1 inside the image, as nothing is checked here.
void Put16At(std::string& img, std::size_t at, std::uint32_t v) {
  img[at] = static_cast<char>(v & 0xFF);
  img[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

TEST(ImageHostFs, DamagedImagesAreRefusedWithTheFaultAndNeverWritten) {
  constexpr std::size_t kRoot = 19 * 512;  // label, A.DAT, B.DAT, SUB
  // The data starts at sector 33 with cluster 2, so SUB's cluster 7 is five clusters further on.
  constexpr std::size_t kSub = 33 * 512 + 5 * 512;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    // Only the beginning of the expected text, so an entry may stop in mid-sentence.
    const char* fault;
  };
  // Some of the numbers: 30 sectors in all is less than the 33 that precede the data. Without root
  // entries the 14 root sectors become data, so 2,847 clusters grow to 2,861. A FAT of two sectors
  // has room for 682 entries, far too few for this disk. Entry 6 set to 3 leads B.DAT into the
  // middle of A.DAT.
  const Case cases[] = {
      {"bytes per sector", [](std::string& i) { Put16At(i, 11, 300); }, "disk.img: bad boot sector"},
      {"no room for data", [](std::string& i) { Put16At(i, 19, 30); }, "disk.img: bad BPB"},
      {"truncated", [](std::string& i) { i.resize(700000); }, "disk.img: the image is truncated (700000 of 1474560"},
      {"too short", [](std::string& i) { i.resize(100); }, "disk.img: the image is too short"},
      {"loop", [](std::string& i) { SetFat12(i, 4, 2); }, "disk.img: FAT chain of A.DAT loops at cluster 2"},
      {"cross", [](std::string& i) { SetFat12(i, 6, 3); }, "disk.img: FAT chain of B.DAT crosses the chain of A.DAT at cluster 3"},
      {"past the end", [](std::string& i) { SetFat12(i, 3, 3000); }, "disk.img: FAT chain of A.DAT runs past the end at cluster 3"},
      {"free in a chain", [](std::string& i) { SetFat12(i, 3, 0); }, "disk.img: FAT chain of A.DAT runs past the end at cluster 3"},
      {"entry outside", [](std::string& i) { Put16At(i, kRoot + 64 + 26, 0xFF0); }, "disk.img: the entry of B.DAT points outside the disk (cluster 4080)"},
      {"fat type", [](std::string& i) { Put16At(i, 17, 0); }, "disk.img: the cluster count 2861 does not fit the FAT type"},
      {"small fat", [](std::string& i) { Put16At(i, 22, 2); i[16] = 1; }, "disk.img: the FAT is too small"},
      {"folder loop",
       [](std::string& i) {
         // A second entry in SUB naming SUB's own cluster as a folder.
         std::memcpy(i.data() + kSub + 64, "LOOP       ", 11);
         // 0x10 marks the entry as a folder, and the word at offset 26 is its first cluster, here
         // SUB's own.
         i[kSub + 64 + 11] = 0x10;
         Put16At(i, kSub + 64 + 26, 7);
       },
       "disk.img: the folder SUB/LOOP loops back to SUB"},
  };
  const std::string sample = Sample();
  for (const Case& c : cases) {
    // Each case damages its own copy, so the faults do not add up.
    std::string img = sample;
    c.damage(img);
    ImageEnv env(img);
    EXPECT_EQ(env.openError, FsError::IoError) << c.what;
    // rfind with position 0 matches only at the very start, so this is a test for a prefix.
    EXPECT_EQ(env.fault.rfind(c.fault, 0), 0u) << c.what << ": " << env.fault;
    EXPECT_EQ(env.fs, nullptr);
    EXPECT_EQ(env.bytes(), img) << c.what;
  }
}

TEST(ImageHostFs, LesserFaultsAreToldButTheDiskIsUsed) {
  std::string img = Sample();
  SetFat12(img, 100, 0xFFF);               // a lost cluster
  Put16At(img, 19 * 512 + 64 + 28, 2000);  // B.DAT says 2,000 bytes, its chain holds 1,024
  ImageEnv env(img);
  ASSERT_EQ(env.openError, FsError::None) << env.fault;
  const std::vector<std::string> faults = env.fs->facts().faults;
  // Exactly two, in this order: the fault in a file's chain first, the lost cluster after it.
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0], "FAT chain of B.DAT is shorter than its size");
  EXPECT_EQ(faults[1], "1 lost clusters (used in the FAT, in no file)");
  // One copy of the FAT changed alone.
  img[512 + 300] = 0x12;
  ImageEnv differ(img);
  ASSERT_EQ(differ.openError, FsError::None) << differ.fault;
  // Only the last fault is compared. The changed byte belongs to entry 200 in the first copy, so
  // the count of lost clusters may differ from before.
  EXPECT_EQ(differ.fs->facts().faults.back(), "the FAT copies differ");
  // It reads, and is listed, as large as its clusters.
  EXPECT_EQ(env.get("B.DAT"), Pattern(1000, 'b') + std::string(24, '\0'));
  HostStat st;
  ASSERT_EQ(env.fs->stat(HostPath("A", "B.DAT"), st), FsError::None);
  EXPECT_EQ(st.size, 1024u);
  // The move must not bring back the wrong 2,000 bytes: the size stays that of the two clusters.
  ASSERT_EQ(env.fs->rename(HostPath("A", "B.DAT"), HostPath("A", "SUB/B.DAT")), FsError::None);
  ASSERT_EQ(env.fs->stat(HostPath("A", "SUB/B.DAT"), st), FsError::None);
  EXPECT_EQ(st.size, 1024u);
}

TEST(ImageHostFs, PartitionsOfAnMbrDisk) {
  // An MBR with an unused entry, a non-FAT one, then the FAT partition at sector 64.
  const std::string fs = Formatted(1474560, "PART");
  std::string disk(64 * 512, '\0');
  // The slot here counts from 0 while OpenImage counts partitions from 1, so slot 1 is partition 2
  // and slot 2 is partition 3. Slot 0 stays zero, which is the type 0x00 reported for partition 1.
  testing::PutPartition(disk, 1, 0x83, 1, 10);
  testing::PutPartition(disk, 2, 0x01, 64, 2880);
  testing::PutBootSignature(disk);
  disk += fs;
  // With 0 OpenImage looks for the FAT partition itself and must arrive at 3, the same as when it
  // is asked for by number.
  for (int partition : {0, 3}) {
    ImageEnv env(disk, partition);
    ASSERT_EQ(env.openError, FsError::None) << env.fault;
    EXPECT_EQ(env.fs->facts().partition, 3);
    EXPECT_EQ(env.fs->facts().label, "PART");
    env.put("IN.DAT", "inside");
    EXPECT_EQ(env.bytes().substr(0, 64 * 512), disk.substr(0, 64 * 512));  // the MBR untouched
    env.reopen(3);
    EXPECT_EQ(env.get("IN.DAT"), "inside");
  }
  ImageEnv two(disk, 2);
  EXPECT_EQ(two.fault, "disk.img: partition 2 is no FAT partition (type 0x83)");
  ImageEnv one(disk, 1);
  EXPECT_EQ(one.fault, "disk.img: partition 1 is no FAT partition (type 0x00)");
  // The MBR's table has four entries, so 5 is refused for its number, not for a partition type.
  ImageEnv five(disk, 5);
  EXPECT_EQ(five.fault, "disk.img: there is no partition 5");
}

}  // namespace
}  // namespace kav::platform
