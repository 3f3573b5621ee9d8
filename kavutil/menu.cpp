// The supplemental utilities menu and the dispatch of its code letters.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/text.h"
#include "commpkg/commpkg.h"
#include "ins2pkg/prompts.h"
#include "kavutil/kavutil.h"
#include "platform/console.h"
#include "platform/dosfs.h"

namespace kav {

namespace {

enum class Line { Blank, Item, More, Exit };

struct MenuLine {
  Line kind;
  char letter;       // Item: the code letter
  const char* text;  // Item: the description; More: the continuation
  bool hidden;       // listed only when the hidden items are shown
  bool shortOnly;    // listed only when they are not
};

// The lines below the title bar, in order.
constexpr MenuLine kMenuLines[] = {
    {Line::Blank, 0, "", false, false},
    {Line::Blank, 0, "", false, true},
    {Line::Item, 'D', "Change DRIVE and PATH information about the locations", false, false},
    {Line::More, 0, "of your KAVENDRIAL files", false, false},
    {Line::Blank, 0, "", false, false},
    {Line::Item, 'C', "Change the on-screen COLORS", false, false},
    {Line::Blank, 0, "", false, false},
    {Line::Item, 'U', "UPDATE both your existing Database and your company", true, false},
    {Line::More, 0, "information", true, false},
    {Line::Blank, 0, "", true, false},
    {Line::Item, 'B', "Update only your DATABASE", true, false},
    {Line::Blank, 0, "", true, false},
    {Line::Item, 'O', "Update only your COMPANY information", true, false},
    {Line::Blank, 0, "", true, false},
    {Line::Item, 'N', "Install New System with simple paths, colors and CONFIG.SYS", true, false},
    {Line::Blank, 0, "", true, false},
    {Line::Item, 'F', "Fix CONFIG.SYS", true, false},
    {Line::Blank, 0, "", true, false},
    {Line::Item, '?', "Show hidden items in menu ON/OFF", true, false},
    {Line::Blank, 0, "", false, false},
    {Line::Exit, 0, "", false, false},
    {Line::Blank, 0, "", false, false},
    {Line::Blank, 0, "", false, true},
};

// An item line: lead, letter in two characters, middle, description (from column 21).
std::string ItemLine(char letter, const std::string& text) {
  const bool first = letter == 'D';
  std::string line = first ? "  Select  " : std::string(10, ' ');
  line += letter;
  line += ' ';
  line += first ? "   to   " : std::string(8, ' ');
  return line + text;
}

}  // namespace

void DrawMenu(platform::Console& con, bool hiddenItems) {
  con.normalVideo();
  con.clear();
  con.reverseVideo();
  con.locate(1, 1);
  con.print(std::string(platform::kCols - 1, ' '));
  const std::string title =
      hiddenItems ? "COMPLETE SUPPLEMENTAL UTILITIES MENU" : "SUPPLEMENTAL UTILITIES MENU";
  con.locate(1, platform::kCols / 2 - static_cast<int>(title.size()) / 2);
  con.printLine(title);
  con.normalVideo();
  for (const MenuLine& l : kMenuLines) {
    if (l.hidden && !hiddenItems) continue;
    if (l.shortOnly && hiddenItems) continue;
    switch (l.kind) {
      case Line::Blank: con.printLine(""); break;
      case Line::Item: con.printLine(ItemLine(l.letter, l.text)); break;
      case Line::More: con.printLine(std::string(24, ' ') + l.text); break;
      case Line::Exit: con.printLine("  Select  E    to   EXIT this Menu and return to DOS"); break;
    }
  }
}

void RunMenu(Context& ctx, MenuSession& session) {
  DrawMenu(*ctx.console, session.hiddenItems);
  // What was wrong with KAVDRIVES or KAVCWD stays in sight on the status row until the first
  // answer; every line of it is kept after the end.
  if (const std::vector<std::string>& warnings = ctx.dos->warnings(); !warnings.empty() && !session.warned) {
    session.warned = true;
    const int row = ctx.console->screen().row();
    const int col = ctx.console->screen().col();
    ShowStatusMessage(*ctx.console, kStatusError,
                      warnings.size() == 1 ? warnings.front()
                                           : std::to_string(warnings.size()) +
                                                 " mistakes in KAVDRIVES or KAVCWD: listed after the end");
    ctx.console->locate(row, col);
  }
  for (;;) {
    // The menu's answer counts without its surrounding blanks, as the prompt promises.
    const std::string answer = AskValidated(ctx, std::string(kMenuPrompt), "I");
    const std::string choice = UpperCaseAscii(TrimTypedBlanks(answer).substr(0, 1));
    if (choice == "E") return;
    if (choice.empty() || kCodeLetters.find(choice[0]) == std::string_view::npos) continue;
    if (choice == "?") {
      session.hiddenItems = !session.hiddenItems;
    } else {
      Dispatch(ctx, session, choice);
    }
    DrawMenu(*ctx.console, session.hiddenItems);
  }
}

void Dispatch(Context& ctx, MenuSession& session, const std::string& choice) {
  const char c = choice.empty() ? '\0' : choice[0];
  const MenuFunctions& f = session.functions;
  auto cleared = [&ctx](const std::function<void(Context&)>& fn) {
    ctx.console->clear();
    fn(ctx);
  };
  // The functions that write the installation (its user or site file, or its databases) hold
  // the installation lock while they run, so that two KAVUTILs never change one at once.
  constexpr std::string_view kWritingLetters = "DPCUONB";
  std::optional<InstallationLock> lock;
  if (kWritingLetters.find(c) != std::string_view::npos && c != '\0') lock.emplace(ctx);
  switch (c) {
    case '?':
      session.hiddenItems = true;
      RunMenu(ctx, session);
      break;
    case 'D':
    case 'P': f.pathEditor(ctx); break;
    case 'C': f.colourEditor(ctx); break;
    case 'U':
      cleared(f.updateCompanyInfo);
      f.updateDatabase(ctx);
      break;
    case 'N': cleared(f.installNewSystem); break;
    case 'B': cleared(f.updateDatabaseOnly); break;
    case 'O': cleared(f.updateCompanyInfo); break;
    case 'F': cleared(f.fixConfig); break;
    default: RunMenu(ctx, session); break;
  }
}

}  // namespace kav
