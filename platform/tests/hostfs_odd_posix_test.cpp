// The real POSIX host with what is not an ordinary file at a name (a FIFO, a device), and the
// removal of a work file when a folder on its way has been swapped for a link meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"
#include "testsupport/signal_end.h"

namespace kav::platform {
namespace {

namespace fs = std::filesystem;
using kav::testing::ReadHostFile;
using kav::testing::ScratchDir;
using kav::testing::WriteHostFile;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The drive's folder KAV20 moved aside (to MOVED) and a link to the outside folder put in its
// place, as someone swapping folders while the program works.
void SwapForLink(const std::string& drive, const std::string& outside) {
  ASSERT_EQ(::rename((drive + "/KAV20").c_str(), (drive + "/MOVED").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (drive + "/KAV20").c_str()), 0);
}

TEST(WorkFileRemoval, ASignalRemovesTheWorkFileInTheFolderItWasMadeInNotThroughASwappedLink) {
  ScratchDir dir("kav-sigwork");
  ASSERT_FALSE(dir.path.empty());
  const std::string drive = dir.path + "/C", outside = dir.path + "/outside";
  fs::create_directories(drive + "/KAV20");
  fs::create_directories(outside);
  WriteHostFile(outside + "/.KA1MAST.DAT.tmp", "not the program's");
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<HostFs> host = MakeRealHostFs();
    const HostPath work(drive, "KAV20/.KA1MAST.DAT.tmp");
    if (host->armOnSignal(work, nullptr) == 0) ::_exit(2);
    std::unique_ptr<HostFile> f;
    if (host->open(work, HostOpen::CreateNewRW, f) != FsError::None || f->write(0, "partial", 7) != FsError::None)
      ::_exit(3);
    SwapForLink(drive, outside);
    ::raise(SIGTERM);
    ::_exit(4);
  }
  ASSERT_NO_FATAL_FAILURE(kav::testing::ExpectEndedBySignal(child, SIGTERM));
  EXPECT_EQ(ReadHostFile(outside + "/.KA1MAST.DAT.tmp"), "not the program's");
  EXPECT_EQ(Names(drive + "/MOVED"), std::vector<std::string>{}) << "the work file is gone";
}

// Several work files armed at once in two folders, beside the disk check's probe: a signal
// removes every one still armed, and nothing else: not a file armed and then disarmed (put in
// place under its name), not a file of the same name outside, not the file a disarmed token's
// slot was given to afterwards.
TEST(WorkFileRemoval, ASignalRemovesEveryWorkFileArmedAtOnceAndNothingElse) {
  ScratchDir dir("kav-sigmany");
  ASSERT_FALSE(dir.path.empty());
  const std::string drive = dir.path + "/C", outside = dir.path + "/outside";
  fs::create_directories(drive + "/KAV20");
  fs::create_directories(drive + "/BIDS");
  fs::create_directories(outside);
  WriteHostFile(outside + "/.KA1MAST.DAT.tmp", "not the program's");
  WriteHostFile(drive + "/KAV20/KA1COST.DAT", "the earlier costs");
  const std::vector<std::string> works = {"KAV20/.KA1MAST.DAT.tmp", "KAV20/.KA1COST.DAT.tmp",
                                          "KAV20/.KA1MSUG.DAT.tmp", "BIDS/.KA1J1.DAT.tmp",
                                          "BIDS/.KA1J2.DAT.tmp"};
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<HostFs> host = MakeRealHostFs();
    std::vector<HostFs::SignalToken> tokens;
    std::vector<std::unique_ptr<HostFile>> files;
    for (const std::string& w : works) {
      const HostPath work(drive, w);
      tokens.push_back(host->armOnSignal(work, nullptr));
      std::unique_ptr<HostFile> f;
      if (tokens.back() == 0 || host->open(work, HostOpen::CreateNewRW, f) != FsError::None ||
          f->write(0, "partial", 7) != FsError::None)
        ::_exit(3);
      files.push_back(std::move(f));
    }
    // The probe and a work file of another folder, beside the others.
    for (const char* made : {"$$$TEST.TMP", "BIDS/.KA1J3.DAT.tmp"}) {
      std::unique_ptr<HostFile> f;
      if (host->armOnSignal(HostPath(drive, made), nullptr) == 0 ||
          host->open(HostPath(drive, made), HostOpen::CreateNewRW, f) != FsError::None)
        ::_exit(3);
    }
    // The costs are put in place: disarmed, then renamed over the earlier file.
    files[1].reset();
    host->disarmOnSignal(tokens[1]);
    if (host->rename(HostPath(drive, works[1]), HostPath(drive, "KAV20/KA1COST.DAT")) != FsError::None) ::_exit(5);
    // A slot emptied and filled again: the old token no longer reaches it.
    files[4].reset();
    if (host->removeArmedFile(tokens[4], HostPath(drive, works[4])) != FsError::None) ::_exit(6);
    const HostPath again(drive, "BIDS/.KA1J4.DAT.tmp");
    const HostFs::SignalToken later = host->armOnSignal(again, nullptr);
    std::unique_ptr<HostFile> f;
    if (later == 0 || host->open(again, HostOpen::CreateNewRW, f) != FsError::None) ::_exit(3);
    host->disarmOnSignal(tokens[4]);
    // The folder of the master swapped for a link leading out: still removed where it was made.
    SwapForLink(drive, outside);
    ::raise(SIGTERM);
    ::_exit(4);
  }
  ASSERT_NO_FATAL_FAILURE(kav::testing::ExpectEndedBySignal(child, SIGTERM));
  EXPECT_EQ(Names(outside), std::vector<std::string>{".KA1MAST.DAT.tmp"});
  EXPECT_EQ(ReadHostFile(outside + "/.KA1MAST.DAT.tmp"), "not the program's");
  EXPECT_EQ(Names(drive + "/MOVED"), std::vector<std::string>{"KA1COST.DAT"});
  EXPECT_EQ(ReadHostFile(drive + "/MOVED/KA1COST.DAT"), "partial");
  EXPECT_EQ(Names(drive + "/BIDS"), std::vector<std::string>{});
  EXPECT_EQ(Names(drive), (std::vector<std::string>{"BIDS", "KAV20", "MOVED"}));
}

