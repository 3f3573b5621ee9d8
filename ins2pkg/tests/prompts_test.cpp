// Validated questions at the cursor and at a row and column, ABORT, and the status line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mbf.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"
#include "input/vfmtpkg.h"
#include "ins2pkg/prompts.h"
#include "settings/tests/settings_env.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::SettingsConsoleEnv;
using testing::ExitCodeOf;
using testing::Row;
using testing::Text;

// Puts validated questions to a fake console and checks the answer handed back, the screen left
// behind and whether the program ended. The environment sets up the number settings, the keep
// table and the type tables in the context before a test queues its lines. AskValidated asks at
// the cursor and AskValidatedAt at a row and column, each with a specification such as A5. A
// refused answer brings a message and the question again, until an answer passes, ABORT is typed
// or the input ends. The status line functions that show and clear such messages are tested by
// themselves at the end.
struct PromptEnv : SettingsConsoleEnv {
  PromptEnv() {
    InitNumberSettings(ctx);
    InitKeepTable(ctx);
    InitTypespecTables(ctx);
    InitTypespecLimits(ctx);
  }
};

TEST(ValidatedPrompts, AbortInAnyCaseWithBlanksOrTheEndOfInputEndsTheProgram) {
  // The third script shows that ABORT must be the whole answer: abortx is refused as longer than
  // five characters and asked again. The empty script stands for the end of input.
  const std::vector<std::vector<std::string>> scripts = {
      {" abort "}, {"\tAbOrT"}, {"abortx", "ABORT"}, {}};
  for (bool at : {false, true}) {
    for (const auto& script : scripts) {
      SCOPED_TRACE(script.empty() ? "end of input" : script.back());
      PromptEnv env;
      for (const std::string& l : script) env.keys.addLine(l);
      EXPECT_EQ(ExitCodeOf(env.console, [&] {
                  if (at) {
                    AskValidatedAt(env.ctx, 23, 5, "Name: ", "A5");
                  } else {
                    AskValidated(env.ctx, "Name: ", "A5");
                  }
                }),
                0);
      // The end of input says so; only a typed ABORT names it.
      EXPECT_EQ(Text(env.screen()), script.empty() ? "The input ended before an answer was given\nProgram aborted."
                                                   : "ABORT entered by user\nProgram aborted.");
      // Both lines of the abortx script must have been read, which shows that the first did not
      // end the program.
      EXPECT_EQ(env.keys.linesLeft(), 0u);
    }
  }
}

TEST(ValidatedPrompts, CursorFormLeavesTheRefusedAnswerAndAsksBelowTheMessage) {
  PromptEnv env;
  // The first answer has six characters where A5 allows five. The second passes, and its blanks
  // are trimmed and its letters raised in the value handed back, while the screen keeps it as
  // typed.
  env.type({"abortx", " ok "});
  std::string answer;
  EXPECT_EQ(ExitCodeOf([&] { answer = AskValidated(env.ctx, "Name: ", "A5"); }), -1);
  EXPECT_EQ(answer, "OK");
  EXPECT_EQ(Text(env.screen()),
            "Name: abortx\n"
            "Enter up to 5 characters\n"
            "\n"
            "Name:  ok");
}

TEST(ValidatedPrompts, RowColumnFormErasesTheRefusedAnswerAndBlinksTheMessage) {
  PromptEnv env;
  // 300 lies above the limit of 255 and is refused; 12 is accepted and comes back as the bytes of
  // a real, not as digits.
  env.type({"300", "12"});
  std::string answer;
  EXPECT_EQ(ExitCodeOf([&] { answer = AskValidatedAt(env.ctx, 23, 5, "Code: ", "%3>0<255(N)"); }),
            -1);
  EXPECT_EQ(answer, FloatToMbf(12.0f));

  ASSERT_EQ(env.keys.shots.size(), 2u);
  // The second shot is taken when the question is asked again, with 300 already erased and its
  // message showing.
  const platform::Screen& asked = env.keys.shots[1];
  EXPECT_EQ(Row(asked, 23), "    Code:");
  const std::string message = "Enter number between 0 and 255";  // 30 characters: column 25
  EXPECT_EQ(Row(asked, 25), std::string(24, ' ') + message);
  // The message fills columns 25-54. The cells on either side keep the normal attribute, so just
  // the text blinks and not the whole row.
  EXPECT_EQ(asked.cell(25, 24).attr, 0x07);
  EXPECT_EQ(asked.cell(25, 25).attr, 0x87);
  EXPECT_EQ(asked.cell(25, 54).attr, 0x87);
  EXPECT_EQ(asked.cell(25, 55).attr, 0x07);

  // Accepted: the status line is cleared and the cursor is back at the question.
  EXPECT_EQ(Row(env.screen(), 23), "    Code: 12");
  EXPECT_EQ(Row(env.screen(), 25), "");
  EXPECT_EQ(env.screen().cell(25, 25).attr, 0x07);
  EXPECT_EQ(env.screen().row(), 23);
  EXPECT_EQ(env.screen().col(), 5);
}

