// The path editor: where each kind of file lives, shown by row and saved by path number.
#include <cstdio>
#include <string>
#include <vector>

#include "channels/packpkg.h"
#include "common/fields.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/mbf.h"
#include "commpkg/commpkg.h"
#include "ins2pkg/editorparts.h"
#include "ins2pkg/patheditor.h"
#include "ins2pkg/paths.h"
#include "ins2pkg/prompts.h"
#include "platform/console.h"
#include "settings/settings.h"

namespace kav {
namespace {

constexpr const char* kPathTypespec = "N40(:\\.)";
constexpr int kFirstRow = 4;  // screen row of table row 1
constexpr int kPathColumn = 33;
const std::string kBlankLine(platform::kCols - 1, ' ');

// Edits are held in the working copy; ctx.paths takes them only in saveIfChanged, after a yes. The
// existing choice does fill ctx.paths, by reading the user file.
struct PathEditor {
  Context& ctx;
  platform::Console& con;
  std::span<const PathDescription> rows;
  // Indexed by table row from 0, not by path number; rows[i].path translates between the two.
  std::vector<std::string> working;  // one path per table row
  // Set by the floppy and hard-disk choices and by an accepted edit, even one that retypes the
  // same path. While it is false, leaving asks and writes nothing.
  bool changed = false;
  bool existing = false;  // the table shows the paths read from the user file

  // The rows member is declared before working, so it is already set when its size is used here.
  explicit PathEditor(Context& c)
      : ctx(c), con(*c.console), rows(PathDescriptions()), working(rows.size()) {}

  int rowCount() const { return static_cast<int>(rows.size()); }

  void titleBar() { DrawEditorTitle(con, " PATH EDITOR "); }

  void startingScreen() {
    titleBar();
    for (const char* line :
         {"", "Use the PATH EDITOR to tell the System where to locate your KAVENDRIAL files;",
          "i.e., the disk drives and/or paths to directories, etc.  (To leave this",
          "program without saving changes, type ABORT at any time.)", "",
          "Begin by selecting one of the following settings:", "",
          "   E = EXISTING Paths in effect in your System (i.e., no change)",
          "   F = Standard FLOPPY DISK Paths", "   H = Standard HARD DISK Paths", ""}) {
      con.printLine(line);
    }
  }

  // A single letter names a drive and gets its colon; anything else is kept as given.
  static std::string DriveOf(std::string answer) {
    // "A" becomes "A:", while "A:" or an empty answer passes unchanged.
    if (answer.size() == 1 && answer[0] >= 'A' && answer[0] <= 'Z') answer += ':';
    return answer;
  }

  void startingChoice() {
    const std::string answer =
        AskValidated(ctx, "ENTER THE CODE LETTER OF YOUR CHOICE (E, F, H) OR ABORT: ",
                     "E1(EFH|E=Existing, F=Floppy, H=Hard-disk)");
    // The accepted code letter is held in the answer as a number: 1 selects the floppy layout, 2
    // the hard disk, and other values the existing paths.
    const int choice = RoundToInt16(RealAt(answer, 1));
    if (choice == 1) {
      changed = true;
      con.newLine();
      const std::string first = DriveOf(AskValidated(
          ctx, "ENTER THE LETTER (e.g., A) OF YOUR FIRST FLOPPY DISK DRIVE: ", kPathTypespec));
      const std::string second = DriveOf(AskValidated(
          ctx, "ENTER THE LETTER (e.g., B) OF YOUR SECOND FLOPPY DISK DRIVE: ", kPathTypespec));
      for (std::size_t i = 0; i < rows.size(); ++i) working[i] = rows[i].floppy == 'A' ? first : second;
    } else if (choice == 2) {
      changed = true;
      con.newLine();
      const std::string path =
          AskValidated(ctx, "ENTER PATH FOR KAVENDRIAL FILES: (e.g., C:\\KAV20) ", kPathTypespec);
      for (std::string& w : working) w = path;
    } else {
      existing = true;
      // This needs the user file that RunPathEditor opened; the group lands in ctx.paths, by path
      // number.
      HandleSettingsStatus(ctx, SettingsOf(ctx).read(kGroupPaths, 1));
      for (std::size_t i = 0; i < rows.size(); ++i) {
        working[i] = ctx.paths[static_cast<std::size_t>(rows[i].path)];
      }
    }
  }

