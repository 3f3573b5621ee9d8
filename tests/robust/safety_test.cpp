// Data safety on real folders: probe and work files never touch a file of the user's, replaced
// files keep their permission bits, read-only means the mode bits, and an insert-disk prompt
// says why on its status row. The demo lies in a scratch folder (or a small tmpfs where a full or
// read-only disk is needed) beside a file of its own that nothing may change.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/abort.h"
#include "commpkg/commpkg.h"
#include "dialogues/dialogues.h"
#include "ins2pkg/colourfiles.h"
#include "ins2pkg/configsys.h"
#include "kavutil/dbupdate.h"
#include "kavutil/kavutil.h"
#include "kavutil/programcontext.h"
#include "platform/hostfs.h"
#include "settings/settings.h"
#include "tests/robust/robust_env.h"
#include "testsupport/host_scratch.h"
#include "testsupport/tmux_session.h"
#include "testsupport/tree_snapshot.h"
#include "tools/kavdemo/demogen.h"

namespace kav::robust {
namespace {

// Runs the program's functions against demo installations on real host folders and checks what
// they leave behind. Most tests build a fresh demo, set up a fault or a name clash, snapshot the
// tree, run one function inside EndCode and compare the tree afterwards. EndCode gives -1 when the
// function came back by itself and the end code when it ended the program, so 0 stands for a
// refusal or an abort here. Faults are often mended from a hook that fires when the program reads
// a key, which lets a retry succeed. The last tests do the same with the installation lock, held
// by a second context or by another process.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The demo below <scratch>/root; <scratch>/outside lies outside every drive, and nothing in it
// may change.
struct RealFolderDemo {
  // The outside files must exist before their snapshot is taken, and the demo comes last because
  // it is given a raw pointer to the host made just before it.
  RealFolderDemo() : scratch("kav-safety") {
    std::filesystem::create_directory(scratch.path + "/outside");
    testing::WriteHostFile(scratch.path + "/outside/OUTSIDE.TXT", "not on any drive");
    testing::WriteHostFile(scratch.path + "/outside/$$$TEST.TMP", "not on any drive either");
    outsideBefore = testing::SnapshotTree(scratch.path + "/outside");
    real = platform::MakeRealHostFs();
    demo = std::make_unique<Demo>(real.get(), scratch.path + "/root");
  }
  // Runs while all members are still alive, and also when a test returns early from a failed
  // ASSERT, so each test using this struct gets the check without asking for it.
  ~RealFolderDemo() { EXPECT_EQ(testing::SnapshotTree(scratch.path + "/outside"), outsideBefore); }
  RealFolderDemo(const RealFolderDemo&) = delete;
  RealFolderDemo& operator=(const RealFolderDemo&) = delete;
  std::string host(const std::string& rel) const { return scratch.path + "/root/" + rel; }
  // Every file of the scratch folder, drives and outside alike.
  std::map<std::string, std::string> all() { return Snapshot(*real, scratch.path); }