TEST(ValidatedPrompts, RowColumnFormPutsBackWhatALongAnswerCoveredPastTheEndOfItsRow) {
  // Accepted: a colour file name that runs on to row 24 leaves rows 23 and 24 as they were.
  {
    PromptEnv env;
    const std::string prompt = "LOAD COLORS FROM FILENAME (Default .COL) (Blank=Don't Load): ";
    // The prompt has 61 characters and this name 33, together 94, so typing runs 14 cells into row
    // 24. Afterwards row 23 shows the first 79 characters and row 24 is blank again.
    const std::string name = "C:\\KAV20\\COLOURS\\SETS\\EVENING.COL";
    env.type({name});
    std::string answer;
    EXPECT_EQ(ExitCodeOf([&] { answer = AskValidatedAt(env.ctx, 23, 1, prompt, "N60(!\\:.)"); }),
              -1);
    EXPECT_EQ(answer, name);
    EXPECT_EQ(Row(env.screen(), 23), (prompt + name).substr(0, 79));
    EXPECT_EQ(Row(env.screen(), 24), "");
    EXPECT_EQ(env.screen().row(), 23);
    EXPECT_EQ(env.screen().col(), 1);
  }
  // Refused: a path typed in place that runs into the next table row leaves that row whole.
  {
    PromptEnv env;
    env.console.locate(11, 1);
    env.console.reverseVideo();
    env.console.print(" 8 Formulas                     C:\\KAV20");
    env.console.normalVideo();
    // The first path has 54 characters, more than the 40 allowed. From column 33 it fills the 48
    // cells left on row 10 and covers the first six of row 11.
    env.type({"C:\\AVERYLONGPATHNAME\\THATISMORETHANFORTYCHARACTERSLONG", "C:\\NOTES"});
    EXPECT_EQ(ExitCodeOf([&] { AskValidatedAt(env.ctx, 10, 33, "", "N40(:\\.)"); }), -1);
    EXPECT_EQ(Row(env.screen(), 10), std::string(32, ' ') + "C:\\NOTES");
    EXPECT_EQ(Row(env.screen(), 11), " 8 Formulas                     C:\\KAV20");
    // Column 4 is one of the six covered cells, so its reverse video shows that attributes are put
    // back along with the text.
    EXPECT_EQ(env.screen().cell(11, 4).attr, 0x70);
  }
}

TEST(ValidatedPrompts, YesNoAnswerComesBackAsANonZeroReal) {
  PromptEnv env;
  env.type({"y", "n"});
  // The test asks just for a value other than zero, so callers should compare with zero and not
  // with a particular number for yes.
  EXPECT_NE(MbfToFloat(AskValidated(env.ctx, "Save? ", "Y")), 0.0f);
  EXPECT_EQ(MbfToFloat(AskValidated(env.ctx, "Save? ", "Y")), 0.0f);
}

TEST(StatusLine, MessagesAreCentredOnRow25InTheirColour) {
  PromptEnv env;
  env.console.printLine("top row stays");
  // Colour 7 gives attribute 0x07; colour 23, which is 16 more, gives the same white with the
  // blink bit, 0x87.
  ShowStatusMessage(env.console, 7, "Colours were saved!!");  // 20 characters: column 30
  EXPECT_EQ(Row(env.screen(), 25), std::string(29, ' ') + "Colours were saved!!");
  EXPECT_EQ(env.screen().cell(25, 30).attr, 0x07);

  ShowStatusMessage(env.console, 23, "No");
  EXPECT_EQ(Row(env.screen(), 25), std::string(38, ' ') + "No");  // the old message is gone
  EXPECT_EQ(env.screen().cell(25, 39).attr, 0x87);
  // The blinking colour holds for the message alone. If the console kept it, whatever is printed
  // next would blink too.
  EXPECT_EQ(env.screen().attribute(), 0x07);

  // Of the 90 characters 79 are kept, so column 80 of the last row stays free.
  ShowStatusMessage(env.console, 23, std::string(90, 'm'));  // too long: cut, never scrolls
  EXPECT_EQ(Row(env.screen(), 1), "top row stays");
  EXPECT_EQ(Row(env.screen(), 25), std::string(79, 'm'));

  ClearStatusLine(env.console);
  EXPECT_EQ(Row(env.screen(), 25), "");
  // The check covers all 80 columns, since a blank that still carried the blink attribute would
  // not show in the row's text.
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(env.screen().cell(25, c).attr, 0x07) << c;
  EXPECT_EQ(Row(env.screen(), 1), "top row stays");
}

}  // namespace
}  // namespace kav
