// The back ends for the real standard input and output.
//
// A terminal gets raw input and a repaint of the 80 x 25 model at its top left, on its alternate
// screen where it has one: each paint compares the model with what was painted last and writes
// only the cells that changed, with a colour code only where the attribute changes. Paints come
// before every read and, paced, while the program works (a thread of the back end paints what
// is due when the program is busy). A terminal smaller than the screen shows a notice instead
// and answers are not read until it is large enough. A resize repaints at once; a stop
// (SIGTSTP) puts the terminal back and a continue (SIGCONT) takes it again. The terminal is put
// back on restore(), on destruction and on SIGINT/SIGTERM/SIGHUP. Anything else (a pipe, a
// file, a log, TERM=dumb, a terminal that cannot move its cursor) gets a plain transcript of
// what is printed and no escape sequences.
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace kav::platform {
namespace {

void WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // nowhere to write to: give up rather than spin
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// PC colour numbers in the order of the ANSI colour codes.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendAttribute(std::string& out, std::uint8_t attr, bool monochrome) {
  if (monochrome) {
    const std::uint8_t mono = MonochromeAttribute(attr);
    out += mono == 0x70 ? "\x1b[0;7m" : mono == 0x0F ? "\x1b[0;1m" : "\x1b[0m";
    return;
  }
  const int fg = attr & 15;
  const int bg = (attr >> 4) & 7;
  out += "\x1b[0;";
  out += std::to_string((fg >= 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  out += ";";
  out += std::to_string(40 + kAnsiColour[bg]);
  if ((attr & 0x80) != 0) out += ";5";
  out += "m";
}

void AppendMove(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// The row where the shell goes on when the program ends on a terminal without an alternate
// screen: below the cursor and below everything visible, so that the last message (an abort
// reason, say) stays on the screen. Past the bottom row the terminal has to scroll once.
int EndRow(const Screen& screen) {
  int row = screen.col() > 1 ? screen.row() + 1 : screen.row();
  for (int r = kRows; r >= row; --r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = screen.cell(r, c);
      if (cell.ch != ' ' || (cell.attr & 0x70) != 0) return r + 1;
    }
  }
  return row;
}

// Puts the cursor on the end row (0: not known, stay where it is) and starts a fresh line
// there only when the bottom has been reached.
std::size_t AppendEndMove(char* out, int endRow, int termRows) {
  std::size_t n = 0;
  if (endRow <= 0) {
    out[n++] = '\r';
    out[n++] = '\n';
    return n;
  }
  const bool scroll = endRow > termRows;
  int row = scroll ? termRows : endRow;
  char digits[12];
  std::size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + row % 10);
    row /= 10;
  } while (row > 0 && d < sizeof digits);
  out[n++] = '\x1b';
  out[n++] = '[';
  while (d > 0) out[n++] = digits[--d];
  for (const char c : {';', '1', 'H'}) out[n++] = c;
  if (scroll) {
    out[n++] = '\r';
    out[n++] = '\n';
  }
  return n;
}

// The terminal's size; nullopt when it cannot be told.
std::optional<std::pair<int, int>> TerminalSize() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return std::nullopt;
  return std::pair<int, int>(ws.ws_row, ws.ws_col);
}

bool TooSmall() { return !SizeGate::Room(TerminalSize()); }

// What the terminal description of TERM says about the abilities the screen depends on.
struct TermCaps {
  bool cursorAddress = true;
  bool alternateScreen = true;
  bool colours = true;  // at least the eight ANSI colours
};

