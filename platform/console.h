#pragma once
// The text console: an 80 x 25 screen model of cells with PC attributes, which is the one source
// of truth, and back ends that show it (terminal with ANSI repaint, plain transcript for pipes,
// scripted fake for tests).
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kav::platform {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Cell {
  unsigned char ch = ' ';
  std::uint8_t attr = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
};

// Screen model. Rows and columns count from 1.
class Screen {
 public:
  Screen();
  void clear();                       // blanks in the current colours, cursor to 1,1
  void locate(int row, int col);      // clamped to the screen
  // Foreground 0-15, +16 blinking (so 23 is blinking white); background 0-7.
  void setColour(int fg, int bg);
  void setForeground(int fg);
  void setBackground(int bg);
  void setBorder(int colour) { border_ = colour; }
  // Prints text at the cursor in the current colours; CR/LF/control bytes are shown as glyphs
  // except '\n' (next line). Text past column 80 wraps; past row 25 the screen scrolls up, the
  // new bottom row blank in the current colours. Filling column 80 moves the cursor to the next
  // row at once (at row 25 that scrolls); a line end straight after that adds no empty row.
  void print(std::string_view text);
  void newLine();
  const Cell& cell(int row, int col) const;
  std::string rowText(int row) const;  // the 80 characters of a row
  std::string text() const;            // all rows, trailing blanks removed, joined by '\n'
  int row() const { return row_; }
  int col() const { return col_; }
  std::uint8_t attribute() const { return attr_; }
  int border() const { return border_; }
  // Incremented on every change, so back ends can tell when to repaint.
  std::uint64_t version() const { return version_; }

 private:
  void scroll();
  std::array<Cell, kRows * kCols> cells_{};
  int row_ = 1, col_ = 1;
  std::uint8_t attr_ = 0x07;
  int border_ = 0;
  std::uint64_t version_ = 0;
  bool wrapped_ = false;  // the last character filled column 80 and moved the cursor on
};

// How the screen meets the user.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Shows the model (terminal: diff repaint; transcript: new text; fake: nothing).
  virtual void present(const Screen& screen) = 0;
  // Reads one line; echoes into the screen as it is typed (the caller, Console::readLine, then
  // moves to the next row).
  // nullopt at the end of input.
  virtual std::optional<std::string> readLine(Screen& screen) = 0;
  // Waits for one key without echo; nullopt at the end of input. Escape is 27.
  virtual std::optional<int> readKey() = 0;
  // The program ends: restore whatever was changed. Kept lines are what the user must still
  // see afterwards; a back end that takes its screen away again prints them where the
  // terminal's own text goes on (one line each), the others have shown them already.
  virtual void restore(const std::vector<std::string>& keptLines) { (void)keptLines; }
  // Told after every change of the screen model (text, clearing, a cursor move), so that a back
  // end can show the screen while the program works and not only when it waits for input.
  virtual void changed(const Screen& screen) { (void)screen; }
  // Told of each change as it is made, for back ends that keep a transcript (default: nothing).
  // printed: text went to the screen starting at row, col (the cursor before printing).
  virtual void printed(const Screen& screen, std::string_view text, int row, int col) {
    (void)screen, (void)text, (void)row, (void)col;
  }
  virtual void lineEnded(const Screen& screen) { (void)screen; }
  virtual void cleared(const Screen& screen) { (void)screen; }
};

// The keys without a character, as readKey gives them: 256 plus the key's PC scan code.
namespace keys {
inline constexpr int kF1 = 256 + 0x3B;
inline constexpr int kF3 = 256 + 0x3D;
inline constexpr int kHome = 256 + 0x47;
inline constexpr int kUp = 256 + 0x48;
inline constexpr int kLeft = 256 + 0x4B;
inline constexpr int kRight = 256 + 0x4D;
inline constexpr int kEnd = 256 + 0x4F;
inline constexpr int kDown = 256 + 0x50;
inline constexpr int kInsert = 256 + 0x52;
inline constexpr int kDelete = 256 + 0x53;
inline constexpr int kCtrlU = 21;
}  // namespace keys

// The key a terminal's escape sequence stands for (the bytes after ESC: "[D", "OP", "[3~",
// "[1;5D", the Linux console's "[[A"), or 0 for a sequence without a meaning here.
int KeyOfEscapeSequence(std::string_view sequence);

