// System values of the real process.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sysvals.h"

namespace kav::platform {
namespace {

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
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }

  Date today() override {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm) == nullptr) return Date{1980, 1, 1};
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  }

  // MemAvailable of /proc/meminfo (kB), else the free pages the system reports.
  std::uint64_t freeMemory() override {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string key;
      std::uint64_t kb = 0;
      if (fields >> key >> kb && key == "MemAvailable:") return kb * 1024;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return 0;
  }

  bool outputIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

 private:
  std::string tail_;
};

}  // namespace

std::unique_ptr<SystemValues> MakeRealSystemValues(int argc, char** argv) {
  return std::make_unique<RealSystemValues>(argc, argv);
}

}  // namespace kav::platform
