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

// The signal handlers can reach nothing but these: the terminal settings to put back and to take
// again, what is in force, where the shell is to go on, and what happened (resized, continued).
//
// Waking up takes no file descriptors (a program near its open-file limit keeps them all): the
// resize, continue and wake-up signals are blocked in both threads except while a thread waits
// in ppoll, which lets them in. The painter waits for them; the reader waits for input and the
// wake-up, which the painter sends it after a resize or a continue so that it looks at the size
// again. A signal sent while its thread is busy stays pending until it waits again.
termios g_savedTermios{};
termios g_rawTermios{};
volatile std::sig_atomic_t g_rawActive = 0;
volatile std::sig_atomic_t g_altActive = 0;  // the alternate screen is shown
volatile std::sig_atomic_t g_endRow = 0;
volatile std::sig_atomic_t g_termRows = kRows;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_continued = 0;
constexpr int kWakeSignal = SIGURG;  // ignored by default, so nothing else sends it to us
constexpr char kResetText[] = "\x1b[0m\x1b[?25h";
constexpr char kLeaveAlternate[] = "\x1b[?1049l";
constexpr char kEnterAlternate[] = "\x1b[?1049h";
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, kWakeSignal};

// Puts the terminal back as the program found it (async-signal-safe).
void PutTerminalBack() {
  if (g_rawActive == 0) return;
  char text[64];
  std::size_t n = sizeof kResetText - 1;
  std::memcpy(text, kResetText, n);
  if (g_altActive != 0) {
    std::memcpy(text + n, kLeaveAlternate, sizeof kLeaveAlternate - 1);
    n += sizeof kLeaveAlternate - 1;
  } else {
    n += AppendEndMove(text + n, g_endRow, g_termRows);
  }
  WriteAll(STDOUT_FILENO, text, n);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
  g_rawActive = 0;
  g_altActive = 0;
}

extern "C" void RestoreOnSignal(int sig) {
  PutTerminalBack();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Stopped from outside: the shell gets its terminal back; the program stops until continued.
extern "C" void StopOnSignal(int) {
  const int saved = errno;
  PutTerminalBack();
  struct sigaction dfl {}, ours {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(SIGTSTP);  // stops here until SIGCONT
  ::sigaction(SIGTSTP, &ours, nullptr);
  errno = saved;
}

extern "C" void ContinueOnSignal(int) { g_continued = 1; }
extern "C" void ResizeOnSignal(int) { g_resized = 1; }
extern "C" void WakeOnSignal(int) {}  // only ends the wait it arrives in

// The signals that only get in while a thread waits.
sigset_t WaitSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGWINCH, SIGCONT, kWakeSignal}) sigaddset(&set, sig);
  return set;
}

// The thread's signal mask with the signals removed: what it lets in while it waits.
sigset_t LettingIn(std::initializer_list<int> signals) {
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (const int sig : signals) sigdelset(&mask, sig);
  return mask;
}