// The line being typed at a prompt of a back end that echoes keys itself, echoed into the
// screen as it goes: up to kMaxLine printable characters, typed at the cursor (inserted, or over
// the one there after Insert), the cursor moved and characters taken back. The previous answer
// (the template) can be brought back whole or one character at a time, as at DOS prompts.
class LineEdit {
 public:
  static constexpr std::size_t kMaxLine = 255;
  explicit LineEdit(Screen& screen, std::string previous = {});
  void type(unsigned char c);  // ignored unless printable ASCII and room is left
  void backspace();            // the character before the cursor
  void erase();                // the character at the cursor (Delete)
  void clear();                // the whole line (Escape, Ctrl-U)
  void left();
  void right();
  void home();
  void end();
  void toggleInsert() { insert_ = !insert_; }
  void copyOne();   // F1: the template's character at the cursor
  void copyRest();  // F3: the template from the cursor on
  void recall();    // Up: the whole template in place of the line
  const std::string& line() const { return line_; }
  std::size_t cursor() const { return cursor_; }
  bool inserting() const { return insert_; }

  // Acts on one key as readKey gives it; false for Enter, which ends the line.
  bool key(int c);

  // A line typed on backend's keys as its readKey gives them, echoed into the screen and
  // presented after each key: Enter (13) ends it; endOfInputKey on an empty line, or the end of
  // the keys, ends the input (nullopt). Backspace (8), Delete, Left, Right, Home, End, Insert,
  // Escape (27) and Ctrl-U (clear), F1, F3 and Up (the previous answer, kept in previous, which
  // gets the line at Enter); any other key does nothing.
  static std::optional<std::string> Read(ConsoleBackend& backend, Screen& screen, int endOfInputKey,
                                         std::string& previous);

 private:
  // Shows the line from character `from` on, blanking `blanks` cells after its end, and puts the
  // screen's cursor at the editing cursor.
  void show(std::size_t from, std::size_t blanks);
  void place();
  void put(char c);  // at the cursor, inserted or over the one there

  Screen& screen_;
  std::string previous_;
  std::string line_;
  std::size_t cursor_ = 0;
  bool insert_ = true;
  int start_;  // the cell of the first character, counted from 0 at row 1 column 1
};

// The console the program uses.
class Console {
 public:
  explicit Console(ConsoleBackend& backend) : backend_(backend) {}
  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  void clear();
  void locate(int row, int col);
  void setColour(int fg, int bg);
  void setForeground(int fg);
  void setBackground(int bg);
  void setBorder(int colour);
  void normalVideo() { setColour(7, 0); }
  void reverseVideo() { setColour(0, 7); }
  void print(std::string_view text);      // no line end
  void printLine(std::string_view text);  // then a line end
  void newLine();
  // Reads a line (the cursor goes to the next row after it); nullopt at the end of input.
  std::optional<std::string> readLine();
  // A key without echo; nullopt at the end of input.
  std::optional<int> readKey();
  // Shows the last state of the screen, then lets the back end restore the terminal; the lines
  // given to keepAtEnd stay in sight after the end.
  void restore();
  void flush() { backend_.present(screen_); }

  // A banner or result message as the user saw it; the last one is what a function run from
  // the command line leaves in sight after the end.
  void noteMessage(std::string_view text) { lastMessage_ = text; }
  const std::string& lastMessage() const { return lastMessage_; }
  void keepAtEnd(std::vector<std::string> lines) { kept_ = std::move(lines); }
  const std::vector<std::string>& keptLines() const { return kept_; }
  // A read found the end of the input.
  bool inputEnded() const { return inputEnded_; }
  // Called before every read, when the program is about to wait for the user (nothing: none).
  void beforeWaiting(std::function<void()> call) { beforeWaiting_ = std::move(call); }

 private:
  Screen screen_;
  ConsoleBackend& backend_;
  std::function<void()> beforeWaiting_;
  std::string lastMessage_;
  std::vector<std::string> kept_;
  bool inputEnded_ = false;
};

// Milliseconds on a clock that only goes forward.
class ConsoleClock {
 public:
  virtual ~ConsoleClock() = default;
  virtual std::int64_t nowMs() = 0;
};
ConsoleClock& SteadyClock();

// How often a terminal is painted while the program prints: every change is on the terminal
// within this time, and printing many lines costs at most one paint per this time.
constexpr std::int64_t kPaintIntervalMs = 50;

