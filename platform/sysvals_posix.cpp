// System values of the real process.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sysvals.h"

namespace kav::platform {
namespace {

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One decimal number (and a line end); nothing for anything else ("max").
std::optional<std::uint64_t> ReadNumber(std::string_view t) {
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
  if (t.empty() || t.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// A file holding one decimal number.
std::optional<std::uint64_t> ReadNumberFile(const std::string& path) {
  const auto text = ReadWholeFile(path);
  if (!text) return std::nullopt;
  return ReadNumber(*text);
}

// The figure after "key" in a file of "key value kB" lines (meminfo, status), in bytes.
std::optional<std::uint64_t> ReadKiBField(const std::optional<std::string>& text, const std::string& key) {
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    if (fields >> name >> kib && name == key) return kib > UINT64_MAX / 1024 ? UINT64_MAX : kib * 1024;
  }
  return std::nullopt;
}

// The figure after "key" in a file of "key value" lines in bytes (a cgroup's memory.stat).
std::optional<std::uint64_t> ReadStatField(const std::optional<std::string>& text, std::string_view key) {
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos || std::string_view(line).substr(0, blank) != key) continue;
    return ReadNumber(line.substr(blank + 1));
  }
  return std::nullopt;
}

// The least of the figures offered; nothing until one is.
class Least {
 public:
  void offer(std::uint64_t value) { least_ = least_ ? std::min(*least_, value) : value; }
  std::optional<std::uint64_t> value() const { return least_; }

 private:
  std::optional<std::uint64_t> least_;
};

std::uint64_t LeftOver(std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; }

// The soft limit of a process resource, or nothing when there is none.
std::optional<std::uint64_t> SoftLimit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// A cgroup v1 memory limit at or beyond this reads as none (v1 writes "no limit" as a number
// near 2^63).
constexpr std::uint64_t kV1NoLimit = 1ull << 62;

// What a memory control group and each group above it leave, from the group's own folder up to
// the root of its hierarchy: limit less usage. A group may be limited by a group above it, and
// inside a container the hierarchy's root is the container's own group. The usage counts the
// page cache of files read; its inactive part (inactiveKey in memory.stat) is given back before
// the limit is reached, so it is left out, as container runtimes do.
void OfferCgroup(Least& least, const std::string& root, std::string_view groupPath, const char* limitFile,
                 const char* usageFile, const char* inactiveKey, bool v1) {
  std::string group(groupPath);
  while (!group.empty() && group.back() == '/') group.pop_back();
  for (;;) {
    const std::string dir = root + group;
    // The usage is read only where there is a limit to take it from.
    const auto limit = ReadNumberFile(dir + "/" + limitFile);
    if (limit && !(v1 && *limit >= kV1NoLimit)) {
      if (const auto usage = ReadNumberFile(dir + "/" + usageFile)) {
        const auto inactive = ReadStatField(ReadWholeFile(dir + "/memory.stat"), inactiveKey);
        least.offer(LeftOver(*limit, LeftOver(*usage, inactive.value_or(0))));
      }
    }
    if (group.empty()) return;
    group.erase(group.rfind('/'));
  }
}

class RealSystemValues : public SystemValues {
 public:
  RealSystemValues(int argc, char** argv, SystemSources sources) : sources_(std::move(sources)) {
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

  // The least of: MemAvailable (else the free pages the system reports); the address-space and
  // data-size limits less what the process already uses of them; the memory cgroup's limit less
  // its usage. A source that is missing or unlimited is skipped.
  std::uint64_t freeMemory() override {
    Least least;
    if (const auto available = ReadKiBField(ReadWholeFile(sources_.proc + "/meminfo"), "MemAvailable:")) {
      least.offer(*available);
    } else {
      const long pages = ::sysconf(_SC_AVPHYS_PAGES);
      const long pageSize = ::sysconf(_SC_PAGESIZE);
      if (pages > 0 && pageSize > 0) {
        least.offer(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
      }
    }
    // What the process uses is read only when it has a limit to take it from.
    const auto addressLimit = SoftLimit(RLIMIT_AS);
    const auto dataLimit = SoftLimit(RLIMIT_DATA);
    if (addressLimit || dataLimit) {
      const auto status = ReadWholeFile(sources_.proc + "/self/status");
      if (addressLimit) least.offer(LeftOver(*addressLimit, ReadKiBField(status, "VmSize:").value_or(0)));
      if (dataLimit) least.offer(LeftOver(*dataLimit, ReadKiBField(status, "VmData:").value_or(0)));
    }
    offerCgroups(least);
    return least.value().value_or(0);
  }

  bool outputIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

 private:
  // The process's groups as self/cgroup lists them, "ID:CONTROLLERS:PATH" a line: the v2 group
  // is "0::PATH", a v1 memory group has "memory" among its controllers.
  void offerCgroups(Least& least) {
    const auto text = ReadWholeFile(sources_.proc + "/self/cgroup");
    if (!text) return;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
      const auto first = line.find(':');
      const auto second = first == std::string::npos ? first : line.find(':', first + 1);
      if (second == std::string::npos) continue;
      const std::string_view id = std::string_view(line).substr(0, first);
      const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
      const std::string_view path = std::string_view(line).substr(second + 1);
      if (path.empty() || path.front() != '/') continue;
      if (id == "0" && controllers.empty()) {
        OfferCgroup(least, sources_.cgroup, path, "memory.max", "memory.current", "inactive_file", false);
      } else if (("," + std::string(controllers) + ",").find(",memory,") != std::string::npos) {
        OfferCgroup(least, sources_.cgroup + "/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes",
                    "total_inactive_file", true);
      }
    }
  }

  SystemSources sources_;
  std::string tail_;
};

}  // namespace

std::unique_ptr<SystemValues> MakeRealSystemValues(int argc, char** argv, const SystemSources& sources) {
  return std::make_unique<RealSystemValues>(argc, argv, sources);
}

}  // namespace kav::platform
