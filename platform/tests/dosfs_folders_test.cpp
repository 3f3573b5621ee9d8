// Name lookups and folder memory of the DOS layer: names looked at directly first, folders
// listed only when that misses, kept while the folder is unchanged, seen again when anyone
// changes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/hostfs.h"

namespace kav::platform {
namespace {

// The memory host, counting how often a folder is listed, and noting each entry looked at.
class CountingHost : public MemoryHostFs {
 public:
  int listings = 0;
  std::vector<std::string> looks;
  FsError listDir(const HostPath& path, std::vector<std::string>& names) override {
    ++listings;
    return MemoryHostFs::listDir(path, names);
  }
  FsError lookAt(const HostPath& path, HostStat& out) override {
    looks.push_back(path.full());
    return MemoryHostFs::lookAt(path, out);
  }
};

TEST(DosLookups, CapitalsThenAsGivenThenFirstInByteOrder) {
  const struct {
    std::vector<const char*> spellings;
    const char* typed;
    const char* wins;
    int listings;
  } cases[] = {
      {{"kavuser.dat", "KAVUSER.DAT", "KavUser.Dat"}, "kavuser.dat", "KAVUSER.DAT", 0},
      {{"kavuser.dat", "KavUser.Dat"}, "kavuser.dat", "kavuser.dat", 0},
      {{"kavuser.dat", "KavUser.Dat"}, "KAVUSER.DAT", "KavUser.Dat", 1},
      {{"kavuser.dat", "kAVUSER.DAT"}, "KavUser.dat", "kAVUSER.DAT", 1},
      {{"kavuser.dat", "KAVUSER.DATA"}, "kavuser.data", "kavuser.dat", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CountingHost host;
    host.makeDir("/c");
    for (const char* s : c.spellings) host.writeFile(std::string("/c/") + s, s);
    DosFileSystem dos(host, "C=/c");
    const DosResolved r = dos.resolve(c.typed);
    ASSERT_TRUE(r.exists);
    EXPECT_EQ(r.hostPath, std::string("/c/") + c.wins);
    EXPECT_EQ(host.listings, c.listings);
  }
}

// A folder of many unrelated files and one bid in lower case, which only a listing finds.
struct BigFolder {
  BigFolder() {
    for (int i = 0; i < 2000; ++i) host.writeFile("/a/OTHER" + std::to_string(i) + ".TXT", "");
    host.writeFile("/a/ka1j1.dat", "one");
    host.writeFile("/a/sub/ka1j9.dat", "nine");
    for (int i = 0; i < 2000; ++i) host.writeFile("/a/sub/X" + std::to_string(i), "");
  }
  CountingHost host;
  DosFileSystem dos{host, "A=/a"};
};

TEST(DosFolderMemory, ABigFolderIsListedAtMostOncePerOperationAndKeptWhileUnchanged) {
  BigFolder f;
  DosFileSystem& dos = f.dos;
  EXPECT_EQ(dos.resolve("A:\\KA1J1.DAT").hostPath, "/a/ka1j1.dat");
  EXPECT_EQ(f.host.listings, 1);
  EXPECT_EQ(dos.resolve("A:\\SUB\\KA1J9.DAT").hostPath, "/a/sub/ka1j9.dat");
  EXPECT_EQ(f.host.listings, 2) << "the second folder once, the first from memory";

  // Each of these needs a listing of the big folder, and finds it kept.
  std::unique_ptr<HostFile> file;
  EXPECT_FALSE(dos.resolve("A:\\KA1J2.DAT").exists);
  ASSERT_EQ(dos.rename("A:\\KA1J1.DAT", "A:\\KA1J3.DAT"), FsError::None);
  ASSERT_EQ(dos.open("A:\\KA1J4.DAT", HostOpen::TruncateRW, file), FsError::None);
  file.reset();
  ASSERT_EQ(dos.writeFileAtomically("A:\\KA1J5.DAT", "five"), FsError::None);
  ASSERT_EQ(dos.makeDir("A:\\NEWDIR"), FsError::None);
  EXPECT_EQ(dos.findFiles("A:\\KA1J*.DAT"), (std::vector<std::string>{"KA1J3.DAT", "KA1J4.DAT", "KA1J5.DAT"}));
  ASSERT_EQ(dos.remove("A:\\KA1J4.DAT"), FsError::None);
  // A file made through the layer and removed as a signal would remove it (a write test's).
  ASSERT_EQ(dos.open("A:\\KA1J6.DAT", HostOpen::CreateNewRW, file), FsError::None);
  file.reset();
  ASSERT_EQ(dos.removeArmedFile(0, dos.resolve("A:\\KA1J6.DAT").at), FsError::None);
  EXPECT_FALSE(dos.resolve("A:\\ka1j1.dat").exists) << "renamed through the layer";
  EXPECT_FALSE(dos.resolve("A:\\KA1J4.DAT").exists) << "removed through the layer";
  EXPECT_FALSE(dos.resolve("A:\\KA1J6.DAT").exists) << "removed as armed, through the layer";
  EXPECT_EQ(dos.findFiles("A:\\KA1J*.DAT"), (std::vector<std::string>{"KA1J3.DAT", "KA1J5.DAT"}));
  EXPECT_EQ(f.host.listings, 2) << "the layer's own changes update what it keeps";

  // A name that is there in capitals needs no listing at all.
  CountingHost plain;
  for (int i = 0; i < 2000; ++i) plain.writeFile("/c/F" + std::to_string(i) + ".DAT", "");
  DosFileSystem c(plain, "C=/c");
  bool isDir = true;
  EXPECT_EQ(c.attributes("C:\\F1999.DAT", isDir), FsError::None);
  EXPECT_FALSE(isDir);
  EXPECT_EQ(plain.listings, 0);
}

TEST(DosFolderMemory, ChangesMadeBehindTheLayersBackAreSeenAtTheNextOperation) {
  BigFolder f;
  DosFileSystem& dos = f.dos;
  EXPECT_FALSE(dos.resolve("A:\\KA1J7.DAT").exists);
  EXPECT_TRUE(dos.resolve("A:\\KA1J1.DAT").exists);
  const int listed = f.host.listings;

  f.host.writeFile("/a/ka1j7.dat", "seven");  // someone else
  EXPECT_TRUE(dos.resolve("A:\\KA1J7.DAT").exists);
  EXPECT_EQ(dos.findFiles("A:\\KA1J*.DAT"), (std::vector<std::string>{"KA1J1.DAT", "KA1J7.DAT"}));
  f.host.remove("/a/ka1j1.dat");
  EXPECT_FALSE(dos.resolve("A:\\KA1J1.DAT").exists);
  EXPECT_EQ(dos.findFiles("A:\\KA1J*.DAT"), std::vector<std::string>{"KA1J7.DAT"});
  f.host.rename("/a/ka1j7.dat", "/a/Ka1j8.dat");
  EXPECT_FALSE(dos.resolve("A:\\KA1J7.DAT").exists);
  EXPECT_EQ(dos.resolve("A:\\KA1J8.DAT").hostPath, "/a/Ka1j8.dat");
  EXPECT_EQ(f.host.listings, listed + 3) << "listed again only after each change";

  // A disk swapped for another at the same place is another folder.
  f.host.rename("/a", "/old-a");
  f.host.writeFile("/a/ka1j1.dat", "another disk");
  std::string text;
  ASSERT_EQ(dos.readText("A:\\KA1J1.DAT", text), FsError::None);
  EXPECT_EQ(text, "another disk");
}

TEST(DosFolderMemory, ANewFilesNameMissingFromACurrentMemoryIsNotLookedAtAndOneMadeMeanwhileIsReplaced) {
  CountingHost host;
  host.writeFile("/c/KAV20/ka1j1.dat", "one");
  host.writeFile("/c/KAV20/KA1MAST.DAT", "master");
  DosFileSystem dos(host, "C=/c");
  EXPECT_EQ(dos.findFiles("C:\\KAV20\\KA1J*.DAT"), std::vector<std::string>{"KA1J1.DAT"});  // the memory
  const struct {
    const char* name;
    bool exists;
    const char* hostPath;
    bool looked;  // the name itself looked at on the host
  } cases[] = {
      {"C:\\KAV20\\KA1J5.DAT", false, "/c/KAV20/KA1J5.DAT", false},
      {"C:\\KAV20\\ka1j5.dat", false, "/c/KAV20/KA1J5.DAT", false},
      {"C:\\KAV20\\KA1J1.DAT", true, "/c/KAV20/ka1j1.dat", true},
      {"C:\\KAV20\\KA1MAST.DAT", true, "/c/KAV20/KA1MAST.DAT", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.looks.clear();
    const DosResolved r = dos.resolveNew(c.name);
    ASSERT_EQ(r.error, FsError::None);
    EXPECT_EQ(r.exists, c.exists);
    EXPECT_EQ(r.hostPath, c.hostPath);
    EXPECT_EQ(std::count(host.looks.begin(), host.looks.end(), c.hostPath) != 0, c.looked);
  }

  // Made behind the layer's back: the folder's version shows the memory is old, and the name
  // is looked at.
  host.writeFile("/c/KAV20/Ka1j6.Dat", "theirs");
  EXPECT_EQ(dos.resolveNew("C:\\KAV20\\KA1J6.DAT").hostPath, "/c/KAV20/Ka1j6.Dat");

  // Made in the moment between the resolve and the copy's naming: the copy replaces it whole.
  const DosResolved fresh = dos.resolveNew("C:\\KAV20\\KA1J7.DAT");
  ASSERT_FALSE(fresh.exists);
  host.writeFile("/c/KAV20/KA1J7.DAT", "made meanwhile");
  DosWorkFile work;
  ASSERT_EQ(dos.createWorkFile(fresh, work), FsError::None);
  ASSERT_EQ(work.file().write(0, "copy", 4), FsError::None);
  ASSERT_EQ(work.commit(), FsError::None);
  std::string bytes;
  EXPECT_TRUE(host.readFile("/c/KAV20/KA1J7.DAT", bytes));
  EXPECT_EQ(bytes, "copy");
  std::vector<std::string> names;
  host.listDir("/c/KAV20", names);
  EXPECT_EQ(names, (std::vector<std::string>{"KA1J7.DAT", "KA1MAST.DAT", "Ka1j6.Dat", "ka1j1.dat"}))
      << "no work file left";
}

TEST(DosFolderMemory, NamesAlikeInTheirFirstEightCapitalsAreFoundAlikeBeforeAndAfterTheFolderHasItsTable) {
  CountingHost host;
  for (const char* n : {"abcdefgh.txt", "ABCDEFGH.TX", "AbcdefgH.T", "abcdefgh", "abcdefg.txt", "abcdefgi.a", "ab",
                        "Ab.c", "AB.CD", "mixed.txt", "Mixed.txt", "caf\xe9.txt", "Z{}~.@_!"})
    host.writeFile(std::string("/c/") + n, n);
  for (int i = 0; i < 300; ++i) host.writeFile("/c/f" + std::to_string(i) + ".txt", "");
  DosFileSystem dos(host, "C=/c");
  const struct {
    const char* typed;  // neither in capitals nor as typed on the host: found in the memory
    const char* found;
  } cases[] = {{"AbcDefGh.Txt", "/c/abcdefgh.txt"}, {"aBCDEFGH.tx", "/c/ABCDEFGH.TX"},
               {"abcdefgh.t", "/c/AbcdefgH.T"},     {"AbcdefgH", "/c/abcdefgh"},
               {"ABCDEFG.Txt", "/c/abcdefg.txt"},   {"AbcdefgI.A", "/c/abcdefgi.a"},
               {"aB", "/c/ab"},                     {"aB.C", "/c/Ab.c"},
               {"F299.Txt", "/c/f299.txt"},         {"MIXED.Txt", "/c/Mixed.txt"},
               {"CAF\xe9.TXT", "/c/caf\xe9.txt"},    {"z{}~.@_!", "/c/Z{}~.@_!"}};
  const std::vector<std::string> alike = {"ABCDEFGH", "ABCDEFGH.T", "ABCDEFGH.TX", "ABCDEFGH.TXT"};
  // The first looks go through the listing; by the second round the folder has its table.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      const DosResolved r = dos.resolve(c.typed);
      ASSERT_TRUE(r.exists);
      EXPECT_EQ(r.hostPath, c.found);
    }
    EXPECT_FALSE(dos.resolve("AbcdefgH.Tx1").exists);
    EXPECT_FALSE(dos.resolve("CAF\xc9.TXT").exists) << "bytes past 127 have no capitals";
    EXPECT_EQ(dos.findFiles("C:\\ABCDEFGH.*"), alike);
  }
  EXPECT_EQ(host.listings, 1);
}

TEST(DosFolderMemory, ANameMissedThenMadeAndRemovedThroughTheLayerIsSeenAtOnceInSmallAndCrowdedFolders) {
  for (const int crowd : {0, 300}) {
    SCOPED_TRACE(crowd);
    CountingHost host;
    host.writeFile("/c/ka1j1.dat", "one");
    for (int i = 0; i < crowd; ++i) host.writeFile("/c/f" + std::to_string(i) + ".txt", "");
    DosFileSystem dos(host, "C=/c");
    // Missed twice (the second time from what the first found), then made.
    EXPECT_FALSE(dos.resolveNew("C:\\Ka1J2.Dat").exists);
    EXPECT_FALSE(dos.resolveNew("C:\\KA1J2.DAT").exists);
    std::unique_ptr<HostFile> file;
    ASSERT_EQ(dos.open("C:\\ka1j2.dat", HostOpen::CreateNewRW, file), FsError::None);
    file.reset();
    EXPECT_EQ(dos.resolveNew("C:\\Ka1J2.DaT").hostPath, "/c/KA1J2.DAT");
    EXPECT_EQ(dos.findFiles("C:\\KA1J*.DAT"), (std::vector<std::string>{"KA1J1.DAT", "KA1J2.DAT"}));
    // A listed name removed, then made again, both through the layer.
    ASSERT_EQ(dos.remove("C:\\KA1J1.DAT"), FsError::None);
    EXPECT_FALSE(dos.resolveNew("C:\\ka1J1.dat").exists);
    EXPECT_EQ(dos.findFiles("C:\\KA1J*.DAT"), std::vector<std::string>{"KA1J2.DAT"});
    ASSERT_EQ(dos.open("C:\\KA1J1.DAT", HostOpen::CreateNewRW, file), FsError::None);
    file.reset();
    EXPECT_EQ(dos.resolveNew("C:\\ka1J1.dat").hostPath, "/c/KA1J1.DAT");
    EXPECT_EQ(dos.findFiles("C:\\KA1J*.DAT"), (std::vector<std::string>{"KA1J1.DAT", "KA1J2.DAT"}));
    EXPECT_EQ(host.listings, 1);
  }
}

// A damaged disk can hold an entry whose name is all blanks, which its listing tells as an empty
// name; told last, nothing kept stands after it.
class BlankEntryHost : public MemoryHostFs {
 public:
  FsError listDir(const HostPath& path, std::vector<std::string>& names) override {
    const FsError e = MemoryHostFs::listDir(path, names);
    if (e == FsError::None) names.emplace_back();
    return e;
  }
};

TEST(DosFolderMemory, AnEmptyNameInAListingIsNoNameAndTheRestAreFoundAsEver) {
  for (const int crowd : {0, 300}) {
    SCOPED_TRACE(crowd);
    BlankEntryHost host;
    host.writeFile("/c/ka1j1.dat", "one");
    host.writeFile("/c/KA1J2.DAT", "two");
    for (int i = 0; i < crowd; ++i) host.writeFile("/c/f" + std::to_string(i) + ".txt", "");
    DosFileSystem dos(host, "C=/c");
    EXPECT_EQ(dos.findFiles("C:\\KA1J*.DAT"), (std::vector<std::string>{"KA1J1.DAT", "KA1J2.DAT"}));
    EXPECT_EQ(dos.findFiles("C:\\*.*").size(), static_cast<std::size_t>(crowd + 2));
    EXPECT_EQ(dos.resolve("C:\\KA1J1.DAT").hostPath, "/c/ka1j1.dat");
    EXPECT_FALSE(dos.resolve("C:\\KA1J3.DAT").exists);
  }
}

TEST(DosFolderMemory, ADriveWithoutItsDiskIsStillNotReady) {
  MemoryHostFs host;
  DosFileSystem dos(host, "A=/a");
  EXPECT_EQ(dos.resolve("A:KA1J1.DAT").error, FsError::NotReady);
  host.makeDir("/a");
  EXPECT_EQ(dos.resolve("A:KA1J1.DAT").error, FsError::None) << "not-ready is not remembered";
  host.writeFile("/a/x", "");
  host.rename("/a", "/b");
  EXPECT_EQ(dos.resolve("A:KA1J1.DAT").error, FsError::NotReady) << "nor is ready";
}

}  // namespace
}  // namespace kav::platform
