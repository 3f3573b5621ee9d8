// The start-up, the menu screens, the menu dialogue and the dispatch of the code letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/keeptable.h"
#include "kavutil/kavutil.h"
#include "kavutil/tests/program_env.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::ProgramConsoleEnv;
using testing::ExitCodeOf;
using testing::Row;
using testing::Text;
using testing::Rows;

// The closing blank separates the answer from the prompt. Rows read from the screen lose it when
// nothing follows, so the tests cut it off for empty answers.
const std::string kPrompt = "TO SELECT A FUNCTION, TYPE ITS CODE LETTER AND PRESS <ENTER>: ";

// The menu as it stands when the prompt waits for the answer (rows 1-25; index 0 unused).
std::vector<std::string> ShortMenu() {
  std::vector<std::string> rows(26);
  // The titles are centred in the 79 columns of the reverse bar, rounded down: (79 - 27) / 2 = 26
  // blanks here and (79 - 36) / 2 = 21 for the longer title of the complete menu.
  rows[1] = std::string(26, ' ') + "SUPPLEMENTAL UTILITIES MENU";
  rows[4] = "  Select  D    to   Change DRIVE and PATH information about the locations";
  rows[5] = std::string(24, ' ') + "of your KAVENDRIAL files";
  rows[7] = "          C         Change the on-screen COLORS";
  rows[10] = "  Select  E    to   EXIT this Menu and return to DOS";
  rows[13] = "TO SELECT A FUNCTION, TYPE ITS CODE LETTER AND PRESS <ENTER>:";
  return rows;
}

std::vector<std::string> CompleteMenu() {
  // The entries of the short menu stand here too, but on other rows: D moves from row 4 to 3, C
  // from 7 to 6 and the prompt from 13 to 23, to make room for the hidden functions between them.
  std::vector<std::string> rows(26);
  rows[1] = std::string(21, ' ') + "COMPLETE SUPPLEMENTAL UTILITIES MENU";
  rows[3] = "  Select  D    to   Change DRIVE and PATH information about the locations";
  rows[4] = std::string(24, ' ') + "of your KAVENDRIAL files";
  rows[6] = "          C         Change the on-screen COLORS";
  rows[8] = "          U         UPDATE both your existing Database and your company";
  rows[9] = std::string(24, ' ') + "information";
  rows[11] = "          B         Update only your DATABASE";
  rows[13] = "          O         Update only your COMPANY information";
  rows[15] = "          N         Install New System with simple paths, colors and CONFIG.SYS";
  rows[17] = "          F         Fix CONFIG.SYS";
  rows[19] = "          ?         Show hidden items in menu ON/OFF";
  rows[21] = "  Select  E    to   EXIT this Menu and return to DOS";
  rows[23] = "TO SELECT A FUNCTION, TYPE ITS CODE LETTER AND PRESS <ENTER>:";
  return rows;
}

// Characters as given; reverse video on row 1, columns 1-79; normal video everywhere else.
void ExpectMenuScreen(const platform::Screen& s, const std::vector<std::string>& rows) {
  EXPECT_EQ(Rows(s), rows);
  for (int r = 1; r <= platform::kRows; ++r) {
    for (int c = 1; c <= platform::kCols; ++c) {
      const int want = (r == 1 && c <= 79) ? 0x70 : 0x07;
      // Stops at the first wrong cell, since a wrong colour could otherwise report up to 2000
      // failures. The assertion leaves only this helper; the calling test goes on.
      ASSERT_EQ(s.cell(r, c).attr, want) << "row " << r << ", column " << c;
    }
  }
}

// A menu run whose functions only record that they were called and whether the screen was
// blank at that moment.
struct MenuRun : ProgramConsoleEnv {
  MenuRun() {
    // Builds one recorder for each name. The recorders keep a pointer to this object, so a MenuRun
    // must stay where it was built and not be copied.
    auto rec = [this](const char* name) {
      return [this, name](Context&) {
        calls.push_back(name);
        clearedFirst.push_back(Text(screen()).empty());
      };
    };
    // The recorders are assigned by position, so their order must follow the members of
    // session.functions. "database" and "dbonly" are separate entries, which lets the tests tell
    // U, running company and then database, from B.
    session.functions = {rec("path"),     rec("colour"),  rec("company"), rec("database"),
                         rec("dbonly"),   rec("install"), rec("config")};
  }
  int run() {
    // Two results come out of a run: -1 here with the value of RunKavutil in returned, or the exit
    // code when the program was ended from inside.
    return ExitCodeOf(console, [this] { returned = RunKavutil(ctx, session); });
  }
  MenuSession session;
  std::vector<std::string> calls;
  std::vector<bool> clearedFirst;
  // A value the tests do not expect, so a run that never returned cannot pass for one that
  // returned 0.
  int returned = -99;
};

