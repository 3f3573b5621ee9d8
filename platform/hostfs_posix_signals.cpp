// The files a signal removes before it ends the program, and the handlers that hand the signal
// on to those that were in place before.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "platform/hostfs_posix_parts.h"

namespace kav::platform::posixhost {

Armed gArmed[2];

namespace {

// The files a signal removes before it ends the program (the work file being written, and the
// disk check's probe file), and the handlers that were in place before this one, which it then
// hands the signal to. Set up at the first file armed. Each file is removed by its name in the
// descriptor of the folder it was made in (dir), or, for a path that is not confined, by that
// path (dir -1). Changed only with the ending signals blocked in the thread that changes them;
// they reach no other thread of the program (the console's painter blocks them).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kEndingSignals)];
bool gHandlersSet = false;

extern "C" void RemoveWorkFileOnSignal(int sig, siginfo_t* info, void* context) {
  for (Armed& a : gArmed) {
    if (a.armed == 0) continue;
    ::unlinkat(a.dir >= 0 ? a.dir : AT_FDCWD, a.name, 0);
    a.armed = 0;
  }
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] != sig) continue;
    const struct sigaction& before = gPrevious[i];
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
      before.sa_sigaction(sig, info, context);
      return;
    }
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
      return;
    }
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void SetWorkFileHandlers() {
  if (gHandlersSet) return;
  gHandlersSet = true;
  struct sigaction sa {};
  sa.sa_sigaction = RemoveWorkFileOnSignal;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &gPrevious[i]);
    // A signal the program was started to ignore stays ignored.
    if ((gPrevious[i].sa_flags & SA_SIGINFO) == 0 && gPrevious[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kEndingSignals[i], &sa, nullptr);
  }
}

}  // namespace

void ArmFile(std::size_t slot, int dir, const std::string& name, const std::string& given) {
  sigset_t ending, before;
  sigemptyset(&ending);
  for (const int sig : kEndingSignals) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  Armed& a = gArmed[slot];
  a.armed = 0;
  if (a.dir >= 0) ::close(a.dir);
  a.dir = -1;
  a.given.clear();
  if (!name.empty() && name.size() < sizeof a.name) {
    SetWorkFileHandlers();
    std::memcpy(a.name, name.c_str(), name.size() + 1);
    a.dir = dir;
    a.given = given;
    a.armed = 1;
  } else if (dir >= 0) {
    ::close(dir);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace kav::platform::posixhost
