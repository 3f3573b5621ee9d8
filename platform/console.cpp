// The screen model, the console that drives it, and the scripted back end for tests.
#include "platform/console.h"

#include <algorithm>
#include <chrono>

namespace kav::platform {
namespace {

// Turns a 1-based position into an offset in the flat cell array, stored row by row: row 2, column
// 1 gives 80. Clamping keeps every result inside the array, so row 0 reads as row 1.
std::size_t Index(int row, int col) {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  return static_cast<std::size_t>((row - 1) * kCols + (col - 1));
}

// Packs colours into a PC attribute byte. Foreground 23 on background 1 gives 7 from the low bits,
// 0x10 for the background and 0x80 because 16 is set: 0x97.
std::uint8_t Attribute(int fg, int bg) {
  const int blink = (fg & 16) != 0 ? 0x80 : 0;
  return static_cast<std::uint8_t>((fg & 15) | ((bg & 7) << 4) | blink);
}

}  // namespace

Screen::Screen() { cells_.fill(Cell{' ', attr_}); }

void Screen::clear() {
  cells_.fill(Cell{' ', attr_});
  row_ = col_ = 1;
  wrapped_ = false;
  ++version_;
}

void Screen::locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
  wrapped_ = false;
  ++version_;
}

void Screen::setColour(int fg, int bg) { attr_ = Attribute(fg, bg); }

// Blinking travels with the foreground, so setting 7 after 23 also stops the blinking; only the
// background bits are carried over.
void Screen::setForeground(int fg) { attr_ = Attribute(fg, (attr_ >> 4) & 7); }

void Screen::setBackground(int bg) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((bg & 7) << 4));
}

void Screen::print(std::string_view text) {
  for (char ch : text) {
    if (ch == '\n') {
      newLine();
      continue;
    }
    cells_[Index(row_, col_)] = Cell{static_cast<unsigned char>(ch), attr_};
    // Reset for each character, because newLine() below would take a flag left by an earlier wrap
    // as its own and return without moving.
    wrapped_ = false;
    if (++col_ > kCols) {
      // A full row moves the cursor on at once; a line end right after that adds no empty row.
      newLine();
      wrapped_ = true;
    }
  }
  ++version_;
}

void Screen::newLine() {
  // After a wrap the cursor already stands at column 1 of the next row, so the first line end only
  // uses up the flag; a second one does add an empty row.
  if (wrapped_) {
    wrapped_ = false;
    return;
  }
  col_ = 1;
  if (++row_ > kRows) {
    scroll();
    row_ = kRows;
  }
  ++version_;
}

void Screen::scroll() {
  // The copy runs forward onto lower addresses, which is allowed for this overlap. The last row
  // still holds its old cells until the fill below.
  std::copy(cells_.begin() + kCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kCols, cells_.end(), Cell{' ', attr_});
  ++version_;
}

const Cell& Screen::cell(int row, int col) const { return cells_[Index(row, col)]; }

std::string Screen::rowText(int row) const {
  std::string out;
  out.reserve(kCols);
  for (int c = 1; c <= kCols; ++c) out += static_cast<char>(cell(row, c).ch);
  return out;
}

std::string Screen::text() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    std::string line = rowText(r);
    // In a blank row nothing is found, and npos + 1 wraps to 0, so the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (r > 1) out += '\n';
    out += line;
  }
  return out;
}

void Console::clear() {
  screen_.clear();
  backend_.cleared(screen_);
  backend_.changed(screen_);
}
void Console::locate(int row, int col) {
  screen_.locate(row, col);
  backend_.changed(screen_);
}
void Console::setColour(int fg, int bg) { screen_.setColour(fg, bg); }
void Console::setForeground(int fg) { screen_.setForeground(fg); }
void Console::setBackground(int bg) { screen_.setBackground(bg); }
void Console::setBorder(int colour) { screen_.setBorder(colour); }
void Console::print(std::string_view text) {
  // Taken before printing, since wrapping and scrolling move the cursor and the back end is told
  // where the text began.
  const int row = screen_.row(), col = screen_.col();
  screen_.print(text);
  backend_.printed(screen_, text, row, col);
  backend_.changed(screen_);
}

void Console::printLine(std::string_view text) {
  print(text);
  newLine();
}

void Console::newLine() {
  screen_.newLine();
  backend_.lineEnded(screen_);
  backend_.changed(screen_);
}

