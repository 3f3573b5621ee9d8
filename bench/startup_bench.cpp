// startup_bench: the start-up of `kavutil /V` against a program that does nothing
// (int main(){} built with -O2), and `preflite mt` against it and against mt_reads, a program
// making the same reads of the memory files and limits; each started in turn with its
// reference, so that a drift of the machine's speed affects both alike.
//
//   startup_bench [PAIRS [PROGRAM ARGUMENT...]]
//
// Each program runs PAIRS times (default 400) with its output thrown away; printed per program:
// the median wall time of it and of its reference, the median of the pairs' ratios and its
// target. A program named after PAIRS is measured against the empty program in place of these.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timed_run.h"

namespace {

using kav::bench::Median;
using kav::bench::RunOnce;

bool Compare(const char* title, const std::vector<std::string>& program, int pairs, const char* refTitle = "int main(){}",
             const std::string& ref = "empty_main", double target = 1.05) {
  const std::vector<std::string> reference = {std::string(KAV_BIN_DIR) + "/" + ref};
  std::vector<double> a, b, ratio;
  for (int i = 0; i < 20; ++i) RunOnce(program), RunOnce(reference);  // warm the caches
  for (int i = 0; i < pairs; ++i) {
    // Each goes first in every other pair.
    const bool first = i % 2 == 0;
    const double tb0 = first ? 0 : RunOnce(reference);
    const double ta = RunOnce(program);
    const double tb = first ? RunOnce(reference) : tb0;
    if (ta < 0 || tb < 0) {
      std::fprintf(stderr, "startup_bench: %s failed\n", ta < 0 ? program[0].c_str() : reference[0].c_str());
      return false;
    }
    a.push_back(ta);
    b.push_back(tb);
    ratio.push_back(ta / tb);
  }
  std::printf("%-16s %8.1f us   %-14s %8.1f us   ratio %5.2f (target %.2f)\n", title, Median(a) * 1e6, refTitle,
              Median(b) * 1e6, Median(ratio), target);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  const std::string bin = KAV_BIN_DIR;
  if (argc > 2) return Compare(argv[2], std::vector<std::string>(argv + 2, argv + argc), pairs) ? 0 : 1;
  bool ok = Compare("kavutil /V", {bin + "/kavutil", "/V"}, pairs);
  ok = Compare("preflite mt", {bin + "/preflite", "mt"}, pairs, "mt_reads", "mt_reads", 1.1) && ok;
  ok = Compare("preflite mt", {bin + "/preflite", "mt"}, pairs, "int main(){}", "empty_main", 1.2) && ok;
  return ok ? 0 : 1;
}
