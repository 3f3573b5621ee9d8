#pragma once
// System values: command tail, environment, date, free memory.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kav::platform {

struct Date {
  int year = 0, month = 0, day = 0;
};

class SystemValues {
 public:
  virtual ~SystemValues() = default;
  // The command tail: the arguments joined by single blanks.
  virtual std::string commandTail() = 0;
  virtual std::optional<std::string> getEnv(const std::string& name) = 0;
  virtual Date today() = 0;
  // Memory the process can still get, in bytes: the least of what the machine has available,
  // what the process's limits leave it and what its memory control group leaves it.
  virtual std::uint64_t freeMemory() = 0;
  // Is standard output a terminal (not a pipe or a file)?
  virtual bool outputIsTerminal() = 0;
};

// Where the real process finds its memory figures on a POSIX host: the proc file system
// (meminfo, self/status, self/cgroup) and the root of the cgroup file system, under which a
// cgroup v2 hierarchy lies directly and a v1 memory hierarchy in "memory". Tests point them at
// folders laid out the same way.
struct SystemSources {
  std::string proc = "/proc";
  std::string cgroup = "/sys/fs/cgroup";
};

// The real process: argv after the program name.
std::unique_ptr<SystemValues> MakeRealSystemValues(int argc, char** argv, const SystemSources& sources = {});

class FakeSystemValues : public SystemValues {
 public:
  std::string tail;
  std::map<std::string, std::string> env;
  Date date{1991, 3, 5};
  std::uint64_t memory = 300000;
  bool terminal = false;
  std::string commandTail() override { return tail; }
  std::optional<std::string> getEnv(const std::string& name) override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  Date today() override { return date; }
  std::uint64_t freeMemory() override { return memory; }
  bool outputIsTerminal() override { return terminal; }
};

}  // namespace kav::platform
