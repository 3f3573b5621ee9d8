// The colour editor: the 27 named screen elements with their colour values, the built-in sets
// and the colour files, saved to the colour table of the user file on request.
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channels/packpkg.h"
#include "common/fields.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/mbf.h"
#include "commpkg/commpkg.h"
#include "ins2pkg/coloureditor.h"
#include "ins2pkg/colourfiles.h"
#include "ins2pkg/editorparts.h"
#include "ins2pkg/prompts.h"
#include "platform/console.h"
#include "settings/settings.h"

namespace kav {
namespace {

// Shows a fixed list of screen elements with their colour values and lets the user change them one
// by one or load a whole set. The editing happens on the editor's own copy of the values. The
// shared colour table is the exchange point: loading fills the table and then the copy, while
// saving puts the copy into the table and writes from there. RunColourEditor must have the user
// file open and its colour group read before the copy is first taken. The edit loop then runs
// until the user exits, and the user file is written only after a confirmed question.
struct ColourItem {
  std::string_view name;  // empty ends the table
  int entry = 0;          // colour table entry 1-60
};

// The number the user types is a row's position here, counted from 1, not its colour table entry:
// typing 4 changes "Shortcut Letters", which is entry 17. Reordering rows therefore renumbers the
// screen but leaves stored data alone.
constexpr std::array<ColourItem, 28> kItems{{
    {"Data", 2},
    {"Unchangeable Data", 3},
    {"Wordkeys", 5},
    {"Shortcut Letters", 17},
    {"Reference #s", 34},
    {"Screen Text", 6},
    {"Window Titles", 18},
    {"Warning Text", 4},
    {"Emphatic Warnings", 22},
    {"Status Notes", 33},
    {"Lines", 1},
    {"Current Field", 9},
    {"Error Messages", 14},
    {"Error Msg Arrows", 8},
    {"Information Msgs", 15},
    {"Wait Messages", 16},
    {"No Message", 19},
    {"Help Message Text", 27},
    {"Help Msg Bold", 28},
    {"Help Msg Keys", 29},
    {"Help Msg Warnings", 30},
    {"Text in Prompt", 10},
    {"Bold Prompt Text", 11},
    {"Keys in Prompts", 12},
    {"Prompt Warnings", 13},
    {"Report Data", 23},
    {"Report Bold Data", 24},
    {"", 0},
}};

// The items before the row with the empty name.
std::span<const ColourItem> ColourItems() {
  // The size test comes first, so the scan stays inside the array even if the row with the empty
  // name were dropped.
  std::size_t n = 0;
  while (n < kItems.size() && !kItems[n].name.empty()) ++n;
  return std::span<const ColourItem>(kItems).first(n);
}

// A number right-aligned in a field of the width, or "%" and the whole number when it does
// not fit (as formatted printing shows an overflowing field).
std::string Field(int v, int width) {
  char buf[32];
  // The width only pads and never cuts: 7 in width 3 gives two blanks and "7", while 1000 gives
  // all four digits and so becomes "%1000".
  std::snprintf(buf, sizeof buf, "%*d", width, v);
  std::string s = buf;
  if (static_cast<int>(s.size()) > width) s = "%" + s;
  return s;
}

struct ColourEditor {
  Context& ctx;
  platform::Console& con;
  std::span<const ColourItem> items;
  std::vector<int> values;  // the editor's value of each item
  bool changed = false;

  // Members are initialised in the order they are declared, so items has to stay declared before
  // values, which takes its size from it.
  explicit ColourEditor(Context& c)
      : ctx(c), con(*c.console), items(ColourItems()), values(items.size()) {}

  int itemCount() const { return static_cast<int>(items.size()); }
  std::array<int, kColourCount + 1>& table() { return Settings(ctx).colours; }

  // Overwrites the whole copy, so edits not yet put into the table are lost.
  void takeFromTable() {
    for (std::size_t i = 0; i < items.size(); ++i) {
      values[i] = table()[static_cast<std::size_t>(items[i].entry)];
    }
  }
  // Entries that no item names, such as 7 or 20, keep what the table already holds.
  void putIntoTable() {
    for (std::size_t i = 0; i < items.size(); ++i) {
      table()[static_cast<std::size_t>(items[i].entry)] = values[i];
    }
  }

  // Text in colour value v: foreground bits 0-3 (plus 16 when the blink bit 7 is set),
  // background bits 4-6.
  void useColour(int v) {
    // For 199 the low four bits give 7 and the blink bit adds 16, so the foreground is 23.
    const int fg = (v & 15) + ((v & 128) != 0 ? 16 : 0);
    // The mask drops the blink bit, which the division leaves as bit 3: 199 / 16 is 12, and 12 & 7
    // is background 4.
    const int bg = (v / 16) & 7;
    con.setColour(fg, bg);
  }

  void showItem(int i) {
    const int k = i - 1;
    // Ten items to a column, each column 26 wide, starting at row 12: item 12 has k = 11 and lands
    // on row 13, column 27. The text before the name takes 8 places, so a name longer than 18 runs
    // into the next column.
    con.locate(k % 10 + 12, k / 10 * 26 + 1);
    con.normalVideo();
    con.print(Field(i, 2) + " ");
    const int v = values[static_cast<std::size_t>(k)];
    useColour(v);
    con.print(" " + Field(v, 3));
    con.normalVideo();
    con.print(" " + std::string(items[static_cast<std::size_t>(k)].name));
  }

