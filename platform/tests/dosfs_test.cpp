// DOS drives, paths and names on the in-memory host.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dosfs.h"
#include "platform/hostfs.h"

namespace kav::platform {
namespace {

// The base is cut to eight characters and the extension to three, so MYSETTINGS.COLOR loses GS and
// OR and comes out as MYSETTIN.COL. A trailing space or dot is dropped. A name that cutting cannot
// mend (a leading dot, two dots, a wildcard, a space inside, a plus sign) gives an empty string,
// the same result as empty input.
TEST(DosNames, CutToEightDotThreeInCapitals) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"MYSETTINGS.COLOR", "MYSETTIN.COL"},
      {"kavuser.dat", "KAVUSER.DAT"},
      {"$$$TEST.TMP", "$$$TEST.TMP"},
      {"config.sys ", "CONFIG.SYS"},
      {"README", "README"},
      {"name.", "NAME"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {".profile", ""},
      {"A.B.C", ""},
      {"BAD*.DAT", ""},
      {"WHAT?", ""},
      {"TWO WORDS", ""},
      {"A+B", ""},
  };
  // The input is printed with a mismatch because all rows fail on the same source line.
  for (const auto& c : cases) EXPECT_EQ(DosFileSystem::ToDosName(c.in), c.out) << c.in;
}

TEST(DosNames, HostNamesVisibleOnlyWhenTheyAre8Dot3) {
  for (const char* ok : {"KAVUSER.DAT", "kavuser.dat", "Mono.Col", "A", "12345678.123", "~$X.TMP"})
    EXPECT_TRUE(DosFileSystem::IsDosName(ok)) << ok;
  for (const char* bad : {"", ".hidden", "toolongname.dat", "a.long", "a.b.c", "trailing.", "with space",
                          "a+b", ".", ".."})
    EXPECT_FALSE(DosFileSystem::IsDosName(bad)) << bad;
}

