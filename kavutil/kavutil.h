#pragma once
// KAVUTIL: start-up, the supplemental utilities menu and its dispatch (the functions it reaches
// have headers of their own: kavutil/dbupdate.h, kavutil/companyinfo.h, kavutil/check.h and the
// editors and installation in ins2pkg/).
// Shared values: the start-up runs every module's start routine on the context (StartModules,
// commpkg/commpkg.h); the menu's answers pass through the record buffer.
// Ending: the menu, the dispatch and RunKavutil end the program as the functions they run do,
// and at ABORT (or the end of input) at the menu's question; main catches the end. The command
// tail, the exit codes and the host switches never end it.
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
std::string CleanCommandTail(platform::SystemValues& system);

// The whole program on the context's stand-ins: start-up, /V, the command letter or the menu,
// and the cleared screen at the end. Returns the exit code; ProgramEnd may leave it instead.
int RunKavutil(Context& ctx, MenuSession& session);
int RunKavutil(Context& ctx);

// Draws the menu screen in its short or its complete form.
void DrawMenu(platform::Console& con, bool hiddenItems);
// The menu dialogue; returns when the user types E.
void RunMenu(Context& ctx, MenuSession& session);
// Runs the function of the first character of choice, or the menu for any other character.
void Dispatch(Context& ctx, MenuSession& session, const std::string& choice);

// The option that makes the exit code tell scripts how the program ended.
constexpr const char* kExitCodesOption = "--exit-codes";
// The exit code under that option: 0 finished, 1 ABORT typed, 2 a fatal error through the abort
// step, 3 the end of the input before the program finished.
int ScriptExitCode(platform::EndReason reason, bool inputEnded);
// The exit code under that option after Ctrl-C, on every host: what POSIX shells show for
// SIGINT.
constexpr int kInterruptExitCode = 130;

// The exit code when an output (a report, the help, the screen's transcript) cannot be written.
inline constexpr int kOutputFailedCode = 5;
// The exit code of a command line with an unknown host-style option.
inline constexpr int kBadOptionCode = 2;

// The answer to a host-style switch, given without touching the screen: the text, whether it
// goes to standard error, and the exit code.
struct HostSwitchAnswer {
  std::string text;
  bool toErrorStream = false;
  int exitCode = 0;
};
// The answer to /V anywhere in the tail, or to --help, -h, /?, -? or --version as the only
// argument; an argument that starts with "--" and is not an option as given (--check stands
// alone too) is answered with a one-line error and the usage on standard error. nullopt for a
// command line the program runs.
std::optional<HostSwitchAnswer> HostSwitch(int argc, const char* const* argv);

}  // namespace kav