TEST(Menu, ShortAndCompleteScreensToggleWithQuestionMark) {
  MenuRun m;
  m.type({"?", "?", "E"});
  EXPECT_EQ(m.run(), -1);
  EXPECT_EQ(m.returned, 0);
  // One shot is taken for each answer read, before the answer appears, so shot 0 shows the menu
  // before the first ? and shot 1 the one it switched to.
  ASSERT_EQ(m.keys.shots.size(), 3u);
  ExpectMenuScreen(m.keys.shots[0], ShortMenu());
  ExpectMenuScreen(m.keys.shots[1], CompleteMenu());
  ExpectMenuScreen(m.keys.shots[2], ShortMenu());
  EXPECT_TRUE(m.calls.empty());
  // The program ends on a cleared screen in normal video.
  EXPECT_EQ(Text(m.screen()), "");
  EXPECT_EQ(m.screen().cell(1, 1).attr, 0x07);
}

TEST(Menu, QuestionMarkOnTheCommandLineStartsWithTheCompleteMenu) {
  MenuRun m;
  m.sys.tail = "?";
  m.type({"e"});
  EXPECT_EQ(m.run(), -1);
  ASSERT_EQ(m.keys.shots.size(), 1u);
  ExpectMenuScreen(m.keys.shots[0], CompleteMenu());
}

// Each refused answer leaves its line standing and the prompt comes again one row lower, from row
// 13 to row 16. The shot precedes the fourth answer, so row 16 shows no E.
TEST(Menu, EmptyOrUnknownAnswersAskAgainWithoutRedrawing) {
  MenuRun m;
  m.type({"", "Q", " ", "E"});
  EXPECT_EQ(m.run(), -1);
  ASSERT_EQ(m.keys.shots.size(), 4u);
  const std::vector<std::string> last = Rows(m.keys.shots[3]);
  EXPECT_EQ(last[1], ShortMenu()[1]);
  EXPECT_EQ(last[13], kPrompt.substr(0, kPrompt.size() - 1));
  EXPECT_EQ(last[14], kPrompt + "Q");
  EXPECT_EQ(last[15], kPrompt.substr(0, kPrompt.size() - 1));  // a blank alone is empty
  EXPECT_EQ(last[16], kPrompt.substr(0, kPrompt.size() - 1));
  EXPECT_TRUE(m.calls.empty());
}

