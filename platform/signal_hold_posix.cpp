// Holding back the ending signals with the thread's signal mask.
#include <csignal>
#include <cstring>

#include <pthread.h>

#include "platform/signal_hold.h"

namespace kav::platform {

// The constructor blocks the three signals and saves the thread's previous mask as raw bytes; the
// destructor, on the same thread, reinstates that mask, so an inner hold leaves them blocked for
// the outer one.
static_assert(sizeof(sigset_t) <= 256, "the saved mask fits");

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigset_t before;
  if (::pthread_sigmask(SIG_BLOCK, &block, &before) == 0) {
    std::memcpy(saved_, &before, sizeof before);
    held_ = true;
  }
}

EndingSignalsHeld::~EndingSignalsHeld() {
  // If blocking failed, saved_ was never filled, and restoring it would install an indeterminate
  // mask.
  if (!held_) return;
  sigset_t before;
  std::memcpy(&before, saved_, sizeof before);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace kav::platform
