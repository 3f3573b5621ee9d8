#pragma once
// Holds back the signals that end the program (SIGINT, SIGTERM, SIGHUP) for as long as the
// object lives, in this thread: one that arrives meanwhile is delivered when it goes. For a
// change that must reach the disk whole. A no-op on a host without such signals.

namespace kav::platform {

class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  unsigned char saved_[256];  // the signal mask before (a sigset_t fits)
  bool held_ = false;
};

}  // namespace kav::platform