TEST(DosNames, Wildcards) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "KA1JOB.DAT", true},    {"*.*", "README", true},
      {"KA1J*.DAT", "KA1JOB.DAT", true}, {"KA1J*.DAT", "KA1J.DAT", true},
      {"KA1J*.DAT", "KA0JOB.DAT", false}, {"KA1J*.DAT", "KA1JOB.DA", false},
      {"ka1j*.dat", "KA1JOB.DAT", true},  {"?A.COL", "MA.COL", true},
      {"?A.COL", "A.COL", false},          {"?A.COL", "MMA.COL", false},
      {"*", "README", true},              {"*", "README.TXT", false},
      {"*.D?T", "X.DAT", true},           {"*.DA?", "X.DA", true},
      {"MYSETTINGS.*", "MYSETTIN.COL", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosFileSystem::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// A memory host with the folders /c and /a and a DOS layer over it. With an empty map, C: is the
// working directory, /c unless the test gives another. Tests change the host after construction
// and expect the DOS layer to see the change.
struct Drives {
  explicit Drives(const std::string& map, const std::string& cwd = "/c") {
    host.makeDir("/c");
    host.makeDir("/a");
    // The working directory must be set before the DOS layer is made, since its constructor takes
    // the current drive and directory from it.
    host.setWorkingDirectory(cwd);
    dos = std::make_unique<DosFileSystem>(host, map);
  }
  // Declared before dos, so it is destroyed after it: the DOS layer works on this host and must
  // not outlive it.
  MemoryHostFs host;
  std::unique_ptr<DosFileSystem> dos;
};

// The current drive is the one whose root holds the working directory, and what remains below that
// root becomes the current directory. With A=/a;C=/srv in /a/sub, only A: holds it and "sub" is
// left, giving A:\SUB. With A=/a alone, the default C: has /a/sub itself as its root, which is
// deeper than /a, so C: wins. Entries that cannot be read map nothing.
TEST(DosDrives, CurrentDriveAndDirectoryFromTheWorkingDirectory) {
  const struct {
    const char* map;
    const char* cwd;
    char drive;
    const char* dir;  // resolved "." of the current drive
  } cases[] = {
      {"", "/c", 'C', "C:\\"},
      {"A=/a", "/c", 'C', "C:\\"},
      {"A=/a", "/a/sub", 'C', "C:\\"},       // unmapped C: is the working directory itself
      {"A=/a;C=/srv", "/a/sub", 'A', "A:\\SUB"},
      {"A=/;B=/a;C=/c", "/a/sub", 'B', "B:\\SUB"},  // the deepest root wins
      {"D=/a/sub", "/a/sub", 'D', "D:\\"},   // an explicit mapping beats the default C:
      {"B=/a;A=/a", "/a", 'A', "A:\\"},      // same root: the lower letter
      {"garbage;=x;AB=/y;E=", "/c", 'C', "C:\\"},
  };
  for (const auto& c : cases) {
    // Each row needs a new host and DOS layer, because the current drive is settled during
    // construction. The folder /srv is not made: a mapped folder need not exist for the map to
    // count.
    MemoryHostFs host;
    host.makeDir("/a");
    host.makeDir("/a/sub");
    host.makeDir("/c");
    host.setWorkingDirectory(c.cwd);
    DosFileSystem dos(host, c.map);
    EXPECT_EQ(dos.currentDrive(), c.drive) << c.map << " in " << c.cwd;
    EXPECT_EQ(dos.resolve(".").dosPath, c.dir) << c.map << " in " << c.cwd;
  }
}

// With C=/x and the working directory /x/kav20/data, the session starts at C:\KAV20\DATA. Paths
// without a leading slash are taken from there, those with one from the root of the drive, and
// each part is matched with the host's names regardless of case.
TEST(DosDrives, RelativePathsUseTheCurrentDirectoryOfTheirDrive) {
  MemoryHostFs host;
  host.writeFile("/x/kav20/data/JOBS.DAT", "j");
  host.writeFile("/x/kav20/TOP.DAT", "t");
  host.writeFile("/b/TOP.DAT", "b");
  host.setWorkingDirectory("/x/kav20/data");
  DosFileSystem dos(host, "C=/x;B=/b");
  EXPECT_EQ(dos.resolve("JOBS.DAT").hostPath, "/x/kav20/data/JOBS.DAT");
  // No backslash follows the colon, so the name is taken from the current directory of C: and not
  // from its root. The DOS path is in capitals although the host folders are in lower case.
  EXPECT_EQ(dos.resolve("C:JOBS.DAT").dosPath, "C:\\KAV20\\DATA\\JOBS.DAT");
  EXPECT_EQ(dos.resolve("..\\TOP.DAT").hostPath, "/x/kav20/TOP.DAT");
  EXPECT_EQ(dos.resolve("\\KAV20\\top.dat").hostPath, "/x/kav20/TOP.DAT");
  EXPECT_EQ(dos.resolve("B:TOP.DAT").hostPath, "/b/TOP.DAT");  // other drives start at their root
  // Two of the four ".." steps reach the root from \KAV20\DATA and the other two stay there, so a
  // path cannot climb out of the drive's folder. Forward slashes separate as backslashes do, and
  // "." adds nothing.
  EXPECT_EQ(dos.resolve("../../../../KAV20/./TOP.DAT").hostPath, "/x/kav20/TOP.DAT");
  EXPECT_EQ(dos.resolve("\\KAV20\\NOPE\\X.DAT").error, FsError::PathNotFound);
  // TOP.DAT exists but is a file, so it cannot be passed through; the result is the same as for a
  // missing folder.
  EXPECT_EQ(dos.resolve("\\KAV20\\TOP.DAT\\X.DAT").error, FsError::PathNotFound);
  // A drive that is not a letter is a malformed name. An unmapped letter is a different failure,
  // InvalidDrive.
  EXPECT_EQ(dos.resolve("1:\\X").error, FsError::BadName);
  EXPECT_EQ(dos.resolve("C:\\BAD*.DAT").error, FsError::BadName);
}

TEST(DosDrives, MalformedMapEntriesAreReportedOneLineEach) {
  // Empty entries, spaces around the parts, a colon after the letter and lower-case letters are
  // accepted silently. Drive paths and network shares in Windows form count as folders from the
  // root.
  for (const char* fine : {"", "A=/media/a;C:=/srv/kav;;", " b = /x ; C=C:\\kav", "D=\\\\server\\share"}) {
    EXPECT_TRUE(DriveMapWarnings(fine).empty()) << fine;
  }
  // Warnings come in the order of the entries, and one entry can give two: "A=/a,C=/c" is reported
  // first for its comma and then for mapping A: again. A repeated letter is compared with the
  // entry in force just before it, so "A=/b" is reported against "A=/a,C=/c" and not against
  // "A=kav". The relative "A=kav" is warned about but still maps A:.
  const std::vector<std::string> warnings = DriveMapWarnings("C:/path;CC=/x;1=/y;B=;A=kav;A=/a,C=/c;A=/b");
  const std::vector<std::string> expected = {
      "KAVDRIVES entry \"C:/path\" is ignored: expected LETTER=FOLDER, for example C=/srv/kav",
      "KAVDRIVES entry \"CC=/x\" is ignored: expected one drive letter A to Z before \"=\"",
      "KAVDRIVES entry \"1=/y\" is ignored: expected one drive letter A to Z before \"=\"",
      "KAVDRIVES entry \"B=\" is ignored: expected a folder after \"=\"",
      "KAVDRIVES entry \"A=kav\" names a relative folder, taken from the working directory: expected a folder "
      "from the root, for example A=/srv/kav",
      "KAVDRIVES entry \"A=/a,C=/c\" maps A: to the folder \"/a,C=/c\" and leaves C: unmapped: entries are "
      "separated by \";\", as in A=/a;C=/c",
      "KAVDRIVES entry \"A=/a,C=/c\" maps A: again after \"A=kav\": expected each letter once (the later entry is used)",
      "KAVDRIVES entry \"A=/b\" maps A: again after \"A=/a,C=/c\": expected each letter once (the later entry is used)",
  };
  EXPECT_EQ(warnings, expected);
}

// A comma is taken for a misplaced separator only when a letter and "=" follow it. In
// "A=/x,y,C=/c" the first comma therefore stays in the folder name and only the second becomes ";"
// in the suggested map. The suggestion drops the space after a comma and keeps the letters as
// typed, while the list of unmapped drives shows them in capitals.
TEST(DosDrives, CommasBetweenEntriesNameTheLettersLeftUnmapped) {
  const struct {
    const char* map;
    const char* warning;  // "" for none
  } cases[] = {
      {"A=/a, b:=/b,C=/c", "KAVDRIVES entry \"A=/a, b:=/b,C=/c\" maps A: to the folder \"/a, b:=/b,C=/c\" and leaves "
                           "B: and C: unmapped: entries are separated by \";\", as in A=/a;b:=/b;C=/c"},
      {"A=/srv/a,b", ""},  // a comma in a folder's name is the folder's
      {"A=/x,y,C=/c", "KAVDRIVES entry \"A=/x,y,C=/c\" maps A: to the folder \"/x,y,C=/c\" and leaves C: unmapped: "
                      "entries are separated by \";\", as in A=/x,y;C=/c"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> warnings = DriveMapWarnings(c.map);
    if (*c.warning == '\0') {
      EXPECT_TRUE(warnings.empty()) << c.map;
    } else {
      // The whole list is compared, so a second warning for the same entry would fail as well.
      EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.map;
    }
  }
}

// The constructor's third argument may name the starting drive and folder. It must give a drive
// and a path from its root to an existing folder. Otherwise the start falls back to the
// working-directory rule, here C:\SUB, with one warning that says why. Blank text counts as not
// given and brings no warning.
TEST(DosDrives, CurrentFolderGivenByKavcwd) {
  const struct {
    const char* cwdText;
    char drive;
    const char* dir;      // resolved "."
    const char* warning;  // "" for none
  } cases[] = {
      {"A:\\kav20", 'A', "A:\\KAV20", ""},  // names match as DOS matches them
      {"a:/Kav20/DATA/", 'A', "A:\\KAV20\\DATA", ""},
      {"A:", 'A', "A:\\", ""},               // the root, whatever the working directory
      {"B:\\", 'B', "B:\\", ""},              // wins over the working-directory rule
      {" ", 'C', "C:\\SUB", ""},
      {"KAV20", 'C', "C:\\SUB", "KAVCWD \"KAV20\" is ignored: expected a drive and a folder from its root, for example C:\\KAV20"},
      {"A:KAV20", 'C', "C:\\SUB", "KAVCWD \"A:KAV20\" is ignored: expected a drive and a folder from its root, for example C:\\KAV20"},
      {"Q:\\", 'C', "C:\\SUB", "KAVCWD \"Q:\\\" is ignored: drive Q: is not mapped (KAVDRIVES)"},
      {"A:\\NONE", 'C', "C:\\SUB", "KAVCWD \"A:\\NONE\" is ignored: drive A: has no such folder"},
      {"A:\\KAV20\\X.DAT", 'C', "C:\\SUB", "KAVCWD \"A:\\KAV20\\X.DAT\" is ignored: A:\\KAV20\\X.DAT is a file, not a folder"},
      {"D:\\", 'C', "C:\\SUB", "KAVCWD \"D:\\\" is ignored: drive D: is not ready: folder missing"},
  };
  for (const auto& c : cases) {
    MemoryHostFs host;
    host.writeFile("/a/KAV20/DATA/JOBS.DAT", "j");
    host.writeFile("/a/KAV20/X.DAT", "x");
    host.makeDir("/b");
    host.writeFile("/c/sub/F", "f");
    host.setWorkingDirectory("/c/sub");
    // D: points to a folder that was never made, so it is mapped but not ready, whereas Q: is not
    // mapped at all. The two cases have different warnings.
    DosFileSystem dos(host, "A=/a;B=/b;C=/c;D=/gone", c.cwdText);
    EXPECT_EQ(dos.currentDrive(), c.drive) << c.cwdText;
    EXPECT_EQ(dos.resolve(".").dosPath, c.dir) << c.cwdText;
    const std::vector<std::string> expected = *c.warning == '\0' ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{c.warning};
    EXPECT_EQ(dos.warnings(), expected) << c.cwdText;
  }
}

// The steps together pin the lookup order when host names differ only in case: the name in
// capitals first, then the name exactly as given, then the first match in byte order. Reading,
// removing and writing must agree on this order, or a program could read one file and replace
// another.
TEST(DosFiles, CaseCollisionsFollowTheLookupRuleEverywhere) {
  Drives d("");
  d.host.writeFile("/c/Data.Dat", "mixed");
  d.host.writeFile("/c/data.dat", "lower");
  std::string text;
  // Neither host file is spelled DATA.DAT, so byte order decides: "Data.Dat" comes before
  // "data.dat" because capital letters have lower codes.
  ASSERT_EQ(d.dos->readText("DATA.DAT", text), FsError::None);
  EXPECT_EQ(text, "mixed") << "first in byte order";
  // Two host files share one DOS name, which is listed once.
  EXPECT_EQ(d.dos->findFiles("*.DAT"), std::vector<std::string>{"DATA.DAT"});
  // There is no file in capitals yet, so the exact spelling decides and Data.Dat is left for the
  // next read.
  ASSERT_EQ(d.dos->remove("data.dat"), FsError::None);
  EXPECT_FALSE(d.host.exists("/c/data.dat")) << "the name as given";
  ASSERT_EQ(d.dos->readText("data.dat", text), FsError::None);
  EXPECT_EQ(text, "mixed");
  d.host.writeFile("/c/DATA.DAT", "capitals");
  // The capitals win even over a host file spelled exactly as asked.
  ASSERT_EQ(d.dos->readText("Data.Dat", text), FsError::None);
  EXPECT_EQ(text, "capitals") << "the name in capitals before all";
  // The write follows the same order: it replaces DATA.DAT and leaves Data.Dat as it was.
  ASSERT_EQ(d.dos->writeFileAtomically("data.dat", "new"), FsError::None);
  EXPECT_TRUE(d.host.readFile("/c/DATA.DAT", text));
  EXPECT_EQ(text, "new");
  EXPECT_TRUE(d.host.readFile("/c/Data.Dat", text));
  EXPECT_EQ(text, "mixed");
}

// The failures are told apart by how far the lookup gets: an unmapped letter is InvalidDrive, a
// mapped letter whose folder is missing is NotReady, and a missing file on a ready drive is
// NotFound. Even a mode that creates files does not create the folder behind a drive.
TEST(DosFiles, OpenModesAndFailures) {
  Drives d("A=/a;B=/nodisk");
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(d.dos->open("A:\\MISSING.DAT", HostOpen::Read, f), FsError::NotFound);
  EXPECT_EQ(d.dos->open("A:\\MISSING.DAT", HostOpen::ReadWrite, f), FsError::NotFound);
  EXPECT_EQ(d.dos->open("B:\\X.DAT", HostOpen::CreateRW, f), FsError::NotReady);
  EXPECT_EQ(d.dos->open("Q:\\X.DAT", HostOpen::CreateRW, f), FsError::InvalidDrive);
  EXPECT_EQ(d.dos->open("A:\\", HostOpen::Read, f), FsError::AccessDenied);
  ASSERT_EQ(d.dos->open("a:\\new.dat", HostOpen::CreateNewRW, f), FsError::None);
  // The handle is closed before the same file is opened again.
  f.reset();
  // A new file gets its DOS name in capitals on the host, whatever case the caller used.
  EXPECT_TRUE(d.host.exists("/a/NEW.DAT"));
  EXPECT_EQ(d.dos->open("A:\\NEW.DAT", HostOpen::CreateNewRW, f), FsError::AlreadyExists);
  d.host.setReadOnly("/a/NEW.DAT", true);
  EXPECT_EQ(d.dos->open("A:\\NEW.DAT", HostOpen::ReadWrite, f), FsError::AccessDenied);
  EXPECT_EQ(d.dos->open("A:\\NEW.DAT", HostOpen::Read, f), FsError::None);

  // Inserting the disk: the folder appears.
  d.host.makeDir("/nodisk");
  // The same call gave NotReady above, so readiness is looked up at each use and not remembered
  // from construction.
  EXPECT_EQ(d.dos->open("B:\\X.DAT", HostOpen::CreateRW, f), FsError::None);
}

// The target is found by its DOS name, so NEW.DAT means the existing New.Dat. Its contents are
// replaced and its host spelling is kept; a second file differing only in case would make later
// lookups ambiguous.
TEST(DosFiles, RenameReplacesTheExistingTargetOfAnyCase) {
  Drives d("");
  d.host.writeFile("/c/old.dat", "old");
  d.host.writeFile("/c/New.Dat", "previous");
  ASSERT_EQ(d.dos->rename("OLD.DAT", "NEW.DAT"), FsError::None);
  std::string text;
  EXPECT_TRUE(d.host.readFile("/c/New.Dat", text));
  EXPECT_EQ(text, "old");
  EXPECT_FALSE(d.host.exists("/c/old.dat"));
  EXPECT_EQ(d.dos->rename("OLD.DAT", "X.DAT"), FsError::NotFound);
}

// A folder has attributes but no last-change time for callers: attributes accepts both files and
// folders, while lastChange answers AccessDenied for a folder and NotFound for a missing name.
TEST(DosFiles, AttributesDatesAndFolders) {
  Drives d("A=/a");
  d.host.writeFile("/a/kav20/File.Dat", "x");
  d.host.setMtime("/a/kav20/File.Dat", 668174400);
  bool isDir = false;
  EXPECT_EQ(d.dos->attributes("A:\\", isDir), FsError::None);
  EXPECT_TRUE(isDir);
  EXPECT_EQ(d.dos->attributes("A:\\KAV20\\FILE.DAT", isDir), FsError::None);
  EXPECT_FALSE(isDir);
  EXPECT_EQ(d.dos->attributes("A:\\KAV20\\NONE", isDir), FsError::NotFound);
  DosDateTime when;
  EXPECT_EQ(d.dos->lastChange("A:\\KAV20", when), FsError::AccessDenied);
  EXPECT_EQ(d.dos->lastChange("A:\\KAV20\\NONE", when), FsError::NotFound);
  ASSERT_EQ(d.dos->lastChange("A:\\KAV20\\FILE.DAT", when), FsError::None);
  EXPECT_EQ(when.year, 1991);
  EXPECT_EQ(when.month, 3);
  // Noon UTC on the 5th is already the 6th in zones twelve or more hours ahead, so a range is
  // accepted instead of one day.
  EXPECT_GE(when.day, 4);  // local time of noon UTC
  EXPECT_LE(when.day, 6);
  EXPECT_EQ(d.dos->makeDir("A:\\KAV20\\NEWDIR"), FsError::None);
  // The new folder is made inside the existing host folder kav20, not in a second one spelled
  // KAV20.
  EXPECT_TRUE(d.host.exists("/a/kav20/NEWDIR"));
  EXPECT_EQ(d.dos->makeDir("A:\\kav20"), FsError::AlreadyExists);
}

// Drives are numbered as in DOS: 0 is the current drive, 1 is A:, 2 is B:. So 17 is Q:, a valid
// letter that is not mapped, and 27 lies past Z:; both give InvalidDrive. With 300 of 1000 bytes
// used, 700 are free.
TEST(DosFiles, FreeSpaceOfDrives) {
  Drives d("A=/a;B=/nodisk");
  d.host.setCapacity(1000);
  d.host.writeFile("/a/X", std::string(300, 'x'));
  std::uint64_t freeBytes = 0, total = 0;
  EXPECT_EQ(d.dos->freeSpace(1, freeBytes, total), FsError::None);
  EXPECT_EQ(freeBytes, 700u);
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(d.dos->freeSpace(0, freeBytes, total), FsError::None);  // current drive C:
  EXPECT_EQ(d.dos->freeSpace(2, freeBytes, total), FsError::NotReady);
  EXPECT_EQ(d.dos->freeSpace(17, freeBytes, total), FsError::InvalidDrive);
  EXPECT_EQ(d.dos->freeSpace(27, freeBytes, total), FsError::InvalidDrive);
}

// CR LF is one line end, and so is a CR or an LF alone. LF CR is two: in "c\n\rd" the LF ends c
// and the CR ends an empty line. An end at the very end of the text adds no empty line, and the
// byte 0x1A ends the text as in DOS.
TEST(DosText, LinesAcceptCrLfAndLf) {
  const struct {
    const char* bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"a\r\n\r\nb\n", {"a", "", "b"}},
      {"FILES=20\r\n\x1a", {"FILES=20"}},
      {"one\rtwo\r", {"one", "two"}},
      {"a\r\rb\nc\n\rd", {"a", "", "b", "c", "", "d"}},
  };
  for (const auto& c : cases) {
    Drives d("");
    d.host.writeFile("/c/T.TXT", c.bytes);
    // The old entry shows that the list is replaced and not appended to, also when the file is
    // empty.
    std::vector<std::string> lines{"stale"};
    ASSERT_EQ(d.dos->readLines("T.TXT", lines), FsError::None);
    EXPECT_EQ(lines, c.lines) << c.bytes;
  }
}

TEST(DosText, AtomicWriteReplacesWholeOrLeavesTheTargetAlone) {
  Drives d("");
  d.host.writeFile("/c/config.sys", "FILES=10\r\n");
  ASSERT_EQ(d.dos->writeFileAtomically("CONFIG.SYS", "FILES=20\r\n"), FsError::None);
  std::string text;
  EXPECT_TRUE(d.host.readFile("/c/config.sys", text));
  EXPECT_EQ(text, "FILES=20\r\n");
  std::vector<std::string> names;
  d.host.listDir("/c", names);
  EXPECT_EQ(names, std::vector<std::string>{"config.sys"});  // no work file left

  // The disk fills up halfway: the old file stays as it was and the work file goes.
  d.host.setCapacity(text.size() + 5);
  EXPECT_EQ(d.dos->writeFileAtomically("CONFIG.SYS", "FILES=30\r\nBUFFERS=20\r\n"), FsError::DiskFull);
  EXPECT_TRUE(d.host.readFile("/c/config.sys", text));
  EXPECT_EQ(text, "FILES=20\r\n");
  d.host.listDir("/c", names);
  EXPECT_EQ(names, std::vector<std::string>{"config.sys"});

  // With room again, the next failure can only come from the read-only attribute and not from a
  // full disk.
  d.host.setCapacity(1 << 20);
  d.host.setReadOnly("/c/config.sys", true);
  EXPECT_EQ(d.dos->writeFileAtomically("CONFIG.SYS", "x"), FsError::AccessDenied);
  ASSERT_EQ(d.dos->writeFileAtomically("new.txt", "n"), FsError::None);
  EXPECT_TRUE(d.host.exists("/c/NEW.TXT"));
}

// A memory host that records, at each exclusive create, which file a signal would remove then,
// and each set of folders it was asked to make durable.
class WorkFileHost : public MemoryHostFs {
 public:
  // An entry whose two parts are equal means that the file was already due for removal when its
  // create was asked for.
  std::vector<std::pair<std::string, std::string>> creates;  // the path, and what a signal removes
  std::vector<std::vector<std::string>> syncs;
  FsError open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) override {
    // This is recorded before the base class creates anything, so a clean-up armed only after the
    // create would show up as a different path or an empty one.
    if (mode == HostOpen::CreateNewRW) creates.emplace_back(path.full(), removedOnSignal());
    return MemoryHostFs::open(path, mode, out);
  }
  // The request is only noted and always succeeds; the tests look at which folders were asked for
  // and how often.
  FsError syncVolumes(const std::vector<HostPath>& folders) override {
    std::vector<std::string> paths;
    for (const HostPath& f : folders) paths.push_back(f.full());
    syncs.push_back(paths);
    return FsError::None;
  }
};