  // Members are destroyed in reverse order: the demo goes before the host it points to, and both
  // before the scratch folder.
  testing::ScratchDir scratch;
  testing::TreeSnapshot outsideBefore;
  std::unique_ptr<platform::HostFs> real;
  std::unique_ptr<Demo> demo;
};

// The mask drops the file type, so a regular file with st_mode 0100600 gives 0600. A file that
// can't be examined gives 0, the same as a file with no permission bits at all.
unsigned Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Puts user files under the very names the probes would pick, including second choices such as
// $$$TES~1.TMP, so a probe has to find yet another name or do without.
TEST(ProbeFiles, FilesOfTheProbeAndWorkNamesAreTheUsersAndStayAsTheyAre) {
  struct Case {
    const char* what;
    std::vector<std::string> mine;     // files of the user's, below the demo root
    std::function<void(Context&)> run;
    std::vector<std::string> changed;  // what the run may change, below the scratch folder
  };
  const Case cases[] = {
      {"the write test of the disk check",
       {"C/KAV20/$$$TEST.TMP", "C/KAV20/$$$TES~1.TMP"},
       [](Context& ctx) { CheckDisk(ctx, "C:", "Help Work Disk", "KAVSITE.DAT"); },
       {}},
      {"the drive probe of a disk prompt",
       {"A/TDUMMY"},
       [](Context& ctx) { EXPECT_FALSE(DiskPrompt(ctx, "A:", "Old Data", "ka1mast.dat", 0, true)); },
       {}},
      {"the open-file check",
       {"C/KAV20/$$1.TMP", "C/KAV20/$$15.TMP", "C/KAV20/$$15~1.TMP"},
       [](Context& ctx) { EXPECT_TRUE(CheckOpenFiles(ctx, "C:")); },
       {}},
      {"the CONFIG.SYS work file",
       {"C/TEMPFIG.TMP"},
       [](Context& ctx) { RewriteConfigFile(ctx, "C:"); },
       {"root/C/CONFIG.SYS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealFolderDemo d;
    ASSERT_TRUE(d.demo->written);
    // Each file holds its own name, so contents swapped between two of them would show as well as
    // a loss.
    for (const std::string& f : c.mine) testing::WriteHostFile(d.host(f), "mine: " + f);
    // Written for each case but listed as changeable only in the last, so the other three checks
    // must leave CONFIG.SYS alone too.
    testing::WriteHostFile(d.host("C/CONFIG.SYS"), "FILES=8\r\n");
    const auto before = d.all();
    EXPECT_EQ(EndCode([&] { c.run(*d.demo->ctx); }), -1) << d.demo->ctx->errorMessage;
    // The program is ended before the second snapshot, so whatever its ending writes or removes is
    // compared as well.
    d.demo->endProgram();
    EXPECT_EQ(Changed(before, d.all()), c.changed);
  }
}

TEST(ProbeFiles, AnEmptyUserFileIsReportedMissingAndKept) {
  RealFolderDemo d;
  ASSERT_TRUE(d.demo->written);
  testing::WriteHostFile(d.host("C/KAV20/KAVUSER.DAT"), "");
  const auto before = d.all();
  // The program ends with code 0 although it reports an error; the failure shows only in
  // errorMessage.
  EXPECT_EQ(EndCode([&] { LoadSystemSettings(*d.demo->ctx, 0, 13, "KAVINIT.DAT"); }), 0);
  EXPECT_EQ(d.demo->ctx->errorMessage, "File C:KAVUSER.DAT not found");
  d.demo->endProgram();
  EXPECT_EQ(Changed(before, d.all()), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(d.host("C/KAV20/KAVUSER.DAT")));
}

TEST(ReplacedFiles, KeepTheirPermissionBitsAndReadOnlyMeansTheModeBits) {
  {
    SCOPED_TRACE("CONFIG.SYS and a colour file of mode 600 stay 600");
    RealFolderDemo d;
    ASSERT_TRUE(d.demo->written);
    // The modes are set before the functions run, so 600 at the end means that the bits were
    // carried over to the new contents.
    for (const char* f : {"C/CONFIG.SYS", "C/KAV20/MONO.COL"}) ::chmod(d.host(f).c_str(), 0600);
    testing::WriteHostFile(d.host("C/CONFIG.SYS"), "FILES=8\r\n");
    const std::string config = testing::ReadHostFile(d.host("C/CONFIG.SYS"));
    RewriteConfigFile(*d.demo->ctx, "C:");
    Settings(*d.demo->ctx).colours.fill(15);
    std::string name = "MONO";
    EXPECT_TRUE(SaveColourFile(*d.demo->ctx, name));
    // Without this the mode check could pass simply because CONFIG.SYS had never been rewritten.
    EXPECT_NE(testing::ReadHostFile(d.host("C/CONFIG.SYS")), config);
    for (const char* f : {"C/CONFIG.SYS", "C/KAV20/MONO.COL"}) EXPECT_EQ(Mode(d.host(f)), 0600u) << f;
  }
  {
    SCOPED_TRACE("a CONFIG.SYS of mode 444 is not replaced, whoever runs the program");
    RealFolderDemo d;
    ASSERT_TRUE(d.demo->written);
    ::chmod(d.host("C/CONFIG.SYS").c_str(), 0444);
    const auto before = d.all();
    // Root may write to a file of mode 444, and a rename asks only for write access to the folder,
    // so the system alone would not stop every replacement. The refusal has to come from the mode
    // bits.
    EXPECT_EQ(EndCode([&] { RewriteConfigFile(*d.demo->ctx, "C:"); }), 0);
    EXPECT_EQ(d.demo->ctx->errorMessage, "Cannot replace C:\\CONFIG.SYS: Access denied");
    d.demo->endProgram();
    EXPECT_EQ(Changed(before, d.all()), std::vector<std::string>{});
    EXPECT_EQ(Mode(d.host("C/CONFIG.SYS")), 0444u);
  }
}

TEST(InsertDiskPrompt, TheDiskPromptsOfTheUpdatesSayWhyOnTheStatusRowToo) {
  struct Case {
    const char* why;
    std::string hidden, away;  // moved away for the first try, back after it
  };
  // The first case takes away the whole folder of drive A, the second only the one file in it, and
  // each must give its own reason.
  const Case cases[] = {
      {"not ready: folder missing", "A", "A.OUT"},
      {"A:KA1MAST.DAT not found", "A/KA1MAST.DAT", "A/KA1MAST.OLD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RealFolderDemo d;
    ASSERT_TRUE(d.demo->written);
    std::filesystem::rename(d.host(c.hidden), d.host(c.away));
    d.demo->type({""});
    // The hook runs before the typed Enter is handed over, so the next check finds the disk in
    // order. It serves one read only: a second rename would throw, as the moved name is gone by
    // then.
    d.demo->keys.beforeRead = [&](int) { std::filesystem::rename(d.host(c.away), d.host(c.hidden)); };
    EXPECT_EQ(EndCode([&] { EXPECT_FALSE(DiskPrompt(*d.demo->ctx, "A:", "Old Data", "ka1mast.dat", 0, false)); }), -1);
    ASSERT_EQ(d.demo->keys.screens.size(), 1u);
    const std::string& shot = d.demo->keys.screens[0];
    EXPECT_TRUE(Has(shot, "Place the Old Data Disk in Drive A:")) << shot;
    // The status row is the text after the last line break, for example "not ready: folder missing
    // - drive A: is <scratch>/root/A". With no line break, rfind gives npos, and npos + 1 wraps to
    // 0, so the whole screen would be compared.
    EXPECT_EQ(shot.substr(shot.rfind('\n') + 1), std::string(c.why) + " - drive A: is " + d.host("A")) << shot;
    EXPECT_FALSE(Has(d.demo->console->screen().text(), c.why)) << "the status row is blank again";
  }
}

TEST(OldMaster, ADamagedOrShortOldMasterIsRefusedBeforeTheNewDiskIsTouched) {
  // The temporary demo lives until the end of this statement; the bytes are copied out before its
  // folder goes.
  const std::string good = testing::ReadHostFile(RealFolderDemo().host("A/KA1MAST.DAT"));
  // The damaged variants are cut from this size: 609 * 24 = 14616 bytes. Half of that is 7308,
  // which is 304 times 24 with 12 left over.
  ASSERT_EQ(good.size(), 609u * 24u);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Keeps the full length of the good file, so a check of the size alone would not find this
  // damage.
  std::string wrongCount = good;
  wrongCount[4] = wrongCount[5] = 0;  // word 2 = 0: 2000 divisions
  const Case cases[] = {
      {"all 0xFF bytes", std::string(good.size(), '\xff')},
      {"one byte", "\x0f"},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"the last record cut short", good.substr(0, good.size() - 1)},
      {"a division count the layout has no room for", wrongCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealFolderDemo d;
    ASSERT_TRUE(d.demo->written);
    testing::WriteHostFile(d.host("A/KA1MAST.DAT"), c.bytes);
    // Enter at the opening prompt, A: as the Old Data disk, Enter to confirm it, and further
    // Enters for any later prompt.
    d.demo->type({"", "A:", "", "", "", "", ""});
    const auto before = d.all();
    EXPECT_EQ(EndCode([&] { UpdateDatabaseOnly(*d.demo->ctx); }), 0);
    EXPECT_EQ(d.demo->ctx->errorMessage, "A:ka1mast.dat is a damaged Database Master File");
    d.demo->endProgram();
    // Covers both drives: neither a new master nor a copied bid may be there once the old master
    // has been refused.
    EXPECT_EQ(Changed(before, d.all()), std::vector<std::string>{});
  }
}

// The demo on a small tmpfs of its own, beside nothing else.
struct TmpfsDemo {
  // When the mount fails, ready stays false and real and demo stay null, so a test must look at
  // disk.mounted before it uses either.
  explicit TmpfsDemo(const std::string& size = "384k") : disk(size) {
    if (!disk.mounted) return;
    real = platform::MakeRealHostFs();
    demo = std::make_unique<Demo>(real.get(), disk.dir);
    ready = demo->written;
  }
  // Changes the flags of the mounted disk while its files stay: MS_RDONLY makes it read-only, and
  // 0 makes it writable again.
  bool remount(unsigned long flags) {
    return ::mount("tmpfs", disk.dir.c_str(), "tmpfs", MS_REMOUNT | flags, nullptr) == 0;
  }
  // Declared first and so destroyed last, after the demo and the host that work on it.
  Tmpfs disk;
  std::unique_ptr<platform::HostFs> real;
  std::unique_ptr<Demo> demo;
  bool ready = false;
};

TEST(InsertDiskPrompt, TheStatusRowSaysWhyTheCheckFailedAndWhichFolderTheDriveIs) {
  struct Case {
    const char* reason;
    std::function<bool(TmpfsDemo&)> fault;  // false: the fault could not be made
    std::function<void(TmpfsDemo&)> mend;
  };
  const Case cases[] = {
      {"write-protected", [](TmpfsDemo& d) { return d.remount(MS_RDONLY); },
       [](TmpfsDemo& d) { d.remount(0); }},
      {"disk full", [](TmpfsDemo& d) { return d.disk.fill() > 0; },
       [](TmpfsDemo& d) { std::filesystem::remove(d.disk.dir + "/FILLER"); }},
      {"not ready: folder missing",
       [](TmpfsDemo& d) {
         // Only the installation folder moves while the folder of drive C stays, yet the status
         // row must say "folder missing" and still name the drive's folder.
         std::filesystem::rename(d.disk.dir + "/C/KAV20", d.disk.dir + "/C/KAV20.OLD");
         return true;
       },
       [](TmpfsDemo& d) { std::filesystem::rename(d.disk.dir + "/C/KAV20.OLD", d.disk.dir + "/C/KAV20"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TmpfsDemo d;
    // A skip returns from the whole test, so no further case is tried where a tmpfs can't be
    // mounted.
    if (!d.disk.mounted) GTEST_SKIP() << d.disk.reason;
    ASSERT_TRUE(d.ready);
    ASSERT_TRUE(c.fault(d));
    d.demo->type({""});
    // Mends the fault before the typed Enter is delivered, so the retry passes and CheckDisk comes
    // back with a single screen shown.
    d.demo->keys.beforeRead = [&](int) { c.mend(d); };
    EXPECT_EQ(EndCode([&] { CheckDisk(*d.demo->ctx, "C:", "Help Work Disk", "KAVSITE.DAT"); }), -1);
    ASSERT_EQ(d.demo->keys.screens.size(), 1u);
    const std::string& shot = d.demo->keys.screens[0];
    EXPECT_TRUE(Has(shot, "Insert Help Work Disk disk in Drive C")) << shot;
    const std::string status = std::string(c.reason) + " - drive C: is " + d.disk.dir + "/C";
    EXPECT_EQ(shot.substr(shot.rfind('\n') + 1), status) << shot;
    d.demo->endProgram();
  }
}

TEST(BidRoom, TheExtraBidsPromptComesBeforeTheDiskRunsFull) {
  // A tmpfs counts in pages of 4 KiB: fifteen small bids take fifteen pages, where the old
  // estimate of 1 KiB a bid thought them to fit into eight. The same with the bids copied ahead,
  // which take pages of the disk before their turn.
  std::vector<std::string> screens[2];
  // The bool also serves as the index into screens: 0 for one by one, 1 for copied ahead.
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "copied ahead" : "copied one by one");
    TmpfsDemo d("2m");
    if (!d.disk.mounted) GTEST_SKIP() << d.disk.reason;
    ASSERT_TRUE(d.ready);
    d.demo->host.copiesAhead = ahead;
    // Three bids of the demo and the twelve made below give fifteen. Each new one has 200 bytes,
    // takes one page and is filled with its own letter, so mixed-up copies would show.
    std::vector<std::string> bids = {"KA1J1.DAT", "KA1J2.DAT", "KA1J3.DAT"};
    for (int k = 10; k < 22; ++k) {
      bids.push_back("KA1J" + std::to_string(k) + ".DAT");
      testing::WriteHostFile(d.disk.dir + "/A/" + bids.back(), std::string(200, static_cast<char>('a' + k - 10)));
    }
    const std::string filler = d.disk.dir + "/FILLER";
    int measured = 0;
    // The hook runs before the host answers, so each query for space already sees the disk as
    // changed here. The first query is left alone.
    d.demo->host.before = [&](const std::string& op, const std::string&) {
      if (op != "space") return;
      ++measured;
      // Filling the disk and then shortening the filler by 8 * 4096 = 32768 bytes leaves a known
      // amount free. Fifteen bids at 1 KiB each would seem to fit into that, but fifteen pages
      // need 61440 bytes.
      if (measured == 2) {  // the bids' room: eight pages are left
        d.disk.fill();
        std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 8 * 4096);
      } else if (measured == 3) {  // the extra disk is in
        // Removing the filler stands for the user's changing to an empty disk.
        std::filesystem::remove(filler);
      }
    };
    d.demo->type({"", "A:", "", "", "", "", "", ""});
    EXPECT_EQ(EndCode([&] { UpdateDatabaseOnly(*d.demo->ctx); }), -1) << d.demo->ctx->errorMessage;
    bool asked = false;
    for (const std::string& shot : d.demo->keys.screens) asked = asked || Has(shot, "Place the EXTRA BIDS Disk in Drive C:");
    EXPECT_TRUE(asked);
    // A third query shows that the space was measured again after the disk change, which is also
    // what frees the filler's room.
    EXPECT_GE(measured, 3);
    screens[ahead] = d.demo->keys.screens;
    d.demo->endProgram();
    for (const std::string& bid : bids) {
      std::string copy = testing::ReadHostFile(d.disk.dir + "/A/" + bid);
      // The installed copies are padded with zero bytes to a multiple of 128: 200 bytes give (200
      // + 127) / 128 = 2 blocks, or 256 bytes. A length that is already a multiple stays as it is.
      copy.resize((copy.size() + 127) / 128 * 128, '\0');
      EXPECT_EQ(testing::ReadHostFile(d.disk.dir + "/C/KAV20/" + bid), copy) << bid;
    }
  }
  EXPECT_EQ(screens[true], screens[false]) << "the same screens";
}

// A second KAVUTIL on the same real folders: its own host, drives, keyboard and context.
struct SecondKavutil : testing::RealHostParts<Keys> {
  // The context is wired to this object's own host parts before the modules start on it.
  explicit SecondKavutil(const std::string& root) : RealHostParts(demo::DriveMap(root)) {
    wire(ctx);
    StartModules(ctx);
  }
  // Must stand before ctx, which is bound to a part of it.
  ProgramContext program;
  Context& ctx = program.ctx;
};

TEST(InstallationLock, ASecondKavutilWaitsForTheFirstAndMayAbort) {
  RealFolderDemo d;
  ASSERT_TRUE(d.demo->written);
  const std::string busy = "C:\\KAV20 (" + d.host("C/KAV20") + ") is in use by another KAVUTIL";
  {
    SCOPED_TRACE("Enter tries again, and gets the lock once the first has let it go");
    // Held by pointer so that the hook below can release it in the middle of the second's wait.
    auto first = std::make_unique<InstallationLock>(*d.demo->ctx);
    SecondKavutil second(d.scratch.path + "/root");
    second.keys.addLine("");
    second.keys.addLine("");
    // Reads count from 0: the first Enter meets a lock still held and brings the prompt back, and
    // the lock goes just before the second Enter. Hence two screens.
    second.keys.beforeRead = [&](int read) {
      if (read == 1) first.reset();
    };
    EXPECT_EQ(EndCode([&] { InstallationLock held(second.ctx); }), -1);
    ASSERT_EQ(second.keys.screens.size(), 2u);
    EXPECT_TRUE(Has(second.keys.screens[0], busy)) << second.keys.screens[0];
    EXPECT_TRUE(Has(second.keys.screens[0], "Press <Enter> to continue or enter 'ABORT' to return to DOS"));
  }
  {
    SCOPED_TRACE("ABORT ends the second, and reading takes no lock");
    InstallationLock first(*d.demo->ctx);
    SecondKavutil second(d.scratch.path + "/root");
    // Loading the settings goes through without a prompt while the first still holds the lock.
    EXPECT_EQ(EndCode([&] { LoadSystemSettings(second.ctx, 0, 13, "KAVINIT.DAT"); }), -1);
    EXPECT_TRUE(second.keys.screens.empty());
    // Lower case is accepted although the prompt spells the word in capitals.
    second.keys.addLine("abort");
    // Taken with the first lock already held, so only the doings of the waiting and aborting
    // second are compared.
    const auto before = d.all();
    EXPECT_EQ(EndCode([&] { InstallationLock held(second.ctx); }), 0);
    EXPECT_EQ(second.keys.screens.size(), 1u);
    EXPECT_EQ(Changed(before, d.all()), std::vector<std::string>{});
  }
}

TEST(InstallationLock, HeldWhileAWritingFunctionRunsAndLetGoOnEveryWayOut) {
  RealFolderDemo d;
  ASSERT_TRUE(d.demo->written);
  // Tests the lock by trying to take it. A lock held elsewhere is reported through busy and not as
  // an error, and one that was obtained is owned by probe and let go on return, so that the test
  // doesn't block itself.
  auto lockedNow = [&] {
    std::unique_ptr<platform::HostLock> probe;
    bool busy = false;
    EXPECT_EQ(d.real->lockFolder(d.host("C/KAV20"), probe, busy), FsError::None);
    return busy;
  };
  // Of these eight letters only F must run without the lock.
  for (const char letter : std::string("DPCUONBF")) {
    SCOPED_TRACE(std::string(1, letter));
    const bool writes = std::string("DPCUONB").find(letter) != std::string::npos;
    MenuSession session;
    int ran = 0;
    // Stands in for the real functions and looks at the lock from inside. Only the first call ends
    // the program; if Dispatch starts another function on the way out, that one returns normally
    // and has its lock state checked too, hence "at least 1" below.
    auto function = [&](Context&) {
      ++ran;
      EXPECT_EQ(lockedNow(), writes);
      if (ran == 1) EndProgram(0);  // the first function ends the program
    };
    session.functions = {function, function, function, function, function, function, function};
    EXPECT_EQ(EndCode([&] { Dispatch(*d.demo->ctx, session, std::string(1, letter)); }), 0);
    EXPECT_GE(ran, 1);
    // The function was left through EndProgram and not by a return, and the lock must be free
    // after that as well.
    EXPECT_FALSE(lockedNow());
  }
}

// The colour editor and the database update, run as programs while another holds the lock.
TEST(InstallationLock, HeldByAnotherProcessAWritingFunctionWaitsAndAbortLeavesEverything) {
  const std::string program = testing::BuiltProgram("kavutil");
  ASSERT_TRUE(std::filesystem::exists(program)) << "build the kavutil program first";
  for (const char* letter : {"C", "B"}) {
    SCOPED_TRACE(letter);
    RealFolderDemo d;
    ASSERT_TRUE(d.demo->written);
    const std::string root = d.scratch.path + "/root";
    // The program starts inside the installation folder and finds the demo's drives through
    // KAVDRIVES.
    const std::string run = "cd " + testing::Quote(d.host("C/KAV20")) + " && " +
                            testing::ProgramLine(program, {{"KAVDRIVES", demo::DriveMap(root)}}, letter);
    const auto before = d.all();
    {
      // The test process holds the lock only within this block, so the second run below finds it
      // free.
      InstallationLock held(*d.demo->ctx);
      const testing::ShellResult r = testing::Shell("printf 'ABORT\\n' | " + run + " 2>&1");
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_TRUE(Has(r.out, "C:\\KAV20 (" + d.host("C/KAV20") + ") is in use by another KAVUTIL")) << r.out;
      EXPECT_FALSE(Has(r.out, "Update Complete")) << r.out;
    }
    // The counterpart without a lock: the same command must not show the message, which ties it to
    // the lock. The input is at its end at once, so nothing gets confirmed and the tree stays as
    // it was.
    const testing::ShellResult free = testing::Shell(run + " </dev/null 2>&1");
    EXPECT_FALSE(Has(free.out, "in use by another KAVUTIL")) << free.out;
    d.demo->endProgram();
    EXPECT_EQ(Changed(before, d.all()), std::vector<std::string>{});
  }
}

TEST(InstallationLock, AKavutilEndedByASignalLetsTheLockGo) {
  const std::string program = testing::BuiltProgram("kavutil");
  ASSERT_TRUE(std::filesystem::exists(program)) << "build the kavutil program first";
  RealFolderDemo d;
  ASSERT_TRUE(d.demo->written);
  const std::string folder = d.host("C/KAV20");
  // Lies beside the folder "outside" and not in it, since the destructor compares that folder.
  const std::string pidFile = d.scratch.path + "/outside-pid";
  auto busy = [&] {
    std::unique_ptr<platform::HostLock> probe;
    bool taken = false;
    EXPECT_EQ(d.real->lockFolder(folder, probe, taken), FsError::None);
    return taken;
  };
  // The colour editor waits for keys from a pipe that stays open, holding the lock meanwhile.
  const std::string run = "cd " + testing::Quote(folder) + " && echo $$ > " + testing::Quote(pidFile) +
                          " && exec env " +
                          testing::ProgramLine(program, {{"KAVDRIVES", demo::DriveMap(d.scratch.path + "/root")}}, "C") +
                          " >/dev/null 2>&1";
  // The write end stays open and unused, so the program's reads wait for keys and don't meet the
  // end of the input.
  FILE* keys = ::popen(run.c_str(), "w");
  ASSERT_NE(keys, nullptr);
  bool held = false;
  // Polls for up to 1000 * 10 ms, about ten seconds, as the program needs time to start and take
  // the lock.
  for (int i = 0; i < 1000 && !held; ++i) {
    held = busy();
    if (!held) ::usleep(10000);
  }
  EXPECT_TRUE(held) << "the colour editor did not take the lock";
  // The shell wrote its own process number and then replaced itself with exec, which keeps the
  // number, so the signal goes to the program and not to a shell around it.
  const std::string pid = testing::ReadHostFile(pidFile);
  EXPECT_EQ(::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM), 0);
  ::pclose(keys);
  // No polling is needed here: pclose has waited for the process to end.
  EXPECT_FALSE(busy());
  std::filesystem::remove(pidFile);
}

}  // namespace
}  // namespace kav::robust
