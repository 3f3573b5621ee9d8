// The screen model and what shows it, under any sequence of the program's calls: printing any
// bytes, cursor moves and colours out of range, lines typed on keys and read from a script
// through the plain-text back end, the pace of painting on a clock the input moves, the gate
// that decides what a window of any size gets, and the notice for a window too small. The
// cursor stays on the screen, every row holds 80 cells, a typed line holds printable characters
// only, and the notice fits its window.
//
// Input: operations, each a byte choosing it and the bytes it takes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/host_faults.h"
#include "platform/console.h"

namespace {

using namespace kav::platform;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  int byte() { return at_ < size_ ? data_[at_++] : 0; }
  int signedByte() { return static_cast<std::int8_t>(byte()); }
  std::string text() {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(byte()), size_ - at_);
    std::string t(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return t;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class TestClock : public ConsoleClock {
 public:
  std::int64_t nowMs() override { return now; }
  std::int64_t now = 1000;
};

void CheckScreen(const Screen& s) {
  KAV_FUZZ_CHECK(s.row() >= 1 && s.row() <= kRows && s.col() >= 1 && s.col() <= kCols);
  for (int r = 1; r <= kRows; ++r) KAV_FUZZ_CHECK(s.rowText(r).size() == static_cast<std::size_t>(kCols));
  std::size_t rows = 1;
  for (char c : s.text()) rows += c == '\n';
  KAV_FUZZ_CHECK(rows == static_cast<std::size_t>(kRows));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  // The script the transcript back end reads: the input's bytes cut into lines.
  std::vector<std::string> script;
  {
    std::string line;
    for (std::size_t i = 0; i < size && script.size() < 64; ++i) {
      if (data[i] == '\n') {
        script.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(data[i]);
      }
    }
  }
  kav::fuzz::ScriptedAnswers plain(script, nullptr);
  Console con(plain);
  TestClock clock;
  int painted = 0;
  PacedPainter painter(clock, [&](const Screen& s) {
    ++painted;
    CheckScreen(s);
  });
  SizeGate gate;
  std::string previous;  // the answer typed last, brought back by the editing keys
  int ops = 0;
  while (in.more() && ++ops < 400) {
    switch (in.byte() % 20) {
      case 0: con.print(in.text()); break;
      case 1: con.printLine(in.text()); break;
      case 2: {
        const int row = in.signedByte(), col = in.signedByte();
        con.locate(row, col);
        break;
      }
      case 3: {
        const int fg = in.signedByte(), bg = in.signedByte();
        con.setColour(fg, bg);
        break;
      }
      case 4: con.setForeground(in.signedByte()); break;
      case 5: con.setBackground(in.signedByte()); break;
      case 6: con.setBorder(in.signedByte()); break;
      case 7: con.clear(); break;
      case 8: con.newLine(); break;
      // Reads stop at the end of the script, as the program stops asking.
      case 9:
        if (!con.inputEnded()) con.readLine();
        break;
      case 10:
        if (!con.inputEnded()) con.readKey();
        break;
      case 11: {
        // A line typed key by key on a back end that echoes it.
        // A line typed key by key on a back end that echoes it, editing keys and the previous
        // answer included.
        FakeConsoleBackend keys;
        const int n = in.byte() % 40;
        for (int k = 0; k < n; ++k) {
          const int b = in.byte();
          keys.addKey((in.byte() & 1) != 0 ? 256 + b : b);
        }
        const int endKey = in.byte();
        if (const std::optional<std::string> line = LineEdit::Read(keys, con.screen(), endKey, previous)) {
          KAV_FUZZ_CHECK(line->size() <= LineEdit::kMaxLine);
          for (unsigned char c : *line) KAV_FUZZ_CHECK(c >= 32 && c < 127);
          KAV_FUZZ_CHECK(previous == *line);
        }
        break;
      }
      case 12: painter.changed(con.screen()); break;
      case 13: painter.paintNow(con.screen()); break;
      case 14: painter.repaint(); break;
      case 15: {
        clock.now += in.byte() * 4;
        const std::optional<std::int64_t> due = painter.due();
        if (due && *due <= clock.now) {
          painter.tick();
          const std::optional<std::int64_t> after = painter.due();
          KAV_FUZZ_CHECK(!after || *after > clock.now);
        }
        break;
      }
      case 16: {
        const int rows = in.byte() - 8, cols = in.byte() - 8;
        const WindowSize window = (rows == -8 && cols == -8) ? WindowSize() : WindowSize(std::pair(rows, cols));
        const SizeGate::Paint p = gate.next(window);
        if (!SizeGate::Room(window)) {
          KAV_FUZZ_CHECK(p == SizeGate::Paint::kNotice || p == SizeGate::Paint::kNothing);
        } else {
          KAV_FUZZ_CHECK(p == SizeGate::Paint::kWhole || p == SizeGate::Paint::kChanges);
        }
        break;
      }
      case 17:
        gate.lost();
        KeyOfEscapeSequence(in.text());
        break;
      case 18: {
        const int rows = in.byte() % 40 + 1, cols = in.byte() % 100 + 1;
        const std::vector<std::string> notice = TooSmallNotice(rows, cols);
        KAV_FUZZ_CHECK(notice.size() <= static_cast<std::size_t>(rows));
        for (const std::string& l : notice) KAV_FUZZ_CHECK(l.size() <= static_cast<std::size_t>(cols));
        break;
      }
      default: {
        const std::uint8_t a = MonochromeAttribute(static_cast<std::uint8_t>(in.byte()));
        KAV_FUZZ_CHECK(a == 0x07 || a == 0x0F || a == 0x70);
        break;
      }
    }
    CheckScreen(con.screen());
  }
  con.keepAtEnd({"kept"});
  con.restore();
  KAV_FUZZ_CHECK(painted == painter.paints());
  return 0;
}