// Reads the compiled terminal description of the name from the usual places. A terminal whose
// description is not found is taken as an ANSI terminal that has both.
TermCaps ReadTermCaps(const std::string& term) {
  TermCaps caps;
  if (term.empty() || term.find('/') != std::string::npos) return caps;
  std::vector<std::string> dirs;
  auto addList = [&dirs](const char* list) {
    if (list == nullptr) return;
    std::string all = list;
    std::size_t at = 0;
    while (at <= all.size()) {
      std::size_t end = all.find(':', at);
      if (end == std::string::npos) end = all.size();
      if (end > at) dirs.push_back(all.substr(at, end - at));
      at = end + 1;
    }
  };
  addList(std::getenv("TERMINFO"));
  if (const char* home = std::getenv("HOME")) dirs.push_back(std::string(home) + "/.terminfo");
  addList(std::getenv("TERMINFO_DIRS"));
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) dirs.push_back(d);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      std::ifstream in(dir + "/" + sub + "/" + term, std::ios::binary);
      if (!in) continue;
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto word = [&bytes](std::size_t at) -> int {
        if (at + 1 >= bytes.size()) return -1;
        return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                         (static_cast<unsigned char>(bytes[at + 1]) << 8));
      };
      const int magic = word(0);
      const std::size_t numberSize = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
      if (numberSize == 0) return caps;  // a format not known here: assume the usual
      const int names = word(2), bools = word(4), numbers = word(6), strings = word(8);
      if (names < 0 || bools < 0 || numbers < 0 || strings < 0) return caps;
      std::size_t offsets = 12 + static_cast<std::size_t>(names + bools);
      offsets += offsets % 2;
      const std::size_t numbersAt = offsets;
      offsets += static_cast<std::size_t>(numbers) * numberSize;
      auto has = [&](int index) { return index < strings && word(offsets + 2 * static_cast<std::size_t>(index)) >= 0; };
      caps.cursorAddress = has(10);    // cup
      caps.alternateScreen = has(28);  // smcup
      // colors: absent (or cancelled, negative) means a terminal without colours.
      auto number = [&](int index) -> std::int64_t {
        if (index >= numbers) return -1;
        const std::size_t at = numbersAt + static_cast<std::size_t>(index) * numberSize;
        if (numberSize == 2) return word(at);
        if (at + 3 >= bytes.size()) return -1;
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return static_cast<std::int32_t>(v);
      };
      caps.colours = number(13) >= 8;  // colors
      return caps;
    }
  }
  return caps;
}

// One thread owns the terminal: the painter. From the start of the back end to its end it alone
// writes to the terminal and changes its modes; the program's thread (the reader) hands it the
// screen, waits for the paint before it reads, and takes the terminal back only once the painter
// has ended. The signal handlers record what happened and wake the painter, which acts on it:
//
// - SIGWINCH, SIGCONT, SIGTSTP (an outside stop or Ctrl-Z) and the wake-up signal are blocked in
//   both threads except while the painter waits in ppoll (and, the wake-up alone, while the reader
//   waits for input). A signal sent while its thread is busy stays pending until it waits again.
// - The ending signals are blocked in the painter, so they reach the reader wherever it is (a wait
//   for a key, a copy). Their handler asks the painter to put the terminal back and waits; the
//   painter does, then ends the program by the same signal, so its exit status is the signal's.
//   A handler installed later over this one (the removal of a work file) runs first and hands the
//   signal on.
//
// Waking up takes no file descriptors (a program near its open-file limit keeps them all). What
// the handlers reach is atomic; the terminal settings to put back are written before the painter
// starts and only read after.
termios g_savedTermios{};
std::atomic<int> g_endSignal{0};
std::atomic<bool> g_stopAsked{false};
std::atomic<bool> g_resized{false};
std::atomic<bool> g_continued{false};
std::atomic<bool> g_painterRunning{false};
pthread_t g_painter{};  // set before g_painterRunning
// What is in force, for a handler that has to put the terminal back itself (no painter answers).
std::atomic<int> g_rawActive{0};
std::atomic<int> g_altActive{0};  // the alternate screen is shown
std::atomic<int> g_endRow{0};
std::atomic<int> g_termRows{kRows};
constexpr int kWakeSignal = SIGURG;  // ignored by default, so nothing else sends it to us
constexpr char kResetText[] = "\x1b[0m\x1b[?25h";
constexpr char kLeaveAlternate[] = "\x1b[?1049l";
constexpr char kEnterAlternate[] = "\x1b[?1049h";
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGTSTP, SIGCONT, SIGWINCH, kWakeSignal};
// How long an ending signal's handler waits for the painter before it puts the terminal back itself.
constexpr int kEndWaitMs = 2000;

