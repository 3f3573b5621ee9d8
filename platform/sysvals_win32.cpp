// System values of the real process on Windows.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <string>

#include "platform/sysvals.h"
#include "platform/win32_text.h"

namespace kav::platform {
namespace {

// What a job object lets the process still take, when the process is in a job with a memory
// limit: the process limit less what the process has committed, the job limit less what the
// whole job has committed.
std::uint64_t JobRoom(std::uint64_t room) {
  BOOL inJob = FALSE;
  if (!::IsProcessInJob(::GetCurrentProcess(), nullptr, &inJob) || !inJob) return room;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr))
    return room;
  const DWORD flags = limits.BasicLimitInformation.LimitFlags;
  if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    std::uint64_t used = 0;
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters))
      used = counters.PrivateUsage;
    const std::uint64_t limit = limits.ProcessMemoryLimit;
    room = std::min(room, limit > used ? limit - used : 0);
  }
  if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
    // The job's committed memory now; where Windows cannot say, its peak stands in.
    struct {
      ULONG64 JobMemory;
      ULONG64 PeakJobMemoryUsed;
    } usage{};
    constexpr auto kJobObjectMemoryUsageInformation = static_cast<JOBOBJECTINFOCLASS>(28);
    std::uint64_t used = limits.PeakJobMemoryUsed;
    if (::QueryInformationJobObject(nullptr, kJobObjectMemoryUsageInformation, &usage, sizeof usage, nullptr))
      used = usage.JobMemory;
    const std::uint64_t limit = limits.JobMemoryLimit;
    room = std::min(room, limit > used ? limit - used : 0);
  }
  return room;
}

class RealSystemValues : public SystemValues {
 public:
  RealSystemValues(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      if (i > 1) tail_ += ' ';
      tail_ += argv[i];
    }
  }

  std::string commandTail() override { return tail_; }

  std::optional<std::string> getEnv(const std::string& name) override {
    const std::wstring wname = Widen(name);
    const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::wstring value(n, L'\0');
    value.resize(::GetEnvironmentVariableW(wname.c_str(), value.data(), n));
    return Narrow(value);
  }

  Date today() override {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return Date{t.wYear, t.wMonth, t.wDay};
  }

  bool outputIsTerminal() override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }

  // The physical memory still available, bounded by the memory limit of a job object.
  std::uint64_t freeMemory() override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return 0;
    return JobRoom(status.ullAvailPhys);
  }

 private:
  std::string tail_;
};

}  // namespace

// Windows answers for its memory itself: the POSIX sources are not looked at.
std::unique_ptr<SystemValues> MakeRealSystemValues(int argc, char** argv, const SystemSources&) {
  return std::make_unique<RealSystemValues>(argc, argv);
}

}  // namespace kav::platform
