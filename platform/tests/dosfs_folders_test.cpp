// Folder memory of the DOS layer: names read once, kept up to date by the layer's own changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/hostfs.h"

namespace kav::platform {
namespace {

// The memory host, counting how often a folder is listed.
class CountingHost : public MemoryHostFs {
 public:
  int listings = 0;
  FsError listDir(const HostPath& path, std::vector<std::string>& names) override {
    ++listings;
    return MemoryHostFs::listDir(path, names);
  }
};

TEST(DosFolderMemory, SeesItsOwnChangesAndNobodyElsesUntilSwitchedOff) {
  CountingHost host;
  host.writeFile("/a/ka1j1.dat", "one");
  host.writeFile("/a/KA1J2.DAT", "two");
  DosFileSystem dos(host, "A=/a");
  dos.rememberFolders(true);

  EXPECT_TRUE(dos.resolve("A:\\KA1J1.DAT").exists);
  EXPECT_EQ(dos.resolve("A:\\KA1J1.DAT").hostPath, "/a/ka1j1.dat") << "the host's own spelling";
  EXPECT_TRUE(dos.resolve("A:KA1J2.DAT").exists);
  EXPECT_FALSE(dos.resolve("A:KA1J3.DAT").exists);
  const int listed = host.listings;

  std::unique_ptr<HostFile> f;
  ASSERT_EQ(dos.open("A:KA1J3.DAT", HostOpen::TruncateRW, f), FsError::None);
  f.reset();
  EXPECT_TRUE(dos.resolve("A:KA1J3.DAT").exists) << "a file made through the layer";
  EXPECT_EQ(host.listings, listed) << "no folder read again";
  ASSERT_EQ(dos.remove("A:KA1J1.DAT"), FsError::None);
  EXPECT_FALSE(dos.resolve("A:KA1J1.DAT").exists);
  ASSERT_EQ(dos.rename("A:KA1J2.DAT", "A:KA1J4.DAT"), FsError::None);
  EXPECT_FALSE(dos.resolve("A:KA1J2.DAT").exists);
  EXPECT_TRUE(dos.resolve("A:KA1J4.DAT").exists);

  host.writeFile("/a/KA1J5.DAT", "five");  // someone else
  EXPECT_FALSE(dos.resolve("A:KA1J5.DAT").exists);
  dos.rememberFolders(false);
  EXPECT_TRUE(dos.resolve("A:KA1J5.DAT").exists);
}

TEST(DosFolderMemory, ADriveWithoutItsDiskIsStillNotReady) {
  MemoryHostFs host;
  DosFileSystem dos(host, "A=/a");
  dos.rememberFolders(true);
  EXPECT_EQ(dos.resolve("A:KA1J1.DAT").error, FsError::NotReady);
  host.makeDir("/a");
  EXPECT_EQ(dos.resolve("A:KA1J1.DAT").error, FsError::None) << "not-ready is not remembered";
}

}  // namespace
}  // namespace kav::platform
