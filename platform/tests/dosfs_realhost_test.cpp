// Two DOS drives mapped onto temporary folders of the real host.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"

namespace kav::platform {
namespace {

namespace fs = std::filesystem;

// Fixture for tests on real files. The members are destroyed in reverse order, so the DOS layer
// goes before the host it refers to, and both go before the scratch folder.
class RealDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running. With an empty path the folders below
    // would be made in the working directory instead.
    ASSERT_FALSE(scratch_.path.empty());
    base_ = scratch_.path;
    fs::create_directories(base_ / "a" / "sub");
    fs::create_directories(base_ / "b");
    host_ = MakeRealHostFs();
    // Drive D points at a folder that is not made, which stands for a drive without its disk.
    dos_ = std::make_unique<DosFileSystem>(
        *host_, "A=" + (base_ / "a").string() + ";B=" + (base_ / "b").string() + ";D=" + (base_ / "nodisk").string());
  }
  // Writes straight to the host, past the DOS layer, so tests also use it for changes the layer
  // was not told of. The stream is a temporary that closes at the end of the statement, so the
  // bytes are there for the next line. The parent folder must already exist.
  void Put(const fs::path& rel, const std::string& bytes) { std::ofstream(base_ / rel, std::ios::binary) << bytes; }
  std::vector<std::string> HostNames(const fs::path& rel) { return testing::SortedNames((base_ / rel).string()); }

  testing::ScratchDir scratch_{"kavdrives"};
  fs::path base_;
  std::unique_ptr<HostFs> host_;
  std::unique_ptr<DosFileSystem> dos_;
};

TEST_F(RealDrives, CaseInsensitiveOpensAndCapitalsOnCreate) {
  Put("a/kavuser.dat", "user");
  std::string text;
  ASSERT_EQ(dos_->readText("A:\\KAVUSER.DAT", text), FsError::None);
  EXPECT_EQ(text, "user");
  ASSERT_EQ(dos_->readText("a:/KavUser.Dat", text), FsError::None);

  std::unique_ptr<HostFile> f;
  // The name is cut to eight and three characters and put in capitals: mysettings.color becomes
  // MYSETTIN.COL.
  ASSERT_EQ(dos_->open("b:\\mysettings.color", HostOpen::CreateRW, f), FsError::None);
  ASSERT_EQ(f->write(0, "c", 1), FsError::None);
  f.reset();
  EXPECT_EQ(HostNames("b"), std::vector<std::string>{"MYSETTIN.COL"});
  // Writing the existing file under another case reuses it instead of making a second one.
  ASSERT_EQ(dos_->writeFileAtomically("A:\\KavUser.DAT", "new"), FsError::None);
  // A second file here would mean that the write made KAVUSER.DAT or KavUser.DAT beside the one
  // already there.
  EXPECT_EQ(HostNames("a"), (std::vector<std::string>{"kavuser.dat", "sub"}));
}

TEST_F(RealDrives, DotDotIsHeldAtTheRoot) {
  Put("b/TOP.DAT", "top");
  // The climbs above the root are dropped, so the path comes down to TOP.DAT in the drive's own
  // folder.
  const DosResolved r = dos_->resolve("B:\\..\\..\\..\\TOP.DAT");
  ASSERT_EQ(r.error, FsError::None);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.dosPath, "B:\\TOP.DAT");
  EXPECT_EQ(fs::path(r.hostPath), base_ / "b" / "TOP.DAT");
  std::unique_ptr<HostFile> f;
  // SUB and the first climb cancel out, and the second is held at the root, so the file lands in
  // a. Without the hold it would land one folder higher, beside the drives, which the last check
  // rules out.
  ASSERT_EQ(dos_->open("A:\\SUB\\..\\..\\NEW.DAT", HostOpen::CreateRW, f), FsError::None);
  EXPECT_TRUE(fs::exists(base_ / "a" / "NEW.DAT"));
  EXPECT_FALSE(fs::exists(base_ / "NEW.DAT"));
}

