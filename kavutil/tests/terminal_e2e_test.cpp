// The built program on real terminals under tmux: sizes other than 80 x 25 and resizes, the
// alternate screen and the lines kept after the end, a stop from outside and the continue, and
// the monochrome screen of NO_COLOR.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"
#include "testsupport/tmux_session.h"
#include "tools/kavdemo/demogen.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = BuiltProgram("kavutil");

// The pane's rows, trailing blanks and all.
std::vector<std::string> Lines(const std::string& pane) {
  // A final newline adds no extra row and empty rows in between are kept, so index r is row r + 1
  // of the pane. The row checks of the size test rest on this.
  std::vector<std::string> out;
  std::istringstream in(pane);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The pane's text without its empty rows.
std::string Shown(const std::string& pane) {
  std::string out;
  for (const std::string& line : Lines(pane)) {
    // A row that is empty or holds only blanks is dropped, but a row that stays keeps its trailing
    // blanks. Texts compared this way may therefore come from terminals of different heights.
    if (line.find_first_not_of(' ') != std::string::npos) out += line + "\n";
  }
  return out;
}

// A fresh demo installation in the scratch folder; its program folder is where KAVUTIL starts.
struct Demo {
  // A failed write does not throw: it leaves ok false and the reason in error, so a test must
  // assert ok before it uses the folders.
  explicit Demo(const ScratchDir& dir) : root(dir.path + "/demo") {
    std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
    ok = demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error);
  }
  std::string install() const { return (fs::path(root) / "C" / demo::kInstallDir).string(); }
  // Maps the program's drives to the folders below root but does not change folder. The caller
  // starts the session in install().
  std::string line(const std::string& args) const {
    return ProgramLine(kBinary, {{"KAVDRIVES", demo::DriveMap(root)}}, args);
  }
  std::string root;
  std::string error;
  bool ok = false;
};

constexpr const char* kMenuPrompt = "TO SELECT A FUNCTION, TYPE ITS CODE LETTER AND PRESS <ENTER>:";

