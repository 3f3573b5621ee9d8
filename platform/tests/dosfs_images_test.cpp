// Drives that are disk images, on the in-memory host with a stand-in image file system: which
// calls reach the image, partitions, damaged images as drives without a disk, KAVCWD on one.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dosfs.h"
#include "platform/hostfs.h"

namespace kav::platform {
namespace {

// Image files on the memory host, each opened as a memory host of its own that plays the file
// system in it; an image listed in `damaged` fails to open with that fault.
struct Images {
  // The host the image files themselves lie on. What is inside an image is kept apart from it, so
  // a test can show that writes to an image drive leave this host alone.
  MemoryHostFs host;
  // Shared rather than owned singly, since each opening of an image wraps the same file system.
  // Two DOS layers on one image therefore see each other's files and locks.
  std::map<std::string, std::shared_ptr<MemoryHostFs>> inside;  // by "file@partition"
  std::map<std::string, std::string> damaged;
  std::vector<std::string> opened;  // "file@partition", in order

  // Puts an image file on the host and returns the file system inside it, made at the first call
  // for that file and partition and handed out again after that. Each call writes the host file
  // anew, so a test that compares host writes takes its starting count afterwards.
  MemoryHostFs& image(const std::string& file, int partition = 0) {
    host.writeFile(file, "image bytes");
    // A reference into the map: a key not yet there gets a null entry, which the assignment below
    // fills in place.
    auto& fs = inside[file + "@" + std::to_string(partition)];
    if (!fs) {
      fs = std::make_shared<MemoryHostFs>();
      fs->setCapacity(1457664);
      fs->setAllocationUnit(512);
    }
    return *fs;
  }

  // The returned function holds this object's address, so the Images must outlive every
  // DosFileSystem given it; the tests declare it first.
  ImageOpener opener() {
    return [this](HostFs&, const std::string& file, int partition, OpenedImage& out, std::string& fault) {
      const std::string key = file + "@" + std::to_string(partition);
      // Noted before anything can fail, so a failed attempt counts as an opening too.
      opened.push_back(key);
      // Looked up by file name alone: a fault set for an image covers all its partitions.
      if (auto d = damaged.find(file); d != damaged.end()) {
        fault = d->second;
        return FsError::IoError;
      }
      auto it = inside.find(key);
      if (it == inside.end()) {
        fault = file + ": no FAT partition " + std::to_string(partition);
        return FsError::IoError;
      }
      // The drive's root is dropped, as the image host drops it.
      out.fs = std::make_unique<Unrooted>(it->second);
      // The file and partition are copied into the function, because it is called after the
      // opener's own arguments are gone.
      out.facts = [file, partition] {
        ImageFacts f;
        f.file = file;
        f.partition = partition;
        f.fatType = 12;
        return f;
      };
      return FsError::None;
    };
  }

  // Paths as an image host takes them: below the root only.
  class Unrooted : public HostFs {
   public:
    explicit Unrooted(std::shared_ptr<MemoryHostFs> fs) : fs_(std::move(fs)) {}
    // With a drive at /img/data15.img, the path to its folder KAV20 becomes /KAV20 here. If the
    // root were kept, the lookup would go to a folder that the inner file system does not have.
    static HostPath In(const HostPath& p) { return HostPath("/", p.below); }
    FsError stat(const HostPath& p, HostStat& out) override { return fs_->stat(In(p), out); }
    FsError listDir(const HostPath& p, std::vector<std::string>& n) override { return fs_->listDir(In(p), n); }
    FsError open(const HostPath& p, HostOpen m, std::unique_ptr<HostFile>& out) override {
      return fs_->open(In(p), m, out);
    }
    FsError remove(const HostPath& p) override { return fs_->remove(In(p)); }
    FsError rename(const HostPath& a, const HostPath& b) override { return fs_->rename(In(a), In(b)); }
    FsError makeDir(const HostPath& p) override { return fs_->makeDir(In(p)); }
    FsError setMtime(const HostPath& p, std::int64_t t) override { return fs_->setMtime(In(p), t); }
    FsError space(const HostPath& p, std::uint64_t& f, std::uint64_t& t) override { return fs_->space(In(p), f, t); }
    FsError allocationUnit(const HostPath& p, std::uint64_t& b) override { return fs_->allocationUnit(In(p), b); }
    // The lock is taken in the shared file system, not in this wrapper, so it also holds against a
    // wrapper made by another opening.
    FsError lockFolder(const HostPath& p, std::unique_ptr<HostLock>& out, bool& busy) override {
      return fs_->lockFolder(In(p), out, busy);
    }
    std::string workingDirectory() override { return ""; }

