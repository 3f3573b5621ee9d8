// startup_bench: the start-up of `kavutil /V` and `preflite mt` against a program that does
// nothing (int main(){} built with -O2), each started in turn so that a drift of the machine's
// speed affects both alike.
//
//   startup_bench [PAIRS [PROGRAM ARGUMENT...]]
//
// Each program runs PAIRS times (default 400) with its output thrown away; printed per program:
// the median wall time of it and of the empty program, and their ratio. A program named after
// PAIRS is measured in place of the two.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timed_run.h"

namespace {

using kav::bench::Median;
using kav::bench::RunOnce;

bool Compare(const char* title, const std::vector<std::string>& program, int pairs) {
  const std::vector<std::string> empty = {std::string(KAV_BIN_DIR) + "/empty_main"};
  std::vector<double> a, b;
  for (int i = 0; i < 20; ++i) RunOnce(program), RunOnce(empty);  // warm the caches
  for (int i = 0; i < pairs; ++i) {
    const double ta = RunOnce(program);
    const double tb = RunOnce(empty);
    if (ta < 0 || tb < 0) {
      std::fprintf(stderr, "startup_bench: %s failed\n", ta < 0 ? program[0].c_str() : empty[0].c_str());
      return false;
    }
    a.push_back(ta);
    b.push_back(tb);
  }
  const double ma = Median(a), mb = Median(b);
  std::printf("%-16s %8.1f us   int main(){} %8.1f us   ratio %5.2f (target 1.20)\n", title, ma * 1e6,
              mb * 1e6, ma / mb);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  const std::string bin = KAV_BIN_DIR;
  if (argc > 2) return Compare(argv[2], std::vector<std::string>(argv + 2, argv + argc), pairs) ? 0 : 1;
  bool ok = Compare("kavutil /V", {bin + "/kavutil", "/V"}, pairs);
  ok = Compare("preflite mt", {bin + "/preflite", "mt"}, pairs) && ok;
  return ok ? 0 : 1;
}
