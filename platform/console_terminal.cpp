// The back ends for the real standard input and output.
//
// A terminal gets raw input and a repaint of the 80 x 25 model at its top left: each present()
// compares the model with what was painted last and writes only the cells that changed, with a
// colour code only where the attribute changes. The terminal is put back on restore(), on
// destruction and on SIGINT/SIGTERM/SIGHUP. Anything else (a pipe, a file, a log) gets a plain
// transcript of what is printed and no escape sequences.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// One byte from standard input; nullopt at the end of input or on a read error.
std::optional<unsigned char> ReadByte() {
  for (;;) {
    unsigned char c = 0;
    const ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r == 1) return c;
    if (r < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

// Is another byte waiting within a short time (the rest of an escape sequence)?
bool ByteWaiting(int ms) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// After ESC: swallows the rest of a key's escape sequence. False for a lone Escape.
bool SkipEscapeSequence() {
  if (!ByteWaiting(30)) return false;
  const auto first = ReadByte();
  if (!first) return true;
  if (*first != '[' && *first != 'O') return true;  // Alt + key
  while (ByteWaiting(30)) {
    const auto b = ReadByte();
    if (!b || (*b >= 0x40 && *b <= 0x7E)) break;
  }
  return true;
}

// PC colour numbers in the order of the ANSI colour codes.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendAttribute(std::string& out, std::uint8_t attr) {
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

// The row where the shell goes on when the program ends: below the cursor and below everything
// visible, so that the last message (an abort reason, say) stays on the screen. Past the
// bottom row the terminal has to scroll once.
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

// The signal handler can reach nothing but these: the terminal settings to put back, whether
// they are in force, and where the shell is to go on.
termios g_savedTermios{};
volatile std::sig_atomic_t g_rawActive = 0;
volatile std::sig_atomic_t g_endRow = 0;
volatile std::sig_atomic_t g_termRows = kRows;
constexpr char kResetText[] = "\x1b[0m\x1b[?25h";
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RestoreOnSignal(int sig) {
  if (g_rawActive != 0) {
    char text[64];
    std::memcpy(text, kResetText, sizeof kResetText - 1);
    const std::size_t n = sizeof kResetText - 1 + AppendEndMove(text + sizeof kResetText - 1, g_endRow, g_termRows);
    WriteAll(STDOUT_FILENO, text, n);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
    g_rawActive = 0;
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend() {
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
    struct sigaction sa {};
    sa.sa_handler = RestoreOnSignal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &sa, &oldActions_[i]);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &oldActions_[i], nullptr);
      return;
    }
    g_rawActive = 1;
    active_ = true;
  }
  ~TerminalBackend() override { restore(); }
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const Screen& screen) override {
    int termRows = kRows, termCols = kCols;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      termRows = ws.ws_row;
      termCols = ws.ws_col;
    }
    if (termRows != termRows_ || termCols != termCols_) {
      termRows_ = termRows;
      termCols_ = termCols;
      painted_ = false;  // a resized terminal is painted afresh
    }
    std::string out = "\x1b[?25l";
    if (!painted_) {
      out += "\x1b[0m\x1b[2J";
      penAttr_ = -1;
    }
    const int rows = std::min(kRows, termRows_), cols = std::min(kCols, termCols_);
    int penRow = -1, penCol = -1;
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        const Cell& cell = screen.cell(r, c);
        Cell& old = shown_[static_cast<std::size_t>((r - 1) * kCols + (c - 1))];
        if (painted_ && old.ch == cell.ch && old.attr == cell.attr) continue;
        if (r != penRow || c != penCol) AppendMove(out, r, c);
        if (cell.attr != penAttr_) {
          AppendAttribute(out, cell.attr);
          penAttr_ = cell.attr;
        }
        AppendGlyph(out, cell.ch);
        old = cell;
        penRow = r;
        penCol = c + 1;
        if (penCol > termCols_) penRow = -1;  // where the terminal puts the cursor now varies
      }
    }
    painted_ = true;
    endRow_ = EndRow(screen);
    g_endRow = endRow_;
    g_termRows = termRows_;
    AppendMove(out, std::min(screen.row(), termRows_), std::min(screen.col(), termCols_));
    out += "\x1b[?25h";
    WriteAll(STDOUT_FILENO, out.data(), out.size());
  }

  std::optional<std::string> readLine(Screen& screen) override {
    std::string line;
    std::vector<std::pair<int, int>> at;  // where each typed character was echoed
    // Takes back the last character typed, blank where it was echoed and the cursor there.
    auto eraseLast = [&] {
      line.pop_back();
      const auto [r, col] = at.back();
      at.pop_back();
      screen.locate(r, col);
      screen.print(" ");
      screen.locate(r, col);
    };
    present(screen);
    for (;;) {
      const auto b = ReadByte();
      if (!b) return std::nullopt;
      const unsigned char c = *b;
      if (c == '\r' || c == '\n') return line;
      if (c == 4 && line.empty()) return std::nullopt;  // Ctrl-D: end of input
      if (c == 127 || c == 8) {
        if (!line.empty()) eraseLast();
      } else if (c == 27) {
        if (!SkipEscapeSequence()) {
          while (!line.empty()) eraseLast();  // Escape clears what was typed
        }
      } else if (c >= 32 && c < 127 && line.size() < kMaxLine) {
        const int r = screen.row(), col = screen.col();
        screen.print(std::string(1, static_cast<char>(c)));
        if (r == kRows && col == kCols)  // that character scrolled the screen up
          for (auto& p : at) --p.first;
        line += static_cast<char>(c);
        at.emplace_back(r == kRows && col == kCols ? r - 1 : r, col);
      }
      present(screen);
    }
  }

  std::optional<int> readKey() override {
    const auto b = ReadByte();
    if (!b) return std::nullopt;
    if (*b == 27) return SkipEscapeSequence() ? 0 : 27;  // 0 stands for a special key
    if (*b == 127) return 8;
    if (*b == '\n') return 13;
    return *b;
  }

  void restore() override {
    if (!active_) return;
    active_ = false;
    std::string out = kResetText;
    char move[32];
    out.append(move, AppendEndMove(move, endRow_, termRows_));
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    g_rawActive = 0;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &oldActions_[i], nullptr);
  }

 private:
  static constexpr std::size_t kMaxLine = 255;
  termios saved_{};
  struct sigaction oldActions_[std::size(kSignals)] {};
  bool active_ = false;
  bool painted_ = false;
  std::array<Cell, kRows * kCols> shown_{};
  int penAttr_ = -1;
  int termRows_ = 0, termCols_ = 0;
  int endRow_ = 0;  // where the shell goes on (see EndRow); 0 before the first paint
};

bool IsSmartTerminal() {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace

std::unique_ptr<ConsoleBackend> MakeStdioBackend() {
  if (IsSmartTerminal()) return std::make_unique<TerminalBackend>();
  return MakeTranscriptBackend(stdin, stdout);
}

}  // namespace kav::platform