  // i counts from 1: row 5 is drawn on screen row 8 from rows[4] and working[4]. The line is
  // blanked first, so a shorter path leaves no tail of a longer one.
  void showRow(int i) {
    const int r = i + kFirstRow - 1;
    con.locate(r, 1);
    con.print(kBlankLine);
    con.locate(r, 1);
    con.normalVideo();
    char number[16];
    std::snprintf(number, sizeof number, "%2d", i);
    con.print(number);
    con.locate(r, 4);
    con.print(rows[static_cast<std::size_t>(i - 1)].text);
    con.locate(r, kPathColumn);
    con.print(working[static_cast<std::size_t>(i - 1)]);
  }

  void tableScreen() {
    // Must come first, because drawing the title clears the whole screen.
    titleBar();
    con.locate(2, 1);
    con.print(" #       PATH DESCRIPTION               PATH (DRIVE AND DIRECTORY)");
    con.locate(3, 1);
    con.print("-- ---------------------------- ------------------------------------------");
    for (int i = 1; i <= rowCount(); ++i) showRow(i);
  }

  void editRow(int i) {
    const int r = i + kFirstRow - 1;
    con.locate(r, kPathColumn);
    // Erases columns 33 to 78, so the new path is typed into an empty field.
    con.print(std::string(46, ' '));
    const std::string answer = AskValidatedAt(ctx, r, kPathColumn, "", kPathTypespec);
    std::string& path = working[static_cast<std::size_t>(i - 1)];
    // Two backslashes stand for an empty path, since Enter alone already means keep the old one.
    if (answer == "\\\\") {
      path.clear();
      changed = true;
    } else if (!answer.empty()) {
      path = answer;
      changed = true;
    }
    // Needed even when nothing was entered: the old path was blanked above and has to be shown
    // again.
    showRow(i);
    BlankPromptRow(con);
  }

  void editLoop() {
    for (;;) {
      const std::string choice = AskEditorChoice(ctx, "ENTER THE # OF THE PATH TO CHANGE, OR ENTER E TO EXIT: ");
      if (choice == "0" || choice == "E") return;
      // Tested before ChosenNumber, which would refuse both answers as illegal.
      if (choice == "-1" || choice == "R") {
        tableScreen();
        continue;
      }
      const int n = ChosenNumber(*ctx.console, choice, rowCount());
      // A 0 means the refusal is already on the status line, so the loop just asks again.
      if (n != 0) editRow(n);
    }
  }

  void saveIfChanged() {
    if (!changed || !ConfirmSave(ctx, "SAVE CHANGES? (Y/N) ")) return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Puts each path back under its path number, as the table's order need not follow the
      // numbers.
      ctx.paths[static_cast<std::size_t>(rows[i].path)] = working[i];
    }
    HandleSettingsStatus(ctx, SettingsOf(ctx).write(kGroupPaths, 1));
    CloseSettingsFiles(ctx);
  }
};

}  // namespace

// The disk check and the open come before the starting choice, which may read from the user file.
void RunPathEditor(Context& ctx) {
  PathEditor editor(ctx);
  CheckDisk(ctx, PathPrefix(ctx, ""), "Help Information Work Disk", "kavsite.dat");
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kUserFile, kMustExist));
  editor.startingScreen();
  editor.startingChoice();
  editor.tableScreen();
  // Shown after the table, whose clearing of the screen would wipe it, and only when the values
  // came from the user file.
  if (editor.existing) ShowUserFileDamage(ctx);
  editor.editLoop();
  editor.saveIfChanged();
}

}  // namespace kav
