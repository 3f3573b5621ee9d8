// The free memory of the real system values, read from proc and cgroup files laid out as on a
// host inside a temporary folder: the least of MemAvailable and what each memory control group
// leaves, with missing and unlimited sources skipped.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "platform/sysvals.h"
#include "testsupport/host_scratch.h"
#include "testsupport/sanitizers.h"

namespace kav::platform {
namespace {

namespace fs = std::filesystem;
// Both tests lay out a fake proc tree, and where needed a cgroup tree, in a fresh folder, hand the
// two roots to MakeRealSystemValues and compare freeMemory with a figure in bytes. The first runs
// in the test process itself and varies only the files. The second also varies the kernel's
// limits, which are not read from files, so each of its cases forks a child that lowers them and
// sends the figure back through a pipe. Both skip themselves when the process already has a limit,
// as that would enter the results.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Does the test process run under an address-space or data-size limit? Its own limits take part
// in the figure, so the tables below assume there are none.
bool ProcessIsLimited() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    // Only the soft limit counts here, the one the kernel enforces. A failed query is taken as no
    // limit.
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

TEST(SystemValuesMemory, LeastOfMemAvailableAndTheCgroups) {
  if (ProcessIsLimited()) GTEST_SKIP() << "the test process runs under a memory limit of its own";
  // 8388608 kB is 8192 MiB, the result expected wherever no group leaves less. MemFree is smaller
  // and MemTotal larger, so taking the wrong line would change the result.
  const std::string meminfo =
      "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    8388608 kB\n";
  // Version 1 groups have no word such as "max" for unlimited: they show a huge number, here 2^63
  // - 4096.
  const std::string v1Unlimited = "9223372036854771712\n";
  // One host layout and its result. For example, a limit of 536870912 (512 MiB) less a usage of
  // 104857600 (100 MiB) leaves 412 MiB, below the 8192 MiB of MemAvailable. With 500 MiB in use,
  // of which 400 MiB are inactive file pages, only 100 MiB count and the result is 412 MiB again.
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // relative path -> contents
    std::uint64_t expected;
  } cases[] = {
      {"MemAvailable alone", {{"proc/meminfo", meminfo}}, 8192 * kMiB},
      {"v2 limit less usage",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/kav.slice/job.scope\n"},
        {"cg/kav.slice/job.scope/memory.max", "536870912\n"},
        {"cg/kav.slice/job.scope/memory.current", "104857600\n"}},
       412 * kMiB},
      {"v2 without a limit",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/job\n"},
        {"cg/job/memory.max", "max\n"},
        {"cg/job/memory.current", "104857600\n"}},
       8192 * kMiB},
      {"v2 group limited by the group above it",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/user.slice/session.scope\n"},
        {"cg/user.slice/session.scope/memory.max", "max\n"},
        {"cg/user.slice/session.scope/memory.current", "1048576\n"},
        {"cg/user.slice/memory.max", "1073741824\n"},
        {"cg/user.slice/memory.current", "268435456\n"}},
       768 * kMiB},
      {"v2 in a container: its group is the root of the hierarchy",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/\n"},
        {"cg/memory.max", "536870912\n"},
        {"cg/memory.current", "209715200\n"}},
       312 * kMiB},
      {"v2 usage above the limit",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/job\n"},
        {"cg/job/memory.max", "104857600\n"},
        {"cg/job/memory.current", "209715200\n"}},
       0},
      {"v2 limit without usage is skipped",
       {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/job\n"}, {"cg/job/memory.max", "104857600\n"}},
       8192 * kMiB},
      {"v1 limit less usage",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "5:devices:/\n4:memory:/docker/abc\n1:cpu,cpuacct:/\n0::/\n"},
        {"cg/memory/docker/abc/memory.limit_in_bytes", "536870912\n"},
        {"cg/memory/docker/abc/memory.usage_in_bytes", "134217728\n"},
        {"cg/memory/memory.limit_in_bytes", v1Unlimited},
        {"cg/memory/memory.usage_in_bytes", "8978845696\n"}},
       384 * kMiB},
      {"v1 without a limit",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "4:memory:/process/abc\n"},
        {"cg/memory/process/abc/memory.limit_in_bytes", v1Unlimited},
        {"cg/memory/process/abc/memory.usage_in_bytes", "242216960\n"}},
       8192 * kMiB},
      {"v1 memory among other controllers",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "3:cpu,memory:/job\n"},
        {"cg/memory/job/memory.limit_in_bytes", "268435456\n"},
        {"cg/memory/job/memory.usage_in_bytes", "0\n"}},
       256 * kMiB},
      {"v1 in a container: the named group is not below the mount, its root is the group",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "4:memory:/docker/abc\n"},
        {"cg/memory/memory.limit_in_bytes", "1073741824\n"},
        {"cg/memory/memory.usage_in_bytes", "536870912\n"}},
       512 * kMiB},
      {"v1 and v2 together: the smaller",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "4:memory:/a\n0::/b\n"},
        {"cg/memory/a/memory.limit_in_bytes", "1073741824\n"},
        {"cg/memory/a/memory.usage_in_bytes", "0\n"},
        {"cg/b/memory.max", "536870912\n"},
        {"cg/b/memory.current", "0\n"}},
       512 * kMiB},
      // The inactive page cache of files read is given back before the limit is reached.
      {"v2 usage less the inactive file pages",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/job\n"},
        {"cg/job/memory.max", "536870912\n"},
        {"cg/job/memory.current", "524288000\n"},
        {"cg/job/memory.stat", "anon 52428800\nfile 471859200\nactive_file 52428800\ninactive_file 419430400\n"}},
       412 * kMiB},
      {"v2 inactive file pages beyond the usage leave the whole limit",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/job\n"},
        {"cg/job/memory.max", "536870912\n"},
        {"cg/job/memory.current", "104857600\n"},
        {"cg/job/memory.stat", "inactive_file 209715200\n"}},
       512 * kMiB},
      {"v1 usage less the hierarchy's inactive file pages, not the group's own",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "4:memory:/docker/abc\n"},
        {"cg/memory/docker/abc/memory.limit_in_bytes", "536870912\n"},
        {"cg/memory/docker/abc/memory.usage_in_bytes", "524288000\n"},
        {"cg/memory/docker/abc/memory.stat",
         "cache 419430400\ninactive_file 1048576\ntotal_cache 419430400\ntotal_inactive_file 314572800\n"}},
       312 * kMiB},
      {"v2 stat without the figure, or unreadable: the usage as it is",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/job\n"},
        {"cg/job/memory.max", "536870912\n"},
        {"cg/job/memory.current", "104857600\n"},
        {"cg/job/memory.stat", "anon 104857600\ninactive_filex 99\ninactive_file lots\n"}},
       412 * kMiB},
      {"a cgroup above MemAvailable",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/job\n"},
        {"cg/job/memory.max", "17179869184\n"},
        {"cg/job/memory.current", "0\n"}},
       8192 * kMiB},
      {"unreadable figures are skipped",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "garbage\n::\n4:memory:\n0::relative\n0::/job\n"},
        {"cg/job/memory.max", "12abc\n"},
        {"cg/job/memory.current", "0\n"}},
       8192 * kMiB},
      {"a figure beyond 64 bits is skipped",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/job\n"},
        {"cg/job/memory.max", "99999999999999999999999\n"},
        {"cg/job/memory.current", "0\n"}},
       8192 * kMiB},
      {"no MemAvailable: the cgroup still counts",
       {{"proc/meminfo", "MemTotal: 16000000 kB\n"},
        {"proc/self/cgroup", "0::/job\n"},
        {"cg/job/memory.max", "1048576\n"},
        {"cg/job/memory.current", "0\n"}},
       1 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no group file of an earlier case takes part in a later
    // one.
    testing::ScratchDir dir("kav-sysvals");
    // With an empty path the names below would start at the root of the host, and the test would
    // touch the real /proc.
    ASSERT_FALSE(dir.path.empty());
    fs::create_directories(dir.path + "/proc/self");
    // Made even for a case without group files, so the mount point exists and is merely empty.
    fs::create_directories(dir.path + "/cg");
    for (const auto& [rel, text] : c.files) {
      const fs::path path = fs::path(dir.path) / rel;
      // Group files lie several levels down, as in cg/kav.slice/job.scope, and a file stream
      // creates no directories.
      fs::create_directories(path.parent_path());
      testing::WriteHostFile(path.string(), text);
    }
    char name[] = "preflite";
    char* argv[] = {name, nullptr};
    // The last argument puts the scratch folder in place of the host's own proc and cgroup roots.
    const auto sys = MakeRealSystemValues(1, argv, {dir.path + "/proc", dir.path + "/cg"});
    EXPECT_EQ(sys->freeMemory(), c.expected);
  }
}