std::optional<std::string> Console::readLine() {
  // Runs before present(), so whatever the callback puts on the screen is visible while the
  // program waits.
  if (beforeWaiting_) beforeWaiting_();
  backend_.present(screen_);
  std::optional<std::string> line = backend_.readLine(screen_);
  // The back end echoes the text without a line end, so the move to the next row happens here. At
  // the end of input the cursor stays where it is, and inputEnded_ is not reset afterwards.
  if (line)
    newLine();
  else
    inputEnded_ = true;
  return line;
}

std::optional<int> Console::readKey() {
  if (beforeWaiting_) beforeWaiting_();
  backend_.present(screen_);
  std::optional<int> key = backend_.readKey();
  if (!key) inputEnded_ = true;
  return key;
}

void Console::restore() {
  backend_.present(screen_);
  backend_.restore(kept_);
}

ConsoleClock& SteadyClock() {
  struct Steady : ConsoleClock {
    std::int64_t nowMs() override {
      using namespace std::chrono;
      return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
  };
  static Steady clock;
  return clock;
}

// Paints at once or leaves the change to tick(). With a paint at 1000 ms, a change at 1020 sets
// due_ to 1050 and returns true; one at 1030 only replaces the copy and returns false, since the
// timer has been told already.
bool PacedPainter::changed(const Screen& screen) {
  const std::lock_guard<std::mutex> lock(mutex_);
  copy_ = screen;
  haveCopy_ = true;
  if (due_) return false;  // already waiting: the paint then shows this change too
  const std::int64_t now = clock_.nowMs();
  if (!lastPaint_ || now - *lastPaint_ >= kPaintIntervalMs) {
    paintLocked(now);
    return false;
  }
  due_ = *lastPaint_ + kPaintIntervalMs;
  return true;
}

void PacedPainter::paintNow(const Screen& screen) {
  const std::lock_guard<std::mutex> lock(mutex_);
  copy_ = screen;
  haveCopy_ = true;
  paintLocked(clock_.nowMs());
}

void PacedPainter::repaint() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Before the first change or paintNow() the copy is only a default screen, so there is nothing
  // worth painting.
  if (haveCopy_) paintLocked(clock_.nowMs());
}

void PacedPainter::tick() {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t now = clock_.nowMs();
  // A call that comes too early leaves due_ set, so the timer may wake at any moment and simply
  // ask due() again.
  if (due_ && now >= *due_) paintLocked(now);
}

std::optional<std::int64_t> PacedPainter::due() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return due_;
}

int PacedPainter::paints() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return paints_;
}

// The caller holds mutex_, and paint_ runs under it, so the paint function must not call back into
// this painter. Clearing due_ here means any paint also settles a pending one.
void PacedPainter::paintLocked(std::int64_t now) {
  paint_(copy_);
  ++paints_;
  lastPaint_ = now;
  due_.reset();
}

int KeyOfEscapeSequence(std::string_view seq) {
  if (seq.size() < 2 || (seq[0] != '[' && seq[0] != 'O')) return 0;
  // The Linux console's function keys: "[[A" to "[[E" for F1 to F5.
  if (seq.size() == 3 && seq[0] == '[' && seq[1] == '[') {
    return seq[2] == 'A' ? keys::kF1 : seq[2] == 'C' ? keys::kF3 : 0;
  }
  // The parameters (a modifier such as ";5" does not change the key) and the final byte.
  const char final = seq.back();
  // What lies between the first and the last byte: "[1;5D" gives "1;5", and "[D" gives nothing.
  const std::string_view params = seq.substr(1, seq.size() - 2);
  for (const char c : params) {
    if ((c < '0' || c > '9') && c != ';') return 0;
  }
  switch (final) {
    case 'A': return keys::kUp;
    case 'B': return keys::kDown;
    case 'C': return keys::kRight;
    case 'D': return keys::kLeft;
    case 'H': return keys::kHome;
    case 'F': return keys::kEnd;
    case 'P': return keys::kF1;
    case 'R': return keys::kF3;
    case '~': break;
    default: return 0;
  }
  int number = 0;
  // Only the number before the first ';' counts, so "[3;5~" is still Delete. Without digits the
  // number stays 0, which is no key.
  for (const char c : params.substr(0, params.find(';'))) number = number * 10 + (c - '0');
  switch (number) {
    case 1:
    case 7: return keys::kHome;
    case 2: return keys::kInsert;
    case 3: return keys::kDelete;
    case 4:
    case 8: return keys::kEnd;
    case 11: return keys::kF1;
    case 13: return keys::kF3;
    default: return 0;
  }
}

