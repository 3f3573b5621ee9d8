#pragma once
// Whole programs timed from the outside, for the benchmarks that set a program against a
// reference command.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kav::bench {

// How a child program ran: wall seconds from fork to its end, its peak resident memory, and its
// exit code (-1 when it could not be started or did not exit).
struct ChildRun {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Runs a program (found on PATH unless the name has a "/") in dir ("" for this one), with
// input from the file named (or /dev/null), output to /dev/null and the environment variables
// named (name and value) set; waits for it. A folder or input that cannot be opened, or a
// program that cannot be run, ends the child with 126 or 127.
inline ChildRun RunChild(const std::vector<std::string>& args, const std::string& dir = "",
                         const std::string& input = "",
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  ChildRun r;
  if (pid < 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Wall seconds of one run with input and output on /dev/null; a negative value when it could
// not run or ended with another exit code than the one expected.
inline double RunOnce(const std::vector<std::string>& args, int expectedCode = 0) {
  const ChildRun r = RunChild(args);
  return r.status >= 0 && r.status == expectedCode ? r.seconds : -1;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace kav::bench