TEST(DosWorkFiles, TheCleanUpIsArmedBeforeTheCreateAndAStaleWorkFileOfTheSameTargetIsReused) {
  WorkFileHost host;
  host.makeDir("/c");
  host.setWorkingDirectory("/c");
  DosFileSystem dos(host, "");
  // Left by a run that was killed while it copied: the layer's own naming for KA1J1.DAT.
  host.writeFile("/c/.KA1J1.DAT.tmp", std::string(4096, 'p'));
  // The same naming for another target is that target's business, and a user's file stays.
  host.writeFile("/c/.KA1J2.DAT.tmp", "partial");
  host.writeFile("/c/KA1J1.TMP", "mine");

  DosWorkFile work;
  ASSERT_EQ(dos.createWorkFile(dos.resolve("KA1J1.DAT"), work), FsError::None);
  // Without this check the loop below would pass with no create recorded, and back() would have
  // nothing to return.
  ASSERT_FALSE(host.creates.empty());
  for (const auto& [path, armed] : host.creates) EXPECT_EQ(armed, path) << "armed before the create";
  // The work file of KA1J1.DAT is named by putting a dot before the name and .tmp after it, in the
  // same folder. Since the create is exclusive, the stale file has to be out of the way before
  // this last one can succeed.
  EXPECT_EQ(host.creates.back().first, "/c/.KA1J1.DAT.tmp") << "the stale name is used again";
  ASSERT_EQ(work.file().write(0, "bid", 3), FsError::None);
  ASSERT_EQ(work.commit(), FsError::None);
  EXPECT_EQ(host.removedOnSignal(), "") << "disarmed once the file has its name";

  std::vector<std::string> names;
  host.listDir("/c", names);
  // KA1J1.TMP and the work file of the other target are still there, so only the stale file of
  // this target was touched.
  EXPECT_EQ(names, (std::vector<std::string>{".KA1J2.DAT.tmp", "KA1J1.DAT", "KA1J1.TMP"}));
  std::string bytes;
  EXPECT_TRUE(host.readFile("/c/KA1J1.DAT", bytes));
  // Exactly three bytes: nothing of the 4096 stale ones is left behind them.
  EXPECT_EQ(bytes, "bid");

  // What was written is made durable once, for the folder it went to, and then not again.
  ASSERT_EQ(dos.syncWritten(), FsError::None);
  ASSERT_EQ(dos.syncWritten(), FsError::None);
  EXPECT_EQ(host.syncs, (std::vector<std::vector<std::string>>{{"/c"}}));
}