class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend(bool alternateScreen, bool monochrome)
      : useAlternate_(alternateScreen), monochrome_(monochrome),
        painter_(SteadyClock(), [this](const Screen& screen) { paint(screen); }) {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);  // Ctrl-C still signals
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Only Ctrl-C stops the program (and the handler puts the terminal back); suspending or
    // quitting from the keyboard would leave the terminal raw.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    g_savedTermios = saved_;
    g_rawTermios = raw;
    g_resized = 0;
    g_continued = 0;
    const sigset_t waitSignals = WaitSignals();
    ::pthread_sigmask(SIG_BLOCK, &waitSignals, &oldMask_);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction sa {};
      const int sig = kSignals[i];
      sa.sa_handler = sig == SIGTSTP    ? StopOnSignal
                      : sig == SIGCONT  ? ContinueOnSignal
                      : sig == SIGWINCH ? ResizeOnSignal
                      : sig == kWakeSignal ? WakeOnSignal
                                           : RestoreOnSignal;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, &oldActions_[i]);
    }
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      restoreSignals();
      return;
    }
    g_rawActive = 1;
    active_ = true;
    reader_ = ::pthread_self();
    thread_ = std::thread([this] { paintWhenDue(); });  // with the same signals blocked
    painterThread_ = thread_.native_handle();
  }
  ~TerminalBackend() override { restore({}); }
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const Screen& screen) override { painter_.paintNow(screen); }

  void changed(const Screen& screen) override {
    if (active_ && painter_.changed(screen)) ::pthread_kill(painterThread_, kWakeSignal);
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
    quit_ = true;
    ::pthread_kill(painterThread_, kWakeSignal);
    if (thread_.joinable()) thread_.join();
    const bool alternate = g_altActive != 0;
    std::string out = kResetText;
    if (alternate) {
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
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    g_rawActive = 0;
    g_altActive = 0;
    restoreSignals();
  }

 private:
  // The painter's thread: paints what is due while the program works, and repaints at once
  // after a resize or a continue.
  void paintWhenDue() {
    const sigset_t waiting = LettingIn({SIGWINCH, SIGCONT, kWakeSignal});
    while (!quit_) {
      // The handlers run only inside ppoll below, so nothing is lost between reading and clearing.
      const bool continued = g_continued != 0, resized = g_resized != 0;
      g_continued = 0;
      g_resized = 0;
      if (continued) {
        // Stopped and continued: the shell has had the terminal meanwhile; take it again.
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_rawTermios);
        g_rawActive = 1;
        fresh_ = true;
      }
      if (continued || resized) {
        whole_ = true;  // whatever the terminal did with the old picture, paint every cell
        painter_.repaint();
        ::pthread_kill(reader_, kWakeSignal);  // the reader may be waiting for room
      } else {
        painter_.tick();
      }
      timespec wait{};
      const auto due = painter_.due();
      if (due) {
        const std::int64_t ms = std::clamp<std::int64_t>(*due - SteadyClock().nowMs(), 0, kPaintIntervalMs);
        wait.tv_sec = 0;
        wait.tv_nsec = static_cast<long>(ms) * 1000000L;
      }
      ::ppoll(nullptr, 0, due ? &wait : nullptr, &waiting);
    }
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

  // Shows the screen (called by the painter, one paint at a time): the notice while the
  // terminal is too small, otherwise the cells that changed since the last paint.
  void paint(const Screen& screen) {
    if (!active_ || g_rawActive == 0) return;
    std::string out = "\x1b[?25l";
    bool afresh = fresh_.exchange(false);  // continued after a stop
    if (useAlternate_ && (g_altActive == 0 || afresh)) {
      out += kEnterAlternate;
      g_altActive = 1;
      afresh = true;
    }
    if (whole_.exchange(false)) afresh = true;
    if (afresh) gate_.lost();
    const SizeGate::Paint what = gate_.next(TerminalSize());
    termRows_ = gate_.rows();
    termCols_ = gate_.cols();
    g_termRows = termRows_;
    if (what == SizeGate::Paint::kNothing) return;  // the notice is on the terminal for this size
    if (what == SizeGate::Paint::kNotice) {
      out += "\x1b[0m\x1b[2J";
      const std::vector<std::string> notice = TooSmallNotice(termRows_, termCols_);
      for (std::size_t i = 0; i < notice.size(); ++i) {
        AppendMove(out, static_cast<int>(i) + 1, 1);
        out += notice[i];
      }
      endRow_ = static_cast<int>(notice.size()) + 1;
      g_endRow = endRow_;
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
        Cell& old = shown_[static_cast<std::size_t>((r - 1) * kCols + (c - 1))];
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
    g_endRow = endRow_;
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
  termios saved_{};
  struct sigaction oldActions_[std::size(kSignals)] {};
  std::atomic<bool> active_{false};
  // What was painted last; touched by paint() only, which the painter runs one at a time.
  SizeGate gate_;  // what the terminal's size lets be painted; touched by paint() only
  std::atomic<bool> fresh_{false};  // continued: enter the alternate screen and paint afresh
  std::atomic<bool> whole_{false};  // resized: paint every cell
  std::array<Cell, kRows * kCols> shown_{};
  int penAttr_ = -1;
  int termRows_ = 0, termCols_ = 0;
  int endRow_ = 0;  // where the shell goes on (see EndRow); 0 before the first paint
  std::string previousLine_;  // the last line typed: what F1, F3 and Up bring back
  sigset_t oldMask_{};
  pthread_t reader_{};         // the program's thread, which reads
  pthread_t painterThread_{};
  std::atomic<bool> quit_{false};
  PacedPainter painter_;
  std::thread thread_;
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