TEST_F(RealDrives, MissingFolderIsNotReadyAndUnmappedLetterIsInvalid) {
  std::unique_ptr<HostFile> f;
  bool isDir = false;
  std::uint64_t freeBytes = 0, total = 0;
  // Even a create must fail: the layer may not make the missing drive folder in order to satisfy
  // it.
  EXPECT_EQ(dos_->open("D:\\X.DAT", HostOpen::CreateRW, f), FsError::NotReady);
  EXPECT_EQ(dos_->attributes("D:\\", isDir), FsError::NotReady);
  EXPECT_EQ(dos_->freeSpace(4, freeBytes, total), FsError::NotReady);
  EXPECT_EQ(dos_->open("Q:\\X.DAT", HostOpen::CreateRW, f), FsError::InvalidDrive);
  // Numbers follow the alphabet from A as 1, so 17 is Q, which is not in the map, while 4 above is
  // D, which is mapped but has no folder.
  EXPECT_EQ(dos_->freeSpace(17, freeBytes, total), FsError::InvalidDrive);
  EXPECT_FALSE(dos_->isMapped('Q'));
  EXPECT_EQ(dos_->freeSpace(1, freeBytes, total), FsError::None);
  EXPECT_GT(total, 0u);
  fs::create_directory(base_ / "nodisk");  // the disk goes in
  // The same layer object now finds the drive, so its earlier answer was not kept.
  EXPECT_EQ(dos_->attributes("D:\\", isDir), FsError::None);
}

TEST_F(RealDrives, FindFilesSeesOrdinary8Dot3FilesOnly) {
  Put("a/ka1job.dat", "");
  Put("a/KA1BID.DAT", "");
  Put("a/ka0job.dat", "");
  Put("a/ka1jobs-backup.dat", "");  // not 8.3: invisible
  Put("a/.ka1x.dat", "");
  fs::create_directory(base_ / "a" / "KA1DIR.DAT");  // a folder, not an ordinary file
  // Names come back in capitals and sorted, whatever their spelling on the host.
  EXPECT_EQ(dos_->findFiles("A:\\KA1*.DAT"), (std::vector<std::string>{"KA1BID.DAT", "KA1JOB.DAT"}));
  // The question mark stands for one character, so KA0JOB and KA1JOB both match while KA1BID does
  // not.
  EXPECT_EQ(dos_->findFiles("a:\\ka?job.*"), (std::vector<std::string>{"KA0JOB.DAT", "KA1JOB.DAT"}));
  EXPECT_TRUE(dos_->findFiles("A:\\NOSUCH\\*.*").empty());
  EXPECT_TRUE(dos_->findFiles("D:\\*.*").empty());
  bool isDir = false;
  // The asked name is itself cut to KA1JOBS-.DAT, and the long host name is not matched to it.
  EXPECT_EQ(dos_->attributes("A:\\KA1JOBS-BACKUP.DAT", isDir), FsError::NotFound);
}

TEST_F(RealDrives, NamesMadeOrRemovedBehindTheLayersBackAreSeenAtTheNextLookup) {
  for (int i = 0; i < 50; ++i) Put("a/other" + std::to_string(i) + ".txt", "");
  Put("a/ka1j1.dat", "one");
  EXPECT_TRUE(dos_->resolve("A:\\KA1J1.DAT").exists);
  EXPECT_FALSE(dos_->resolve("A:\\KA1J2.DAT").exists);
  Put("a/ka1j2.dat", "two");  // each right after a lookup listed the folder
  // On a host with coarse timestamps, a change this soon after a listing can leave the folder's
  // modification time as it was, yet the new name must be seen.
  EXPECT_TRUE(dos_->resolve("A:\\KA1J2.DAT").exists);
  fs::remove(base_ / "a" / "ka1j1.dat");
  EXPECT_FALSE(dos_->resolve("A:\\KA1J1.DAT").exists);
  EXPECT_EQ(dos_->findFiles("A:\\KA1J*.DAT"), std::vector<std::string>{"KA1J2.DAT"});
  fs::rename(base_ / "a" / "ka1j2.dat", base_ / "a" / "Ka1j3.dat");
  EXPECT_EQ(dos_->findFiles("A:\\KA1J*.DAT"), std::vector<std::string>{"KA1J3.DAT"});
  EXPECT_FALSE(dos_->resolve("A:\\KA1J2.DAT").exists);
}

