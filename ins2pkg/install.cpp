// The new-system installation: hard disk or two floppy drives, the drives and directory, the
// colours, simple paths in the user file, then the CONFIG.SYS check and fix.
#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "channels/packpkg.h"
#include "common/abort.h"
#include "common/fields.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/text.h"
#include "commpkg/commpkg.h"
#include "files/filepkg.h"
#include "ins2pkg/colourfiles.h"
#include "ins2pkg/configsys.h"
#include "ins2pkg/install.h"
#include "ins2pkg/prompts.h"
#include "platform/console.h"
#include "platform/sysvals.h"
#include "settings/settings.h"

namespace kav {

namespace {

// The paths a floppy installation gives to the first drive and to the second drive.
constexpr std::array<int, 6> kFirstDrivePaths = {7, 10, 11, 12, 13, 16};
constexpr std::array<int, 10> kSecondDrivePaths = {1, 2, 3, 4, 5, 6, 8, 9, 14, 15};

// An environment value in upper case (not trimmed); unset reads as empty.
std::string UpperEnv(platform::SystemValues& system, const char* name) {
  std::optional<std::string> v = system.getEnv(name);
  return v ? UpperCaseAscii(*v) : std::string();
}

bool Yes(const std::string& answer) { return RealAt(answer, 1) != 0; }

// Record 5 of the user file: bytes 1-60 become colour table entries 1-60; the rest stays.
void StoreColours(Context& ctx, const std::string& prefix) {
  const OpenResult opened = FilesOf(ctx).open(kUserFile, prefix + "kavuser.dat", 128, kMustExist);
  ApplyStatus(ctx, opened.status, /*goOn=*/false);
  std::string record;
  HandleFileStatus(ctx, FilesOf(ctx).read(kUserFile, 5, record));
  const SettingsState& st = Settings(ctx);
  if (record.size() < static_cast<std::size_t>(kColourCount)) record.resize(kColourCount, ' ');
  for (int i = 1; i <= kColourCount; ++i) {
    record[static_cast<std::size_t>(i - 1)] = static_cast<char>(std::abs(st.colours[static_cast<std::size_t>(i)]) & 0xFF);
  }
  HandleFileStatus(ctx, FilesOf(ctx).write(kUserFile, 5, record));
}

// The first drive and the second drive (or, on a hard disk, the directory), each asked for
// unless the environment gave it, with the defaults C: and \KAV20 or A: and B:; two floppy
// drives must differ.
void AskDrives(Context& ctx, bool hardDisk, std::string& first, std::string& second) {
  platform::Console& con = *ctx.console;
  for (;;) {
    if (first.empty()) {
      first = hardDisk ? AskValidated(ctx, "What is your hard disk letter? <C> ", "N2(:)")
                       : AskValidated(ctx, "What is your first floppy disk drive letter? <A> ",
                                      "N2(:)");
    }
    if (first.empty()) first = hardDisk ? "C:" : "A:";
    if (first.size() == 1) first += ':';
    if (second.empty()) {
      second = hardDisk ? AskValidated(ctx, "What directory is KAVENDRIAL in? <\\KAV20> ", "N40(\\)")
                        : AskValidated(ctx, "What is your second floppy disk drive letter? <B> ",
                                       "N2(:)");
    }
    if (second.empty()) second = hardDisk ? "\\KAV20" : "B:";
    if (!hardDisk && second.size() == 1) second += ':';
    if (hardDisk || second != first) return;
    con.printLine("");
    con.printLine("Must enter different letters for first and second drive.");
    con.printLine("");
    first.clear();
    second.clear();
  }
}

}  // namespace

void InstallNewSystem(Context& ctx) {
  platform::Console& con = *ctx.console;
  std::string first = UpperEnv(*ctx.system, "KADRIVE1");
  std::string second = UpperEnv(*ctx.system, "KADRIVE2");
  if (!first.empty() && second.empty()) second = "\\kav20";

  const std::string mode = UpperEnv(*ctx.system, "KAMODE");
  bool hardDisk = false;
  if (!mode.empty()) {
    hardDisk = mode[0] == 'H';
  } else {
    hardDisk = Yes(AskValidated(ctx, "Do you want to install KAVENDRIAL on a hard disk? ", "Y3"));
  }

  if (!hardDisk) {
    con.printLine("Place the HELP WORK DISK Disk in Drive " + first.substr(0, 1));
    con.print("Press <Enter> to continue or enter 'ABORT' to return to DOS ");
    std::optional<std::string> line = con.readLine();
    if (!line) CloseAllAndEnd(FilesOf(ctx));
    // Every answer is trimmed, as at the CONFIG.SYS fix's Press-Enter line.
    if (IsAbort(TrimTypedBlanks(*line))) CloseAllAndEnd(FilesOf(ctx));
  }

  AskDrives(ctx, hardDisk, first, second);

  const std::string prefix = PathPrefix(ctx, hardDisk ? first + second : first);

  if (Yes(AskValidated(ctx, "Do you have a color monitor? (Yes or No) ", "Y3"))) {
    LoadColourColours(ctx, prefix);
  } else {
    LoadMonochromeColours(ctx, prefix);
  }

  if (hardDisk) {
    for (int n = 1; n <= kPathCount; ++n) ctx.paths[static_cast<std::size_t>(n)] = first + second;
  } else {
    for (int n : kFirstDrivePaths) ctx.paths[static_cast<std::size_t>(n)] = first;
    for (int n : kSecondDrivePaths) ctx.paths[static_cast<std::size_t>(n)] = second;
  }

  StoreColours(ctx, prefix);
  HandleSettingsStatus(ctx, SettingsOf(ctx).write(kGroupPaths, 0));

  ApplyChannelStatus(ctx, ChannelsOf(ctx).closeAll());
  FilesOf(ctx).closeAll();

  FixConfig(ctx, hardDisk, first, second);
}

}  // namespace kav
