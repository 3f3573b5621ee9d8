// Program start-up, the command tail and the end of the program.
#include <cstring>

#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/text.h"
#include "commpkg/commpkg.h"
#include "files/filepkg.h"
#include "input/keeppkg.h"
#include "input/vfmtpkg.h"
#include "ins2pkg/coloureditor.h"
#include "ins2pkg/configsys.h"
#include "ins2pkg/install.h"
#include "ins2pkg/patheditor.h"
#include "kavutil/companyinfo.h"
#include "kavutil/dbupdate.h"
#include "kavutil/kavutil.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/sysvals.h"

namespace kav {

namespace {

// HostSwitch cuts out the first line, up to its line break, as the short usage shown after a bad
// option, so that line has to make sense alone. The last line is a heading that the drive map's
// help follows directly.
constexpr std::string_view kUsageStart =
    "Usage: kavutil [--exit-codes] [LETTER | /V | --check]\n"
    "KAVENDRIAL supplemental utilities: shows the menu, or runs the function of\n"
    "LETTER and ends.\n"
    "\n"
    "  D or P     change DRIVE and PATH information about the locations of the files\n"
    "  C          change the on-screen COLORS\n"
    "  U          UPDATE both the existing database and the company information\n"
    "  B          update only the DATABASE\n"
    "  O          update only the COMPANY information\n"
    "  N          install a new system with simple paths, colors and CONFIG.SYS\n"
    "  F          fix CONFIG.SYS\n"
    "  ?          show the menu with its hidden items\n"
    "  /V         print the version text\n"
    "  --check    report the drives, the installation's files and the paths; changes\n"
    "             nothing\n"
    "  --help     print this text (also -h, /? or -?)\n"
    "  --version  print the version text\n"
    "  --exit-codes\n"
    "             make the exit code tell scripts how the program ended: 0 finished,\n"
    "             1 ABORT typed, 2 a fatal error (its message and \"Program aborted.\"\n"
    "             are shown), 3 the input ended before the program finished, 130\n"
    "             Ctrl-C. Without it the exit code is 0, as batch files expect,\n"
    "             except after Ctrl-C: 130 on Linux, 0xC000013A on Windows.\n"
    "\n"
    "Either way, an unknown option (an argument starting with --) ends with 2, and\n"
    "an output that cannot be written (a full disk) with 5.\n"
    "\n"
    "Any other letter, or none, shows the menu; E at the menu returns to the shell.\n"
    "\n"
    "Environment:\n";
// After the drive map's help and the current folder's.
constexpr std::string_view kUsageEnd =
    "\n"
    "  KAMODE     installation (N): a value starting with H installs on a hard\n"
    "             disk, any other value on floppies; unset, the installation asks.\n"
    "  KADRIVE1   installation (N): the first drive (the hard disk), for example\n"
    "             C:; unset, the installation asks.\n"
    "  KADRIVE2   installation (N): the second floppy drive, or the directory on\n"
    "             the hard disk; \\kav20 when KADRIVE1 is set and this is not.\n"
    "  COMSPEC    CONFIG.SYS check and fix (F, N): the drive of the command\n"
    "             interpreter (C:\\COMMAND.COM) is the boot disk; unset, the\n"
    "             current drive.\n"
    "  NO_COLOR   set and not empty: the screen in monochrome (normal, bright and\n"
    "             reverse video).\n"
    "\n"
    "On a terminal the 80 x 25 screen is shown on the terminal's alternate screen;\n"
    "a smaller terminal shows the size needed until it is made larger. Through a\n"
    "pipe, or with TERM=dumb, the program writes a plain transcript and reads\n"
    "answers by line.\n";

// Joins the four pieces on the first call and keeps the result, so the reference stays good for
// later calls. The sentence on malformed entries begins with a blank, not a line break, and so
// runs on from the end of the drive map's help.
const std::string& UsageText() {
  static const std::string text = std::string(kUsageStart) + std::string(platform::kDriveMapHelp) +
                                  " Malformed entries\n             are reported on standard error.\n" +
                                  std::string(platform::kCurrentFolderHelp) + std::string(kUsageEnd);
  return text;
}

// The first letters of a command tail that run one function and end (see Dispatch).
constexpr const char* kOneFunctionLetters = "DPCUNBOF";

}  // namespace

// The order of the tests settles mixed endings: a fatal error outranks ended input, and ended
// input outranks ABORT. UserAbort with inputEnded set gives 3, not 1; Fatal with it set still
// gives 2.
int ScriptExitCode(platform::EndReason reason, bool inputEnded) {
  if (reason == platform::EndReason::Fatal) return 2;
  if (inputEnded) return 3;
  return reason == platform::EndReason::UserAbort ? 1 : 0;
}

// Dispatch calls these entries without testing them first, so each one its letters reach needs a
// function. Letter U runs updateCompanyInfo and then updateDatabase; letter B runs
// updateDatabaseOnly instead.
MenuFunctions DefaultMenuFunctions() {
  MenuFunctions f;
  f.pathEditor = RunPathEditor;
  f.colourEditor = RunColourEditor;
  f.updateCompanyInfo = UpdateCompanyInfo;
  f.updateDatabase = UpdateDatabase;
  f.updateDatabaseOnly = UpdateDatabaseOnly;
  f.installNewSystem = InstallNewSystem;
  f.fixConfig = AskAndFixConfig;
  return f;
}

// A tail of " d " becomes "D". A tail of blanks becomes empty, which Dispatch treats like an
// unknown letter and answers with the menu.
std::string CleanCommandTail(platform::SystemValues& system) {
  return UpperCaseAscii(TrimTypedBlanks(system.commandTail()));
}

// Dispatch looks at the first character alone, so a tail of "DRIVES" runs the path editor. Both
// returns give 0: the codes of ScriptExitCode are not chosen here.
int RunKavutil(Context& ctx, MenuSession& session) {
  StartModules(ctx);
  const std::string tail = CleanCommandTail(*ctx.system);
  // The tail is in capitals by now, so /v matches too. It wins over a letter: "D /V" prints the
  // version and never reaches Dispatch or its lock.
  if (tail.find("/V") != std::string::npos) {
    ctx.console->printLine(kVersionText);
    ctx.console->flush();
    return 0;
  }
  SetKeepReal(ctx, keep::kDatabaseSet, 1.0f);  // the live database set
  Dispatch(ctx, session, tail);
  // A function run from the command line leaves its last banner or message in sight.
  if (!tail.empty() && std::strchr(kOneFunctionLetters, tail[0]) != nullptr && !ctx.console->lastMessage().empty()) {
    // The test for an empty tail is needed, because strchr also finds the closing zero of its
    // string and would take the '\0' of an empty tail for a letter. A tail of "?" is not in the
    // list, so leaving the menu keeps nothing here.
    ctx.console->keepAtEnd({ctx.console->lastMessage()});
  }
  ctx.console->normalVideo();
  ctx.console->clear();
  ctx.console->flush();
  return 0;
}

// The session lives for this one run, so the hidden-items switch and the mark that the warnings
// were shown do not carry over to another.
int RunKavutil(Context& ctx) {
  MenuSession session;
  return RunKavutil(ctx, session);
}

// Works from the arguments alone, without a Context or console. An empty result tells the caller
// to go on with the run. The /V scan comes first, so "--foo /V" prints the version and not the
// error.
std::optional<HostSwitchAnswer> HostSwitch(int argc, const char* const* argv) {
  // /V anywhere in the tail, in either case, answers before the screen is taken over.
  for (int i = 1; i < argc; ++i) {
    // Reading p[1] stays inside the argument, since at its last character p[1] is the closing
    // zero. A slash and a V in separate arguments do not match.
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      if (p[0] == '/' && (p[1] == 'V' || p[1] == 'v')) return HostSwitchAnswer{std::string(kVersionText) + "\n"};
    }
  }
  // One argument besides the program's name. --check has to return here, or the loop below would
  // report it as not standing alone.
  if (argc == 2) {
    const std::string_view arg = argv[1];
    if (arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?") return HostSwitchAnswer{UsageText()};
    if (arg == "--version") return HostSwitchAnswer{std::string(kVersionText) + "\n"};
    if (arg == "--check") return std::nullopt;
  }
  // Code letters never start with "--", so such an argument is a mistyped option, not a letter.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--") continue;
    // A known name gets this far only in company, as the block above has answered it when alone:
    // "--check D" gets the "stands alone" message, "--chek" the unknown option one.
    const bool known = arg == "--help" || arg == "--version" || arg == "--check";
    const std::string error = known ? "kavutil: " + std::string(arg) + " stands alone on the command line\n"
                                    : "kavutil: unknown option " + std::string(arg) + "\n";
    const std::string_view usageLine = kUsageStart.substr(0, kUsageStart.find('\n') + 1);
    return HostSwitchAnswer{error + std::string(usageLine) + "Run 'kavutil --help' for the whole text.\n", true, kBadOptionCode};
  }
  return std::nullopt;
}

}  // namespace kav