sigset_t SetOf(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : signals) sigaddset(&set, sig);
  return set;
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

// Puts the terminal back from the state the handlers can see (async-signal-safe): only where no
// painter can answer.
void PutTerminalBackHere() {
  if (g_rawActive.load() == 0) return;
  char text[64];
  std::size_t n = sizeof kResetText - 1;
  std::memcpy(text, kResetText, n);
  if (g_altActive.load() != 0) {
    std::memcpy(text + n, kLeaveAlternate, sizeof kLeaveAlternate - 1);
    n += sizeof kLeaveAlternate - 1;
  } else {
    n += AppendEndMove(text + n, g_endRow.load(), g_termRows.load());
  }
  WriteAll(STDOUT_FILENO, text, n);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
  g_rawActive.store(0);
  g_altActive.store(0);
}

// Ends the program by the signal, with the action it has by default.
[[noreturn]] void EndBySignal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  const sigset_t set = SetOf({sig});
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // a signal whose default is not to end the program
}

extern "C" void EndOnSignal(int sig) {
  if (g_painterRunning.load() && ::pthread_equal(::pthread_self(), g_painter) == 0) {
    int none = 0;
    g_endSignal.compare_exchange_strong(none, sig);
    ::pthread_kill(g_painter, kWakeSignal);
    // The painter puts the terminal back and ends the program; this waits for it.
    for (int waited = 0; waited < kEndWaitMs; waited += 10) {
      timespec t{0, 10 * 1000000L};
      ::nanosleep(&t, nullptr);
    }
  }
  PutTerminalBackHere();
  EndBySignal(sig);
}

extern "C" void StopOnSignal(int) { g_stopAsked.store(true); }
extern "C" void ContinueOnSignal(int) { g_continued.store(true); }
extern "C" void ResizeOnSignal(int) { g_resized.store(true); }
extern "C" void WakeOnSignal(int) {}  // only ends the wait it arrives in

// The signals that only get in while a thread waits.
sigset_t WaitSignals() { return SetOf({SIGWINCH, SIGCONT, SIGTSTP, kWakeSignal}); }

// The thread's signal mask with the signals removed: what it lets in while it waits.
sigset_t LettingIn(std::initializer_list<int> signals) {
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (const int sig : signals) sigdelset(&mask, sig);
  return mask;
}

// The window size a terminal smaller than the screen is asked for (CSI 8 ; rows ; cols t): at
// least 80 x 25, a larger side kept. The terminal has granted it when, soon after, its size is
// what was asked; then the old size is asked for again at the end, if the size is still the one
// granted. A terminal that ignores the request (tmux, most others) just keeps its size.
struct SizeRequest {
  std::pair<int, int> old{0, 0}, asked{0, 0};
  std::int64_t at = -1;  // when it was asked; -1: not asked
  bool granted = false;
  static constexpr std::int64_t kGrantMs = 1500;
};

std::string WindowSizeText(std::pair<int, int> size) {
  return "\x1b[8;" + std::to_string(size.first) + ";" + std::to_string(size.second) + "t";
}