// The process limits less what the status file says is in use, measured in a child process
// whose limits are lowered (high enough for it to go on running). A sanitizer's reserved
// address space does not fit under any such limit, so that build skips it.
TEST(SystemValuesMemory, ProcessLimitsLessWhatIsInUse) {
  if (KAV_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
  // A limit inherited from outside would also apply in the cases that leave a value at 0, and a
  // lower hard limit could not be raised to the values of the table.
  if (ProcessIsLimited()) GTEST_SKIP() << "the test process runs under a memory limit of its own";
  constexpr std::uint64_t kGiB = 1024 * kMiB;
  // VmSize is 1 GiB and goes against the address-space limit; VmData is 2 GiB and goes against the
  // data limit. VmPeak differs from both, so using it by mistake shows.
  const std::string status = "Name:\tpreflite\nVmPeak:\t 2000000 kB\nVmSize:\t 1048576 kB\nVmData:\t 2097152 kB\n";
  // With both limits set, 64 - 1 = 63 GiB and 40 - 2 = 38 GiB remain, and the smaller is expected.
  // In the last case 200 - 2 = 198 GiB exceeds the 128 GiB of MemAvailable, which then decides.
  struct Case {
    const char* name;
    std::uint64_t as, data;  // 0: left as it is (unlimited)
    bool withStatus;
    std::uint64_t expected;
  } cases[] = {
      {"address space", 64 * kGiB, 0, true, 63 * kGiB},
      {"data size", 0, 32 * kGiB, true, 30 * kGiB},
      {"both: the smaller", 64 * kGiB, 40 * kGiB, true, 38 * kGiB},
      {"no status: the limit itself", 64 * kGiB, 0, false, 64 * kGiB},
      {"above MemAvailable", 0, 200 * kGiB, true, 128 * kGiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir("kav-sysvals");
    ASSERT_FALSE(dir.path.empty());
    fs::create_directories(dir.path + "/proc/self");
    // 134217728 kB is 128 GiB, above what the limits leave in all cases but the last. No group
    // files are written, so only this figure and the limits compete.
    testing::WriteHostFile(dir.path + "/proc/meminfo", "MemAvailable: 134217728 kB\n");
    if (c.withStatus) testing::WriteHostFile(dir.path + "/proc/self/status", status);
    int fds[2];
    // The pipe must exist before the fork for both processes to share it.
    ASSERT_EQ(pipe(fds), 0);
    // Limits belong to the process, and an unprivileged one cannot raise a hard limit again, so a
    // child takes them and the later cases start unlimited.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (const auto& [resource, value] : {std::pair{RLIMIT_AS, c.as}, std::pair{RLIMIT_DATA, c.data}}) {
        const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        // _exit ends the child at once: no destructors run, no buffers copied from the parent are
        // flushed twice, and the child never goes on into the remaining tests. The codes 2 and 3
        // tell a refused limit from a failed write.
        if (value != 0 && setrlimit(resource, &limit) != 0) _exit(2);
      }
      char name[] = "preflite";
      char* argv[] = {name, nullptr};
      // The limits are the child's real ones, while the use set against them comes from the
      // written status file.
      const std::uint64_t got =
          MakeRealSystemValues(1, argv, {dir.path + "/proc", dir.path + "/cg"})->freeMemory();
      _exit(write(fds[1], &got, sizeof got) == sizeof got ? 0 : 3);
    }
    // The parent gives up its writing end before it reads. Otherwise a child that died without
    // writing would leave the read waiting forever instead of returning 0.
    close(fds[1]);
    std::uint64_t got = 0;
    const ssize_t n = read(fds[0], &got, sizeof got);
    close(fds[0]);
    int wstatus = 0;
    // Waiting collects the child, so no zombie is left behind for each case.
    waitpid(pid, &wstatus, 0);
    // The exit status is checked before the byte count, so that a failure shows the child's own
    // reason first.
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof got));
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace kav::platform
