#include <algorithm>
#include <utility>
#include <vector>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace kav::platform {
namespace {

TEST(Screen, AttributesAtRowAndColumn) {
  FakeConsoleBackend keys;
  Console con(keys);
  con.locate(3, 10);
  con.setColour(23, 1);  // blinking white on blue
  con.print("AB");
  con.setForeground(14);
  con.print("C");
  con.reverseVideo();
  con.print("D");

  EXPECT_EQ(con.screen().cell(3, 10).ch, 'A');
  EXPECT_EQ(con.screen().cell(3, 10).attr, 0x80 | 0x10 | 0x07);
  EXPECT_EQ(con.screen().cell(3, 11).attr, 0x97);
  EXPECT_EQ(con.screen().cell(3, 12).attr, 0x1E);  // new foreground, blink gone, background kept
  EXPECT_EQ(con.screen().cell(3, 13).attr, 0x70);
  EXPECT_EQ(con.screen().cell(3, 14).attr, 0x07);  // untouched cell
  EXPECT_EQ(con.screen().row(), 3);
  EXPECT_EQ(con.screen().col(), 14);
}

TEST(Screen, ClearUsesCurrentColoursAndHomesCursor) {
  Screen s;
  s.locate(10, 10);
  s.print("X");
  s.setColour(15, 4);
  s.clear();
  EXPECT_EQ(s.cell(10, 10).ch, ' ');
  EXPECT_EQ(s.cell(25, 80).attr, 0x4F);
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
}

TEST(Screen, LocateIsClamped) {
  Screen s;
  s.locate(0, 99);
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 80);
  s.locate(40, -3);
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 1);
}

TEST(Screen, TextWrapsAtColumn80AndALineEndAfterAFullRowAddsNoRow) {
  Screen s;
  s.locate(2, 79);
  s.print("xyz");
  EXPECT_EQ(s.cell(2, 80).ch, 'y');
  EXPECT_EQ(s.cell(3, 1).ch, 'z');

  s.locate(5, 1);
  s.print(std::string(80, '='));
  EXPECT_EQ(s.row(), 6);
  EXPECT_EQ(s.col(), 1);
  s.newLine();
  s.print("next");
  EXPECT_EQ(s.rowText(6).substr(0, 4), "next");
}

TEST(Screen, PrintingPastTheBottomScrollsInCurrentColours) {
  Screen s;
  s.print("top\nsecond");
  s.locate(25, 1);
  s.setColour(0, 7);
  s.print("last\nnew");
  EXPECT_EQ(s.rowText(1).substr(0, 6), "second");
  EXPECT_EQ(s.rowText(24).substr(0, 4), "last");
  EXPECT_EQ(s.rowText(25).substr(0, 3), "new");
  EXPECT_EQ(s.cell(25, 50).attr, 0x70);  // the row that came in has the current colours
  EXPECT_EQ(s.cell(24, 50).attr, 0x07);
  EXPECT_EQ(s.row(), 25);

  // Filling the very last cell moves the cursor on, which scrolls as well.
  s.locate(25, 80);
  s.print("!");
  EXPECT_EQ(s.cell(24, 80).ch, '!');
}

TEST(Screen, ControlBytesAreGlyphsAndTextDropsTrailingBlanks) {
  Screen s;
  s.print("a\rb\x01");
  EXPECT_EQ(s.cell(1, 2).ch, '\r');
  EXPECT_EQ(s.cell(1, 4).ch, 0x01);
  s.locate(3, 5);
  s.print("c");
  const std::string t = s.text();
  EXPECT_EQ(t.substr(0, 12), "a\rb\x01\n\n    c\n");
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), kRows - 1);  // every row, even empty ones
}

TEST(Console, ReadLineEchoesAndMovesOnThenEndsWithNullopt) {
  FakeConsoleBackend keys;
  keys.addLine("hello");
  keys.addKey(27);
  Console con(keys);
  con.locate(23, 1);
  con.print("Name? ");
  EXPECT_EQ(con.readLine(), "hello");
  EXPECT_EQ(con.screen().rowText(23).substr(0, 11), "Name? hello");
  EXPECT_EQ(con.screen().row(), 24);
  EXPECT_EQ(con.screen().col(), 1);
  EXPECT_EQ(con.readKey(), 27);
  EXPECT_EQ(con.readLine(), std::nullopt);
  EXPECT_EQ(con.readKey(), std::nullopt);
  EXPECT_EQ(con.screen().row(), 24);  // nothing read, nothing moved
}

// The transcript a pipe gets: text as printed, line breaks where the cursor changes rows.
std::string Transcript(const std::string& input, void (*script)(Console&)) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::fputs(input.c_str(), in);
  std::rewind(in);
  {
    auto backend = MakeTranscriptBackend(in, out);
    Console con(*backend);
    script(con);
    con.restore();
  }
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(in);
  std::fclose(out);
  return text;
}

