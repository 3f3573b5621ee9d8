// PREFLITE's command line: arbitrary arguments against a small set of drives (C: with a folder
// and a dated file, B: a drive with no disk in it, every other letter unmapped), with the
// free memory and today's date taken from the input.
//
// Input: 4 bytes of free memory, one byte of the day of the month, then the arguments, each
// ended by a line end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "platform/sysvals.h"
#include "preflite/preflite.h"

#define KAV_FUZZ_CHECK(cond)                                                        \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      __builtin_trap();                                                             \
    }                                                                               \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kav::platform;
  if (size < 5) return 0;
  MemoryHostFs host;
  host.setCapacity(1u << 20);
  host.writeFile("/c/KAV20/KAVUSER.DAT", std::string(256, 'x'));
  host.setMtime("/c/KAV20/KAVUSER.DAT", 668174400);  // 5 March 1991
  host.writeFile("/c/CONFIG.SYS", "FILES=30\r\n");
  host.setWorkingDirectory("/c");
  DosFileSystem dos(host, "C=/c;B=/nodisk");

  FakeSystemValues sys;
  sys.memory = static_cast<std::uint64_t>(data[0]) | static_cast<std::uint64_t>(data[1]) << 8 |
               static_cast<std::uint64_t>(data[2]) << 16 | static_cast<std::uint64_t>(data[3]) << 24;
  sys.date = {1991, 3, 1 + data[4] % 31};

  std::vector<std::string> args;
  std::string arg;
  for (std::size_t i = 5; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      args.push_back(arg);
      arg.clear();
    } else if (c != '\0') {  // a command line holds no NUL
      arg += c;
    }
  }
  if (!arg.empty()) args.push_back(arg);

  std::ostringstream out;
  int code = -1;
  try {
    code = kav::preflite::RunPreflite(args, dos, sys, out);
  } catch (const ProgramEnd& end) {
    code = end.exitCode;
  }
  KAV_FUZZ_CHECK(code >= 0 && code <= 4);
  // Nothing on the disks changes.
  KAV_FUZZ_CHECK(host.writes().empty());
  return 0;
}
