#pragma once
// KAVUTIL: start-up, the supplemental utilities menu and its dispatch (the functions it reaches
// have headers of their own: kavutil/dbupdate.h, kavutil/companyinfo.h, kavutil/check.h and the
// editors and installation in ins2pkg/).
// Shared values: the start-up runs every module's start routine on the context (StartModules,
// commpkg/commpkg.h); the menu's answers pass through the record buffer.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "platform/program_end.h"

namespace kav {

inline constexpr std::string_view kVersionText = "KAVUTIL R2.3A-5";
// The letters the menu accepts besides E.
inline constexpr std::string_view kCodeLetters = "BCUNDPOF?";
inline constexpr std::string_view kMenuPrompt =
    "TO SELECT A FUNCTION, TYPE ITS CODE LETTER AND PRESS <ENTER>: ";

// The functions the dispatch reaches. The defaults are the real menu functions; tests put
// recorders in their place.
struct MenuFunctions {
  std::function<void(Context&)> pathEditor;
  std::function<void(Context&)> colourEditor;
  std::function<void(Context&)> updateCompanyInfo;
  std::function<void(Context&)> updateDatabase;
  std::function<void(Context&)> updateDatabaseOnly;
  std::function<void(Context&)> installNewSystem;
  std::function<void(Context&)> fixConfig;
};
MenuFunctions DefaultMenuFunctions();

// What the menu and the dispatch share for one run.
struct MenuSession {
  MenuFunctions functions = DefaultMenuFunctions();
  bool hiddenItems = false;  // the menu lists the hidden items
  bool warned = false;       // the drive map's mistakes were shown on the status row
};

// The command tail with blanks, tabs and NULs trimmed and letters upper-cased.
std::string CleanCommandTail(Context& ctx);

// The whole program on the context's stand-ins: start-up, /V, the command letter or the menu,
// and the cleared screen at the end. Returns the exit code; ProgramEnd may leave it instead.
int RunKavutil(Context& ctx, MenuSession& session);
int RunKavutil(Context& ctx);

// Draws the menu screen in its short or its complete form.
void DrawMenu(Context& ctx, bool hiddenItems);
// The menu dialogue; returns when the user types E.
void RunMenu(Context& ctx, MenuSession& session);
// Runs the function of the first character of choice, or the menu for any other character.
void Dispatch(Context& ctx, MenuSession& session, const std::string& choice);

// The option that makes the exit code tell scripts how the program ended.
constexpr const char* kExitCodesOption = "--exit-codes";
// The exit code under that option: 0 finished, 1 ABORT typed, 2 a fatal error through the abort
// step, 3 the end of the input before the program finished.
int ScriptExitCode(platform::EndReason reason, bool inputEnded);

// The answer to a host-style switch given as the only argument (--help, --version), printed
// without touching the screen; nullopt for any other command line.
std::optional<std::string> HostSwitchText(int argc, const char* const* argv);

}  // namespace kav
