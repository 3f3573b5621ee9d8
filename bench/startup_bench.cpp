// startup_bench: the start-up of `kavutil /V` and `preflite mt` against a program that does
// nothing (int main(){} built with -O2), each started in turn so that a drift of the machine's
// speed affects both alike.
//
//   startup_bench [PAIRS [PROGRAM ARGUMENT...]]
//
// Each program runs PAIRS times (default 400) with its output thrown away; printed per program:
// the median wall time of it and of the empty program, and their ratio. A program named after
// PAIRS is measured in place of the two.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Wall seconds from fork to the child's end, or a negative value when it failed.
double RunOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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
