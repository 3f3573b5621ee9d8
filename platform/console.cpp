// The screen model, the console that drives it, and the scripted back end for tests.
#include "platform/console.h"

#include <algorithm>

namespace kav::platform {
namespace {

std::size_t Index(int row, int col) {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  return static_cast<std::size_t>((row - 1) * kCols + (col - 1));
}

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
    line.erase(line.find_last_not_of(' ') + 1);
    if (r > 1) out += '\n';
    out += line;
  }
  return out;
}

void Console::clear() {
  screen_.clear();
  backend_.cleared(screen_);
}
void Console::locate(int row, int col) { screen_.locate(row, col); }
void Console::setColour(int fg, int bg) { screen_.setColour(fg, bg); }
void Console::setForeground(int fg) { screen_.setForeground(fg); }
void Console::setBackground(int bg) { screen_.setBackground(bg); }
void Console::setBorder(int colour) { screen_.setBorder(colour); }
void Console::print(std::string_view text) {
  const int row = screen_.row(), col = screen_.col();
  screen_.print(text);
  backend_.printed(screen_, text, row, col);
}

void Console::printLine(std::string_view text) {
  print(text);
  newLine();
}

void Console::newLine() {
  screen_.newLine();
  backend_.lineEnded(screen_);
}

std::optional<std::string> Console::readLine() {
  backend_.present(screen_);
  std::optional<std::string> line = backend_.readLine(screen_);
  if (line) newLine();
  return line;
}

std::optional<int> Console::readKey() {
  backend_.present(screen_);
  return backend_.readKey();
}

void Console::restore() {
  backend_.present(screen_);
  backend_.restore();
}

std::optional<std::string> FakeConsoleBackend::readLine(Screen& screen) {
  ++reads_;
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  screen.print(line);
  return line;
}

std::optional<int> FakeConsoleBackend::readKey() {
  ++reads_;
  if (keys_.empty()) return std::nullopt;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace kav::platform