  void screen() {
    DrawEditorTitle(con, " COLOR EDITOR ");
    // One row for each background and one cell for each foreground, covering values 0-127. A row
    // takes 7 + 16 * 4 = 71 places, which leaves room for the side labels at columns 1 and 73.
    for (int b = 0; b <= 7; ++b) {
      con.print(std::string(7, ' '));
      for (int f = 0; f <= 15; ++f) {
        con.setColour(f, b);
        con.print(" " + Field(b * 16 + f, 3));
      }
      con.normalVideo();
      con.newLine();
    }
    con.normalVideo();
    static constexpr std::array<const char*, 8> kLeft{"------>", "You may", "choose", "from",
                                                      "any of",  "these",   "colors", "------>"};
    static constexpr std::array<const char*, 8> kRight{"ADD", "128", "TO",       "THESE",
                                                       "VALUES", "IF", "BLINKING", "DESIRED"};
    for (int k = 0; k < 8; ++k) {
      con.locate(k + 2, 1);
      con.print(kLeft[static_cast<std::size_t>(k)]);
    }
    for (int k = 0; k < 8; ++k) {
      con.locate(k + 2, 73);
      con.print(kRight[static_cast<std::size_t>(k)]);
    }
    con.locate(11, 1);
    con.print(" # CODE TEXT TYPE          # CODE TEXT TYPE          # CODE TEXT TYPE");
    for (int i = 1; i <= itemCount(); ++i) showItem(i);
  }

  void load() {
    BlankPromptRow(con);
    // Not const, because the load hands the name back normalised: "mine" is reported as
    // "MINE.COL".
    std::string name = AskValidatedAt(
        ctx, kEditorPromptRow, 1, "LOAD COLORS FROM FILENAME (Default .COL) (Blank=Don't Load): ", "N60(!\\:.)");
    if (name.empty()) return;
    if (LoadColourFile(ctx, name)) {
      takeFromTable();
      screen();
      ShowStatusMessage(con, kStatusResult, "Loaded " + name);
    } else {
      ShowStatusMessage(con, kStatusError, "Error: Could not read file " + name);
    }
    changed = true;
  }

  void save() {
    BlankPromptRow(con);
    std::string name = AskValidatedAt(
        ctx, kEditorPromptRow, 1, "SAVE COLORS TO FILENAME (Default .COL) (Blank=Don't Save): ", "N60(!\\:.)");
    if (name.empty()) return;
    // The file is written from the shared table, so the edits must be there first.
    putIntoTable();
    if (SaveColourFile(ctx, name)) {
      ShowStatusMessage(con, kStatusResult, "Saved " + name);
    } else {
      ShowStatusMessage(con, kStatusError, "Error: Could not write file " + name);
    }
  }

  void builtIn(bool monochrome) {
    if (monochrome) {
      // With the empty prefix a MONO.COL in the current directory takes precedence over the
      // built-in set. That set fills entries 1-36, which covers each item listed above.
      LoadMonochromeColours(ctx, "");
    } else {
      LoadColourColours(ctx, "");
    }
    takeFromTable();
    screen();
    ShowStatusMessage(con, kStatusResult, monochrome ? "Monochrome Colors Loaded" : "Colors Loaded");
    changed = true;
  }

  void changeItem(const std::string& choice) {
    const int i = ChosenNumber(*ctx.console, choice, itemCount());
    // Zero means no item was chosen; going on would index values at -1.
    if (i == 0) return;
    BlankPromptRow(con);
    const std::string v = AskValidatedAt(ctx, kEditorPromptRow, 5, "NEW COLOR: ", "%3>0<255(N)");
    if (!v.empty()) {
      values[static_cast<std::size_t>(i - 1)] = RoundToInt16(RealAt(v, 1));
      changed = true;
    }
    showItem(i);
    BlankPromptRow(con);
  }

  void editLoop() {
    for (;;) {
      BlankPromptRow(con);
      const std::string choice =
          AskEditorChoice(ctx, "ENTER THE # TO CHANGE, M=MONOCHROME, C=COLOR, L=LOAD, S=SAVE, E=EXIT: ");
      // The commands are compared before anything is taken as an item number, so changeItem sees
      // only what is left over.
      if (choice == "0" || choice == "E") return;
      if (choice == "-1" || choice == "R") {
        screen();
      } else if (choice == "L") {
        load();
      } else if (choice == "S") {
        save();
      } else if (choice == "M") {
        builtIn(true);
      } else if (choice == "C") {
        builtIn(false);
      } else {
        changeItem(choice);
      }
    }
  }

  void saveIfChanged() {
    // The question is put only when something was marked as changed.
    if (!changed || !ConfirmSave(ctx, "SAVE THESE AS CURRENT COLORS? (Y/N) ")) return;
    // Must precede the write, which works from the shared settings and knows nothing of the
    // editor's copy.
    putIntoTable();
    HandleSettingsStatus(ctx, SettingsOf(ctx).write(kGroupColours, 1));
    CloseSettingsFiles(ctx);
  }
};

}  // namespace

void RunColourEditor(Context& ctx) {
  CheckDisk(ctx, PathPrefix(ctx, ""), "Help Work Disk", "KAVSITE.DAT");
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kUserFile, kMustExist));
  ColourEditor editor(ctx);
  HandleSettingsStatus(ctx, SettingsOf(ctx).read(kGroupColours, 1));
  editor.takeFromTable();
  editor.screen();
  ShowUserFileDamage(ctx);
  editor.editLoop();
  editor.saveIfChanged();
}

}  // namespace kav