   private:
    std::shared_ptr<MemoryHostFs> fs_;
  };
};

TEST(ImageDrives, EveryCallOfAnImageDriveReachesTheImage) {
  Images images;
  MemoryHostFs& a = images.image("/img/data15.img");
  a.writeFile("/KAV20/KAVUSER.DAT", "user");
  a.writeFile("/KAV20/KA1JOB.DAT", "job");
  images.host.makeDir("/c");
  images.host.setWorkingDirectory("/c");
  // Counted after the folders and image files are made, so that what follows measures only the DOS
  // layer's own writes.
  const std::size_t setUp = images.host.writes().size();
  DosFileSystem dos(images.host, "A=/img/data15.img;C=/c", "", images.opener());

  // The constructor has opened the image once, as partition 0 because the map names none; drive C
  // is a folder and never reaches the opener.
  EXPECT_EQ(images.opened, std::vector<std::string>{"/img/data15.img@0"});
  EXPECT_TRUE(dos.warnings().empty());
  std::string bytes;
  ASSERT_EQ(dos.readText("a:\\kav20\\kavuser.dat", bytes), FsError::None);
  EXPECT_EQ(bytes, "user");
  EXPECT_EQ(dos.findFiles("A:\\KAV20\\KA1*.DAT"), std::vector<std::string>{"KA1JOB.DAT"});
  ASSERT_EQ(dos.writeFileAtomically("A:\\KAV20\\NEW.DAT", "new"), FsError::None);
  EXPECT_TRUE(a.readFile("/KAV20/NEW.DAT", bytes));
  EXPECT_EQ(bytes, "new");
  ASSERT_EQ(dos.rename("A:\\KAV20\\NEW.DAT", "A:\\KAV20\\OLD.DAT"), FsError::None);
  EXPECT_TRUE(a.exists("/KAV20/OLD.DAT"));
  EXPECT_EQ(dos.rename("A:\\KAV20\\OLD.DAT", "C:\\OLD.DAT"), FsError::AccessDenied) << "a rename stays on its disk";
  ASSERT_EQ(dos.makeDir("A:\\SUB"), FsError::None);
  EXPECT_TRUE(a.exists("/SUB"));
  ASSERT_EQ(dos.remove("A:\\KAV20\\OLD.DAT"), FsError::None);
  EXPECT_FALSE(a.exists("/KAV20/OLD.DAT"));
  EXPECT_EQ(images.host.writes().size(), setUp) << "the host itself is not written";

  std::uint64_t freeBytes = 0, totalBytes = 0;
  // Drives are numbered from 1 for A. The total is the capacity given to the image's file system,
  // which shows that the host was not asked.
  ASSERT_EQ(dos.freeSpace(1, freeBytes, totalBytes), FsError::None);
  EXPECT_EQ(totalBytes, 1457664u);
  std::uint64_t unit = 0;
  const DosResolved user = dos.resolve("A:\\KAV20\\KAVUSER.DAT");
  ASSERT_EQ(dos.host().allocationUnit(user.at, unit), FsError::None);
  EXPECT_EQ(unit, 512u);
  // A colon parts the image file from the path inside it. The root shows the image file alone, and
  // a path on a folder drive shows as it is.
  EXPECT_EQ(dos.host().displayPath(user.hostPath), "/img/data15.img:/KAV20/KAVUSER.DAT");
  EXPECT_EQ(dos.host().displayPath(dos.driveRoot('A')), "/img/data15.img");
  EXPECT_EQ(dos.host().displayPath(dos.resolve("C:\\X").hostPath), "/c/X");

  // The lock of a folder on the image is the image's.
  std::unique_ptr<HostLock> first, second;
  bool busy = false;
  ASSERT_EQ(dos.host().lockFolder(dos.resolve("A:\\KAV20").at, first, busy), FsError::None);
  ASSERT_FALSE(busy);
  // A second layer opens the image again and gets its own wrapper. The first lock is still held,
  // so the call reports no error and tells of the conflict through busy.
  DosFileSystem other(images.host, "A=/img/data15.img", "", images.opener());
  ASSERT_EQ(other.host().lockFolder(other.resolve("A:\\KAV20").at, second, busy), FsError::None);
  EXPECT_TRUE(busy) << "a second program on the same image waits";

  const DriveImageState* state = dos.driveImage('a', true);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->readable);
  EXPECT_EQ(state->facts.fatType, 12);
  // A drive mapped to a folder has no image state, so callers must be ready for null.
  EXPECT_EQ(dos.driveImage('C'), nullptr);
}

TEST(ImageDrives, PartitionsByTheAtSuffix) {
  const struct {
    const char* map;
    const char* opened;  // "" for none
  } cases[] = {
      {"D=/img/disk.img@2", "/img/disk.img@2"},
      {"D=/img/disk.img@5", ""},          // no such partition number: a missing folder
      {"D=/img/odd@2", "/img/odd@2@0"},   // a file whose name ends so is the file
      {"D=/img/disk.img", "/img/disk.img@0"},
  };
  // Each case gets fresh images, so the list of openings holds only what its own map caused.
  for (const auto& c : cases) {
    Images images;
    // Partition 2 and partition 0 of the same file are separate file systems, under the keys
    // /img/disk.img@2 and /img/disk.img@0.
    images.image("/img/disk.img", 2).writeFile("/KAV20/X.DAT", "x");
    images.image("/img/disk.img");
    images.image("/img/odd@2");
    images.host.makeDir("/c");
    images.host.setWorkingDirectory("/c");
    DosFileSystem dos(images.host, c.map, "", images.opener());
    EXPECT_EQ(images.opened, *c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{}) << c.map;
  }
  Images images;
  images.image("/img/disk.img", 2).writeFile("/KAV20/X.DAT", "x");
  DosFileSystem dos(images.host, "D=/img/disk.img@2", "", images.opener());
  EXPECT_TRUE(dos.resolve("D:\\KAV20\\X.DAT").exists);
  // The partition suffix stays in the shown path, so two partitions of one file can be told apart.
  EXPECT_EQ(dos.host().displayPath(dos.resolve("D:\\KAV20\\X.DAT").hostPath), "/img/disk.img@2:/KAV20/X.DAT");
}

TEST(ImageDrives, ADamagedImageIsADriveWithoutADiskThatSaysWhy) {
  Images images;
  // The contents exist although the image is damaged; only the entry in damaged hides them, and
  // X.DAT can be opened once that is cleared.
  images.image("/img/bad.img").writeFile("/X.DAT", "x");
  images.damaged["/img/bad.img"] = "bad.img: the boot sector holds no FAT file system";
  images.host.makeDir("/c");
  images.host.setWorkingDirectory("/c");
  const std::size_t setUp = images.host.writes().size();
  DosFileSystem dos(images.host, "A=/img/bad.img;C=/c", "", images.opener());
  EXPECT_EQ(dos.warnings(), std::vector<std::string>{"KAVDRIVES drive A: bad.img: the boot sector holds no FAT file "
                                                     "system: the drive has no disk until the image can be read"});
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(dos.open("A:\\X.DAT", HostOpen::Read, f), FsError::NotReady);
  EXPECT_EQ(dos.open("A:\\NEW.DAT", HostOpen::CreateRW, f), FsError::NotReady);
  std::uint64_t freeBytes = 0, totalBytes = 0;
  EXPECT_EQ(dos.freeSpace(1, freeBytes, totalBytes), FsError::NotReady);
  // A search has no error to return, so a drive that is not ready looks like one without matches.
  EXPECT_TRUE(dos.findFiles("A:\\*.*").empty());
  EXPECT_EQ(dos.notReadyReason('A'), "not ready: bad.img: the boot sector holds no FAT file system");
  EXPECT_EQ(dos.notReadyReason('B'), "not ready: folder missing");
  EXPECT_EQ(images.host.writes().size(), setUp) << "nothing is written for want of the image";

  // Mended while the program waited: the next look finds the disk.
  images.damaged.clear();
  dos.forgetFolders();
  EXPECT_EQ(dos.open("A:\\X.DAT", HostOpen::Read, f), FsError::None);
}

TEST(ImageDrives, KavcwdMakesAnImageTheCurrentDrive) {
  Images images;
  images.image("/img/c.img").writeFile("/KAV20/KAVUSER.DAT", "user");
  images.host.makeDir("/img/c");
  images.host.setWorkingDirectory("/img");
  // The third argument is the starting directory as a DOS path. It sets both the current drive and
  // its directory, so the bare name KAVUSER.DAT below is found in C:\KAV20.
  DosFileSystem dos(images.host, "C=/img/c.img", "C:\\KAV20", images.opener());
  EXPECT_TRUE(dos.warnings().empty());
  EXPECT_EQ(dos.currentDrive(), 'C');
  EXPECT_EQ(dos.resolve(".").dosPath, "C:\\KAV20");
  EXPECT_TRUE(dos.resolve("KAVUSER.DAT").exists);
  // Without it the working directory cannot be on an image: the drive starts at its root.
  DosFileSystem plain(images.host, "C=/img/c.img", "", images.opener());
  EXPECT_EQ(plain.resolve(".").dosPath, "C:\\");
}

}  // namespace
}  // namespace kav::platform
