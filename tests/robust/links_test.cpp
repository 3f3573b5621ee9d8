// Symbolic links in the drive folders of a real installation: what a link leading out of its
// drive names is never read, written, truncated or removed, and a tree snapshot of the folder
// outside the drives shows it unchanged; links staying inside a drive work as their targets do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commpkg/commpkg.h"
#include "dialogues/dialogues.h"
#include "ins2pkg/colourfiles.h"
#include "ins2pkg/configsys.h"
#include "platform/hostfs.h"
#include "tests/robust/robust_env.h"
#include "testsupport/host_scratch.h"
#include "testsupport/tree_snapshot.h"

namespace kav::robust {
namespace {

// The demo below <scratch>/root; <scratch>/outside lies outside every drive.
struct LinkedDemo {
  // The outside files exist before any link is made, so a program that followed a link would find
  // a real file to read or spoil. Each holds its own name, which makes a swapped or overwritten
  // one show up in the snapshot.
  LinkedDemo() : scratch("kav-links") {
    fs::create_directories(outside());
    for (const char* name : {"SECRET", "TDUMMY", "KAVUSER.DAT"})
      testing::WriteHostFile(outside() + "/" + name, std::string("outside: ") + name);
    real = platform::MakeRealHostFs();
    demo = std::make_unique<Demo>(real.get(), scratch.path + "/root");
  }
  std::string host(const std::string& rel) const { return scratch.path + "/root/" + rel; }
  std::string outside() const { return scratch.path + "/outside"; }
  void link(const std::string& rel, const std::string& target) const {
    std::error_code ec;
    // Creating a symlink fails when the name is already taken, so the demo's own file goes first.
    // With the error code, a name that does not exist yet is no failure.
    fs::remove(host(rel), ec);
    fs::create_symlink(target, host(rel));
  }
  // Looks at the entry itself without following it, so a link replaced by a regular file gives
  // false.
  bool isLink(const std::string& rel) const { return fs::is_symlink(host(rel)); }

