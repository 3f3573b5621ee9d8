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
  // Memory the host can still give the program, in bytes.
  virtual std::uint64_t freeMemory() = 0;
  // Is standard output a terminal (not a pipe or a file)?
  virtual bool outputIsTerminal() = 0;
};

// The real process: argv after the program name.
std::unique_ptr<SystemValues> MakeRealSystemValues(int argc, char** argv);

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