// The start is kept as one cell number so that a line can run over several rows: row 3, column 5
// gives 164.
LineEdit::LineEdit(Screen& screen, std::string previous)
    : screen_(screen), previous_(std::move(previous)), start_((screen.row() - 1) * kCols + (screen.col() - 1)) {}

void LineEdit::place() {
  const int at = std::max(0, start_ + static_cast<int>(cursor_));
  screen_.locate(at / kCols + 1, at % kCols + 1);
}

// Each character is placed anew because a scroll shifts the line while it is drawn. With start_ at
// 1990, character 9 fills cell 1999 and scrolls, start_ becomes 1910, and character 10 lands in
// cell 1920, row 25, column 1.
void LineEdit::show(std::size_t from, std::size_t blanks) {
  constexpr int kLastCell = kRows * kCols - 1;
  const std::string text = line_.substr(from) + std::string(blanks, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int at = std::max(0, start_ + static_cast<int>(from + i));
    screen_.locate(at / kCols + 1, at % kCols + 1);
    screen_.print(std::string(1, text[i]));
    // A character in the last cell scrolls the screen up, and the line with it.
    if (at == kLastCell) start_ -= kCols;
  }
  place();
}

void LineEdit::put(char c) {
  // The length limit applies only where the line would grow; typing over a character in a full
  // line still works. At the end of the line both modes append.
  if (insert_ || cursor_ == line_.size()) {
    if (line_.size() >= kMaxLine) return;
    line_.insert(cursor_, 1, c);
  } else {
    line_[cursor_] = c;
  }
  ++cursor_;
  // Drawn from the new character to the end, as an insertion moves everything after it.
  show(cursor_ - 1, 0);
}

void LineEdit::type(unsigned char c) {
  if (c < 32 || c >= 127) return;
  put(static_cast<char>(c));
}

void LineEdit::backspace() {
  if (cursor_ == 0) return;
  --cursor_;
  erase();
}

void LineEdit::erase() {
  if (cursor_ >= line_.size()) return;
  line_.erase(cursor_, 1);
  // The line is one character shorter, so one blank covers its old last cell.
  show(cursor_, 1);
}

void LineEdit::clear() {
  // Kept before the line is emptied, since it tells how many cells to blank.
  const std::size_t length = line_.size();
  line_.clear();
  cursor_ = 0;
  show(0, length);
}

void LineEdit::left() {
  if (cursor_ > 0) --cursor_;
  place();
}

void LineEdit::right() {
  // At the end of the line, Right brings the template's next character, as F1 does.
  if (cursor_ < line_.size()) {
    ++cursor_;
    place();
  } else {
    copyOne();
  }
}

void LineEdit::home() {
  cursor_ = 0;
  place();
}

void LineEdit::end() {
  cursor_ = line_.size();
  place();
}

// The template is indexed by the cursor, not by what was copied before: with "SCAN" and the cursor
// at 2, this brings 'A'. Beyond the template's end nothing happens.
void LineEdit::copyOne() {
  if (cursor_ < previous_.size()) put(previous_[cursor_]);
}

void LineEdit::copyRest() {
  // The template index and the cursor advance together. With template "ABCD", line "xy" and the
  // cursor at 1, inserting gives "xBCDy" and typing over gives "xBCD". The line never gets
  // shorter, so no blanks are needed afterwards.
  for (std::size_t i = cursor_; i < previous_.size() && line_.size() < kMaxLine; ++i) {
    if (!insert_ && cursor_ < line_.size()) {
      line_[cursor_] = previous_[i];
    } else {
      line_.insert(cursor_, 1, previous_[i]);
    }
    ++cursor_;
  }
  show(0, 0);
}

void LineEdit::recall() {
  const std::size_t length = line_.size();
  line_ = previous_.substr(0, kMaxLine);
  cursor_ = line_.size();
  // Blanks only what the old line had beyond the new one: 10 characters replaced by 4 leave 6
  // cells to clear.
  show(0, length > line_.size() ? length - line_.size() : 0);
}

