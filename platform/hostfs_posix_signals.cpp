// The files a signal removes before it ends the program, and the handlers that hand the signal
// on to those that were in place before.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/hostfs_posix_parts.h"

namespace kav::platform::posixhost {

Armed gArmed[kArmedSlots];
char gArmedNames[kArmedSlots][PATH_MAX];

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
    ::unlinkat(a.dir >= 0 ? a.dir : AT_FDCWD, ArmedName(a), 0);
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

namespace {

// Blocks the ending signals in this thread while it lives, so that the handler never sees a slot
// half filled or half emptied.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int sig : kEndingSignals) sigaddset(&ending, sig);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

std::uint64_t gGenerations = 0;

void Empty(Armed& a) {
  a.armed = 0;
  if (a.dir >= 0) ::close(a.dir);
  a.dir = -1;
  a.given.clear();
}

}  // namespace

std::uint64_t ArmFile(int dir, const std::string& name, const std::string& given) {
  const EndingSignalsHeld held;
  std::size_t slot = 0;
  while (slot < kArmedSlots && gArmed[slot].armed != 0) ++slot;
  if (name.empty() || name.size() >= sizeof gArmedNames[0] || slot == kArmedSlots) {
    if (dir >= 0) ::close(dir);
    return 0;
  }
  SetWorkFileHandlers();
  Armed& a = gArmed[slot];
  std::memcpy(ArmedName(a), name.c_str(), name.size() + 1);
  a.dir = dir;
  a.given = given;
  a.generation = ++gGenerations;
  a.armed = 1;
  return a.generation * kArmedSlots + slot + 1;
}

Armed* ArmedSlot(std::uint64_t token) {
  if (token == 0) return nullptr;
  Armed& a = gArmed[(token - 1) % kArmedSlots];
  return a.armed != 0 && a.generation == (token - 1) / kArmedSlots ? &a : nullptr;
}

void DisarmFile(std::uint64_t token) {
  if (token == 0) return;  // nothing armed
  const EndingSignalsHeld held;
  if (Armed* a = ArmedSlot(token)) Empty(*a);
}

}  // namespace kav::platform::posixhost