TEST(Console, TranscriptShowsPrintsReadsAndRowChanges) {
  const std::string text = Transcript("Smith\r\n", [](Console& con) {
    con.clear();
    con.setColour(0, 7);
    con.printLine("TITLE");
    con.locate(23, 1);
    con.print(std::string(79, ' '));  // rows cleared with blanks leave nothing behind
    con.locate(23, 1);
    con.print("Name? ");
    const auto name = con.readLine();
    con.locate(25, 1);
    con.print("Hi ");
    con.print(*name);
    con.locate(10, 30);
    con.print("MID");
    con.locate(12, 1);
    con.printLine(std::string(80, '='));
    con.print("after");
    EXPECT_EQ(con.readLine(), std::nullopt);  // end of input is reported, not waited on
  });
  EXPECT_EQ(text, "TITLE\nName? Smith\nHi Smith\n" + std::string(29, ' ') + "MID\n" + std::string(80, '=') +
                      "\nafter\n");
}

TEST(Console, TranscriptKeyIsFirstCharacterOfALine) {
  const std::string text = Transcript("yes\n\n", [](Console& con) {
    EXPECT_EQ(con.readKey(), 'y');
    EXPECT_EQ(con.readKey(), 13);
    EXPECT_EQ(con.readKey(), std::nullopt);
  });
  EXPECT_EQ(text, "");
}

TEST(LineEdit, EchoesTakesBackAndClearsAlsoAcrossAScroll) {
  Screen screen;
  screen.locate(25, 78);
  LineEdit edit(screen);
  for (const unsigned char c : std::string("abcd\x01\x7f")) edit.type(c);  // control bytes are not typed
  EXPECT_EQ(edit.line(), "abcd");
  // "c" filled column 80 of row 25 and scrolled the screen: "ab" went to row 24, "cd" to row 25.
  EXPECT_EQ(screen.rowText(24).substr(77), "abc");
  EXPECT_EQ(screen.rowText(25).substr(0, 1), "d");
  edit.backspace();
  edit.backspace();
  EXPECT_EQ(edit.line(), "ab");
  EXPECT_EQ(screen.rowText(24).substr(77), "ab ");
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.col(), 80);
  edit.clear();
  edit.backspace();  // nothing left to take back
  EXPECT_EQ(edit.line(), "");
  EXPECT_EQ(screen.rowText(24).substr(77), "   ");
  EXPECT_EQ(screen.col(), 78);
  for (int i = 0; i < 300; ++i) edit.type('x');
  EXPECT_EQ(edit.line().size(), LineEdit::kMaxLine);
}

// The sizes a window reports at successive paints, and what each paint must be.
}  // namespace
}  // namespace kav::platform

namespace kav::platform {
namespace {

struct FakeClock : ConsoleClock {
  std::int64_t now = 1000;
  std::int64_t nowMs() override { return now; }
};

// A back end that paints as the terminal's does: changes through the paced painter, reads at once.
struct PacedBackend : FakeConsoleBackend {
  PacedPainter* painter = nullptr;
  void changed(const Screen& screen) override { painter->changed(screen); }
  void present(const Screen& screen) override { painter->paintNow(screen); }
};

struct Paint {
  std::int64_t at;
  std::uint64_t version;
  std::string lastLine;  // row 24 as painted: the last line printed once the screen scrolls
};

struct PacedConsole {
  FakeClock clock;
  std::vector<Paint> paints;
  PacedPainter painter{clock, [this](const Screen& s) { paints.push_back({clock.now, s.version(), s.rowText(kRows - 1)}); }};
  PacedBackend backend;
  Console con{backend};
  std::vector<std::pair<std::int64_t, std::uint64_t>> changes;  // when each change was made