class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend(bool alternateScreen, bool monochrome) : useAlternate_(alternateScreen), monochrome_(monochrome) {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);  // Ctrl-C and Ctrl-Z still signal
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-C ends the program and Ctrl-Z suspends it, the terminal put back either way; quitting
    // from the keyboard is left off.
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw_ = raw;
    g_savedTermios = saved_;
    g_endSignal.store(0);
    g_stopAsked.store(false);
    g_resized.store(false);
    g_continued.store(false);
    const sigset_t waitSignals = WaitSignals();
    ::pthread_sigmask(SIG_BLOCK, &waitSignals, &oldMask_);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction sa {};
      const int sig = kSignals[i];
      sa.sa_handler = sig == SIGTSTP    ? StopOnSignal
                      : sig == SIGCONT  ? ContinueOnSignal
                      : sig == SIGWINCH ? ResizeOnSignal
                      : sig == kWakeSignal ? WakeOnSignal
                                           : EndOnSignal;
      // One ending signal at a time: a second one waits for the end the first one began.
      sa.sa_mask = EndingSignals();
      ::sigaction(sig, &sa, &oldActions_[i]);
    }
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      restoreSignals();
      return;
    }
    g_rawActive.store(1);
    active_ = true;
    askForRoom();
    reader_ = ::pthread_self();
    // The painter starts with the ending signals blocked as well: they are the reader's.
    const sigset_t ending = EndingSignals();
    sigset_t readerMask;
    ::pthread_sigmask(SIG_BLOCK, &ending, &readerMask);
    try {
      thread_ = std::thread([this] { paintWhenDue(); });
    } catch (...) {
      // No painter (no room for its thread): the terminal is put back before the failure goes on.
      ::pthread_sigmask(SIG_SETMASK, &readerMask, nullptr);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
      g_rawActive.store(0);
      active_ = false;
      restoreSignals();
      throw;
    }
    painterThread_ = thread_.native_handle();
    g_painter = painterThread_;
    g_painterRunning.store(true);
    ::pthread_sigmask(SIG_SETMASK, &readerMask, nullptr);
  }
  ~TerminalBackend() override { restore({}); }
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Paints now and waits until the painter has done it (before a read: the user waits for it).
  // The painter wakes the reader when it has; an ending signal gets in meanwhile.
  void present(const Screen& screen) override {
    if (!active_) return;
    std::uint64_t want = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      mail_ = screen;
      want = ++asked_;
    }
    wakePainter();
    const sigset_t waiting = LettingIn({kWakeSignal});
    while (answered_.load() < want) ::ppoll(nullptr, 0, nullptr, &waiting);
  }

  // The painter paints the change at its pace; it is woken only for the first change after a paint.
  void changed(const Screen& screen) override {
    if (!active_) return;
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      mail_ = screen;
      wake = !changed_;
      changed_ = true;
    }
    if (wake) wakePainter();
  }

  // Keys as readKey gives them: DEL is Backspace, LF is Enter, an escape sequence the key it
  // stands for.
  std::optional<std::string> readLine(Screen& screen) override {
    return LineEdit::Read(*this, screen, 4, previousLine_);  // Ctrl-D: end of input
  }

  std::optional<int> readKey() override {
    const auto b = readByte();
    if (!b) return std::nullopt;
    if (*b == 27) return escapeSequenceKey();
    if (*b == 127) return 8;
    if (*b == '\n') return 13;
    return *b;
  }

  void restore(const std::vector<std::string>& keptLines) override {
    if (!active_) return;
    active_ = false;
    // No ending signal is taken until the terminal is back and the handlers are as they were
    // (then the one that came ends the program as it would have without this back end).
    const sigset_t ending = EndingSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wakePainter();
    if (thread_.joinable()) thread_.join();
    g_painterRunning.store(false);
    // The painter has ended: the terminal is this thread's again.
    std::string out;
    if (rawActive_) {
      out = kResetText;
      if (altActive_) {
        // Back on the terminal's own screen, where the cursor was when the program started.
        out += kLeaveAlternate;
        for (const std::string& line : keptLines) {
          for (char ch : line) AppendGlyph(out, static_cast<unsigned char>(ch));
          out += '\n';  // the terminal's own line end, as the shell's output has it
        }
      } else {
        char move[32];
        out.append(move, AppendEndMove(move, endRow_, termRows_));
      }
    }
    if (sizeRequest_.granted && TerminalSize() == sizeRequest_.asked) out += WindowSizeText(sizeRequest_.old);
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    rawActive_ = altActive_ = false;
    g_rawActive.store(0);
    g_altActive.store(0);
    restoreSignals();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

 private:
  void wakePainter() { ::pthread_kill(painterThread_, kWakeSignal); }

  // The lock of the mail, for the painter: while the reader holds it, an ending signal's handler
  // may have stopped the reader there, so the painter looks for the end meanwhile.
  std::unique_lock<std::mutex> lockMail() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    while (!lock.owns_lock()) {
      endIfAsked();
      timespec t{0, 200 * 1000L};
      ::nanosleep(&t, nullptr);
      (void)lock.try_lock();
    }
    return lock;
  }

  void endIfAsked() {
    if (const int sig = g_endSignal.load(); sig != 0) {
      putBack();
      EndBySignal(sig);
    }
  }

  // A terminal smaller than the screen is asked for room (from the constructor, before the
  // painter starts).
  void askForRoom() {
    const auto size = TerminalSize();
    if (!size || SizeGate::Room(size)) return;
    sizeRequest_.old = *size;
    sizeRequest_.asked = {std::max(size->first, kRows), std::max(size->second, kCols)};
    sizeRequest_.at = SteadyClock().nowMs();
    const std::string text = WindowSizeText(sizeRequest_.asked);
    WriteAll(STDOUT_FILENO, text.data(), text.size());
  }

  // The painter's thread: paints what is due while the program works, answers the reader's
  // requests to paint now, repaints at once after a resize or a continue, hands the terminal
  // back on a stop and puts it back on an ending signal.
  void paintWhenDue() {
    const sigset_t waiting = LettingIn({SIGWINCH, SIGCONT, SIGTSTP, kWakeSignal});
    std::optional<std::int64_t> lastPaint;
    for (;;) {
      endIfAsked();
      if (g_stopAsked.exchange(false)) stop();
      const bool continued = g_continued.exchange(false);
      const bool resized = g_resized.exchange(false);
      if (continued) {
        // Stopped and continued: the shell has had the terminal meanwhile; take it again.
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_);
        rawActive_ = true;
        g_rawActive.store(1);
        fresh_ = true;
      }
      if (resized && sizeRequest_.at >= 0 && !sizeRequest_.granted &&
          SteadyClock().nowMs() - sizeRequest_.at <= SizeRequest::kGrantMs && TerminalSize() == sizeRequest_.asked) {
        sizeRequest_.granted = true;
      }
      const std::int64_t now = SteadyClock().nowMs();
      bool take = false;
      std::uint64_t answering = 0;
      std::optional<std::int64_t> due;
      {
        const std::unique_lock<std::mutex> lock = lockMail();
        if (quit_) return;
        const bool paced = !lastPaint || now - *lastPaint >= kPaintIntervalMs;
        if (asked_ != answered_.load() || (changed_ && paced)) {
          shown_ = mail_;
          haveShown_ = true;
          changed_ = false;
          answering = asked_;
          take = true;
        } else if (changed_) {
          due = *lastPaint + kPaintIntervalMs;
        }
      }
      if (continued || resized) whole_ = true;  // whatever the terminal did with the old picture
      if (haveShown_ && (take || continued || resized)) {
        paint(shown_);
        lastPaint = now;
      }
      if (answering != 0) answered_.store(answering);
      // The reader may be waiting for the paint, or for room.
      if (answering != 0 || continued || resized) ::pthread_kill(reader_, kWakeSignal);
      timespec wait{};
      if (due) {
        const std::int64_t ms = std::clamp<std::int64_t>(*due - SteadyClock().nowMs(), 0, kPaintIntervalMs);
        wait.tv_sec = 0;
        wait.tv_nsec = static_cast<long>(ms) * 1000000L;
      }
      ::ppoll(nullptr, 0, due ? &wait : nullptr, &waiting);
    }
  }

  // Stopped (from outside or by Ctrl-Z): the shell gets its terminal back; the program stops
  // here until it is continued.
  void stop() {
    putBack();
    struct sigaction dfl {}, ours {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &ours);
    const sigset_t set = SetOf({SIGTSTP});
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Every thread stops here until SIGCONT, whose handler then has the terminal taken again. In
    // a process group without a shell that could continue it (orphaned), the stop is not made,
    // and the terminal stays the shell's until a SIGCONT comes.
    ::raise(SIGTSTP);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
  }

  // Puts the terminal back as the program found it (the painter's, while it runs).
  void putBack() {
    if (!rawActive_) return;
    std::string out = kResetText;
    if (altActive_) {
      out += kLeaveAlternate;
    } else {
      char move[32];
      out.append(move, AppendEndMove(move, endRow_, termRows_));
    }
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    rawActive_ = altActive_ = false;
    g_rawActive.store(0);
    g_altActive.store(0);
  }

  // One byte of input, waiting meanwhile while the terminal is too small; nullopt at the end of
  // input or on a read error.
  std::optional<unsigned char> readByte() {
    const sigset_t waiting = LettingIn({kWakeSignal});
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const bool small = TooSmall();
      const int r = ::ppoll(small ? nullptr : &p, small ? 0 : 1, nullptr, &waiting);
      if (r < 0 && errno == EINTR) continue;  // resized or continued: look at the size again
      if (r < 0) return std::nullopt;
      unsigned char c = 0;
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n == 1) return c;
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return std::nullopt;
    }
  }

  // Is another byte waiting within a short time (the rest of an escape sequence)?
  static bool byteWaiting(int ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    for (;;) {
      const int r = ::poll(&p, 1, ms);
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }

  // After ESC: swallows the rest of a key's escape sequence. False for a lone Escape.
  int escapeSequenceKey() {
    if (!byteWaiting(30)) return 27;
    const auto first = readByte();
    if (!first) return 0;
    if (*first != '[' && *first != 'O') return 0;  // Alt + key
    std::string sequence(1, static_cast<char>(*first));
    while (byteWaiting(30)) {
      const auto b = readByte();
      if (!b) break;
      sequence += static_cast<char>(*b);
      // The Linux console's function keys have a second "[" before their final letter.
      if (sequence == "[[") continue;
      if (*b >= 0x40 && *b <= 0x7E) break;
    }
    return KeyOfEscapeSequence(sequence);
  }

  // Shows the screen (the painter's): the notice while the terminal is too small, otherwise the
  // cells that changed since the last paint.
  void paint(const Screen& screen) {
    if (!rawActive_) return;
    std::string out = "\x1b[?25l";
    bool afresh = fresh_;  // continued after a stop
    fresh_ = false;
    if (useAlternate_ && (!altActive_ || afresh)) {
      out += kEnterAlternate;
      altActive_ = true;
      g_altActive.store(1);
      afresh = true;
    }
    if (whole_) afresh = true;
    whole_ = false;
    if (afresh) gate_.lost();
    const SizeGate::Paint what = gate_.next(TerminalSize());
    termRows_ = gate_.rows();
    termCols_ = gate_.cols();
    g_termRows.store(termRows_);
    if (what == SizeGate::Paint::kNothing) {
      if (out.size() > 6) WriteAll(STDOUT_FILENO, out.data(), out.size());
      return;  // the notice is on the terminal for this size
    }
    if (what == SizeGate::Paint::kNotice) {
      out += "\x1b[0m\x1b[2J";
      const std::vector<std::string> notice = TooSmallNotice(termRows_, termCols_);
      for (std::size_t i = 0; i < notice.size(); ++i) {
        AppendMove(out, static_cast<int>(i) + 1, 1);
        out += notice[i];
      }
      endRow_ = static_cast<int>(notice.size()) + 1;
      g_endRow.store(endRow_);
      WriteAll(STDOUT_FILENO, out.data(), out.size());  // the cursor stays hidden
      return;
    }
    const bool whole = what == SizeGate::Paint::kWhole;
    if (whole) {
      out += "\x1b[0m\x1b[2J";
      penAttr_ = -1;
    }
    int penRow = -1, penCol = -1;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const Cell& cell = screen.cell(r, c);
        Cell& old = painted_[static_cast<std::size_t>((r - 1) * kCols + (c - 1))];
        if (!whole && old.ch == cell.ch && old.attr == cell.attr) continue;
        if (r != penRow || c != penCol) AppendMove(out, r, c);
        const std::uint8_t attr = monochrome_ ? MonochromeAttribute(cell.attr) : cell.attr;
        if (attr != penAttr_) {
          AppendAttribute(out, attr, monochrome_);
          penAttr_ = attr;
        }
        AppendGlyph(out, cell.ch);
        old = cell;
        penRow = r;
        penCol = c + 1;
        if (penCol > termCols_) penRow = -1;  // where the terminal puts the cursor now varies
      }
    }
    endRow_ = EndRow(screen);
    g_endRow.store(endRow_);
    AppendMove(out, screen.row(), screen.col());
    out += "\x1b[?25h";
    WriteAll(STDOUT_FILENO, out.data(), out.size());
  }

  void restoreSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &oldActions_[i], nullptr);
    ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }

  const bool useAlternate_;
  const bool monochrome_;
  termios saved_{}, raw_{};
  struct sigaction oldActions_[std::size(kSignals)] {};
  sigset_t oldMask_{};
  bool active_ = false;  // the reader's
  pthread_t reader_{};   // the program's thread, which reads
  std::string previousLine_;  // the last line typed: what F1, F3 and Up bring back (the reader's)
  std::thread thread_;

  // Between the reader and the painter, under mutex_: the screen as last handed over, a change
  // not painted yet, the paints asked for, the end; and the paints done.
  std::mutex mutex_;
  Screen mail_;
  bool changed_ = false;
  std::uint64_t asked_ = 0;
  bool quit_ = false;
  std::atomic<std::uint64_t> answered_{0};
  pthread_t painterThread_{};  // set before the painter is woken

  // The painter's own (the constructor's before it starts, restore()'s after it has ended).
  Screen shown_;  // the screen last taken from the mail
  bool haveShown_ = false;
  bool rawActive_ = true;
  bool altActive_ = false;  // the alternate screen is shown
  bool fresh_ = false;      // continued: enter the alternate screen and paint afresh
  bool whole_ = false;      // resized: paint every cell
  SizeGate gate_;           // what the terminal's size lets be painted
  std::array<Cell, kRows * kCols> painted_{};  // what was painted last
  int penAttr_ = -1;
  int termRows_ = 0, termCols_ = 0;
  int endRow_ = 0;  // where the shell goes on (see EndRow); 0 before the first paint
  SizeRequest sizeRequest_;
};

}  // namespace

// SIGINT ends the program (after the terminal is put back); the shell shows 128 + 2 = 130.
void EndInterruptsWith(int) {}

std::unique_ptr<ConsoleBackend> MakeStdioBackend() {
  if (::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0) {
    const char* term = std::getenv("TERM");
    const TermCaps caps = ReadTermCaps(term != nullptr ? term : "");
    if ((term == nullptr || std::strcmp(term, "dumb") != 0) && caps.cursorAddress) {
      const char* noColour = std::getenv("NO_COLOR");
      const bool monochrome = (noColour != nullptr && *noColour != '\0') || !caps.colours;
      return std::make_unique<TerminalBackend>(caps.alternateScreen, monochrome);
    }
  }
  // A reader at the other end sees each line as it is written, not when the buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return MakeTranscriptBackend(stdin, stdout);
}

}  // namespace kav::platform
