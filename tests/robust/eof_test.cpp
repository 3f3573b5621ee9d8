// The end of input wherever it comes: the whole program on the demo installation, each menu
// function's answers cut off after every one of them. Every run ends the program cleanly (exit
// code 0, nothing thrown but the program's end, no prompt asked again and again), closes its
// files with the program and leaves no probe or work file behind, and together the runs meet
// the end of input at every kind of prompt.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kavutil/kavutil.h"
#include "tests/robust/robust_env.h"

namespace kav::robust {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Script {
  const char* tail;                  // the command tail: a menu letter, or none for the menu
  std::vector<std::string> answers;  // a run through the function
};

const std::vector<Script>& Scripts() {
  static const std::vector<Script> scripts = {
      {"", {"?", "?", "X", "E"}},
      {"D", {"E", "7", "X:", "E", "Y"}},
      {"C", {"28", "0x", "1", "200", "R", "14", "", "S", "myset", "L", "mono", "M", "C", "E", "Y"}},
      {"N", {"n", "", "a", "b", "y", "", "", ""}},
      {"F", {"H", "c", "\\kav20", "", "", "N", ""}},
      {"F", {"F", "A", "B", "", "Y", "N"}},
      {"B", {"", "A:", "", "", "", ""}},
      {"O", {"", "B:", "", "", ""}},
      {"U", {"", "A:", "", "B:", "", "", ""}},
  };
  return scripts;
}

TEST(EndOfInput, EndsTheProgramCleanlyAtEveryPromptOfEveryFunction) {
  std::set<std::string> endedAt;  // the prompt rows where the input ended
  bool keyWaitEnded = false;
  for (const Script& s : Scripts()) {
    for (std::size_t cut = 0; cut <= s.answers.size(); ++cut) {
      SCOPED_TRACE(std::string("tail '") + s.tail + "', answers cut after " + std::to_string(cut));
      Demo d;
      d.sys.tail = s.tail;
      d.sys.env["COMSPEC"] = "C:\\COMMAND.COM";
      d.memory.setMaxOpenFiles(12);  // too few for the product, so that F rewrites CONFIG.SYS
      d.type(std::vector<std::string>(s.answers.begin(), s.answers.begin() + static_cast<long>(cut)));
      int code = -2;
      bool looped = false;
      try {
        code = EndCode([&] { RunKavutil(*d.ctx); });
      } catch (const InputLoop&) {
        looped = true;
      }
      EXPECT_FALSE(looped) << "asked again and again after the end of input at: "
                           << (d.keys.promptRows.empty() ? "" : d.keys.promptRows.back());
      EXPECT_TRUE(code == 0 || code == -1) << "exit code " << code;
      if (d.keys.endMet && !d.keys.promptRows.empty()) endedAt.insert(d.keys.promptRows.back());
      keyWaitEnded = keyWaitEnded || d.keys.keyEndMet;
      d.endProgram();
      EXPECT_EQ(d.memory.openFiles(), 0);
      // No probe or work file is left behind.
      for (const auto& [path, bytes] : d.files()) {
        EXPECT_FALSE(Has(path, "$$") || Has(path, "TDUMMY") || Has(path, "TEMPFIG")) << path;
      }
    }
  }

  // Every kind of prompt met the end of input somewhere.
  auto seen = [&](const std::string& part) {
    for (const std::string& row : endedAt)
      if (Has(row, part)) return true;
    return false;
  };
  std::string all;
  for (const std::string& row : endedAt) all += row + "\n";
  EXPECT_TRUE(seen("TO SELECT A FUNCTION")) << "validated prompt\n" << all;
  EXPECT_TRUE(seen("ENTER THE # TO CHANGE")) << "prompt at a row and column\n" << all;
  EXPECT_TRUE(seen("Old Data Disk")) << "AskPath\n" << all;
  EXPECT_TRUE(seen("Press <Enter> to continue or enter 'ABORT'")) << "DiskPrompt\n" << all;
  EXPECT_TRUE(seen("Using Hard disk or Floppies")) << "plain read\n" << all;
  EXPECT_TRUE(keyWaitEnded) << "the key wait";
}

}  // namespace
}  // namespace kav::robust