// Folders searched from end to end and folders crowded enough to be found through a table of
// their names see the same names: 8.3 names of every length and spelling, and nothing else.
TEST_F(RealDrives, CrowdedAndSmallFoldersFindTheSameNames) {
  // The ten special names below come on top of these counts, so the folders hold 10, 74, 75 and
  // 310 files. Both mixed.dat and Mixed.Dat are made, which needs a host that tells case apart.
  for (const int crowd : {0, 64, 65, 300}) {
    SCOPED_TRACE(crowd);
    std::error_code ec;
    fs::remove_all(base_ / "b", ec);
    fs::create_directories(base_ / "b");
    for (const char* n : {"abcdefgh.txt", "ABCDEFGHI.TX", "abcdefgh.text", "two.dots.x", "noext.", "caf\xe9.txt",
                          "mixed.dat", "Mixed.Dat", "Z{}~.@_!", "x"})
      Put(fs::path("b") / n, n);
    for (int i = 0; i < crowd; ++i) Put("b/f" + std::to_string(i) + ".txt", "");
    // A new layer for each size, so nothing kept from the folder just removed can answer.
    DosFileSystem dos(*host_, "B=" + (base_ / "b").string());
    // Gives the host's own spelling of the file found, or a dash for none, which shows which of
    // two files alike in capitals was chosen.
    const auto found = [&](const char* name) {
      const DosResolved r = dos.resolve(std::string("B:\\") + name);
      return r.exists ? fs::path(r.hostPath).filename().string() : std::string("-");
    };
    // ABCDEFGHI.TX is cut to ABCDEFGH.TX, which no file has, and ABCDEFGH.TEXT to ABCDEFGH.TEX.
    // MIXED.DAT exists neither in capitals nor as typed otherwise, so Mixed.Dat wins because M
    // sorts before m; mixed.dat wins when typed just so. F63.TXT is there only from a crowd of 64
    // on.
    const struct {
      const char* asked;
      const char* host;
    } cases[] = {
        {"ABCDEFGH.TXT", "abcdefgh.txt"}, {"ABCDEFGHI.TX", "-"},      {"ABCDEFGH.TEXT", "-"},
        {"ABCDEFGH.TEX", "-"},            {"TWO.DOT", "-"},           {"NOEXT", "-"},
        {"CAF\xe9.TXT", "caf\xe9.txt"},   {"CAF\xc9.TXT", "-"},       {"MIXED.DAT", "Mixed.Dat"},
        {"mixed.dat", "mixed.dat"},       {"z{}~.@_!", "Z{}~.@_!"},   {"X", "x"},
        {"F63.TXT", crowd > 63 ? "f63.txt" : "-"},
    };
    // The second round asks again with the folder unchanged, so answers from what the first round
    // left must agree with it.
    for (int round = 0; round < 2; ++round) {
      for (const auto& c : cases) EXPECT_EQ(found(c.asked), c.host) << c.asked;
    }
    // Of the ten special names four are not 8.3 names, and mixed.dat and Mixed.Dat show as one,
    // which leaves five.
    EXPECT_EQ(dos.findFiles("B:\\*.*").size(), static_cast<std::size_t>(crowd + 5));
    EXPECT_EQ(dos.findFiles("B:\\?BCDEFGH.*"), std::vector<std::string>{"ABCDEFGH.TXT"});
    // Changed behind the layer's back, and through it.
    fs::rename(base_ / "b" / "abcdefgh.txt", base_ / "b" / "Abcdefgh.txt");
    EXPECT_EQ(found("ABCDEFGH.TXT"), "Abcdefgh.txt");
    // Asked first so that the layer has a miss to forget when the file is made through it just
    // below.
    EXPECT_EQ(found("KA1J1.DAT"), "-");
    std::unique_ptr<HostFile> f;
    ASSERT_EQ(dos.open("B:\\ka1j1.dat", HostOpen::CreateNewRW, f), FsError::None);
    f.reset();
    EXPECT_EQ(found("Ka1j1.Dat"), "KA1J1.DAT");
    // Neither spelling matches exactly, so Mixed.Dat is the one removed, and mixed.dat then
    // answers to the name.
    ASSERT_EQ(dos.remove("B:\\mixed.DAT"), FsError::None);
    EXPECT_EQ(found("MIXED.DAT"), "mixed.dat");
    EXPECT_EQ(dos.findFiles("B:\\MIXED.*"), std::vector<std::string>{"MIXED.DAT"});
  }
}