// Blanks around the answer are skipped and only its first character counts, so "b2" acts as B. D,
// P and C start with the menu still on the screen, the other letters on a cleared one. The second
// shot shows the short menu drawn afresh after the function returned.
TEST(Menu, EveryLetterReachesItsFunctionAndTheMenuIsRedrawn) {
  struct Case {
    const char* answer;
    std::vector<std::string> calls;
    bool cleared;
  };
  const Case cases[] = {
      {"D", {"path"}, false},          {"p", {"path"}, false},
      {" d ", {"path"}, false},
      {"c", {"colour"}, false},        {"U", {"company", "database"}, true},
      {"N", {"install"}, true},        {"b2", {"dbonly"}, true},
      {"O", {"company"}, true},        {"F", {"config"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    MenuRun m;  // the short menu: the hidden letters are accepted all the same
    m.type({c.answer, "E"});
    EXPECT_EQ(m.run(), -1);
    EXPECT_EQ(m.calls, c.calls);
    // Guards the access to element 0. For U only the first of its two functions is checked for a
    // blank screen.
    ASSERT_FALSE(m.clearedFirst.empty());
    EXPECT_EQ(m.clearedFirst[0], c.cleared);
    ASSERT_EQ(m.keys.shots.size(), 2u);
    ExpectMenuScreen(m.keys.shots[1], ShortMenu());
  }
}

// The first character after blanks and tabs decides, so "Dxyz" runs D. The program then returns 0
// without reading an answer or leaving anything on the screen.
TEST(Menu, CommandLetterRunsOneFunctionWithoutTheMenu) {
  struct Case {
    const char* tail;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"c", {"colour"}}, {"Dxyz", {"path"}}, {" \t b ", {"dbonly"}}, {"u", {"company", "database"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    MenuRun m;
    m.sys.tail = c.tail;
    EXPECT_EQ(m.run(), -1);
    EXPECT_EQ(m.returned, 0);
    EXPECT_EQ(m.calls, c.calls);
    EXPECT_EQ(m.keys.readsDone(), 0);
    EXPECT_EQ(Text(m.screen()), "");
  }
}

// E is a menu answer and not a command letter, so it brings up the menu instead of ending at once.
// In "9c" the 9 decides, and the c behind it is not looked for.
TEST(Menu, OtherCommandTailsShowTheMenu) {
  for (const char* tail : {"", "x", "E", "9c"}) {
    SCOPED_TRACE(tail);
    MenuRun m;
    m.sys.tail = tail;
    m.type({"E"});
    EXPECT_EQ(m.run(), -1);
    ASSERT_EQ(m.keys.shots.size(), 1u);
    ExpectMenuScreen(m.keys.shots[0], ShortMenu());
    EXPECT_TRUE(m.calls.empty());
  }
}

// The switch wins over a code letter: "c/v" prints the version and does not run the colour
// function. The earlier line must survive, which shows that the screen is not cleared on this
// path.
TEST(Menu, VersionSwitchAnywhereInTheTailPrintsTheVersionOnly) {
  for (const char* tail : {"/v", "x /V", "c/v"}) {
    SCOPED_TRACE(tail);
    MenuRun m;
    m.sys.tail = tail;
    m.console.printLine("earlier output");
    EXPECT_EQ(m.run(), -1);
    EXPECT_EQ(m.returned, 0);
    EXPECT_EQ(Text(m.screen()), "earlier output\nKAVUTIL R2.3A-5");
    EXPECT_EQ(m.keys.readsDone(), 0);
    EXPECT_TRUE(m.calls.empty());
  }
}

TEST(Menu, AbortOrEndOfInputAtTheMenuEndsTheProgram) {
  for (bool endOfInput : {false, true}) {
    SCOPED_TRACE(endOfInput ? "end of input" : "abort");
    MenuRun m;
    if (!endOfInput) m.type({" abort "});
    EXPECT_EQ(m.run(), 0);
    EXPECT_EQ(Text(m.screen()), endOfInput ? "The input ended before an answer was given\nProgram aborted."
                                           : "ABORT entered by user\nProgram aborted.");
    EXPECT_TRUE(m.calls.empty());
  }
}

TEST(StartUp, ModulesAreReadyBeforeTheMenu) {
  MenuRun m;
  // This value and the separator below are spoilt on purpose before the run, so 300 and ":" can
  // only come from the start-up.
  m.ctx.initBlockStreamBase = 0;
  m.ctx.validation.timeSeparator = ".";
  m.type({"E"});
  EXPECT_EQ(m.run(), -1);
  EXPECT_EQ(m.ctx.validation.timeSeparator, ":");
  EXPECT_EQ(m.ctx.formatStreamBase, 0);
  EXPECT_EQ(m.ctx.initBlockStreamBase, 300);
  EXPECT_FALSE(m.ctx.files[20].baseName.empty());  // the file table is loaded
  EXPECT_EQ(KeepReal(m.ctx, 1), -1.0f);
  EXPECT_EQ(KeepReal(m.ctx, 2), 0.0f);
  EXPECT_EQ(KeepReal(m.ctx, 14), 1.0f);  // the live database set
  EXPECT_EQ(m.ctx.io.defaultRecordLength, 128);
}

TEST(HostSwitches, HelpAndVersionAnswerWithoutTheProgram) {
  // Puts the program name in front, as in a real argument list. The vector is taken by value, so
  // the insertion leaves the list of the caller unchanged.
  auto answer = [](std::vector<const char*> args) {
    args.insert(args.begin(), "kavutil");
    return HostSwitch(static_cast<int>(args.size()), args.data());
  };
  // Gives nothing when HostSwitch leaves the command line to the program; otherwise it checks in
  // passing that the answer goes to standard output with code 0.
  auto text = [&](std::vector<const char*> args) -> std::optional<std::string> {
    const auto a = answer(std::move(args));
    if (!a) return std::nullopt;
    EXPECT_FALSE(a->toErrorStream);
    EXPECT_EQ(a->exitCode, 0);
    return a->text;
  };
  const auto help = text({"--help"});
  ASSERT_TRUE(help);
  for (const char* part : {"Usage: kavutil", "/V", "KAVDRIVES", "D or P", "?"}) {
    EXPECT_NE(help->find(part), std::string::npos) << part;
  }
  for (const char* letter : {"C ", "U ", "B ", "O ", "N ", "F "}) {
    // The line break and the two blanks tie the letter to the start of its own help line; a letter
    // inside a sentence would not count.
    EXPECT_NE(help->find(std::string("\n  ") + letter), std::string::npos) << letter;
  }
  for (const char* same : {"-h", "/?", "-?"}) EXPECT_EQ(text({same}), help) << same;
  EXPECT_EQ(text({"--version"}), "KAVUTIL R2.3A-5\n");
  EXPECT_EQ(text({"x", "/v"}), "KAVUTIL R2.3A-5\n");
  // The program's own command lines, code letters and ? among them, are the program's.
  for (std::vector<const char*> own : std::vector<std::vector<const char*>>{
           {}, {"C"}, {"?"}, {"?", "x"}, {"-x"}, {"/?", "x"}, {"--check"}}) {
    EXPECT_FALSE(answer(own)) << own.size();
  }
  // A misspelt option is answered here instead of being passed on like "-x", but on the error
  // stream and with code 2.
  const auto typo = answer({"--chek"});
  ASSERT_TRUE(typo);
  EXPECT_TRUE(typo->toErrorStream);
  EXPECT_EQ(typo->exitCode, 2);
}

}  // namespace
}  // namespace kav