  PacedConsole() { backend.painter = &painter; }
  // The program prints a line; the time is taken down with the screen's version.
  void printLine(const std::string& text) {
    con.printLine(text);
    changes.emplace_back(clock.now, con.screen().version());
  }
  // Time passes, the painter's timer firing when it is due, as the back end's thread does.
  void pass(std::int64_t ms) {
    for (std::int64_t i = 0; i < ms; ++i) {
      ++clock.now;
      if (const auto due = painter.due(); due && *due <= clock.now) painter.tick();
    }
  }
  // How long each change waited before a paint showed it (-1: never shown).
  std::vector<std::int64_t> waits() const {
    std::vector<std::int64_t> out;
    for (const auto& [at, version] : changes) {
      auto p = std::find_if(paints.begin(), paints.end(), [v = version](const Paint& q) { return q.version >= v; });
      out.push_back(p == paints.end() ? -1 : p->at - at);
    }
    return out;
  }
};

TEST(PacedPainting, ManyLinesCostOnePaintPerIntervalAndEachIsShownInTime) {
  PacedConsole t;
  for (int i = 0; i < 1000; ++i) {
    t.printLine("Copying record " + std::to_string(i));
    t.pass(i % 7 == 0 ? 3 : 0);  // a listing: bursts of lines, a little work between them
  }
  t.pass(100);
  const std::int64_t span = t.clock.now - 1000;
  ASSERT_FALSE(t.paints.empty());
  EXPECT_LE(static_cast<std::int64_t>(t.paints.size()), span / kPaintIntervalMs + 1);
  for (std::size_t i = 1; i < t.paints.size(); ++i) {
    EXPECT_GE(t.paints[i].at - t.paints[i - 1].at, kPaintIntervalMs) << "paint " << i;
  }
  const auto waits = t.waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), -1), 0);
  EXPECT_LE(*std::max_element(waits.begin(), waits.end()), kPaintIntervalMs);
  EXPECT_EQ(t.paints.back().lastLine.substr(0, 19), "Copying record 999 ") << "the last line is on the terminal";
}

TEST(PacedPainting, ABannerBeforeLongWorkIsShownAtOnceOrByTheDeadline) {
  PacedConsole t;
  // After a quiet spell the first change is painted at once.
  t.con.print("Bids being copied");
  EXPECT_EQ(t.paints.size(), 1u);
  EXPECT_EQ(t.paints.back().at, t.clock.now);
  // More follows within the interval; then the program works for minutes without printing:
  // the timer paints it all by the deadline.
  t.pass(10);
  t.printLine("");
  t.printLine("        ===  Update in progress -- please wait a few minutes  ===");
  t.printLine("");
  t.pass(3 * 60 * 1000);
  for (const std::int64_t wait : t.waits()) EXPECT_EQ(wait, kPaintIntervalMs - 10);
  EXPECT_EQ(t.paints.size(), 2u) << "nothing is painted while nothing changes";
  // A read paints at once, whatever the pace.
  t.con.print("Press <Enter> ");
  t.con.readLine();
  EXPECT_EQ(t.paints.back().at, t.clock.now);
}

TEST(TooSmall, TheNoticeFitsTheTerminalAndSaysWhatIsNeeded) {
  for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{24, 80}, {18, 60}, {40, 30}, {3, 12}, {1, 4}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    const std::vector<std::string> lines = TooSmallNotice(rows, cols);
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(static_cast<int>(lines.size()), rows);
    std::string all;
    for (const std::string& line : lines) {
      EXPECT_LE(static_cast<int>(line.size()), cols) << line;
      all += line + " ";
    }
    if (rows >= 4 && cols >= 30) {
      EXPECT_NE(all.find("80 x 25"), std::string::npos) << all;
      EXPECT_NE(all.find(std::to_string(cols) + " x " + std::to_string(rows)), std::string::npos) << all;
      EXPECT_NE(all.find("Ctrl-C"), std::string::npos) << all;
    }
  }
}

// The sizes a window reports at successive paints, and what each paint must be.
TEST(SizeGate, NoticeWhileTooSmallThenTheWholeScreenOnceThereIsRoom) {
  using P = SizeGate::Paint;
  const WindowSize small{{24, 80}}, smaller{{18, 60}}, exact{{25, 80}}, large{{40, 120}}, unknown;
  const std::vector<std::pair<WindowSize, P>> steps = {
      {small, P::kNotice},     // starts too small: the notice, and nothing is read
      {small, P::kNothing},    // more changes while still too small: the notice stays
      {smaller, P::kNotice},   // shrunk further: the notice again, for the new size
      {exact, P::kWhole},      // large enough: the whole screen at once
      {exact, P::kChanges},    // then only what changed
      {large, P::kWhole},      // a resize repaints every cell
      {large, P::kChanges},
      {unknown, P::kWhole},    // a size that cannot be told counts as room
      {unknown, P::kChanges},
      {WindowSize{{25, 79}}, P::kNotice},  // one column short is too small
      {large, P::kWhole},
  };
  SizeGate gate;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(gate.next(steps[i].first), steps[i].second);
    EXPECT_EQ(SizeGate::Room(steps[i].first), steps[i].second != P::kNotice && steps[i].second != P::kNothing);
  }
  EXPECT_EQ(gate.rows(), 40);
  EXPECT_EQ(gate.cols(), 120);
  gate.lost();  // continued after a stop: the picture is painted afresh
  EXPECT_EQ(gate.next(large), P::kWhole);
  gate.lost();
  EXPECT_EQ(gate.next(small), P::kNotice);
}

}  // namespace
}  // namespace kav::platform