TEST_F(RealDrives, ACopyNamedWhereAFileWasMadeSinceItsResolveReplacesThatFileWhole) {
  Put("a/sub/ka1j1.dat", "one");
  // This search makes the layer list the folder, so the resolve that follows can tell from memory
  // that KA1J7.DAT is not there.
  EXPECT_EQ(dos_->findFiles("A:\\SUB\\KA1J*.DAT"), std::vector<std::string>{"KA1J1.DAT"});
  const DosResolved fresh = dos_->resolveNew("A:\\SUB\\KA1J7.DAT");
  ASSERT_EQ(fresh.error, FsError::None);
  ASSERT_FALSE(fresh.exists);
  Put("a/sub/KA1J7.DAT", "made meanwhile");
  DosWorkFile work;
  ASSERT_EQ(dos_->createWorkFile(fresh, work), FsError::None);
  ASSERT_EQ(work.file().write(0, "copy", 4), FsError::None);
  ASSERT_EQ(work.commit(), FsError::None);
  std::ifstream in(base_ / "a" / "sub" / "KA1J7.DAT", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "copy");
  EXPECT_EQ(HostNames("a/sub"), (std::vector<std::string>{"KA1J7.DAT", "ka1j1.dat"})) << "no work file left";
  // The name in another spelling is found, and the copy goes onto it.
  EXPECT_EQ(dos_->resolveNew("A:\\SUB\\KA1J1.DAT").hostPath, (base_ / "a" / "sub" / "ka1j1.dat").string());
}

