// The disk check's probe file on real folders: a signal that ends the program while the probe is
// on the disk removes it, and a probe left by a run that was killed outright is removed at the
// next check, while files of the user's at the probe's names stay.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commpkg/commpkg.h"
#include "platform/hostfs.h"
#include "tests/robust/robust_env.h"
#include "testsupport/host_scratch.h"
#include "testsupport/signal_end.h"

namespace kav::robust {
namespace {

// A scratch folder on the real host with the demo below it, made only where the folder was.
struct DemoOnDisk {
  testing::ScratchDir dir{"kav-probe"};
  std::unique_ptr<platform::HostFs> real = platform::MakeRealHostFs();
  std::unique_ptr<Demo> demo = dir.path.empty() ? nullptr : std::make_unique<Demo>(real.get(), dir.path + "/root");
  const std::string install = dir.path + "/root/C/KAV20";
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ProbeFileOnSignal, ASignalWhileTheProbeIsOnTheDiskRemovesIt) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (const char* when : {"open", "remove"}) {  // after the create, and just before the removal
      SCOPED_TRACE(std::string(strsignal(sig)) + " at " + when);
      DemoOnDisk disk;
      ASSERT_FALSE(disk.dir.path.empty());
      ASSERT_TRUE(disk.demo->written);
      Demo& d = *disk.demo;
      const pid_t child = ::fork();
      if (child == 0) {
        const std::string op = when;
        auto hit = [op, sig](const std::string& o, const std::string& path) {
          if (o == op && EndsWith(path, "/$$$TEST.TMP")) ::raise(sig);
        };
        if (op == "open") {
          d.host.after = hit;
        } else {
          d.host.before = hit;
        }
        try {
          CheckDisk(*d.ctx, "C:", "Help Work Disk", "KAVSITE.DAT");
        } catch (...) {
        }
        ::_exit(3);
      }
      ASSERT_NO_FATAL_FAILURE(testing::ExpectEndedBySignal(child, sig));
      EXPECT_FALSE(std::filesystem::exists(disk.install + "/$$$TEST.TMP"));
    }
  }
}

TEST(ProbeFileOnSignal, AProbeLeftByAKilledRunGoesAtTheNextCheckTheUsersFilesStay) {
  DemoOnDisk disk;
  ASSERT_FALSE(disk.dir.path.empty());
  ASSERT_TRUE(disk.demo->written);
  Demo& d = *disk.demo;
  const std::string& install = disk.install;
  // A killed run's probe at the second name (the user's file at the first) and at the fourth
  // (past the first free name, so not looked at), a user's file of one other byte.
  testing::WriteHostFile(install + "/$$$TEST.TMP", "mine");
  testing::WriteHostFile(install + "/$$$TES~1.TMP", "$");
  testing::WriteHostFile(install + "/$$$TES~2.TMP", "#");
  testing::WriteHostFile(install + "/$$$TES~4.TMP", "$");
  EXPECT_EQ(EndCode([&] { CheckDisk(*d.ctx, "C:", "Help Work Disk", "KAVSITE.DAT"); }), -1);
  d.endProgram();
  EXPECT_EQ(testing::ReadHostFile(install + "/$$$TEST.TMP"), "mine");
  EXPECT_FALSE(std::filesystem::exists(install + "/$$$TES~1.TMP"));
  EXPECT_EQ(testing::ReadHostFile(install + "/$$$TES~2.TMP"), "#");
  EXPECT_FALSE(std::filesystem::exists(install + "/$$$TES~3.TMP")) << "the check's own probe is gone";
  EXPECT_EQ(testing::ReadHostFile(install + "/$$$TES~4.TMP"), "$");
}

}  // namespace
}  // namespace kav::robust
