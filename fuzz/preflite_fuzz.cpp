// PREFLITE's command line: arbitrary arguments against a small set of drives (C: with a folder
// and a dated file, B: a drive with no disk in it, every other letter unmapped), with the
// free memory and today's date taken from the input. Each command line runs twice, with output
// to a pipe and to a terminal.
//
// Input: 4 bytes of free memory, one byte of the day of the month (bits 0-4; bit 6 moves the
// memory figure 16 bits up, beyond 32 bits), then the arguments, each ended by a line end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "platform/sysvals.h"
#include "preflite/preflite.h"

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
  if (data[4] & 0x40) sys.memory <<= 16;
  sys.date = {1991, 3, 1 + (data[4] & 0x1f) % 31};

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

  auto run = [&](bool terminal, std::string& text) {
    sys.terminal = terminal;
    std::ostringstream out, err;
    int code = -1;
    try {
      code = kav::preflite::RunPreflite(args, dos, sys, out, err);
    } catch (const ProgramEnd& end) {
      code = end.exitCode;
    }
    text = out.str();
    return code;
  };
  std::string piped, shown;
  const int code = run(false, piped);
  KAV_FUZZ_CHECK(code >= 0 && code <= 4);
  // A terminal sees the same, with one line end after output that does not end with one.
  KAV_FUZZ_CHECK(run(true, shown) == code);
  KAV_FUZZ_CHECK(shown == (piped.empty() || piped.back() == '\n' ? piped : piped + "\n"));
  // The check answer prints nothing; the tell answer always ends with 0 (or a bad command line).
  if (!args.empty() && args[0].size() >= 2 && (args[0][1] == 'c' || args[0][1] == 'C')) {
    KAV_FUZZ_CHECK(piped.empty());
  }
  if (!args.empty() && args[0].size() >= 2 && (args[0][1] == 't' || args[0][1] == 'T')) {
    KAV_FUZZ_CHECK(code == 0 || code == 4);
  }
  // Nothing on the disks changes.
  KAV_FUZZ_CHECK(host.writes().empty());
  return 0;
}