// The folders of an operation's paths are kept open for the next ones; each operation still
// acts on the folder at the path now, whatever became of the one kept, and a folder that a link
// leading out of the drive took the place of stays absent.
TEST_F(RealDrives, KeptFoldersAreTheOnesAtTheirPathAtEachOperation) {
  const fs::path a = base_ / "a", outside = base_ / "outside";
  // What an operation must find after the change: the new folder, the old one reached by a link
  // within the drive, or nothing.
  enum Then { NewFolder, SameThroughALinkInside, Absent };
  struct Case {
    const char* what;
    std::function<void()> change;
    Then then;
  };
  // The replacement holds NEW.DAT and not OLD.DAT, so a read tells which of the two folders was
  // reached.
  const auto fresh = [&](const fs::path& deep) {
    fs::create_directories(deep);
    std::ofstream(deep / "NEW.DAT") << "new";
  };
  // In each change the comma runs the rename before its replacement is made, since the name must
  // be free first. The link ../other is read from a/sub, where it lies, and so leads to a/other,
  // still on the drive.
  const Case cases[] = {
      {"the folder renamed and another made at its name",
       [&] { fs::rename(a / "sub", a / "gone"), fresh(a / "sub" / "deep"); }, NewFolder},
      {"the folder below it replaced", [&] { fs::rename(a / "sub" / "deep", a / "old"), fresh(a / "sub" / "deep"); },
       NewFolder},
      {"the drive's folder itself replaced", [&] { fs::rename(a, base_ / "a-old"), fresh(a / "sub" / "deep"); },
       NewFolder},
      {"moved elsewhere on the drive, a link in its place",
       [&] { fs::rename(a / "sub" / "deep", a / "other"), fs::create_directory_symlink("../other", a / "sub" / "deep"); },
       SameThroughALinkInside},
      {"moved out of the drive, a link to it in its place",
       [&] { fs::rename(a / "sub", outside / "sub"), fs::create_directory_symlink(outside / "sub", a / "sub"); },
       Absent},
  };
  // Counts this process's open descriptors through Linux's /proc. The one used for the counting is
  // included each time and so cancels out when two counts are compared.
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Clears what the previous case moved aside as well as the drive itself, or its renames would
    // meet leftovers.
    for (const char* gone : {"a", "a-old", "outside"}) fs::remove_all(base_ / gone, ec);
    fs::create_directories(a / "sub" / "deep");
    fs::create_directories(outside);
    Put("a/sub/deep/OLD.DAT", "old");
    const auto before = descriptors();
    std::string text;
    ASSERT_EQ(dos_->readText("A:\\SUB\\DEEP\\OLD.DAT", text), FsError::None);
    // The file has been read and closed by now, so the extra descriptors are those of folders.
    EXPECT_GT(descriptors(), before) << "the folders are kept";
    c.change();

    // The first operation after the change is a write, with no lookup before it to refresh
    // anything. If a kept folder were used unchecked, MADE.DAT would end up in the moved one.
    const FsError made = dos_->writeFileAtomically("A:\\SUB\\DEEP\\MADE.DAT", "made");
    switch (c.then) {
      case NewFolder:
        EXPECT_FALSE(dos_->resolve("A:\\SUB\\DEEP\\OLD.DAT").exists);
        EXPECT_EQ(dos_->readText("A:\\SUB\\DEEP\\NEW.DAT", text), FsError::None);
        EXPECT_EQ(text, "new");
        EXPECT_EQ(made, FsError::None);
        EXPECT_TRUE(fs::exists(a / "sub" / "deep" / "MADE.DAT"));
        break;
      case SameThroughALinkInside:
        EXPECT_EQ(dos_->readText("A:\\SUB\\DEEP\\OLD.DAT", text), FsError::None);
        EXPECT_EQ(made, FsError::None);
        // Seen under its real folder, which shows that the write went through the link.
        EXPECT_TRUE(fs::exists(a / "other" / "MADE.DAT"));
        break;
      case Absent:
        EXPECT_NE(dos_->readText("A:\\SUB\\DEEP\\OLD.DAT", text), FsError::None);
        EXPECT_FALSE(dos_->resolve("A:\\SUB\\DEEP\\OLD.DAT").exists);
        EXPECT_NE(made, FsError::None);
        // The failed write must also leave no file in the folder outside the drive, where the link
        // leads.
        EXPECT_FALSE(fs::exists(outside / "sub" / "deep" / "MADE.DAT"));
        break;
    }
    dos_->forgetFolders();
    EXPECT_EQ(descriptors(), before) << "letting the folders go closes them";
  }

  // A name in the current directory is looked up without a look at the folders on the way:
  // the kept ones are checked all the same.
  std::error_code ec;
  fs::remove_all(a, ec);
  fs::create_directories(a / "sub" / "deep");
  Put("a/sub/deep/OLD.DAT", "old");
  const fs::path cwd = fs::current_path();
  fs::current_path(a / "sub" / "deep");
  // Made after the change of directory, because without a starting directory the layer takes the
  // process's own, here C:\SUB\DEEP.
  DosFileSystem here(*host_, "C=" + a.string());
  std::string text;
  EXPECT_EQ(here.readText("OLD.DAT", text), FsError::None);
  // The process's working directory moves along with the renamed folder, to a/gone/deep, while the
  // DOS path still means a/sub/deep. The checks below tell the two apart.
  fs::rename(a / "sub", a / "gone");
  fresh(a / "sub" / "deep");
  EXPECT_FALSE(here.resolve("OLD.DAT").exists);
  EXPECT_EQ(here.writeFileAtomically("MADE.DAT", "made"), FsError::None);
  EXPECT_TRUE(fs::exists(a / "sub" / "deep" / "MADE.DAT"));
  EXPECT_FALSE(fs::exists(a / "gone" / "deep" / "MADE.DAT"));
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  fs::current_path(cwd);
}

TEST_F(RealDrives, HostErrorsBecomeDosFailures) {
  Put("a/FILE", "x");
  HostStat st;
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(host_->stat((base_ / "a" / "NONE").string(), st), FsError::NotFound);
  // FILE is not a folder, so the path itself fails before X is looked for; that is told apart from
  // a missing last name.
  EXPECT_EQ(host_->stat((base_ / "a" / "FILE" / "X").string(), st), FsError::PathNotFound);
  EXPECT_EQ(host_->open((base_ / "a").string(), HostOpen::Read, f), FsError::AccessDenied);
  EXPECT_EQ(host_->open((base_ / "a" / "FILE").string(), HostOpen::CreateNewRW, f), FsError::AlreadyExists);
  EXPECT_EQ(dos_->remove("A:\\SUB"), FsError::AccessDenied);
  DosDateTime when;
  // This is noon UTC on 5 March 1991, far enough from the ends of the month that the year and
  // month hold in every time zone.
  ASSERT_EQ(host_->setMtime((base_ / "a" / "FILE").string(), 668174400), FsError::None);
  ASSERT_EQ(dos_->lastChange("A:\\FILE", when), FsError::None);
  EXPECT_EQ(when.year, 1991);
  EXPECT_EQ(when.month, 3);
}

}  // namespace
}  // namespace kav::platform
