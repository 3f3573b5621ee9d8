// The back ends for the real standard input and output on Windows.
//
// A console gets a screen buffer of its own, at least 80 x 25, painted from the model with
// WriteConsoleOutputW (the code-page 437 characters as their Unicode glyphs, the PC attributes
// as console attributes, blinking left out; NO_COLOR: as a monochrome adapter shows them), the
// cursor placed with SetConsoleCursorPosition and keys read with ReadConsoleInputW. While the
// program works, a thread paints the changes at the terminal back end's pace. A console window
// smaller than the screen shows the too-small notice instead, and no key is read until it is
// large enough; a resize (a buffer-size event, or the window's size as the painter's thread
// looks at it every tenth of a second) repaints the whole screen at once. The console's own
// buffer, its modes and its cursor come back on restore(), on destruction, on Ctrl-C, Ctrl-Break
// and when the window is closed; the lines kept after the end are then written into it. Anything
// else (a pipe, a file) gets the plain transcript, whose line ends the C run-time writes as CR LF.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/win32_text.h"

namespace kav::platform {
namespace {

// The Unicode glyph of each code-page 437 byte.
const std::vector<wchar_t>& Glyphs() {
  static const std::vector<wchar_t> table = [] {
    std::vector<wchar_t> t(256, L' ');
    for (int b = 0; b < 256; ++b) {
      std::string utf8;
      AppendGlyph(utf8, static_cast<unsigned char>(b));
      const std::wstring w = Widen(utf8);
      if (w.size() == 1) t[static_cast<std::size_t>(b)] = w[0];
    }
    return t;
  }();
  return table;
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode) != 0;
}

class ConsoleBackendWin32;
std::atomic<ConsoleBackendWin32*> g_active{nullptr};
BOOL WINAPI OnControl(DWORD event);

class ConsoleBackendWin32 : public ConsoleBackend {
 public:
  explicit ConsoleBackendWin32(bool monochrome)
      : in_(::GetStdHandle(STD_INPUT_HANDLE)),
        out_(::GetStdHandle(STD_OUTPUT_HANDLE)),
        monochrome_(monochrome),
        painter_(SteadyClock(), [this](const Screen& screen) { paint(screen); }) {
    ::GetConsoleMode(in_, &savedInMode_);
    ::GetConsoleMode(out_, &savedOutMode_);
    ::GetConsoleCursorInfo(out_, &savedCursor_);
    savedOutputCp_ = ::GetConsoleOutputCP();
    buffer_ = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer_ == INVALID_HANDLE_VALUE) return;
    // The window keeps the size the user gave it (one smaller than the screen gets the notice,
    // one larger has the screen at its top left); the buffer holds at least the screen. The
    // buffer is sized again after the window, in case the window was larger than it at first.
    SHORT cols = kCols, rows = kRows;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(out_, &info)) {
      cols = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
      rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    }
    const COORD size{std::max<SHORT>(kCols, cols), std::max<SHORT>(kRows, rows)};
    ::SetConsoleScreenBufferSize(buffer_, size);
    SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    ::SetConsoleWindowInfo(buffer_, TRUE, &window);
    ::SetConsoleScreenBufferSize(buffer_, size);
    ::SetConsoleMode(in_, ((savedInMode_ | ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT) &
                           ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT)));
    ::SetConsoleActiveScreenBuffer(buffer_);
    active_ = true;
    g_active.store(this);
    ::SetConsoleCtrlHandler(OnControl, TRUE);
    thread_ = std::thread([this] { paintWhenDue(); });
  }
  ~ConsoleBackendWin32() override { restore({}); }
  ConsoleBackendWin32(const ConsoleBackendWin32&) = delete;
  ConsoleBackendWin32& operator=(const ConsoleBackendWin32&) = delete;

  void present(const Screen& screen) override { painter_.paintNow(screen); }

  void changed(const Screen& screen) override {
    if (active_ && painter_.changed(screen)) {
      const std::lock_guard<std::mutex> lock(wakeMutex_);
      wake_ = true;
      wakeUp_.notify_one();
    }
  }

  // The size of the console window that shows the buffer.
  WindowSize windowSize() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(buffer_, &info)) return std::nullopt;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1, cols = info.srWindow.Right - info.srWindow.Left + 1;
    if (rows <= 0 || cols <= 0) return std::nullopt;
    return std::pair<int, int>(rows, cols);
  }

  // Writes the whole screen into the buffer (one call; the console shows what differs), or the
  // too-small notice while the window is smaller than the screen. Run by the painter, one at a
  // time.
  void paint(const Screen& screen) {
    if (!active_ || putBack_) return;
    const SizeGate::Paint what = gate_.next(windowSize());
    if (what == SizeGate::Paint::kNothing) return;
    if (what == SizeGate::Paint::kNotice || what == SizeGate::Paint::kWhole) blankBuffer();
    if (what == SizeGate::Paint::kNotice) {
      showCursor(false);
      const std::vector<std::string> notice = TooSmallNotice(gate_.rows(), gate_.cols());
      CONSOLE_SCREEN_BUFFER_INFO info;
      SHORT top = 0, left = 0;
      if (::GetConsoleScreenBufferInfo(buffer_, &info)) top = info.srWindow.Top, left = info.srWindow.Left;
      for (std::size_t i = 0; i < notice.size(); ++i) {
        const std::wstring line = Widen(notice[i]);
        DWORD written = 0;
        ::WriteConsoleOutputCharacterW(buffer_, line.data(), static_cast<DWORD>(line.size()),
                                       COORD{left, static_cast<SHORT>(top + static_cast<SHORT>(i))}, &written);
      }
      return;
    }
    if (what == SizeGate::Paint::kWhole) showCursor(true);
    const std::vector<wchar_t>& glyphs = Glyphs();
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(kRows * kCols));
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const Cell& cell = screen.cell(r, c);
        CHAR_INFO& ci = cells[static_cast<std::size_t>((r - 1) * kCols + (c - 1))];
        ci.Char.UnicodeChar = glyphs[cell.ch];
        const std::uint8_t attr = monochrome_ ? MonochromeAttribute(cell.attr) : cell.attr;
        ci.Attributes = static_cast<WORD>(attr & 0x7F);  // the console has no blinking
      }
    }
    SMALL_RECT area{0, 0, kCols - 1, kRows - 1};
    ::WriteConsoleOutputW(buffer_, cells.data(), COORD{kCols, kRows}, COORD{0, 0}, &area);
    ::SetConsoleCursorPosition(buffer_, COORD{static_cast<SHORT>(screen.col() - 1), static_cast<SHORT>(screen.row() - 1)});
  }

  std::optional<std::string> readLine(Screen& screen) override {
    return LineEdit::Read(*this, screen, 26, previousLine_);  // Ctrl-Z: end of input
  }

  std::optional<int> readKey() override { return nextKey(); }

  void restore(const std::vector<std::string>& keptLines) override {
    if (!active_) return;
    active_ = false;
    {
      const std::lock_guard<std::mutex> lock(wakeMutex_);
      quit_ = true;
      wakeUp_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    g_active.store(nullptr);
    putBack();
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    const std::vector<wchar_t>& glyphs = Glyphs();
    std::wstring text;
    for (const std::string& line : keptLines) {
      for (char ch : line) text += glyphs[static_cast<unsigned char>(ch)];
      text += L"\r\n";
    }
    DWORD written = 0;
    if (!text.empty()) ::WriteConsoleW(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  // A resize: the whole screen (or the notice) is painted again at once, and a reader waiting
  // for room looks at the size again. Called by the painter's thread and the reader.
  void resized() {
    painter_.repaint();
    const std::lock_guard<std::mutex> lock(wakeMutex_);
    roomChanged_.notify_all();
  }

  // Puts the console back as it was. Also called from the control handler's thread.
  void putBack() {
    if (putBack_.exchange(true)) return;
    ::SetConsoleActiveScreenBuffer(out_);
    ::SetConsoleMode(in_, savedInMode_);
    ::SetConsoleMode(out_, savedOutMode_);
    ::SetConsoleCursorInfo(out_, &savedCursor_);
    ::SetConsoleOutputCP(savedOutputCp_);
    ::CloseHandle(buffer_);
  }

 private:
  static constexpr int kSizeLookMs = 100;  // how often the painter's thread looks at the window

  // Blanks every cell of the buffer in the normal colours (the cells outside the screen too).
  void blankBuffer() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(buffer_, &info)) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(buffer_, L' ', cells, COORD{0, 0}, &done);
    ::FillConsoleOutputAttribute(buffer_, 0x07, cells, COORD{0, 0}, &done);
  }

  void showCursor(bool visible) {
    CONSOLE_CURSOR_INFO info{};
    if (!::GetConsoleCursorInfo(buffer_, &info)) return;
    info.bVisible = visible ? TRUE : FALSE;
    ::SetConsoleCursorInfo(buffer_, &info);
  }

  // Before a key is read: waits while the window is too small (the painter's thread tells of
  // every change of its size), so that no answer is taken while the user cannot see the screen.
  void waitForRoom() {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    while (!quit_ && !SizeGate::Room(windowSize()))
      roomChanged_.wait_for(lock, std::chrono::milliseconds(kSizeLookMs));
  }

  // The painter's thread: paints what has become due while the program works.
  // It also looks at the window's size, since a console need not tell of a resize.
  void paintWhenDue() {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    // (0, 0): a size that could not be told
    std::pair<int, int> size = windowSize().value_or(std::pair<int, int>(0, 0));
    for (;;) {
      if (quit_) return;
      const auto due = painter_.due();
      const auto wait = std::chrono::milliseconds(
          due ? std::clamp<std::int64_t>(*due - SteadyClock().nowMs(), 0, kPaintIntervalMs) : kSizeLookMs);
      wakeUp_.wait_for(lock, wait, [this] { return quit_ || wake_; });
      wake_ = false;
      if (quit_) return;
      lock.unlock();
      const std::pair<int, int> now = windowSize().value_or(std::pair<int, int>(0, 0));
      if (now != size) {
        size = now;
        resized();
      } else {
        painter_.tick();
      }
      lock.lock();
    }
  }

  // The next key pressed: its character, 13 for Enter, 8 for Backspace, 27 for Escape, the keys
  // of keys:: for the editing keys, 0 for another key without a character; nullopt when the
  // input has ended.
  std::optional<int> nextKey() {
    for (;;) {
      waitForRoom();
      INPUT_RECORD rec;
      DWORD got = 0;
      if (!::ReadConsoleInputW(in_, &rec, 1, &got) || got == 0) return std::nullopt;
      if (rec.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resized();
        continue;
      }
      if (rec.EventType != KEY_EVENT || !rec.Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& k = rec.Event.KeyEvent;
      switch (k.wVirtualKeyCode) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN: continue;  // a key that only changes the next one
        case VK_RETURN: return 13;
        case VK_BACK: return 8;
        case VK_ESCAPE: return 27;
        case VK_LEFT: return keys::kLeft;
        case VK_RIGHT: return keys::kRight;
        case VK_UP: return keys::kUp;
        case VK_DOWN: return keys::kDown;
        case VK_HOME: return keys::kHome;
        case VK_END: return keys::kEnd;
        case VK_INSERT: return keys::kInsert;
        case VK_DELETE: return keys::kDelete;
        case VK_F1: return keys::kF1;
        case VK_F3: return keys::kF3;
        default: break;
      }
      const wchar_t ch = k.uChar.UnicodeChar;
      if (ch == 0) return 0;
      if (ch == L'\n') return 13;
      return ch < 256 ? static_cast<int>(ch) : 0;
    }
  }

  HANDLE in_;
  HANDLE out_;
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  DWORD savedInMode_ = 0, savedOutMode_ = 0;
  CONSOLE_CURSOR_INFO savedCursor_{};
  UINT savedOutputCp_ = 0;
  bool monochrome_;
  std::string previousLine_;  // the last line typed: what F1, F3 and Up bring back
  std::atomic<bool> active_{false};
  std::atomic<bool> putBack_{false};
  PacedPainter painter_;
  std::thread thread_;
  std::mutex wakeMutex_;
  std::condition_variable wakeUp_;
  std::condition_variable roomChanged_;
  SizeGate gate_;  // touched by paint() only
  bool wake_ = false, quit_ = false;
};

