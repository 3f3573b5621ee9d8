// Symbolic links and confinement to a drive's folder, the same rule on every host: here the
// in-memory host (the real hosts are in the tests of each host).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/tests/hostfs_links.h"

namespace kav::platform::links_test {
namespace {

// Holds the links tests and runs them on a host kept in memory. Each test starts from the tree
// that the fixture's SetUp builds through the layout, acts through the host on paths confined to
// drive/, and looks at the outcome mostly through the layout's read, which does not follow links.
// Links that end inside are expected to work, links that lead out to count as missing or be
// refused. After each test the fixture compares the outside folder with its first snapshot.
class MemoryLayout : public Layout {
 public:
  HostFs& host() override { return host_; }
  std::string base() const override { return "/x"; }
  void file(const std::string& rel, const std::string& bytes) override { host_.writeFile(base() + "/" + rel, bytes); }
  void folder(const std::string& rel) override {
    // The base folder is asked for on each call and the result ignored, as it exists after the
    // first.
    host_.makeDir(base());
    host_.makeDir(base() + "/" + rel);
  }
  void link(const std::string& rel, const std::string& target) override {
    host_.makeSymlink(base() + "/" + rel, absolute(target));
  }
  std::string read(const std::string& rel) override {
    std::string bytes;
    if (host_.readFile(base() + "/" + rel, bytes)) return bytes;
    // readFile is expected to fail on a link, so a name that exists and cannot be read counts as
    // one.
    return host_.exists(base() + "/" + rel) ? "<link>" : "<missing>";
  }
  std::map<std::string, std::string> outside() override {
    std::map<std::string, std::string> snap;
    std::vector<std::string> names;
    host_.listDir(base() + "/outside", names);
    for (const auto& name : names) {
      HostStat st;
      host_.stat(base() + "/outside/" + name, st);
      // The time is kept beside the bytes so that a file that was only dated differently shows as
      // changed.
      snap[name] = std::to_string(st.mtime) + " " + read("outside/" + name);
    }
    return snap;
  }