bool LineEdit::key(int c) {
  switch (c) {
    case 13: return false;
    case 8: backspace(); break;
    case 27:
    case keys::kCtrlU: clear(); break;
    case keys::kDelete: erase(); break;
    case keys::kLeft: left(); break;
    case keys::kRight: right(); break;
    case keys::kHome: home(); break;
    case keys::kEnd: end(); break;
    case keys::kInsert: toggleInsert(); break;
    case keys::kF1: copyOne(); break;
    case keys::kF3: copyRest(); break;
    case keys::kUp: recall(); break;
    default:
      // Key codes from 256 up without a case, such as Down, stop here; type() then drops control
      // codes and non-ASCII bytes.
      if (c > 0 && c < 256) type(static_cast<unsigned char>(c));
      break;
  }
  return true;
}

std::optional<std::string> LineEdit::Read(ConsoleBackend& backend, Screen& screen, int endOfInputKey,
                                          std::string& previous) {
  LineEdit edit(screen, previous);
  backend.present(screen);
  for (;;) {
    const auto key = backend.readKey();
    if (!key) return std::nullopt;
    // With text on the line this key goes to key() like any other, so it cannot end the input
    // halfway through an answer.
    if (*key == endOfInputKey && edit.line().empty()) return std::nullopt;
    if (!edit.key(*key)) {
      // Enter: the cursor goes to the end of the line, where the next output follows.
      edit.end();
      // Stored only at Enter, so an input that ends early leaves the template as it was. An empty
      // answer replaces it too.
      previous = edit.line();
      return edit.line();
    }
    backend.present(screen);
  }
}

std::vector<std::string> TooSmallNotice(int rows, int cols) {
  auto size = [](int r, int c) { return std::to_string(c) + " x " + std::to_string(r); };
  // Each sentence starts a line of its own; a size is never broken between lines.
  const std::vector<std::vector<std::string>> sentences = {
      {"This", "program", "needs", "a", "terminal", "of", size(kRows, kCols) + "."},
      {"This", "one", "is", size(rows, cols) + "."},
      {"Make", "the", "window", "larger", "to", "go", "on,", "or", "press", "Ctrl-C", "to", "leave."}};
  std::vector<std::string> lines;
  // Must come before the wrapping: with a width of 0 the loop that cuts long words would remove
  // nothing and never end.
  if (rows < 1 || cols < 1) return lines;
  const auto width = static_cast<std::size_t>(cols);
  for (const auto& words : sentences) {
    std::string line;
    for (std::string word : words) {
      // The extra 1 is the space between words. At width 10, "This" and "program" would need 12,
      // so "program" starts a new line. This also empties the line before an overlong word is cut.
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      while (word.size() > width) {  // a word wider than the terminal is cut into pieces
        lines.push_back(word.substr(0, width));
        word.erase(0, width);
      }
      if (!line.empty()) line += ' ';
      line += word;
    }
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
  return lines;
}

// Remembers what the window shows. A 24 x 80 window (rows first) gets the notice, then nothing
// while its size stays; growing to 30 x 80 gives the whole screen, and later calls give only
// changes.
SizeGate::Paint SizeGate::next(const WindowSize& size) {
  const int rows = size ? size->first : kRows, cols = size ? size->second : kCols;
  if (rows != rows_ || cols != cols_) shown_ = Shown::kNothing;  // resized: paint afresh
  rows_ = rows;
  cols_ = cols;
  if (!Room(size)) {
    if (shown_ == Shown::kNotice) return Paint::kNothing;
    shown_ = Shown::kNotice;
    return Paint::kNotice;
  }
  if (shown_ == Shown::kScreen) return Paint::kChanges;
  shown_ = Shown::kScreen;
  return Paint::kWhole;
}

// Reverse is tested first, so a black or dark grey foreground on a colour stays 0x70 even when
// blinking. 0x1E becomes 0x0F, 0x17 becomes 0x07, and black on black also becomes 0x07.
std::uint8_t MonochromeAttribute(std::uint8_t attr) {
  const int fg = attr & 15, bg = (attr >> 4) & 7;
  if ((fg & 7) == 0 && bg != 0) return 0x70;
  if ((fg & 8) != 0 || (attr & 0x80) != 0) return 0x0F;
  return 0x07;
}

// Echoes the scripted line without a line end, as Console::readLine() adds it. The read is counted
// even when no line is left.
std::optional<std::string> FakeConsoleBackend::readLine(Screen& screen) {
  ++reads_;
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  screen.print(line);
  return line;
}

// Keys have a queue of their own, so scripted lines are not used up here, but both kinds of read
// share one counter.
std::optional<int> FakeConsoleBackend::readKey() {
  ++reads_;
  if (keys_.empty()) return std::nullopt;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace kav::platform