  // Members are destroyed from the last to the first: the demo goes before the host it points to,
  // and the scratch folder goes last.
  testing::ScratchDir scratch;
  std::unique_ptr<platform::HostFs> real;
  std::unique_ptr<Demo> demo;
};

TEST(Links, NothingOutsideTheDrivesIsTouchedThroughALinkLeadingOut) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // below the demo root -> target
    std::function<void(Context&)> run;
    std::vector<std::string> stillLinks;
  };
  // A relative target is resolved from the folder the link lies in: from root/C/KAV20 three steps
  // up reach the scratch folder. Links directly in C or A need only two.
  const std::string out = "../../../outside/";  // from C/KAV20 and the like
  const Case cases[] = {
      {"the write test of the disk check, $$$TEST.TMP a link to an outside file",
       {{"C/KAV20/$$$TEST.TMP", "@SECRET"}},
       [](Context& ctx) { CheckDisk(ctx, "C:", "Help Work Disk", "KAVSITE.DAT"); },
       {"C/KAV20/$$$TEST.TMP"}},
      {"the CONFIG.SYS fix, TEMPFIG.TMP a link to an outside file",
       {{"C/TEMPFIG.TMP", "../../outside/SECRET"}},
       [](Context& ctx) { RewriteConfigFile(ctx, "C:"); },
       {"C/TEMPFIG.TMP"}},
      {"a colour save into a folder linked outside",
       {{"C/KAV20/EXT", out}},
       [](Context& ctx) {
         // The save through the linked folder must be refused, while MONO in the installation
         // folder still succeeds, so the refusal comes from the link and not from saving in
         // general.
         std::string name = "EXT\\MYSET";
         EXPECT_FALSE(SaveColourFile(ctx, name));
         name = "MONO";
         EXPECT_TRUE(SaveColourFile(ctx, name));
       },
       {"C/KAV20/EXT"}},
      {"a colour save over a colour file linked outside",
       {{"C/KAV20/MONO.COL", "@SECRET"}},
       [](Context& ctx) {
         std::string name = "MONO";
         EXPECT_FALSE(SaveColourFile(ctx, name));
       },
       {"C/KAV20/MONO.COL"}},
      {"the old-disk probe in a folder linked outside",
       {{"A/OLD", "../../outside"}},
       [](Context& ctx) { DiskPrompt(ctx, "A:\\OLD\\", "Old Data", "ka1mast.dat", 0, true); },
       {"A/OLD"}},
      {"the settings through a KAVUSER.DAT linked outside",
       {{"C/KAV20/KAVUSER.DAT", "@KAVUSER.DAT"}},
       [](Context& ctx) { LoadSystemSettings(ctx, 0, 13, "KAVINIT.DAT"); },
       {"C/KAV20/KAVUSER.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkedDemo d;
    ASSERT_TRUE(d.demo->written);
    // A leading @ stands for the absolute path of the outside folder: "@SECRET" becomes
    // <scratch>/outside/SECRET. Other targets are used as written.
    for (const auto& [rel, target] : c.links)
      d.link(rel, target[0] == '@' ? d.outside() + "/" + target.substr(1) : target);
    const auto before = testing::SnapshotTree(d.outside());
    // The exit code is ignored on purpose, since a case may either return or end the program. What
    // counts here is the state of the files.
    EndCode([&] { c.run(*d.demo->ctx); });
    // Closes the program's files before the comparison, so that anything written on closing is
    // seen too.
    d.demo->endProgram();
    EXPECT_EQ(testing::SnapshotTree(d.outside()), before);
    // An unchanged target is not enough: the link itself must not have been deleted or replaced by
    // a regular file.
    for (const std::string& rel : c.stillLinks) EXPECT_TRUE(d.isLink(rel)) << rel << " left as it was";
    // Renaming a linked TEMPFIG.TMP over CONFIG.SYS would move the link and not its contents,
    // leaving CONFIG.SYS pointing outside.
    EXPECT_FALSE(d.isLink("C/CONFIG.SYS"));
  }
}

TEST(Links, LinksStayingInsideADriveWorkAsTheirTargets) {
  LinkedDemo d;
  ASSERT_TRUE(d.demo->written);
  // The installation's user file and colour files kept in a folder of their own on C:, linked.
  fs::create_directories(d.host("C/SHARED"));
  // The real file moves away first and the link then takes its old name, so the program meets the
  // link where it expects the file.
  fs::rename(d.host("C/KAV20/KAVUSER.DAT"), d.host("C/SHARED/KAVUSER.DAT"));
  d.link("C/KAV20/KAVUSER.DAT", "../SHARED/KAVUSER.DAT");
  d.link("C/KAV20/COLOURS", d.host("C/SHARED"));  // absolute, inside C:
  const std::string user = testing::ReadHostFile(d.host("C/SHARED/KAVUSER.DAT"));
  const auto before = testing::SnapshotTree(d.outside());

  Context& ctx = *d.demo->ctx;
  // -1 means that the call returned and did not end the program with an error message.
  EXPECT_EQ(EndCode([&] { LoadSystemSettings(ctx, 0, 13, "KAVINIT.DAT"); }), -1) << ctx.errorMessage;
  std::string name = "COLOURS\\MYSET";
  EXPECT_TRUE(SaveColourFile(ctx, name));
  // The save named a path through the link, so the new file, with .COL added, has to appear in the
  // link's target folder.
  EXPECT_TRUE(fs::is_regular_file(d.host("C/SHARED/MYSET.COL")));
  // The same file is now loaded by its full DOS path, which passes through the absolute link.
  name = "C:\\KAV20\\COLOURS\\MYSET";
  EXPECT_TRUE(LoadColourFile(ctx, name));
  d.demo->endProgram();
  EXPECT_TRUE(d.isLink("C/KAV20/KAVUSER.DAT"));
  EXPECT_EQ(testing::ReadHostFile(d.host("C/SHARED/KAVUSER.DAT")), user);
  EXPECT_EQ(testing::SnapshotTree(d.outside()), before);
}

}  // namespace
}  // namespace kav::robust
