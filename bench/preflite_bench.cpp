// preflite_bench: `preflite ft`, `fv` and `dt` on one name in a folder of 50,000 files, against
// the host's `stat` of the same file, each started in turn so that a drift of the machine's speed
// affects them alike.
//
//   preflite_bench [ROUNDS [FILES]]
//
// The folder (FILES files, default 50000: KA1J0002.DAT, the name asked for, and F0000001.DAT
// on) lies in a scratch folder below the temp directory and is drive A:. Each command runs ROUNDS
// times (default 300) with its output thrown away. Printed per command: its median wall time,
// that of stat in the same rounds, and their ratio (target 1.5). A name that is not there, which
// the program must look for in the whole folder, is printed for comparison, without a target.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "timed_run.h"

namespace {

using kav::bench::Median;
using kav::bench::RunOnce;

namespace fs = std::filesystem;

struct Command {
  const char* title;
  std::vector<std::string> args;
  int code;       // the exit code it must end with
  bool targeted;  // held to the target
  std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int files = argc > 2 ? std::max(3, std::atoi(argv[2])) : 50000;

  std::string tmpl = (fs::temp_directory_path() / "preflite-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("preflite_bench: scratch folder");
    return 1;
  }
  const fs::path dir = tmpl;
  std::ofstream(dir / "KA1J0002.DAT") << "x";
  for (int i = 1; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.DAT", i);
    std::ofstream(dir / name) << "x";
  }
  setenv("KAVDRIVES", ("A=" + dir.string()).c_str(), 1);

  const std::string preflite = std::string(KAV_BIN_DIR) + "/preflite";
  const std::string file = (dir / "KA1J0002.DAT").string();
  std::vector<Command> commands = {
      {"stat", {"stat", file}, 0, false, {}},
      {"preflite ft", {preflite, "ft", "A:\\KA1J0002.DAT"}, 0, true, {}},
      {"preflite fv", {preflite, "fv", "A:\\KA1J0002.DAT", "01/01/90"}, 1, true, {}},
      {"preflite dt", {preflite, "dt", "A:\\KA1J0002.DAT"}, 0, true, {}},
      {"preflite dv (missing)", {preflite, "dv", "A:\\NOFILE.DAT"}, 2, false, {}},
  };
  bool ok = true;
  for (int round = -20; round < rounds && ok; ++round) {  // 20 rounds warm the caches
    for (Command& c : commands) {
      const double t = RunOnce(c.args, c.code);
      if (t < 0) {
        std::fprintf(stderr, "preflite_bench: %s failed\n", c.title);
        ok = false;
        break;
      }
      if (round >= 0) c.times.push_back(t);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ok) return 1;

  const double stat = Median(commands[0].times);
  std::printf("%d files in the folder, %d rounds, medians\n", files, rounds);
  for (const Command& c : commands) {
    const double m = Median(c.times);
    std::printf("%-22s %8.1f us   stat %8.1f us   ratio %5.2f%s\n", c.title, m * 1e6, stat * 1e6, m / stat,
                c.targeted ? " (target 1.50)" : "");
  }
  return 0;
}
