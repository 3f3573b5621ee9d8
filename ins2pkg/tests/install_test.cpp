// The new-system installation: environment and answers, the user file's record 5 and path
// records, and the CONFIG.SYS check it ends with.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "channels/packpkg.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"
#include "input/vfmtpkg.h"
#include "ins2pkg/colourfiles.h"
#include "ins2pkg/install.h"
#include "ins2pkg/tests/started_layers.h"
#include "settings/tests/settings_env.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::SettingsConsoleEnv;
using testing::ExitCodeOf;
using testing::ScreenHas;
using testing::Text;

// Runs InstallNewSystem against an in-memory console and host files and checks, record by record,
// what it leaves in the user file. The expected file starts from the same byte pattern as the
// original: record 5 takes colours in its first 60 bytes, records 13-18 are rebuilt from the 18
// paths, and the other bytes must come through unchanged. The console keeps a screen shot per line
// read, and the questions asked are recovered from those shots. The typed lines must therefore
// match the questions in number and order, with one more for the CONFIG.SYS check at the end.
constexpr std::size_t kRecord = 128;
constexpr int kRecords = 18;

// A user file whose every byte tells where it came from.
std::string UserFile() {
  std::string bytes;
  for (int r = 1; r <= kRecords; ++r) {
    // Values run from 1 to 251, so a zero byte found later was written by the installation. 251 is
    // prime, so no value repeats within a record, and each record starts elsewhere: record 1 with
    // 38, record 2 with 75. Shifted or swapped records therefore show.
    for (std::size_t i = 0; i < kRecord; ++i) bytes += static_cast<char>((r * 37 + i * 11) % 251 + 1);
  }
  return bytes;
}

// Records count from 1, so record 5 starts at byte 4 * 128 = 512. The callers compare the file
// sizes first, because substr throws when the start lies past the end.
std::string RecordOf(const std::string& file, int r) {
  return file.substr(static_cast<std::size_t>(r - 1) * kRecord, kRecord);
}

// Record 13 + k as group 9 writes it: three paths of 42 bytes, NUL-padded, then two blanks.
std::string PathRecord(const std::array<std::string, 19>& paths, int k) {
  std::string r;
  for (int j = 1; j <= 3; ++j) {
    const std::string& p = paths[static_cast<std::size_t>(3 * k + j)];
    // A path may have at most 42 characters: a longer one wraps the unsigned subtraction and the
    // string constructor throws. With k = 5 the loop takes paths 16, 17 and 18, and 3 * 42 + 2
    // blanks make the 128 bytes.
    r += p + std::string(42 - p.size(), '\0');
  }
  return r + "  ";
}

// Builds the header and 60 lines with one number each, blanks around it and CR LF behind it. Each
// number must fit one byte of record 5; starting at 101 the last is 160.
std::string ColourFile(int first) {
  std::string text = std::string(kColourFileHeader) + "\r\n";
  for (int i = 0; i < 60; ++i) text += " " + std::to_string(first + i) + " \r\n";
  return text;
}

// The layers are started in the constructor, so a test can still set environment variables, paths
// and files before it calls the installation.
struct InstallEnv : SettingsConsoleEnv {
  explicit InstallEnv(const std::string& drives) : SettingsConsoleEnv(drives) { StartLayers(ctx); }
};

struct Case {
  const char* name;
  std::map<std::string, std::string> environment;
  // The last entry is an empty line for the closing screen, so there is one more answer than there
  // are questions.
  std::vector<std::string> answers;
  std::string userFile;      // host path of KAVUSER.DAT
  std::string colourFile;    // host path of a colour file with the values 101-160, or empty
  bool colourValues;         // record 5 gets 101-160 (else the monochrome set, then zeros)
  std::vector<std::string> firstPaths;  // paths 1-18 in order
  std::vector<std::string> questions;   // every question asked, in order
  std::vector<std::string> shown;       // further texts on the closing screen
};

std::vector<std::string> Floppy(const std::string& a, const std::string& b, const std::string& p17) {
  std::vector<std::string> p(18, b);
  // Path number n sits at index n - 1. Paths 17 and 18 are set apart below because the floppy
  // installation leaves them alone: 17 keeps the text the test planted and 18 stays empty.
  for (int n : {7, 10, 11, 12, 13, 16}) p[static_cast<std::size_t>(n - 1)] = a;
  p[16] = p17;
  p[17] = "";
  return p;
}