// Ctrl-C, Ctrl-Break, closing the window, logging off, shutting down: the console is put back
// first, then Windows ends the program as it would have.
BOOL WINAPI OnControl(DWORD) {
  if (ConsoleBackendWin32* b = g_active.load()) b->putBack();
  return FALSE;
}

std::atomic<int> g_interruptCode{0};

// Registered before every other handler, so called after them: they have put back what they
// keep, and the program ends with the code asked for.
BOOL WINAPI EndOnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::ExitProcess(static_cast<UINT>(g_interruptCode.load()));
}

}  // namespace

void EndInterruptsWith(int exitCode) {
  g_interruptCode.store(exitCode);
  ::SetConsoleCtrlHandler(EndOnInterrupt, TRUE);
}

std::unique_ptr<ConsoleBackend> MakeStdioBackend() {
  if (IsConsole(::GetStdHandle(STD_INPUT_HANDLE)) && IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE)))
  {
    const char* noColour = std::getenv("NO_COLOR");
    return std::make_unique<ConsoleBackendWin32>(noColour != nullptr && *noColour != '\0');
  }
  // A reader at the other end sees the text as it is written (the C run-time of Windows has no
  // line buffering: it would buffer it all).
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return MakeTranscriptBackend(stdin, stdout);
}

}  // namespace kav::platform