TEST(TerminalSize, OtherSizesShowANoticeOrTheScreenAtTheTopLeft) {
  KAV_SKIP_WITHOUT_TMUX();
  struct Case {
    int cols, rows;
  };
  // The first size is a single row short, the second too small both ways, the third larger both
  // ways. Each takes its own way through the loop, and only 60 x 18 reaches the resize at the
  // bottom.
  for (const Case c : {Case{80, 24}, Case{60, 18}, Case{120, 40}}) {
    const std::string size = std::to_string(c.cols) + " x " + std::to_string(c.rows);
    SCOPED_TRACE(size);
    ScratchDir dir("kav-size");
    ASSERT_FALSE(dir.path.empty());
    TmuxSession term(dir.path);
    ASSERT_TRUE(term.start(dir.path, ProgramLine(kBinary, {{"KAVDRIVES", "C=" + dir.path}}), "", c.cols, c.rows));
    if (c.rows >= 25 && c.cols >= 80) {
      ASSERT_TRUE(term.waitFor(kMenuPrompt)) << term.pane();
      // The 80 x 25 screen at the top left; the rest of the terminal in its own colours.
      const std::vector<std::string> rows = Lines(term.pane(true));
      // An assertion that ends the test, because rows[0] and rows[12] are indexed next.
      ASSERT_GE(rows.size(), 25u);
      EXPECT_NE(rows[0].find("SUPPLEMENTAL UTILITIES MENU"), std::string::npos) << rows[0];
      EXPECT_NE(rows[12].find(kMenuPrompt), std::string::npos) << rows[12];
      // This capture keeps the escape sequences, so an empty string means that the row has neither
      // text nor colouring of its own.
      for (std::size_t r = 25; r < rows.size(); ++r) EXPECT_EQ(rows[r], "") << "row " << r + 1;
      // The capture without escape sequences is used here so that positions count columns. For a
      // blank row find_last_not_of gives npos, and adding 1 wraps it to 0, which passes.
      for (const std::string& row : Lines(term.pane())) EXPECT_LE(row.find_last_not_of(' ') + 1, 80u) << row;
      term.type("E");
      ASSERT_TRUE(term.waitForExit()) << term.pane();
      EXPECT_EQ(term.exitLine(), "EXIT=0\n");
      continue;
    }
    ASSERT_TRUE(term.waitFor("This one is " + size + ".")) << term.pane();
    const std::string notice = term.pane();
    EXPECT_NE(Shown(notice).find("Ctrl-C"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("MENU"), std::string::npos) << notice;
    if (c.rows == 24) {
      // Answers are not read meanwhile: an E typed now is read only once there is room.
      term.type("E");
      // That nothing happens cannot be waited for, so the test gives the program a fixed time in
      // which it could wrongly have read the E, then checks that it still runs and still shows the
      // notice.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(term.pane().find(TmuxSession::kShellBack), std::string::npos) << term.pane();
      EXPECT_NE(term.pane().find("This one is"), std::string::npos) << term.pane();
      // No further key is typed after this: the E from before the resize has to be what ends the
      // program.
      term.resize(80, 25);
      ASSERT_TRUE(term.waitForExit()) << term.pane();
      EXPECT_EQ(term.exitLine(), "EXIT=0\n");
      continue;
    }
    // Made large enough, the terminal gets the screen without a key being pressed.
    term.resize(80, 25);
    ASSERT_TRUE(term.waitFor(kMenuPrompt, "This one is")) << term.pane();
    // The title has 27 characters, so 26 blanks on its left and 27 on its right make up the 80
    // columns.
    EXPECT_EQ(Lines(term.pane())[0].find("SUPPLEMENTAL UTILITIES MENU"), 26u) << term.pane();
  }
}

TEST(TerminalSize, AResizeWhileAnEditorIsOpenRepaintsItAtOnce) {
  KAV_SKIP_WITHOUT_TMUX();
  ScratchDir dir("kav-resize");
  ASSERT_FALSE(dir.path.empty());
  const Demo demo(dir);
  ASSERT_TRUE(demo.ok) << demo.error;
  TmuxSession term(dir.path);
  ASSERT_TRUE(term.start(demo.install(), demo.line("C")));
  ASSERT_TRUE(term.waitFor("ENTER THE # TO CHANGE")) << term.pane();
  // Taken before the first resize as the reference. No key is typed until the comparison, so the
  // later repaint can only come from the resize.
  const std::string editor = term.pane();
  term.resize(60, 18);
  ASSERT_TRUE(term.waitFor("This one is 60 x 18.")) << term.pane();
  term.resize(100, 30);
  ASSERT_TRUE(term.waitFor("ENTER THE # TO CHANGE", "This one is")) << term.pane();
  // The terminal now has 30 rows instead of 25. Shown drops the empty ones, so the two texts can
  // still be equal.
  EXPECT_EQ(Shown(term.pane()), Shown(editor)) << "the same screen, painted again";
  term.resize(80, 25);
  term.type("E");
  ASSERT_TRUE(term.waitForExit()) << term.pane();
  EXPECT_EQ(term.exitLine(), "EXIT=0\n");
}

TEST(AlternateScreen, TheUsersTextIsBackAfterTheEndFollowedByTheKeptLines) {
  KAV_SKIP_WITHOUT_TMUX();
  // answers and prompts run in parallel: the loop reads prompts[i] for each answer, so prompts
  // must be at least as long. Cases that end without input leave both empty.
  struct Case {
    const char* what;
    bool bare;  // in a folder where the path editor finds its disk but no user file, else the demo
    const char* args;
    std::vector<std::string> answers;  // typed one after the other, each once its prompt shows
    std::vector<std::string> prompts;
    std::string kept;                  // the lines after the marker
    int code;                          // with --exit-codes
  };
  const Case cases[] = {
      {"a fatal error", true, "--exit-codes D", {}, {}, "File C:KAVUSER.DAT not found\nProgram aborted.\n", 2},
      {"ABORT at the menu", false, "--exit-codes", {"abort"}, {kMenuPrompt},
       "ABORT entered by user\nProgram aborted.\n", 1},
      {"the database update from the command line", false, "--exit-codes B",
       {"", "A:", ""},
       {"Place the New DATA WORK Disk", "Old Data Disk?", "Is that correct <yes>"},
       "===  Update Complete  ===\n", 0},
      {"the menu left with E", false, "", {"E"}, {kMenuPrompt}, "", 0},
      {"/V, printed below the text as it is", false, "/V", {}, {}, "KAVUTIL R2.3A-5\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("kav-alternate");
    ASSERT_FALSE(dir.path.empty());
    const Demo demo(dir);
    ASSERT_TRUE(demo.ok) << demo.error;
    // KAVUSER.DAT is left out on purpose, since the message about it is what this case expects.
    // The scratch folder itself serves as drive C: here, and the demo below it is not used.
    if (c.bare) dir.write("KAVSITE.DAT", "site");
    const std::string program = c.bare ? ProgramLine(kBinary, {{"KAVDRIVES", "C=" + dir.path}}, c.args) : demo.line(c.args);
    TmuxSession term(dir.path);
    // The marker is printed on the normal screen before the program starts. It must be out of
    // sight while the program runs and in sight again afterwards.
    ASSERT_TRUE(term.start(c.bare ? dir.path : demo.install(), "echo MARKER-BEFORE; " + program));
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      ASSERT_TRUE(term.waitFor(c.prompts[i])) << term.pane();
      if (i == 0) {
        EXPECT_EQ(term.format("#{alternate_on}"), "1");
      }
      EXPECT_EQ(term.pane().find("MARKER-BEFORE"), std::string::npos) << "the program's own screen";
      term.type(c.answers[i]);
    }
    ASSERT_TRUE(term.waitForExit()) << term.pane();
    EXPECT_EQ(term.exitLine(), "EXIT=" + std::to_string(c.code) + "\n");
    EXPECT_EQ(term.format("#{alternate_on}"), "0");
    // Compares all the text on the pane, so anything the program leaves behind beyond the kept
    // lines fails. After E at the menu, the shell's line must follow the marker directly.
    EXPECT_EQ(Shown(term.pane()), "MARKER-BEFORE\n" + c.kept + TmuxSession::kShellBack + "\n") << term.pane();
  }
}

TEST(DriveMapMistakes, StayInSightOnTheStatusRowAndAfterTheEnd) {
  KAV_SKIP_WITHOUT_TMUX();
  ScratchDir dir("kav-warn");
  ASSERT_FALSE(dir.path.empty());
  TmuxSession term(dir.path);
  ASSERT_TRUE(term.start(dir.path, ProgramLine(kBinary, {{"KAVDRIVES", "C=" + dir.path + ",A=/a"}, {"KAVCWD", "C:\\NONE"}})));
  ASSERT_TRUE(term.waitFor(kMenuPrompt)) << term.pane();
  EXPECT_NE(term.pane().find("2 mistakes in KAVDRIVES or KAVCWD: listed after the end"), std::string::npos)
      << term.pane();
  term.type("E");
  ASSERT_TRUE(term.waitForExit()) << term.pane();
  const std::string shown = term.pane();
  EXPECT_NE(shown.find("kavutil: KAVDRIVES entry \"C=" + dir.path + ",A=/a\" maps C: to the folder"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("kavutil: KAVCWD \"C:\\NONE\" is ignored"), std::string::npos) << shown;
}

// The editing keys at the menu's prompt, as a terminal sends them: each answer below works only
// when the keys edited it as they say (a stray character is another letter).
TEST(LineEditing, TheEditingKeysWorkAtTheRealPrompt) {
  KAV_SKIP_WITHOUT_TMUX();
  ScratchDir dir("kav-edit");
  ASSERT_FALSE(dir.path.empty());
  TmuxSession term(dir.path);
  ASSERT_TRUE(term.start(dir.path, ProgramLine(kBinary, {{"KAVDRIVES", "C=" + dir.path}})));
  ASSERT_TRUE(term.waitFor(kMenuPrompt)) << term.pane();
  term.type("q");  // no function: the menu again, and "q" is the previous answer
  ASSERT_TRUE(term.waitFor(std::string(kMenuPrompt) + " q")) << term.pane();
  // Up brings "q" back; "?" goes in before it; End, Backspace take the "q": "?" shows the
  // complete menu.
  term.keys("Up Home");
  term.keys("-l '?'");
  term.keys("End BSpace");
  ASSERT_TRUE(term.waitFor(std::string(kMenuPrompt) + " ?\n")) << term.pane();
  term.keys("Enter");
  ASSERT_TRUE(term.waitFor("COMPLETE SUPPLEMENTAL UTILITIES MENU")) << term.pane();
  // Ctrl-U clears what was typed, F3 brings "?" back: the short menu again.
  term.keys("-l ab");
  term.keys("C-u F3 Enter");
  ASSERT_TRUE(term.waitFor("SUPPLEMENTAL UTILITIES MENU", "COMPLETE")) << term.pane();
  // Delete takes "x" and "y" from the start, Left and Right move over the line: "E" ends.
  term.keys("-l xyE");
  term.keys("Home DC DC Left Right Enter");
  ASSERT_TRUE(term.waitForExit()) << term.pane();
  EXPECT_EQ(term.exitLine(), "EXIT=0\n");
}

// A stop from outside and Ctrl-Z typed in the program stop it alike.
TEST(StopAndContinue, TheShellGetsItsTerminalAndTheProgramTakesItBack) {
  KAV_SKIP_WITHOUT_TMUX();
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "Ctrl-Z typed" : "SIGTSTP from outside");
    ScratchDir dir("kav-stop");
    ASSERT_FALSE(dir.path.empty());
    TmuxSession term(dir.path);
    ASSERT_TRUE(term.start(dir.path, "echo MARKER-BEFORE; " + ProgramLine(kBinary, {{"KAVDRIVES", "C=" + dir.path}})));
    ASSERT_TRUE(term.waitFor(kMenuPrompt)) << term.pane();
    const pid_t pid = term.programPid();
    ASSERT_GT(pid, 0);
    const std::string modes = "stty -a < " + Quote(term.format("#{pane_tty}"));

    if (typed) {
      term.keys("C-z");
    } else {
      ASSERT_EQ(kill(pid, SIGTSTP), 0);
    }
    ASSERT_TRUE(term.waitFor("MARKER-BEFORE")) << term.pane();
    EXPECT_EQ(term.format("#{alternate_on}"), "0");
    EXPECT_NE(Shell(modes).out.find(" icanon"), std::string::npos) << "line editing is back for the shell";
    EXPECT_EQ(term.format("#{cursor_flag}"), "1");

    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_TRUE(term.waitFor(kMenuPrompt)) << term.pane();
    EXPECT_EQ(term.format("#{alternate_on}"), "1");
    EXPECT_NE(Shell(modes).out.find("-icanon"), std::string::npos) << "raw again";
    term.type("?");
    ASSERT_TRUE(term.waitFor("COMPLETE SUPPLEMENTAL UTILITIES MENU")) << term.pane();
    term.type("E");
    ASSERT_TRUE(term.waitForExit()) << term.pane();
    EXPECT_EQ(term.exitLine(), "EXIT=0\n");
  }
}