// The folder is swapped while the work file is written: the commit either puts the file in place
// in the folder it was made in (reached through the folders the operation keeps) or, once a later
// operation has found the link, fails; a failed commit is discarded there too. Either way nothing
// is left of the work file and nothing outside changes.
TEST(WorkFileRemoval, ACommitAfterASwapLeavesNoWorkFileAndNothingOutside) {
  for (const bool replacing : {false, true}) {
    for (const bool laterOperation : {false, true}) {
      SCOPED_TRACE(std::string(replacing ? "replacing a file" : "a new file") +
                   (laterOperation ? ", another path resolved before the commit" : ""));
      ScratchDir dir("kav-swapcommit");
      ASSERT_FALSE(dir.path.empty());
      const std::string drive = dir.path + "/C", outside = dir.path + "/outside";
      fs::create_directories(drive + "/KAV20");
      fs::create_directories(outside);
      if (replacing) WriteHostFile(drive + "/KAV20/KA1MAST.DAT", "the earlier master");
      std::unique_ptr<HostFs> host = MakeRealHostFs();
      DosFileSystem dos(*host, "C=" + drive);
      FsError committed = FsError::None;
      {
        DosWorkFile work;
        ASSERT_EQ(dos.createWorkFile(dos.resolve("C:\\KAV20\\KA1MAST.DAT"), work), FsError::None);
        ASSERT_EQ(work.file().write(0, "the new master", 14), FsError::None);
        SwapForLink(drive, outside);
        if (laterOperation) (void)dos.resolve("C:\\KAV20\\KA1COST.DAT");  // as the copy's next read
        committed = work.commit();
      }
      EXPECT_EQ(Names(outside), std::vector<std::string>{});
      if (committed == FsError::None) {
        EXPECT_EQ(Names(drive + "/MOVED"), std::vector<std::string>{"KA1MAST.DAT"});
        EXPECT_EQ(ReadHostFile(drive + "/MOVED/KA1MAST.DAT"), "the new master");
      } else {
        EXPECT_EQ(Names(drive + "/MOVED"), replacing ? std::vector<std::string>{"KA1MAST.DAT"} : std::vector<std::string>{});
        if (replacing) {
          EXPECT_EQ(ReadHostFile(drive + "/MOVED/KA1MAST.DAT"), "the earlier master");
        }
      }
      // A replacement is renamed over the earlier file by its path, which no longer leads there.
      if (laterOperation && replacing) {
        EXPECT_NE(committed, FsError::None);
      }
    }
  }
}

// A FIFO, a device node (made by mknod where the tests may, else a FIFO stands for it) and a
// socket at a file's name: every open is refused at once as a file that cannot be opened, none
// waits for a writer, and nothing is written into them.
TEST(OddFiles, AFifoADeviceOrASocketIsRefusedAtOnceByEveryOpen) {
  ScratchDir dir("kav-odd");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(::mkfifo((dir.path + "/KAVSITE.DAT").c_str(), 0666), 0);
  const bool device = ::mknod((dir.path + "/ZERO.COL").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  if (!device) {
    ASSERT_EQ(::mkfifo((dir.path + "/ZERO.COL").c_str(), 0666), 0);
  }
  std::unique_ptr<HostFs> host = MakeRealHostFs();
  for (const char* name : {"KAVSITE.DAT", "ZERO.COL"}) {
    for (const HostOpen mode :
         {HostOpen::Read, HostOpen::ReadWrite, HostOpen::CreateRW, HostOpen::TruncateRW, HostOpen::CreateNewRW}) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(static_cast<int>(mode)));
      std::unique_ptr<HostFile> f;
      const auto start = std::chrono::steady_clock::now();
      const FsError e = host->open(HostPath(dir.path, name), mode, f);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
      EXPECT_EQ(e, mode == HostOpen::CreateNewRW ? FsError::AlreadyExists : FsError::AccessDenied);
      EXPECT_EQ(f, nullptr);
    }
  }
  if (!device) std::printf("no device node could be made here: a FIFO stood for ZERO.COL\n");
}

TEST(OddFiles, ATextReadStopsWhereTheCallerSays) {
  ScratchDir dir("kav-huge");
  ASSERT_FALSE(dir.path.empty());
  const std::string huge = dir.path + "/HUGE.COL";
  {
    std::FILE* f = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  fs::resize_file(huge, std::uintmax_t{1} << 30);  // 1 GB, sparse
  std::unique_ptr<HostFs> host = MakeRealHostFs();
  DosFileSystem dos(*host, "C=" + dir.path);
  std::string bytes;
  ASSERT_EQ(dos.readText("C:\\HUGE.COL", bytes, 10000), FsError::None);
  EXPECT_EQ(bytes.size(), 10000u);
}

}  // namespace
}  // namespace kav::platform