 private:
  MemoryHostFs host_;
};

const bool kMemoryRegistered = [] {
  LayoutMakers()["memory"] = [] { return std::make_unique<MemoryLayout>(); };
  return true;
}();

}  // namespace

TEST_P(Links, LinksStayingInsideWorkAndLinksLeadingOutAreAbsent) {
  // The sizes tell which file was reached: 6 is IN.DAT with its text inside, 4 is R.DAT with real.
  // A link leading out gives NotFound as the last name and PathNotFound as a folder on the way.
  const struct {
    const char* below;
    FsError error;
    std::uint64_t size;  // of the file reached
  } cases[] = {
      {"LINKIN.DAT", FsError::None, 6},  {"ABSIN.DAT", FsError::None, 6},   {"DATA/R.DAT", FsError::None, 4},
      {"ABSDATA/R.DAT", FsError::None, 4}, {"SUB/BACK.DAT", FsError::None, 6}, {"SUB/VIA.DAT", FsError::None, 6},
      {"DANGLE.DAT", FsError::NotFound, 0}, {"LOOP.DAT", FsError::NotFound, 0},
      {"OUT.DAT", FsError::NotFound, 0},  {"ABSOUT.DAT", FsError::NotFound, 0}, {"SUB/UP.DAT", FsError::NotFound, 0},
      {"SNEAK.DAT", FsError::NotFound, 0}, {"EXT", FsError::NotFound, 0},       {"ABSEXT", FsError::NotFound, 0},
      {"EXT/SECRET", FsError::PathNotFound, 0}, {"ABSEXT/SECRET", FsError::PathNotFound, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.below);
    HostStat st;
    EXPECT_EQ(host().stat(l_->in(c.below), st), c.error);
    if (c.error == FsError::None) {
      EXPECT_EQ(st.size, c.size);
    }
    std::unique_ptr<HostFile> f;
    const FsError opened = host().open(l_->in(c.below), HostOpen::Read, f);
    EXPECT_EQ(opened, c.error);
    if (opened == FsError::None) {
      std::uint64_t size = 0;
      f->size(size);
      EXPECT_EQ(size, c.size);
    }
  }
  std::vector<std::string> names;
  EXPECT_EQ(host().listDir(l_->in("DATA"), names), FsError::None);
  EXPECT_EQ(names, std::vector<std::string>{"R.DAT"});
  EXPECT_EQ(host().listDir(l_->in("EXT"), names), FsError::NotFound);
  EXPECT_EQ(host().listDir(l_->in(""), names), FsError::None);
  // drive/ holds 2 folders, 1 file and 11 links. The links within SUB do not count, while those
  // that dangle, loop or lead out do, since listing does not follow them.
  EXPECT_EQ(names.size(), 14u) << "links are listed by their own names";
  std::uint64_t freeBytes = 0, total = 0;
  EXPECT_EQ(host().space(l_->in("EXT"), freeBytes, total), FsError::NotFound);
  EXPECT_EQ(host().space(l_->in("DATA"), freeBytes, total), FsError::None);
}

TEST_P(Links, NothingIsWrittenRemovedOrDatedThroughALinkLeadingOut) {
  std::unique_ptr<HostFile> f;
  for (const char* name : {"OUT.DAT", "ABSOUT.DAT", "SNEAK.DAT", "SUB/UP.DAT"}) {
    SCOPED_TRACE(name);
    // The error depends on what the mode asks for: CreateRW and TruncateRW are denied, ReadWrite
    // needs a file and finds none, and CreateNewRW fails because the link already holds the name.
    EXPECT_EQ(host().open(l_->in(name), HostOpen::TruncateRW, f), FsError::AccessDenied);
    EXPECT_EQ(host().open(l_->in(name), HostOpen::CreateRW, f), FsError::AccessDenied);
    EXPECT_EQ(host().open(l_->in(name), HostOpen::ReadWrite, f), FsError::NotFound);
    EXPECT_EQ(host().open(l_->in(name), HostOpen::CreateNewRW, f), FsError::AlreadyExists);
    EXPECT_EQ(host().remove(l_->in(name)), FsError::NotFound);
    EXPECT_EQ(host().rename(l_->in(name), l_->in("MOVED.DAT")), FsError::NotFound);
    // The refusal must leave IN.DAT in place, since the next turns of the loop try to rename it
    // again.
    EXPECT_EQ(host().rename(l_->in("IN.DAT"), l_->in(name)), FsError::AccessDenied);
    EXPECT_EQ(host().makeDir(l_->in(name)), FsError::AlreadyExists);
    EXPECT_EQ(host().setMtime(l_->in(name), 1000), FsError::NotFound);
    EXPECT_EQ(l_->read(std::string("drive/") + name), "<link>") << "the link itself is left alone";
  }
  for (const char* folder : {"EXT", "ABSEXT"}) {
    SCOPED_TRACE(folder);
    const std::string inside = std::string(folder) + "/NEW";
    const std::string secret = std::string(folder) + "/SECRET";
    // Here the link stands on the way to the name, so each call fails with PathNotFound, whether
    // or not the last name exists outside.
    EXPECT_EQ(host().open(l_->in(inside), HostOpen::CreateRW, f), FsError::PathNotFound);
    EXPECT_EQ(host().open(l_->in(secret), HostOpen::TruncateRW, f), FsError::PathNotFound);
    EXPECT_EQ(host().remove(l_->in(secret)), FsError::PathNotFound);
    EXPECT_EQ(host().rename(l_->in("IN.DAT"), l_->in(inside)), FsError::PathNotFound);
    EXPECT_EQ(host().rename(l_->in(secret), l_->in("MOVED.DAT")), FsError::PathNotFound);
    EXPECT_EQ(host().makeDir(l_->in(inside)), FsError::PathNotFound);
    EXPECT_EQ(host().setMtime(l_->in(secret), 1000), FsError::PathNotFound);
  }
  EXPECT_EQ(l_->read("drive/IN.DAT"), "inside");
  EXPECT_EQ(l_->read("drive/MOVED.DAT"), "<missing>");
}

TEST_P(Links, ChangesThroughLinksStayingInsideReachTheirTargetsAndRemoveActsOnTheLink) {
  std::unique_ptr<HostFile> f;
  ASSERT_EQ(host().open(l_->in("ABSDATA/NEW.DAT"), HostOpen::CreateRW, f), FsError::None);
  f.reset();
  // An empty text proves that the file was made, as read has a text of its own for a missing one.
  EXPECT_EQ(l_->read("drive/REAL/NEW.DAT"), "");
  ASSERT_EQ(host().open(l_->in("LINKIN.DAT"), HostOpen::TruncateRW, f), FsError::None);
  ASSERT_EQ(f->write(0, "new", 3), FsError::None);
  f.reset();
  EXPECT_EQ(l_->read("drive/IN.DAT"), "new");
  ASSERT_EQ(host().open(l_->in("DANGLE.DAT"), HostOpen::CreateRW, f), FsError::None) << "made where it points";
  f.reset();
  EXPECT_EQ(l_->read("drive/NOWHERE.DAT"), "");
  EXPECT_EQ(host().open(l_->in("LINKIN.DAT"), HostOpen::CreateNewRW, f), FsError::AlreadyExists);

  ASSERT_EQ(host().remove(l_->in("ABSIN.DAT")), FsError::None);
  EXPECT_EQ(l_->read("drive/ABSIN.DAT"), "<missing>");
  EXPECT_EQ(l_->read("drive/IN.DAT"), "new") << "the target stays";
  // rename moves the link itself and not IN.DAT, so the new name still reads as a link.
  ASSERT_EQ(host().rename(l_->in("SUB/BACK.DAT"), l_->in("SUB/B2.DAT")), FsError::None);
  EXPECT_EQ(l_->read("drive/SUB/B2.DAT"), "<link>");
  ASSERT_EQ(host().setMtime(l_->in("DATA/R.DAT"), 668174400), FsError::None);
  HostStat st;
  // The time is set through DATA and looked up through REAL, which shows that both names lead to
  // one file; the new folder below is checked the same way.
  ASSERT_EQ(host().stat(l_->in("REAL/R.DAT"), st), FsError::None);
  EXPECT_EQ(st.mtime, 668174400);
  ASSERT_EQ(host().makeDir(l_->in("DATA/D")), FsError::None);
  ASSERT_EQ(host().stat(l_->in("REAL/D"), st), FsError::None);
  EXPECT_TRUE(st.isDir);
}

// The DOS layer over the same drive: links leading out are invisible, links inside work.
TEST_P(Links, DosNamesSeeOnlyWhatLiesInsideTheDrive) {
  DosFileSystem dos(host(), "C=" + l_->drive());
  bool isDir = false;
  EXPECT_EQ(dos.attributes("C:\\LINKIN.DAT", isDir), FsError::None);
  EXPECT_EQ(dos.attributes("C:\\DATA", isDir), FsError::None);
  EXPECT_TRUE(isDir);
  EXPECT_EQ(dos.attributes("C:\\OUT.DAT", isDir), FsError::NotFound);
  EXPECT_EQ(dos.attributes("C:\\EXT", isDir), FsError::NotFound);
  EXPECT_EQ(dos.attributes("C:\\EXT\\SECRET", isDir), FsError::PathNotFound);
  // DANGLE.DAT and LOOP.DAT are left out along with the links leading out, as none of them reaches
  // a file inside.
  EXPECT_EQ(dos.findFiles("C:\\*.DAT"), (std::vector<std::string>{"ABSIN.DAT", "IN.DAT", "LINKIN.DAT"}));
  EXPECT_TRUE(dos.findFiles("C:\\EXT\\*.*").empty());
  EXPECT_EQ(dos.findFiles("C:\\DATA\\*.*"), std::vector<std::string>{"R.DAT"});

  // A probe file where a link leading out stands: the outside file is never truncated.
  l_->link("drive/$$$TEST.TMP", "../outside/SECRET");
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(dos.open("C:\\$$$TEST.TMP", HostOpen::TruncateRW, f), FsError::AccessDenied);
  EXPECT_EQ(dos.open("C:\\$$$TEST.TMP", HostOpen::CreateNewRW, f), FsError::AlreadyExists);
  EXPECT_EQ(dos.remove("C:\\$$$TEST.TMP"), FsError::NotFound);
  EXPECT_EQ(dos.writeFileAtomically("C:\\EXT\\MONO.COL", "colours"), FsError::PathNotFound);
  // The link is the last name here and gives AccessDenied; in the call before, it is a folder on
  // the way and gives PathNotFound.
  EXPECT_EQ(dos.writeFileAtomically("C:\\OUT.DAT", "x"), FsError::AccessDenied);
  EXPECT_EQ(dos.rename("C:\\IN.DAT", "C:\\OUT.DAT"), FsError::AccessDenied);
  DosDateTime when;
  EXPECT_EQ(dos.lastChange("C:\\ABSOUT.DAT", when), FsError::NotFound);

  ASSERT_EQ(dos.writeFileAtomically("C:\\DATA\\MONO.COL", "colours"), FsError::None);
  EXPECT_EQ(l_->read("drive/REAL/MONO.COL"), "colours");
}

// The name has to match the one registered above, or SetUp fails to find a maker.
INSTANTIATE_TEST_SUITE_P(Memory, Links, ::testing::Values("memory"));

}  // namespace kav::platform::links_test