// Resizes and SIGWINCH without pause while the colour editor is shown, as a window being dragged.
void ResizeStorm(const TmuxSession& term, pid_t pid) {
  for (int i = 0; i < 6; ++i) {
    term.resize(i % 2 == 0 ? 90 : 80, i % 2 == 0 ? 30 : 25);
    for (int k = 0; k < 300; ++k) kill(pid, SIGWINCH);
  }
}

// An ending signal in the middle of the storm: the terminal is put back every time, nothing of
// the program is painted over the shell, and the exit status is the signal's. A stop in the middle
// of one leaves no frame on the shell's screen, and a continue brings the editor back.
TEST(StopAndContinue, ASignalDuringAResizeStormPutsTheTerminalBack) {
  KAV_SKIP_WITHOUT_TMUX();
  ScratchDir dir("kav-storm");
  ASSERT_FALSE(dir.path.empty());
  const Demo demo(dir);
  ASSERT_TRUE(demo.ok) << demo.error;
  struct Case {
    int sig;
    const char* exit;
  };
  for (int round = 0; round < 4; ++round) {
    for (const Case c : {Case{SIGINT, "EXIT=130\n"}, Case{SIGTERM, "EXIT=143\n"}, Case{SIGHUP, "EXIT=129\n"},
                         Case{SIGTSTP, "EXIT=0\n"}}) {
      SCOPED_TRACE(std::string(strsignal(c.sig)) + ", round " + std::to_string(round));
      const std::string own = dir.path + "/tmux-" + std::to_string(round) + "-" + std::to_string(c.sig);
      fs::create_directories(own);
      TmuxSession term(own);
      ASSERT_TRUE(term.start(demo.install(), "echo MARKER-BEFORE; " + demo.line("C")));
      ASSERT_TRUE(term.waitFor("ENTER THE # TO CHANGE")) << term.pane();
      const pid_t pid = term.programPid();
      ASSERT_GT(pid, 0);
      ResizeStorm(term, pid);
      kill(pid, c.sig);
      ResizeStorm(term, pid);
      term.resize(80, 25);
      if (c.sig == SIGTSTP) {
        ASSERT_TRUE(term.waitFor("MARKER-BEFORE")) << term.pane();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(term.pane().find("COLOR EDITOR"), std::string::npos) << term.pane();
        EXPECT_EQ(term.format("#{alternate_on}"), "0");
        EXPECT_EQ(term.format("#{cursor_flag}"), "1");
        kill(pid, SIGCONT);
        ASSERT_TRUE(term.waitFor("ENTER THE # TO CHANGE", "MARKER-BEFORE")) << term.pane();
        term.type("E");
      }
      ASSERT_TRUE(term.waitForExit()) << term.pane();
      EXPECT_EQ(term.exitLine(), c.exit);
      EXPECT_EQ(term.format("#{alternate_on}"), "0");
      EXPECT_EQ(term.format("#{cursor_flag}"), "1");
      const std::string shown = Shown(term.pane());
      EXPECT_EQ(shown.find("COLOR EDITOR"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("MARKER-BEFORE"), 0u) << shown;
    }
  }
}

// A failure other than the program's own end (the painter's thread cannot start: no room for its
// stack) and an abort from outside: the terminal is put back either way, the fault is named and
// ends with status 2, the abort as its signal does.
TEST(FaultEnd, AFaultOrAnAbortPutsTheTerminalBack) {
  KAV_SKIP_WITHOUT_TMUX();
  struct Case {
    const char* what;
    const char* limits;  // shell commands before the program
    bool abort;          // SIGABRT once the menu is shown
    const char* exit;
    const char* shown;   // on the shell's screen afterwards
  };
  const Case cases[] = {
      {"no room for a thread", "ulimit -s 400000; ulimit -v 100000; ", false, "EXIT=2\n",
       "kavutil: ended by a fault: "},
      {"SIGABRT", "", true, "EXIT=134\n", "MARKER-BEFORE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!c.abort) continue;  // the sanitizers' run-times need more address space than the limit leaves
#endif
    ScratchDir dir("kav-fault");
    ASSERT_FALSE(dir.path.empty());
    TmuxSession term(dir.path);
    ASSERT_TRUE(term.start(dir.path, std::string(c.limits) + "echo MARKER-BEFORE; " +
                                         ProgramLine(kBinary, {{"KAVDRIVES", "C=" + dir.path}})));
    if (c.abort) {
      ASSERT_TRUE(term.waitFor(kMenuPrompt)) << term.pane();
      ASSERT_EQ(kill(term.programPid(), SIGABRT), 0);
    }
    ASSERT_TRUE(term.waitForExit()) << term.pane();
    EXPECT_EQ(term.exitLine(), c.exit);
    EXPECT_EQ(term.format("#{alternate_on}"), "0");
    EXPECT_EQ(term.format("#{cursor_flag}"), "1");
    EXPECT_NE(Shell("stty -a < " + Quote(term.format("#{pane_tty}"))).out.find(" icanon"), std::string::npos);
    const std::string shown = Shown(term.pane());
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    EXPECT_EQ(shown.find("MENU"), std::string::npos) << shown;
  }
}

TEST(NoColour, TheMenuIsShownInMonochrome) {
  KAV_SKIP_WITHOUT_TMUX();
  ScratchDir dir("kav-mono");
  ASSERT_FALSE(dir.path.empty());
  const Demo demo(dir);
  ASSERT_TRUE(demo.ok) << demo.error;
  TmuxSession term(dir.path);
  ASSERT_TRUE(term.start(demo.install(), "NO_COLOR=1 " + demo.line("C")));
  ASSERT_TRUE(term.waitFor("ENTER THE # TO CHANGE")) << term.pane();
  const std::string pane = term.pane(true);
  EXPECT_NE(pane.find("\x1b[7m                                COLOR EDITOR"), std::string::npos) << pane;
  EXPECT_NE(pane.find("\x1b[1m"), std::string::npos) << pane;
  // Finds a colour anywhere in a sequence's parameters: foreground 30 to 37, background 40 to 47,
  // their bright forms, and the extended 38 and 48. "ESC[1;33m" matches, while bold "ESC[1m",
  // reverse "ESC[7m" and the default colours 39 and 49 do not.
  const std::regex colour("\x1b\\[([0-9;]*;)?(3[0-7]|4[0-7]|9[0-7]|10[0-7]|38|48)[;m]");
  EXPECT_FALSE(std::regex_search(pane, colour)) << pane;
  term.type("E");
  ASSERT_TRUE(term.waitForExit()) << term.pane();
}

}  // namespace
}  // namespace kav::testing
