// The built program: through pipes, and on a real 80 x 25 terminal under tmux.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/host_scratch.h"
#include "testsupport/tmux_session.h"

namespace kav::testing {
namespace {

// Looked up once, while the test binary starts, and shared by the tests that build their own
// command line as well as by KavutilLine.
const std::string kBinary = BuiltProgram("kavutil");

// The program in the scratch folder, its drive C:.
std::string KavutilLine(const ScratchDir& dir, const std::string& args) {
  return ProgramLine(kBinary, {{"KAVDRIVES", "C=" + dir.path}}, args);
}

// The program started in a scratch folder that is its drive C:.
std::string Kavutil(const ScratchDir& dir, const std::string& args) {
  // The parentheses keep the change of folder inside a subshell and let callers attach a pipe or a
  // redirection to the whole group. With && the program does not start if the folder cannot be
  // entered.
  return "(cd " + Quote(dir.path) + " && " + KavutilLine(dir, args) + ")";
}

// The three answers show the complete menu, give an unknown letter that is asked again, and leave.
// "Fix CONFIG.SYS" stands only in the complete menu, so finding it proves that the ? was read from
// the pipe.
TEST(Program, ThroughPipesGivesAReadableTranscript) {
  ScratchDir dir("kavutil-e2e");
  ASSERT_FALSE(dir.path.empty());
  const ShellResult r = Shell("printf '?\\nq\\nE\\n' | " + Kavutil(dir, "") + " 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  for (const char* part : {"SUPPLEMENTAL UTILITIES MENU", "COMPLETE SUPPLEMENTAL UTILITIES MENU",
                           "Fix CONFIG.SYS", "TO SELECT A FUNCTION, TYPE ITS CODE LETTER"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequences in a transcript";
}

// /dev/null ends the input at the first read. Without --exit-codes this still counts as exit code
// 0, so the message is what tells the cases apart.
TEST(Program, EndOfInputEndsTheProgram) {
  ScratchDir dir("kavutil-e2e");
  ASSERT_FALSE(dir.path.empty());
  const ShellResult r = Shell(Kavutil(dir, "") + " </dev/null 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  // One line after the other, ended as the host ends lines (the Windows program is run here too).
  const std::string ended = "The input ended before an answer was given";
  const bool together = r.out.find(ended + "\nProgram aborted.") != std::string::npos ||
                        r.out.find(ended + "\r\nProgram aborted.") != std::string::npos;
  EXPECT_TRUE(together) << r.out;
  EXPECT_EQ(r.out.find("ABORT entered by user"), std::string::npos) << "nobody typed ABORT\n" << r.out;
}

// The switch is accepted in either case and behind another word. The output is compared as a
// whole, so a menu drawn before the version line would fail; the empty input keeps such a run from
// waiting for a key.
TEST(Program, SwitchesAnswerWithoutTheScreen) {
  ScratchDir dir("kavutil-e2e");
  ASSERT_FALSE(dir.path.empty());
  for (const char* args : {"/V", "x /v", "--version"}) {
    const ShellResult r = Shell(Kavutil(dir, args) + " </dev/null");
    EXPECT_EQ(r.code, 0) << args;
    EXPECT_EQ(r.out, "KAVUTIL R2.3A-5\n") << args;
  }
  const ShellResult help = Shell(Kavutil(dir, "--help") + " </dev/null");
  EXPECT_EQ(help.code, 0);
  for (const char* documented : {"KAVDRIVES", "KAVCWD", "KAMODE", "KADRIVE1", "KADRIVE2", "COMSPEC", "NO_COLOR", "--exit-codes"}) {
    EXPECT_NE(help.out.find(documented), std::string::npos) << documented << "\n" << help.out;
  }
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos);
}

// Option names are matched with their case, so --Check is unknown although --check exists, and an
// unknown option is reported even behind --exit-codes or a code letter. Mistakes give code 2 and
// write to the error stream alone, while help goes to standard output with code 0.
TEST(Program, CommandLinesFollowHostConventions) {
  ScratchDir dir("kavutil-e2e");
  ASSERT_FALSE(dir.path.empty());
  // The text of --help serves as the reference for its other spellings, so a change of wording
  // needs no change here.
  const std::string help = Shell(Kavutil(dir, "--help") + " </dev/null").out;
  const std::string usage =
      "Usage: kavutil [--exit-codes] [LETTER | /V | --check]\n"
      "Run 'kavutil --help' for the whole text.\n";
  struct Case {
    const char* args;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"/?", 0, help, ""},
      {"-?", 0, help, ""},
      {"-h", 0, help, ""},
      {"--chek", 2, "", "kavutil: unknown option --chek\n" + usage},
      {"--exit-codes --chek", 2, "", "kavutil: unknown option --chek\n" + usage},
      {"B --Check", 2, "", "kavutil: unknown option --Check\n" + usage},
      {"--", 2, "", "kavutil: unknown option --\n" + usage},
      {"--help C", 2, "", "kavutil: --help stands alone on the command line\n" + usage},
      {"--check x", 2, "", "kavutil: --check stands alone on the command line\n" + usage},
      // /V answers wherever it stands, as before.
      {"--chek /V", 0, "KAVUTIL R2.3A-5\n", ""},
  };
  for (const Case& c : cases) {
    // The error stream goes to a file so that the two streams can be compared separately; both
    // must match exactly, including being empty.
    const ShellResult r = Shell(Kavutil(dir, c.args) + " </dev/null 2>" + Quote(dir.path + "/err"));
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(ReadHostFile(dir.path + "/err"), c.err) << c.args;
  }
}

// Writing to /dev/full fails as on a full disk. The resulting code 5 is given with and without
// --exit-codes, for the one-line answers as well as for the menu.
TEST(Program, AnOutputThatCannotBeWrittenIsAFailure) {
  ScratchDir dir("kavutil-e2e");
  ASSERT_FALSE(dir.path.empty());
  for (const char* args : {"--check", "--help", "--version", "/V", "E", "--exit-codes E"}) {
    // The status of a pipeline is that of its last command, here the program. The echo stands
    // outside the redirection, so it still reaches the captured output.
    const ShellResult r = Shell("printf 'E\\n' | " + Kavutil(dir, args) + " >/dev/full 2>/dev/null; echo $?");
    EXPECT_EQ(r.out, "5\n") << args;
  }
}

// Each case runs twice with the same input. With the option the code is 0 for a normal exit, 1 for
// ABORT, 2 for a fatal error and 3 for the end of input; without it the code is 0 each time, and
// the output must be identical.
TEST(Program, ExitCodesTellScriptsHowItEndedOnlyWhenAskedTo) {
  struct Case {
    const char* what;
    const char* input;
    const char* letter;
    bool userFileMissing;  // the path editor finds its disk but not the user file: a fatal error
    int code;              // with --exit-codes
  };
  const Case cases[] = {
      {"E at the menu", "E\n", "", false, 0},
      {"ABORT at the menu", "abort\n", "", false, 1},
      {"ABORT at a disk prompt", "ABORT\n", "D", false, 1},
      {"a fatal error", "", "D", true, 2},
      {"the end of input at the menu", "", "", false, 3},
      {"the end of input at a disk prompt", "", "D", false, 3},
  };
  for (const Case& c : cases) {
    ScratchDir dir("kavutil-e2e");
    ASSERT_FALSE(dir.path.empty());
    // This file is enough for the disk check of the path editor, so the run gets past the prompt.
    // The other rows with D lack it and stop at the prompt.
    if (c.userFileMissing) dir.write("KAVSITE.DAT", "site");
    // The line ends in the table are real newlines inside the shell quotes. An empty input prints
    // nothing, so the program meets the end of input at its first read. The text is used as the
    // format of printf, so a percent sign in it would need doubling.
    const std::string input = std::string("printf '") + c.input + "' | ";
    const ShellResult with = Shell(input + Kavutil(dir, std::string("--exit-codes ") + c.letter) + " 2>&1");
    EXPECT_EQ(with.code, c.code) << c.what << "\n" << with.out;
    const ShellResult without = Shell(input + Kavutil(dir, c.letter) + " 2>&1");
    EXPECT_EQ(without.code, 0) << c.what << ": batch files see 0 as before";
    EXPECT_EQ(with.out, without.out) << c.what << ": the option changes nothing else";
  }
}

TEST(Program, MalformedDriveMapEntriesAreReportedBeforeTheScreenStarts) {
  ScratchDir dir("kavutil-e2e");
  ASSERT_FALSE(dir.path.empty());
  // Entry by entry: the first has no equals sign, the second has two letters, the third uses a
  // comma and so maps only A:, and the last is valid and supplies C:. Together with the unmapped
  // drive in KAVCWD this makes the 4 mistakes named on the status row.
  const std::string map = "C:" + dir.path + ";CC=/x;A=/a,B=/b;C=" + dir.path;
  const std::string run = "cd " + Quote(dir.path) + " && printf 'E\\n' | " +
                          ProgramLine(kBinary, {{"KAVDRIVES", map}, {"KAVCWD", "Q:\\KAV20"}}) + " 2>" +
                          Quote(dir.path + "/err");
  const ShellResult r = Shell(run);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("SUPPLEMENTAL UTILITIES MENU"), std::string::npos) << "the program goes on";
  const std::string warnings =
      "kavutil: KAVDRIVES entry \"C:" + dir.path + "\" is ignored: expected LETTER=FOLDER, for example C=/srv/kav\n"
      "kavutil: KAVDRIVES entry \"CC=/x\" is ignored: expected one drive letter A to Z before \"=\"\n"
      "kavutil: KAVDRIVES entry \"A=/a,B=/b\" maps A: to the folder \"/a,B=/b\" and leaves B: unmapped: entries are "
      "separated by \";\", as in A=/a;B=/b\n"
      "kavutil: KAVCWD \"Q:\\KAV20\" is ignored: drive Q: is not mapped (KAVDRIVES)\n";
  // The warnings come in the order of the entries, with KAVCWD last, and the file holds nothing
  // else.
  EXPECT_EQ(ReadHostFile(dir.path + "/err"), warnings);
  EXPECT_NE(r.out.find("4 mistakes in KAVDRIVES or KAVCWD: listed after the end"), std::string::npos)
      << "the status row says so while the menu is shown\n" << r.out;
}

TEST(Program, RunsOnARealTerminalAndRestoresIt) {
  KAV_SKIP_WITHOUT_TMUX();
  ScratchDir dir("kavutil-e2e");
  ASSERT_FALSE(dir.path.empty());
  const std::string after = dir.path + "/stty";
  // After the program: the terminal's modes as the shell finds them.
  TmuxSession tmux(dir.path);
  ASSERT_TRUE(tmux.start(dir.path, KavutilLine(dir, ""), "stty -a > " + Quote(after))) << tmux.pane();

  // The terminal is drawn while the test runs on, so each step waits for its text before the pane
  // is read.
  ASSERT_TRUE(tmux.waitFor("TO SELECT A FUNCTION")) << tmux.pane();
  const std::string menu = tmux.pane();
  EXPECT_NE(menu.find("SUPPLEMENTAL UTILITIES MENU"), std::string::npos) << menu;
  EXPECT_NE(menu.find("  Select  D    to   Change DRIVE and PATH information about the locations"),
            std::string::npos)
      << menu;
  EXPECT_EQ(menu.find("Fix CONFIG.SYS"), std::string::npos) << menu;

  tmux.keys("'?' Enter");
  ASSERT_TRUE(tmux.waitFor("COMPLETE SUPPLEMENTAL UTILITIES MENU")) << tmux.pane();
  EXPECT_NE(tmux.pane().find("Fix CONFIG.SYS"), std::string::npos);

  tmux.keys("'?' Enter");
  // The short title is also part of the complete one, so waiting for it alone would succeed on the
  // old screen. The second argument names the word that must be gone.
  ASSERT_TRUE(tmux.waitFor("SUPPLEMENTAL UTILITIES MENU", "COMPLETE")) << tmux.pane();

  tmux.keys("E Enter");
  ASSERT_TRUE(tmux.waitForExit()) << tmux.pane();
  EXPECT_EQ(tmux.exitLine(), "EXIT=0\n");
  // Restored: line editing and echo are back on, and the menu is gone from the screen.
  const std::string modes = ReadHostFile(after);
  // stty puts a minus before a mode that is off, so the leading blank rules out -icanon. The
  // blanks around echo also keep echoe and echok from matching.
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  EXPECT_EQ(tmux.pane().find("UTILITIES MENU"), std::string::npos) << tmux.pane();
  // Asks tmux itself, since neither the cursor nor the alternate screen shows in the text of the
  // pane.
  const ShellResult state = tmux.tmux("display-message -p -t kav '#{cursor_flag} #{alternate_on}'");
  EXPECT_EQ(state.out, "1 0\n") << "cursor shown, main screen back";
}

}  // namespace
}  // namespace kav::testing