// The pace of painting for a back end that shows the screen while the program works. It keeps
// a copy of the screen as last changed and hands it to the paint function: a change after a
// quiet spell at once, a change soon after a paint when the interval is up. The program's
// thread calls changed() and paintNow(); a timer calls tick() at due(). Thread-safe.
class PacedPainter {
 public:
  using PaintFn = std::function<void(const Screen&)>;
  PacedPainter(ConsoleClock& clock, PaintFn paint) : clock_(clock), paint_(std::move(paint)) {}
  // The screen changed. True when a paint has become due later, so the timer must be woken.
  bool changed(const Screen& screen);
  // Paints the screen now whatever the pace (before a read: the user waits for it).
  void paintNow(const Screen& screen);
  // Paints the last copy again (after a resize, or when the program is continued).
  void repaint();
  // Paints a pending change whose time has come.
  void tick();
  // When the pending change must be painted; nullopt when nothing waits.
  std::optional<std::int64_t> due() const;
  int paints() const;

 private:
  void paintLocked(std::int64_t now);
  ConsoleClock& clock_;
  PaintFn paint_;
  mutable std::mutex mutex_;
  Screen copy_;
  bool haveCopy_ = false;
  std::optional<std::int64_t> lastPaint_;
  std::optional<std::int64_t> due_;
  int paints_ = 0;
};

// The notice shown while the terminal is smaller than the screen: what size is needed, what
// size it is, how to leave; words wrapped to the width, lines cut to the height.
std::vector<std::string> TooSmallNotice(int rows, int cols);

// The size of the window the screen is shown in (rows, columns); nullopt when it cannot be told,
// which counts as room enough.
using WindowSize = std::optional<std::pair<int, int>>;

// What a back end paints for the window it has, decided afresh at every paint: while the window
// is smaller than the screen, the notice (once for each size; nothing is read meanwhile), then,
// once there is room and after any change of size, the whole screen, otherwise the cells that
// changed since the last paint.
class SizeGate {
 public:
  enum class Paint { kNothing, kNotice, kWhole, kChanges };
  Paint next(const WindowSize& size);
  // The picture on the window was lost (continued after a stop): the next paint starts afresh.
  void lost() { shown_ = Shown::kNothing; }
  // The window as told at the last paint; 25 x 80 when it could not be told.
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  static bool Room(const WindowSize& size) {
    return !size || (size->first >= kRows && size->second >= kCols);
  }

 private:
  enum class Shown { kNothing, kNotice, kScreen };
  Shown shown_ = Shown::kNothing;
  int rows_ = kRows, cols_ = kCols;
};

// The attribute as a monochrome adapter shows it: 0x07 normal, 0x0F bright (a bright or
// blinking foreground), 0x70 reverse (a black foreground on a coloured background).
std::uint8_t MonochromeAttribute(std::uint8_t attr);

// Scripted back end for tests: lines and keys are taken in order; none left = end of input.
class FakeConsoleBackend : public ConsoleBackend {
 public:
  void addLine(std::string line) { lines_.push_back(std::move(line)); }
  void addKey(int key) { keys_.push_back(key); }
  void present(const Screen&) override {}
  std::optional<std::string> readLine(Screen& screen) override;
  std::optional<int> readKey() override;
  std::size_t linesLeft() const { return lines_.size(); }
  int readsDone() const { return reads_; }

 private:
  std::deque<std::string> lines_;
  std::deque<int> keys_;
  int reads_ = 0;
};

// The back end for the real standard input and output: a terminal gets raw mode and an ANSI
// repaint of the model (restored on exit and on SIGINT/SIGTERM); a pipe, TERM=dumb or a terminal
// without cursor addressing gets a plain transcript. NO_COLOR (not empty) shows the screen in
// monochrome.
std::unique_ptr<ConsoleBackend> MakeStdioBackend();
// Makes an interrupt (Ctrl-C, Ctrl-Break) end the program with exitCode. On POSIX the signal
// itself ends it, which a shell shows as 128 + SIGINT = 130, and this changes nothing; on
// Windows the console would end it with STATUS_CONTROL_C_EXIT. Call it before the console back
// end is made, so that the back end's own handler puts the console back first.
void EndInterruptsWith(int exitCode);
// The plain transcript back end on any pair of streams (what a pipe gets).
std::unique_ptr<ConsoleBackend> MakeTranscriptBackend(std::FILE* in, std::FILE* out);

}  // namespace kav::platform
