// Faults of the in-memory host, which the rest of the program's tests rely on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hostfs.h"

namespace kav::platform {
namespace {

// The room counted is the total of the file sizes, since no allocation unit is set in this test.
// OLD takes 4 of the 10 bytes, which leaves 6 for NEW.
TEST(MemoryHost, CapacityWritesWhatFitsThenReportsDiskFull) {
  MemoryHostFs host;
  host.setCapacity(10);
  host.writeFile("/f/OLD", "1234");
  std::unique_ptr<HostFile> f;
  ASSERT_EQ(host.open("/f/NEW", HostOpen::CreateRW, f), FsError::None);
  // Eight bytes do not fit in the six that are left, so the first six are stored and DiskFull is
  // returned all the same. Code that gets DiskFull from a write has to reckon with a file that has
  // grown.
  EXPECT_EQ(f->write(0, "abcdefgh", 8), FsError::DiskFull);
  std::uint64_t size = 0;
  f->size(size);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(f->write(0, "ABC", 3), FsError::None);  // overwriting takes no new room
  // Growing NEW from 6 to 20 bytes needs 14 more while none are free, so truncate is held to the
  // capacity just as write is.
  EXPECT_EQ(f->truncate(20), FsError::DiskFull);
  std::uint64_t freeBytes = 0, total = 0;
  ASSERT_EQ(host.space("/f", freeBytes, total), FsError::None);
  EXPECT_EQ(freeBytes, 0u);
  EXPECT_EQ(total, 10u);
}

TEST(MemoryHost, FilesTakeWholeAllocationUnitsOnceTheUnitIsSet) {
  MemoryHostFs host;
  host.setCapacity(3 * 1000);
  host.writeFile("/f/OLD", "x");
  // Starts at 1 so that the 0 expected below must have been stored by the call.
  std::uint64_t unit = 1;
  ASSERT_EQ(host.allocationUnit("/f", unit), FsError::None);
  EXPECT_EQ(unit, 0u);  // not known until set
  host.setAllocationUnit(1000);
  ASSERT_EQ(host.allocationUnit("/f", unit), FsError::None);
  EXPECT_EQ(unit, 1000u);
  std::uint64_t freeBytes = 0, total = 0;
  ASSERT_EQ(host.space("/f", freeBytes, total), FsError::None);
  EXPECT_EQ(freeBytes, 2000u);  // one byte takes a whole unit
  std::unique_ptr<HostFile> f;
  ASSERT_EQ(host.open("/f/NEW", HostOpen::CreateRW, f), FsError::None);
  // 2500 bytes would need three units and two are free, so the write stops at 2000. The temporary
  // string lives until the end of the full expression, which keeps its data valid during the call.
  EXPECT_EQ(f->write(0, std::string(2500, 'n').data(), 2500), FsError::DiskFull);
  std::uint64_t size = 0;
  f->size(size);
  EXPECT_EQ(size, 2000u);  // the whole free units
  std::unique_ptr<HostFile> old;
  ASSERT_EQ(host.open("/f/OLD", HostOpen::ReadWrite, old), FsError::None);
  // OLD holds one byte but is already charged for a unit, so it can grow to 1000 bytes on a full
  // disk. Byte 1001 would need a second unit, and NEW has taken the other two.
  EXPECT_EQ(old->write(0, std::string(1000, 'o').data(), 1000), FsError::None);  // its own unit
  EXPECT_EQ(old->write(1000, "o", 1), FsError::DiskFull);
  EXPECT_EQ(host.allocationUnit("/nowhere", unit), FsError::NotFound);
}

TEST(MemoryHost, AFolderLockKeepsOutASecondHolderUntilItIsDropped) {
  MemoryHostFs host;
  host.makeDir("/kav");
  host.writeFile("/kav/F", "f");
  std::unique_ptr<HostLock> first, second;
  bool busy = true;
  ASSERT_EQ(host.lockFolder("/kav", first, busy), FsError::None);
  EXPECT_FALSE(busy);
  ASSERT_NE(first, nullptr);
  // A lock held elsewhere is not an error: the call returns None, sets busy and leaves the pointer
  // null. Callers have to look at busy as well as at the returned error.
  ASSERT_EQ(host.lockFolder("/kav", second, busy), FsError::None);
  EXPECT_TRUE(busy);
  EXPECT_EQ(second, nullptr);
  // The lock lasts as long as its HostLock object; destroying that object is what lets the next
  // lockFolder succeed.
  first.reset();
  ASSERT_EQ(host.lockFolder("/kav", second, busy), FsError::None);
  EXPECT_FALSE(busy);
  // A file where a folder is wanted gives PathNotFound, while a name that does not exist gives
  // NotFound.
  EXPECT_EQ(host.lockFolder("/kav/F", first, busy), FsError::PathNotFound);
  EXPECT_EQ(host.lockFolder("/none", first, busy), FsError::NotFound);
}

TEST(MemoryHost, OpenFilesLimit) {
  MemoryHostFs host;
  host.writeFile("/A", "");
  host.setMaxOpenFiles(2);
  std::unique_ptr<HostFile> f1, f2, f3;
  ASSERT_EQ(host.open("/A", HostOpen::Read, f1), FsError::None);
  ASSERT_EQ(host.open("/B", HostOpen::CreateRW, f2), FsError::None);
  EXPECT_EQ(host.open("/C", HostOpen::CreateRW, f3), FsError::TooManyFiles);
  EXPECT_FALSE(host.exists("/C"));  // a refused create leaves nothing behind
  EXPECT_EQ(host.openFiles(), 2);
  // Destroying the handle gives its place back, so the create that was refused above now goes
  // through.
  f1.reset();
  EXPECT_EQ(host.open("/C", HostOpen::CreateRW, f3), FsError::None);
}

TEST(MemoryHost, FailPathAffectsEveryOperationAndOpenHandles) {
  MemoryHostFs host;
  host.writeFile("/d/FILE", "data");
  std::unique_ptr<HostFile> f;
  // Opened before the fault is set, so that the write and sync below show the fault reaching a
  // handle that already exists.
  ASSERT_EQ(host.open("/d/FILE", HostOpen::ReadWrite, f), FsError::None);
  host.failPath("/d", FsError::IoError);
  HostStat st;
  std::vector<std::string> names;
  std::unique_ptr<HostFile> g;
  EXPECT_EQ(host.stat("/d/FILE", st), FsError::IoError);
  EXPECT_EQ(host.listDir("/d", names), FsError::IoError);
  EXPECT_EQ(host.open("/d/FILE", HostOpen::Read, g), FsError::IoError);
  EXPECT_EQ(host.remove("/d/FILE"), FsError::IoError);
  // The source does not exist either; IoError instead of NotFound shows that the fault on the
  // destination takes precedence.
  EXPECT_EQ(host.rename("/other", "/d/X"), FsError::IoError);
  EXPECT_EQ(f->write(0, "x", 1), FsError::IoError);
  EXPECT_EQ(f->sync(), FsError::IoError);
  // None clears the fault, and the same handle works again without being reopened.
  host.failPath("/d", FsError::None);
  EXPECT_EQ(f->write(0, "x", 1), FsError::None);
}

TEST(MemoryHost, ReadOnlyFilesAndWriteProtectedFolders) {
  MemoryHostFs host;
  host.writeFile("/disk/FILE", "data");
  host.writeFile("/disk/sub/INNER", "in");
  host.setReadOnly("/disk/FILE", true);
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(host.open("/disk/FILE", HostOpen::ReadWrite, f), FsError::AccessDenied);
  EXPECT_EQ(host.remove("/disk/FILE"), FsError::AccessDenied);
  // The source may be moved, but the rename would replace a read-only file, so the target decides.
  EXPECT_EQ(host.rename("/disk/sub/INNER", "/disk/FILE"), FsError::AccessDenied);
  HostStat st;
  host.stat("/disk/FILE", st);
  EXPECT_TRUE(st.readOnly);

  // Set on the top folder, this also covers entries two levels down, such as /disk/sub/INNER;
  // reading them stays possible.
  host.setReadOnly("/disk", true);  // the write-protect tab
  EXPECT_EQ(host.open("/disk/sub/NEW", HostOpen::CreateRW, f), FsError::AccessDenied);
  EXPECT_EQ(host.open("/disk/sub/INNER", HostOpen::TruncateRW, f), FsError::AccessDenied);
  EXPECT_EQ(host.makeDir("/disk/sub/D"), FsError::AccessDenied);
  EXPECT_EQ(host.open("/disk/sub/INNER", HostOpen::Read, f), FsError::None);
  // Neither the writeFile setup nor the refused calls are in the log, so an empty log proves that
  // nothing was changed.
  EXPECT_TRUE(host.writes().empty());
}

TEST(MemoryHost, AnswersLikeThePosixHost) {
  MemoryHostFs host;
  host.writeFile("/d/FILE", "x");
  HostStat st;
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(host.stat("/d/NONE", st), FsError::NotFound);
  // A missing parent folder is still NotFound; PathNotFound is kept for a path that goes through a
  // file, as on the next line.
  EXPECT_EQ(host.stat("/none/NONE", st), FsError::NotFound);
  EXPECT_EQ(host.stat("/d/FILE/X", st), FsError::PathNotFound);
  EXPECT_EQ(host.open("/d", HostOpen::Read, f), FsError::AccessDenied);
  EXPECT_EQ(host.open("/d/FILE", HostOpen::CreateNewRW, f), FsError::AlreadyExists);
  EXPECT_EQ(host.makeDir("/d"), FsError::AlreadyExists);
  EXPECT_EQ(host.remove("/d"), FsError::AccessDenied);
}

TEST(MemoryHost, WritesLogAndHandlesSurviveRename) {
  MemoryHostFs host;
  host.writeFile("/d/A", "a");
  std::unique_ptr<HostFile> f;
  ASSERT_EQ(host.open("/d/A", HostOpen::Read, f), FsError::None);
  ASSERT_EQ(host.rename("/d/A", "/d/B"), FsError::None);
  char c = 0;
  std::size_t got = 0;
  ASSERT_EQ(f->read(0, &c, 1, got), FsError::None);
  EXPECT_EQ(c, 'a');
  std::unique_ptr<HostFile> g;
  ASSERT_EQ(host.open("/d/C", HostOpen::TruncateRW, g), FsError::None);
  ASSERT_EQ(host.remove("/d/B"), FsError::None);
  ASSERT_EQ(host.makeDir("/d/E"), FsError::None);
  // The rename logs its old and its new name, in that order. Opening C with TruncateRW creates it
  // and is logged, while opening A for reading is not.
  EXPECT_EQ(host.writes(), (std::vector<std::string>{"/d/A", "/d/B", "/d/C", "/d/B", "/d/E"}));
  std::vector<std::string> names;
  host.listDir("/d", names);
  EXPECT_EQ(names, (std::vector<std::string>{"C", "E"}));
}

TEST(MemoryHost, ModificationTimesFollowTheClock) {
  MemoryHostFs host;
  host.setNow(1000);
  std::unique_ptr<HostFile> f;
  ASSERT_EQ(host.open("/F", HostOpen::CreateRW, f), FsError::None);
  // The clock moves between the create and the write, so 2000 can come only from the write.
  host.setNow(2000);
  f->write(0, "x", 1);
  HostStat st;
  host.stat("/F", st);
  EXPECT_EQ(st.mtime, 2000);
  EXPECT_EQ(st.size, 1u);
}

}  // namespace
}  // namespace kav::platform
