// The dialogues of the update functions: a path with a default and a confirmation, a disk that
// must be in its drive, and a centred banner. Plain scrolling text in the current colours.
#include "dialogues/dialogues.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "common/abort.h"
#include "common/filenames.h"
#include "common/numtext.h"
#include "common/text.h"
#include "commpkg/commpkg.h"
#include "files/dosserv.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "platform/console.h"
#include "platform/dosfs.h"

namespace kav {

namespace {

// An AskPath answer: "? ", one line, blanks around it dropped, upper case. The end of input
// ends the program as ABORT does, saying that the input ended.
std::string ReadPathAnswer(Context& ctx) {
  ctx.console->print("? ");
  std::optional<std::string> line = ctx.console->readLine();
  if (!line) AbortAtEndOfInput(ctx);
  return UpperCaseAscii(TrimBlanksAndTabs(*line));
}

// A Press-Enter reply: a whole line in upper case, without its surrounding blanks (every answer
// is trimmed). ABORT or the end of input closes all files and ends the program without a
// message; WZJ arms the dry run.
void ReadDiskReply(Context& ctx) {
  std::optional<std::string> line = ctx.console->readLine();
  if (!line) CloseAllAndEnd(FilesOf(ctx));
  const std::string reply = UpperCaseAscii(TrimBlanksAndTabs(*line));
  if (IsAbort(reply)) CloseAllAndEnd(FilesOf(ctx));
  if (reply == "WZJ") ctx.dryRun = true;
}

constexpr const char* kPressEnter = "Press <Enter> to continue or enter 'ABORT' to return to DOS ";

// The disk request; `why`, when not empty, goes on the status row with the drive's host folder
// while the reply is read.
void AskForDisk(Context& ctx, const std::string& diskName, const std::string& where, const std::string& path,
                const std::string& why = "") {
  ctx.console->printLine("Place the " + diskName + " Disk in Drive " + where);
  ctx.console->print(kPressEnter);
  if (why.empty()) {
    ReadDiskReply(ctx);
    return;
  }
  const char drive = path.size() >= 2 && path[1] == ':' ? UpperCaseAscii(path.substr(0, 1))[0] : ctx.dos->currentDrive();
  ShowDiskReason(ctx, why, drive);
  ReadDiskReply(ctx);
  ClearDiskReason(*ctx.console);
}

// Tries the drive by opening a probe name for reading: not ready when the open fails for want
// of a disk or by an access error. The open creates nothing, so nothing is deleted afterwards: a
// file of that name is the user's. Empty when ready, else why not.
std::string NotReadyReason(platform::DosFileSystem& dos, const std::string& path) {
  const std::string probe = path + "tdummy";
  std::unique_ptr<platform::HostFile> file;
  const platform::FsError e = dos.open(probe, platform::HostOpen::Read, file);
  if (e == platform::FsError::NotReady) {
    const char drive = path.size() >= 2 && path[1] == ':' ? path[0] : dos.currentDrive();
    return dos.notReadyReason(drive);
  }
  if (e == platform::FsError::AccessDenied) return "access denied";
  return "";
}

// Whether the file is there and not empty; the error code and message as the search leaves them.
bool FilePresent(Context& ctx, const std::string& name) {
  const OpenResult probe = FilesOf(ctx).find(1, name);
  PutStatus(ctx, probe.status);
  return probe.found;
}

}  // namespace

std::string AskPath(Context& ctx, const std::string& what, const std::string& dflt,
                    const std::string& allowed, int limit) {
  platform::Console& con = *ctx.console;
  std::string answer = dflt;
  for (;;) {
    con.print("What is the " + what);
    if (!answer.empty()) con.print(" <" + answer + "> ");
    const std::string typed = ReadPathAnswer(ctx);
    if (IsAbort(typed)) AbortByUser(ctx);
    const auto length = static_cast<int>(typed.size());
    if (limit != 0 && length > limit) {
      con.printLine("Answer only" + NumItem(static_cast<float>(limit)) + "characters");
      continue;
    }
    if (limit == 1 && length == 1 && (typed[0] < 'A' || typed[0] > 'Z')) {
      con.printLine("Illegal drive letter");
      continue;
    }
    if (limit == 0 && length == 1) {
      con.printLine("Path must be at least two characters.");
      con.printLine("If your path is simply a drive, please include a colon, e.g. 'B:'");
      continue;
    }
    if (!AllowedCharactersCheck(typed, allowed).ok()) {
      con.printLine("Illegal entry");
      continue;
    }
    if (!typed.empty()) answer = typed;
    con.printLine("The " + what + " is " + answer);
    con.print("Is that correct <yes> ");
    const std::string reply = ReadPathAnswer(ctx);
    // ABORT ends the program at any question, this one included.
    if (IsAbort(reply)) AbortByUser(ctx);
    if (IsYes(reply)) return PathPrefix(ctx, answer);
  }
}

bool DiskPrompt(Context& ctx, const std::string& path, const std::string& diskName,
                const std::string& fileName, double bytesNeeded, bool mayFail) {
  if (ctx.alwaysAsk && fileName.empty()) AskForDisk(ctx, diskName, path.substr(0, 2), path);
  for (std::string why = NotReadyReason(*ctx.dos, path); !why.empty(); why = NotReadyReason(*ctx.dos, path)) {
    if (mayFail) return true;
    AskForDisk(ctx, diskName, path, path, why);
  }
  if (!fileName.empty()) {
    while (!FilePresent(ctx, path + fileName)) {
      if (mayFail) return true;
      AskForDisk(ctx, diskName, path, path, UpperCaseAscii(path + fileName) + " not found");
    }
  }
  if (bytesNeeded != 0) {
    const int drive = path.empty() ? 0 : DriveNumber(path);
    for (;;) {
      double freeBytes = 0;
      double usedBytes = 0;
      FreeDiskSpace(ctx, drive, freeBytes, usedBytes);
      if (!(bytesNeeded > freeBytes)) break;
      ctx.console->printLine("At least" + NumItem(static_cast<float>(bytesNeeded)) +
                             "bytes required on the " + diskName + " disk");
      ctx.console->print(
          "Please try again, press <Enter> to continue or 'ABORT' to return to DOS ");
      ReadDiskReply(ctx);
    }
  }
  return false;
}

void Banner(Context& ctx, const std::string& text) {
  platform::Console& con = *ctx.console;
  con.printLine("");
  const double centre = (70.0 - static_cast<double>(text.size())) / 2.0;
  const int col = static_cast<int>(std::floor(centre + 0.5));
  if (col > 1) con.print(std::string(static_cast<std::size_t>(col - 1), ' '));
  con.printLine("===  " + text + "  ===");
  con.printLine("");
  con.noteMessage("===  " + text + "  ===");
}

}  // namespace kav