// The trailing blank of each question matters: the comparison takes the row up to the cursor,
// which stands behind that blank.
const char* kHardQuestion = "Do you want to install KAVENDRIAL on a hard disk? ";
const char* kColourQuestion = "Do you have a color monitor? (Yes or No) ";
const char* kFirstFloppy = "What is your first floppy disk drive letter? <A> ";
const char* kSecondFloppy = "What is your second floppy disk drive letter? <B> ";
const char* kPressEnter = "Press <Enter> to continue or enter 'ABORT' to return to DOS ";

TEST(InstallNewSystem, EnvironmentAndAnswersGiveTheUserFileItsColoursAndPaths) {
  const std::vector<Case> cases = {
      {"KAMODE=HARD and KADRIVE1=D: nothing asked but the colours",
       {{"KAMODE", "HARD"}, {"KADRIVE1", "d"}},
       {"n", ""},
       "/d/KAV20/KAVUSER.DAT",
       "",
       false,
       std::vector<std::string>(18, "D:\\kav20"),
       {kColourQuestion},
       {"go to your operating system prompt (D>) and type", "CD \\KAV20 <Enter>"}},
      {"hard disk asked, both answers empty: C: and \\KAV20, MONO.COL there",
       {},
       {"yes", "", "", "no", ""},
       "/c/KAV20/KAVUSER.DAT",
       "/c/KAV20/MONO.COL",
       true,
       std::vector<std::string>(18, "C:\\KAV20"),
       {kHardQuestion, "What is your hard disk letter? <C> ", "What directory is KAVENDRIAL in? <\\KAV20> ",
        kColourQuestion},
       {"prompt (C>) and type", "CD \\KAV20 <Enter>"}},
      {"KAMODE=FLOPPY, both answers empty: A: and B:, COLOR.COL on A:",
       {{"KAMODE", "FLOPPY"}},
       {"", "", "", "y", ""},
       "/a/KAVUSER.DAT",
       "/a/COLOR.COL",
       true,
       Floppy("A:", "B:", "X:\\KEPT"),
       {kPressEnter, kFirstFloppy, kSecondFloppy, kColourQuestion},
       {"Place the HELP WORK DISK Disk in Drive ", "into Drive A and your STARTER DATA Work Disk into Drive B."}},
      {"floppies asked, the same letter twice: both asked again",
       {},
       {"n", "", "a", "a:", "b", "c", "n", ""},
       "/b/KAVUSER.DAT",
       "",
       false,
       Floppy("B:", "C:", "X:\\KEPT"),
       {kHardQuestion, kPressEnter, kFirstFloppy, kSecondFloppy, kFirstFloppy, kSecondFloppy,
        kColourQuestion},
       {"into Drive B and your STARTER DATA Work Disk into Drive C."}},
      {"KADRIVE1 and KADRIVE2 the same floppy",
       {{"KAMODE", "f"}, {"KADRIVE1", "a"}, {"KADRIVE2", "A:"}},
       {"", "", "", "n", ""},
       "/a/KAVUSER.DAT",
       "",
       false,
       Floppy("A:", "B:", "X:\\KEPT"),
       {kPressEnter, kFirstFloppy, kSecondFloppy, kColourQuestion},
       {"Place the HELP WORK DISK Disk in Drive A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh environment, so paths, files and screen shots of one case cannot
    // leak into the next.
    InstallEnv env("A=/a;B=/b;C=/c;D=/d");
    for (const char* d : {"/a", "/b", "/d"}) env.host.makeDir(d);
    env.sys.env = c.environment;
    env.ctx.paths[17] = "X:\\KEPT";  // paths 17 and 18 of a floppy set keep what they hold
    const std::string before = UserFile();
    env.host.writeFile(c.userFile, before);
    if (!c.colourFile.empty()) env.host.writeFile(c.colourFile, ColourFile(101));
    for (const std::string& a : c.answers) env.keys.addLine(a);

    EXPECT_EQ(ExitCodeOf([&] { InstallNewSystem(env.ctx); }), -1);
    // No typed line may be left over, which would mean that a question was skipped.
    EXPECT_EQ(env.keys.linesLeft(), 0u);

    std::string after;
    ASSERT_TRUE(env.host.readFile(c.userFile, after));
    ASSERT_EQ(after.size(), before.size());
    std::array<std::string, 19> paths{};
    // Element 0 stays empty, since path numbers start at 1 and the whole array is compared with
    // the context's below.
    for (int n = 1; n <= 18; ++n) paths[static_cast<std::size_t>(n)] = c.firstPaths[static_cast<std::size_t>(n - 1)];
    for (int r = 1; r <= kRecords; ++r) {
      SCOPED_TRACE(r);
      std::string want = RecordOf(before, r);
      if (r == 5) {
        // Only bytes 1-60 are replaced; bytes 61-128 of record 5 keep the original pattern and are
        // compared with it.
        for (int i = 0; i < 60; ++i) {
          int v = 0;
          if (c.colourValues) {
            v = 101 + i;
          } else if (i < kBuiltInColourCount) {
            v = MonochromeSet()[static_cast<std::size_t>(i)];
          }
          want[static_cast<std::size_t>(i)] = static_cast<char>(v);
        }
      }
      // Path records are expected whole, including the two blanks at the end, so nothing of the
      // old pattern survives there.
      if (r >= 13) want = PathRecord(paths, r - 13);
      EXPECT_EQ(RecordOf(after, r), want);
    }
    EXPECT_EQ(env.ctx.paths, paths);

    // The questions, each where the last answer left the cursor.
    std::vector<std::string> asked;
    for (const platform::Screen& shot : env.keys.shots) {
      const std::string row = shot.rowText(shot.row());
      // Columns count from 1, so a cursor in column 50 leaves the 49 characters before it: the
      // question without anything typed after it.
      asked.push_back(row.substr(0, static_cast<std::size_t>(shot.col() - 1)));
    }
    asked.pop_back();  // the closing screen of the CONFIG.SYS check
    EXPECT_EQ(asked, c.questions);
    for (const std::string& text : c.shown) {
      bool found = ScreenHas(env.screen(), text);
      // A text counts when it stood on the screen at some read or at the end, because later output
      // may have removed it.
      for (const platform::Screen& shot : env.keys.shots) found = found || ScreenHas(shot, text);
      EXPECT_TRUE(found) << text;
    }
    // This message on the last screen shows that the installation went on to the CONFIG.SYS check.
    EXPECT_TRUE(ScreenHas(env.screen(), "Your Boot Disk is already configured correctly."));
    EXPECT_EQ(env.host.openFiles(), 0);
  }
}

TEST(InstallNewSystem, TheSameLetterMessageStandsBetweenTheQuestions) {
  InstallEnv env("A=/a;C=/c");
  env.host.makeDir("/a");
  env.host.writeFile("/a/KAVUSER.DAT", UserFile());
  env.sys.env["KAMODE"] = "F";
  // The letters a and A count as the same drive. The two empty lines after them take the defaults
  // A and B, then come the colour answer and the closing line.
  env.type({"", "a", "A", "", "", "n", ""});
  EXPECT_EQ(ExitCodeOf([&] { InstallNewSystem(env.ctx); }), -1);
  ASSERT_GE(env.keys.shots.size(), 4u);
  // Shot 3 belongs to the fourth read, the repeated first question, so the refused answers and the
  // message are still above it.
  EXPECT_EQ(Text(env.keys.shots[3]),
            "Place the HELP WORK DISK Disk in Drive\n"
            "Press <Enter> to continue or enter 'ABORT' to return to DOS\n"
            "What is your first floppy disk drive letter? <A> a\n"
            "What is your second floppy disk drive letter? <B> A\n"
            "\n"
            "Must enter different letters for first and second drive.\n"
            "\n"
            "What is your first floppy disk drive letter? <A>");
}

TEST(InstallNewSystem, AbortOrAMissingUserFileEndsWithTheUserFileUnchanged) {
  {
    InstallEnv env("A=/a;C=/c");
    env.host.writeFile("/a/KAVUSER.DAT", UserFile());
    env.sys.env["KAMODE"] = "FLOPPY";
    env.type({"abort"});
    EXPECT_EQ(ExitCodeOf([&] { InstallNewSystem(env.ctx); }), 0);
    // A typed abort ends quietly with exit code 0, unlike the missing file below, which does show
    // this message.
    EXPECT_FALSE(ScreenHas(env.screen(), "Program aborted."));
    std::string after;
    ASSERT_TRUE(env.host.readFile("/a/KAVUSER.DAT", after));
    EXPECT_EQ(after, UserFile());
  }
  {
    InstallEnv env("C=/c");
    // The hard disk, its default letter and directory, and the colour question are all answered;
    // the missing file then ends the program.
    env.type({"y", "", "", "n"});
    EXPECT_EQ(ExitCodeOf(env.console, [&] { InstallNewSystem(env.ctx); }), 0);
    // The whole screen is compared, so the earlier questions must be gone when the message
    // appears.
    EXPECT_EQ(Text(env.screen()), "File C:\\KAV20\\kavuser.dat not found\nProgram aborted.");
    EXPECT_FALSE(env.host.exists("/c/KAV20/KAVUSER.DAT"));
  }
}

}  // namespace
}  // namespace kav
