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

// Keys typed at a prompt in column 10 of row 5, with "hello world" as the previous answer: the
// line, where the cursor ends, and what the row shows.
TEST(LineEdit, EditingKeysAsAtDosPromptsAndTerminals) {
  using namespace keys;
  struct Case {
    const char* what;
    std::vector<int> keys;  // characters as themselves
    std::string line;
    std::size_t cursor;
  };
  auto k = [](std::string_view text) { return std::vector<int>(text.begin(), text.end()); };
  auto join = [](std::vector<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Case cases[] = {
      {"typed", k("abc"), "abc", 3},
      {"Left and insert", join({k("ac"), {kLeft}, k("b")}), "abc", 2},
      {"Home and insert", join({k("bc"), {kHome}, k("a")}), "abc", 1},
      {"End after Home", join({k("ab"), {kHome, kEnd}, k("c")}), "abc", 3},
      {"Left stops at the start", join({k("a"), {kLeft, kLeft, kLeft}, k("b")}), "ba", 1},
      {"Right moves through the line", join({k("ab"), {kHome, kRight, kRight}, k("c")}), "abc", 3},
      {"Insert: overwrite", join({k("abc"), {kHome, kInsert}, k("X")}), "Xbc", 1},
      {"Insert twice: insert again", join({k("abc"), {kHome, kInsert, kInsert}, k("X")}), "Xabc", 1},
      {"overwrite past the end appends", join({{kInsert}, k("ab")}), "ab", 2},
      {"Delete at the cursor", join({k("abc"), {kHome, kDelete}}), "bc", 0},
      {"Delete at the end does nothing", join({k("abc"), {kDelete}}), "abc", 3},
      {"Backspace in the middle", join({k("abc"), {kLeft, 8}}), "ac", 1},
      {"Backspace at the start does nothing", join({k("abc"), {kHome, 8}}), "abc", 0},
      {"Escape clears", join({k("abc"), {27}, k("d")}), "d", 1},
      {"Ctrl-U clears", join({k("abc"), {kLeft, kCtrlU}, k("d")}), "d", 1},
      {"F3 brings the previous answer back", {kF3}, "hello world", 11},
      {"Up brings the previous answer back", join({k("xyz"), {kUp}}), "hello world", 11},
      {"F3 copies the rest of it from the cursor", join({k("HELLO"), {kF3}}), "HELLO world", 11},
      {"F1 copies one character", {kF1, kF1, kF1}, "hel", 3},
      {"Right at the end copies one too", join({{kF1}, {kRight, kRight}}), "hel", 3},
      {"F1 past the template's end does nothing", join({k("hello world!"), {kF1}}), "hello world!", 12},
      {"F1 overwrites after Insert", join({k("HELLO"), {kHome, kInsert, kF1}}), "hELLO", 1},
      {"other keys do nothing", join({k("ab"), {kDown, 0, 1, 300}}), "ab", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen;
    screen.locate(5, 10);
    LineEdit edit(screen, "hello world");
    for (const int key : c.keys) EXPECT_TRUE(edit.key(key));
    EXPECT_EQ(edit.line(), c.line);
    EXPECT_EQ(edit.cursor(), c.cursor);
    // The row shows the line and nothing of what was taken back; the screen's cursor is the
    // editing cursor.
    EXPECT_EQ(screen.rowText(5), std::string(9, ' ') + c.line + std::string(71 - c.line.size(), ' '));
    EXPECT_EQ(screen.row(), 5);
    EXPECT_EQ(screen.col(), 10 + static_cast<int>(c.cursor));
    EXPECT_FALSE(edit.key(13));  // Enter ends the line
  }
}

TEST(LineEdit, InsertingAtTheBottomRightScrollsTheLineWithTheScreen) {
  Screen screen;
  screen.locate(25, 76);
  LineEdit edit(screen);
  for (const char c : std::string("abcd")) edit.type(static_cast<unsigned char>(c));
  edit.home();
  edit.type('X');  // "d" moves into the last cell and the screen scrolls
  EXPECT_EQ(edit.line(), "Xabcd");
  EXPECT_EQ(screen.rowText(24).substr(75), "Xabcd");
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.col(), 77);
  edit.erase();
  EXPECT_EQ(screen.rowText(24).substr(75), "Xbcd ");
  // The full line takes no more, in either mode, but overwriting within it still works.
  edit.clear();
  for (int i = 0; i < 300; ++i) edit.type('x');
  edit.home();
  edit.type('y');
  EXPECT_EQ(edit.line(), std::string(LineEdit::kMaxLine, 'x'));
  edit.toggleInsert();
  edit.type('y');
  EXPECT_EQ(edit.line(), "y" + std::string(LineEdit::kMaxLine - 1, 'x'));
}

TEST(LineEdit, ReadKeepsTheAnswerForTheNextPrompt) {
  FakeConsoleBackend keys;
  Screen screen;
  std::string previous;
  for (const char c : std::string("B:\\KAV20\r")) keys.addKey(c == '\r' ? 13 : c);
  keys.addKey(keys::kF3);
  keys.addKey(8);
  keys.addKey('1');
  keys.addKey(keys::kHome);  // Enter with the cursor inside still gives the whole line
  keys.addKey(13);
  keys.addKey(4);  // the end-of-input key on an empty line
  EXPECT_EQ(LineEdit::Read(keys, screen, 4, previous), "B:\\KAV20");
  EXPECT_EQ(previous, "B:\\KAV20");
  EXPECT_EQ(LineEdit::Read(keys, screen, 4, previous), "B:\\KAV21");
  EXPECT_EQ(screen.col(), 17) << "the cursor at the end of the line, where the next output goes";
  EXPECT_EQ(previous, "B:\\KAV21");
  EXPECT_EQ(LineEdit::Read(keys, screen, 4, previous), std::nullopt);
}

TEST(LineEdit, EscapeSequencesOfTerminals) {
  using namespace keys;
  const std::pair<const char*, int> cases[] = {
      {"[D", kLeft},      {"OD", kLeft},     {"[1;5D", kLeft}, {"[C", kRight},   {"[A", kUp},
      {"OA", kUp},        {"[B", kDown},     {"[H", kHome},    {"OH", kHome},    {"[1~", kHome},
      {"[7~", kHome},     {"[F", kEnd},      {"OF", kEnd},     {"[4~", kEnd},    {"[8~", kEnd},
      {"[2~", kInsert},   {"[3~", kDelete},  {"[3;2~", kDelete}, {"OP", kF1},    {"[11~", kF1},
      {"[[A", kF1},       {"OR", kF3},       {"[13~", kF3},    {"[[C", kF3},     {"[5~", 0},
      {"[M", 0},          {"[?1;2c", 0},     {"", 0},          {"x", 0},         {"[", 0},
  };
  for (const auto& [sequence, key] : cases) EXPECT_EQ(KeyOfEscapeSequence(sequence), key) << sequence;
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
