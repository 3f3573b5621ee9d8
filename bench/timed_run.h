#pragma once
// Whole programs timed from the outside, for the benchmarks that set a program against a
// reference command.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kav::bench {

// How a child program ran: wall seconds from fork to its end, its peak resident memory, and its
// exit code (-1 when it could not be started or did not exit). ownPeak tells whether the peak
// is the started program's alone (its image after exec, read at its exit); when it is not
// (tracing is not allowed here, or the program ended without an exit stop), peakKiB is the
// child's ru_maxrss, which also counts what the child held before exec: after a fork, the
// memory of the process that started it.
struct ChildRun {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
  bool ownPeak = false;
};

namespace detail {

// The VmHWM line of a process's status file (/proc/<pid>/status, open as fd) in KiB: the peak
// resident memory of the process's present image. 0 when it cannot be read.
inline long HighWaterKiB(int fd) {
  char text[8192];
  std::size_t size = 0;
  while (size < sizeof text - 1) {
    const ssize_t n = pread(fd, text + size, sizeof text - 1 - size, static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  text[size] = '\0';
  const char* line = std::strstr(text, "\nVmHWM:");
  return line == nullptr ? 0 : std::strtol(line + 7, nullptr, 10);
}

// Runs the child as RunChild does. With ownPeak the child is traced from fork to exit, stopped
// only at its exit (and by signals, which go on to it as they came), so that the peak of its
// image after exec can be read while it stands there. The tracing costs one stop per run,
// the same for every program; the child's status file is opened while it runs, ahead of the
// stop.
inline ChildRun Run(const std::vector<std::string>& args, const std::string& dir, const std::string& input,
                    const std::vector<std::pair<std::string, std::string>>& env, bool ownPeak) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child waits at this pipe until it is traced: until the end this process writes to is
  // closed.
  int gate[2] = {-1, -1};
  if (ownPeak && pipe2(gate, O_CLOEXEC) != 0) ownPeak = false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (ownPeak) {
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
    }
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
  int statusFile = -1;
  bool traced = false;
  if (ownPeak) {
    close(gate[0]);
    // Seized, not attached: no stop at exec, and a stop signal can hold the child as it would
    // hold it untraced. Where tracing is refused the child runs untraced.
    traced = pid > 0 && ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) == 0;
    close(gate[1]);
    if (traced) {
      char path[40];
      std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
      statusFile = open(path, O_RDONLY | O_CLOEXEC);
    }
  }
  if (pid < 0) return r;
  int status = 0;
  rusage usage{};
  long peak = 0;
  for (;;) {
    if (wait4(pid, &status, 0, &usage) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!WIFSTOPPED(status)) {
      r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      r.ownPeak = peak > 0;
      r.peakKiB = r.ownPeak ? peak : usage.ru_maxrss;
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    const int event = status >> 16;
    const int sig = WSTOPSIG(status);
    if (event == PTRACE_EVENT_EXIT) {
      if (statusFile >= 0) peak = HighWaterKiB(statusFile);
      ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    } else if (event == PTRACE_EVENT_STOP && sig != SIGTRAP) {
      ptrace(PTRACE_LISTEN, pid, nullptr, nullptr);  // stopped by a signal: held until SIGCONT
    } else if (event == PTRACE_EVENT_STOP) {
      ptrace(PTRACE_CONT, pid, nullptr, nullptr);  // a stop ended
    } else {
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));  // a signal for it
    }
  }
  if (statusFile >= 0) close(statusFile);
  return r;
}

}  // namespace detail

// Runs a program (found on PATH unless the name has a "/") in dir ("" for this one), with
// input from the file named (or /dev/null), output to /dev/null and the environment variables
// named (name and value) set; waits for it. A folder or input that cannot be opened, or a
// program that cannot be run, ends the child with 126 or 127. The peak memory is the
// program's own where the system lets this process trace its child; a caller that does not
// print it passes Peak::kRusage and spares the run the stop at its exit.
enum class Peak { kOwn, kRusage };
inline ChildRun RunChild(const std::vector<std::string>& args, const std::string& dir = "",
                         const std::string& input = "",
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         Peak peak = Peak::kOwn) {
  return detail::Run(args, dir, input, env, peak == Peak::kOwn);
}

// Wall seconds of one run with input and output on /dev/null; a negative value when it could
// not run or ended with another exit code than the one expected. The child is not traced.
inline double RunOnce(const std::vector<std::string>& args, int expectedCode = 0) {
  const ChildRun r = RunChild(args, "", "", {}, Peak::kRusage);
  return r.status >= 0 && r.status == expectedCode ? r.seconds : -1;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace kav::bench