// Several work files held at once (as the database update holds its replacements): a signal
// would remove each of them, and each commit or discard disarms only its own.
TEST(DosWorkFiles, EveryWorkFileHeldAtOnceIsArmedUntilItIsCommittedOrDiscarded) {
  MemoryHostFs host;
  host.makeDir("/c");
  host.setWorkingDirectory("/c");
  DosFileSystem dos(host, "");
  // This target exists beforehand, so its commit replaces a file, while the other commits create
  // theirs.
  host.writeFile("/c/KA1COST.DAT", "the earlier costs");
  DosWorkFile master, costs, sug;
  ASSERT_EQ(dos.createWorkFile(dos.resolve("KA1MAST.DAT"), master), FsError::None);
  ASSERT_EQ(dos.createWorkFile(dos.resolve("KA1COST.DAT"), costs), FsError::None);
  ASSERT_EQ(dos.createWorkFile(dos.resolve("KA1MSUG.DAT"), sug), FsError::None);
  // The armed paths are joined by line feeds in the order in which the work files were made.
  EXPECT_EQ(host.removedOnSignal(), "/c/.KA1MAST.DAT.tmp\n/c/.KA1COST.DAT.tmp\n/c/.KA1MSUG.DAT.tmp");
  // The middle one goes first, so disarming must take out its own entry and not simply the last or
  // the first.
  ASSERT_EQ(costs.commit(), FsError::None);
  EXPECT_EQ(host.removedOnSignal(), "/c/.KA1MAST.DAT.tmp\n/c/.KA1MSUG.DAT.tmp");
  master.discard();
  EXPECT_EQ(host.removedOnSignal(), "/c/.KA1MSUG.DAT.tmp");
  // A work file made while one is armed is armed beside it.
  DosWorkFile bid;
  ASSERT_EQ(dos.createWorkFile(dos.resolve("KA1J1.DAT"), bid), FsError::None);
  EXPECT_EQ(host.removedOnSignal(), "/c/.KA1MSUG.DAT.tmp\n/c/.KA1J1.DAT.tmp");
  ASSERT_EQ(sug.commit(), FsError::None);
  ASSERT_EQ(bid.commit(), FsError::None);
  EXPECT_EQ(host.removedOnSignal(), "");
  std::vector<std::string> names;
  host.listDir("/c", names);
  // KA1MAST.DAT is absent because its work file was discarded, and no .tmp file remains.
  EXPECT_EQ(names, (std::vector<std::string>{"KA1COST.DAT", "KA1J1.DAT", "KA1MSUG.DAT"}));
}

}  // namespace
}  // namespace kav::platform
