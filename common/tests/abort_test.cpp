// Ending the program: the abort screen and the exit codes.
#include "common/abort.h"

#include <gtest/gtest.h>

#include "testsupport/test_env.h"

namespace kav {
namespace {

// The first rows of the screen, trailing blanks removed, one per line.
std::string TopRows(const platform::Screen& screen, int rows) {
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    std::string line = screen.rowText(r);
    // On a row of nothing but blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // erase(0) empties the line and the row adds just "\n".
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

TEST(Abort, ClearsTheScreenAndShowsTheMessage) {
  testing::TestEnv env;
  env.console.printLine("old text");
  env.ctx.errorMessage = "Disk full";
  // AbortProgram throws and paints nothing itself. ExitCodeOf is given the console so that the
  // abort screen is shown before the rows and the cursor are checked; the exit code of an abort is
  // 0.
  EXPECT_EQ(testing::ExitCodeOf(env.console, [&] { AbortProgram(env.ctx); }), 0);
  EXPECT_EQ(TopRows(env.screen(), 3), "Disk full\nProgram aborted.\n\n");
  EXPECT_EQ(env.screen().row(), 3);
  EXPECT_EQ(env.screen().col(), 1);
}

TEST(Abort, DrawsNothingAndCarriesTheAbortScreenToMain) {
  testing::TestEnv env;
  env.console.printLine("old text");
  env.ctx.errorMessage = "Disk full";
  // Caught by hand, without ExitCodeOf, to see the screen before anything paints it: the old text
  // is still there and the message travels in keptLines.
  try {
    AbortProgram(env.ctx);
    FAIL() << "returned";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(TopRows(env.screen(), 2), "old text\n\n");
    EXPECT_EQ(end.reason, platform::EndReason::Fatal);
    EXPECT_EQ(end.keptLines, (std::vector<std::string>{"Disk full", "Program aborted."}));
  }
  // A plain end paints nothing.
  platform::PaintProgramEnd(env.console, platform::ProgramEnd{3, platform::EndReason::Finished, {}});
  EXPECT_EQ(TopRows(env.screen(), 2), "old text\n\n");
}

TEST(Abort, WithMessageAndPlainEnd) {
  testing::TestEnv env;
  EXPECT_EQ(testing::ExitCodeOf(env.console, [&] { AbortWith(env.ctx, "ABORT entered by user"); }), 0);
  EXPECT_EQ(env.ctx.errorMessage, "ABORT entered by user");
  EXPECT_EQ(TopRows(env.screen(), 3), "ABORT entered by user\nProgram aborted.\n\n");
  // Without a console only the code is looked at; EndProgram with no argument ends with 0.
  EXPECT_EQ(testing::ExitCodeOf([] { EndProgram(3); }), 3);
  EXPECT_EQ(testing::ExitCodeOf([] { EndProgram(); }), 0);
}

// A status goes into the error code and message; only ApplyStatus on a failure, with the caller
// not going on, ends the program, with the status's text on the abort screen.
TEST(Abort, OnlyAFailureAppliedWithoutGoingOnEnds) {
  const Status failure{StatusKind::HostFailure, 61, "Disk full"};
  const Status ok{};
  struct Case {
    const char* what;
    Status status;
    bool put;  // PutStatus instead of ApplyStatus
    bool goOn;
    bool ends;
  } cases[] = {
      {"a failure applied", failure, false, false, true},
      {"a failure applied, going on", failure, false, true, false},
      {"a failure put", failure, true, false, false},
      {"Ok applied", ok, false, false, false},
      {"Ok put", ok, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestEnv env;
    env.ctx.errorCode = 7;
    env.ctx.errorMessage = "earlier";
    bool ended = false;
    try {
      if (c.put) {
        PutStatus(env.ctx, c.status);
      } else {
        ApplyStatus(env.ctx, c.status, c.goOn);
      }
    } catch (const platform::ProgramEnd& end) {
      ended = true;
      EXPECT_EQ(end.reason, platform::EndReason::Fatal);
      EXPECT_EQ(end.keptLines, (std::vector<std::string>{"Disk full", "Program aborted."}));
    }
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(env.ctx.errorCode, static_cast<float>(c.status.number));
    EXPECT_EQ(env.ctx.errorMessage, c.status.text);
  }
}

}  // namespace
}  // namespace kav
