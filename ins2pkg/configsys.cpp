// The CONFIG.SYS check and fix: how many files DOS lets the program open, and a FILES line of
// at least 20 in CONFIG.SYS on the boot disk when that is not enough.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/packpkg.h"
#include "common/abort.h"
#include "common/fields.h"
#include "common/numtext.h"
#include "common/text.h"
#include "commpkg/commpkg.h"
#include "dialogues/dialogues.h"
#include "files/dosserv.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "ins2pkg/configsys.h"
#include "ins2pkg/prompts.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/fs_error.h"
#include "platform/hostfs.h"
#include "platform/sysvals.h"

namespace kav {

namespace {

using platform::FsError;

constexpr int kFilesNeeded = 20;
constexpr int kTestFiles = 15;
constexpr int kEscape = 27;

// "FILES =" and the number with a blank before and after it.
std::string FilesLine() { return "FILES =" + NumItem(static_cast<float>(kFilesNeeded)); }

std::string Cleaned(const std::string& text) { return UpperCaseAscii(TrimTypedBlanks(text)); }

std::string Env(platform::SystemValues& system, const char* name) {
  std::optional<std::string> v = system.getEnv(name);
  return v ? *v : std::string();
}

// A plain answer: one line with the blanks around it dropped. The end of input ends the
// program, as nobody is left to answer.
std::string ReadPlainAnswer(Context& ctx) {
  std::optional<std::string> line = ctx.console->readLine();
  if (!line) CloseAllAndEnd(FilesOf(ctx));
  return std::string(TrimTypedBlanks(*line));
}

// A Press-Enter line: ABORT (any case) or the end of input closes all files and ends the program.
void ReadEnterOrAbort(Context& ctx) {
  std::optional<std::string> line = ctx.console->readLine();
  if (!line || IsAbort(TrimTypedBlanks(*line))) CloseAllAndEnd(FilesOf(ctx));
}

// --- Rewriting CONFIG.SYS ---

// The name as DOS spells it out ("C:\CONFIG.SYS"), for messages.
std::string Spelled(platform::DosFileSystem& dos, const std::string& name) {
  const platform::DosResolved r = dos.resolve(name);
  return r.dosPath.empty() ? name : r.dosPath;
}

[[noreturn]] void RewriteFailed(Context& ctx, const char* action, const std::string& name,
                                FsError e, const std::string& config) {
  std::string message = std::string("Cannot ") + action + " " + Spelled(*ctx.dos, name) + ": " +
                        std::string(platform::FsErrorText(e));
  if (name != config) message += " - " + Spelled(*ctx.dos, config) + " not changed";
  AbortWith(ctx, message);
}

// Is this line a FILES line, and is its value enough as it stands?
bool IsFilesLine(const std::string& line, bool& keep) {
  const std::string compact = UpperCaseAscii(WithoutTypedBlanks(line));
  if (compact.rfind("FILES=", 0) != 0) return false;
  const std::string value = compact.substr(6);
  const bool digit = !value.empty() && value[0] >= '0' && value[0] <= '9';
  keep = digit && LeadingDecimalValue(value) > static_cast<float>(kFilesNeeded);
  return true;
}

// The new contents: every line as it was, except FILES lines of 20 or less, which become the
// FILES line; the FILES line is appended when there was none. No file: the FILES line alone.
std::string NewConfigText(Context& ctx, const std::string& config) {
  const std::string eol = "\r\n";
  const OpenResult probe = FilesOf(ctx).find(1, config);
  PutStatus(ctx, probe.status);  // the error code and message, as the search leaves them
  // A file that is there but cannot be opened is not taken for a missing one.
  if (!probe.found && probe.status.number != 0 && probe.status.number != fileerror::kNotFound) {
    AbortProgram(ctx);
  }
  if (!probe.found) return FilesLine() + eol;
  std::vector<std::string> lines;
  if (const FsError e = ctx.dos->readLines(config, lines); e != FsError::None) {
    RewriteFailed(ctx, "read", config, e, config);
  }
  std::string out;
  bool found = false;
  for (const std::string& line : lines) {
    bool keep = true;
    if (IsFilesLine(line, keep)) {
      found = true;
      out += (keep ? line : FilesLine()) + eol;
    } else {
      out += line + eol;
    }
  }
  if (!found) out += FilesLine() + eol;
  return out;
}

}  // namespace

std::string BootPrefix(Context& ctx) {
  const std::string spec = UpperCaseAscii(Env(*ctx.system, "COMSPEC").substr(0, 2));
  if (spec.size() == 2 && spec[1] == ':') return spec;
  return "";
}

// The work file is written completely, pushed to the disk and renamed over CONFIG.SYS in one
// step, so the boot disk holds either the old or the new CONFIG.SYS at every moment.
void RewriteConfigFile(Context& ctx, const std::string& prefix) {
  const std::string config = prefix + "\\CONFIG.SYS";
  const std::string workName = prefix + "\\TEMPFIG.TMP";
  const std::string text = NewConfigText(ctx, config);

  // A write-protected CONFIG.SYS cannot be replaced, as DOS would refuse to delete it.
  const platform::DosResolved old = ctx.dos->resolve(config);
  if (old.error == FsError::None && old.exists) {
    platform::HostStat st;
    if (ctx.dos->host().stat(old.at, st) == FsError::None && st.readOnly) {
      RewriteFailed(ctx, "replace", config, FsError::AccessDenied, config);
    }
  }

  // The work file is a new file: a file of that name is the user's and stays as it is.
  std::unique_ptr<platform::HostFile> file;
  std::string used;
  FsError e = CreateFreshFile(*ctx.dos, workName, file, used);
  if (e != FsError::None) RewriteFailed(ctx, "write", used, e, config);
  const std::string& work = used;
  e = file->write(0, text.data(), text.size());
  if (e == FsError::None) e = file->sync();
  file.reset();
  if (e != FsError::None) {
    ctx.dos->remove(work);
    RewriteFailed(ctx, "write", work, e, config);
  }
  e = ctx.dos->rename(work, config);
  if (e != FsError::None) {
    ctx.dos->remove(work);
    RewriteFailed(ctx, "replace", config, e, config);
  }
}

namespace {

// --- Screens ---

void PrintReverseAt20(platform::Console& con, const std::string& reverse, const std::string& rest) {
  con.locate(con.screen().row(), 20);
  con.reverseVideo();
  con.print(reverse);
  con.normalVideo();
  con.printLine(rest);
}

void ClosingInstructions(platform::Console& con, bool hardDisk, const std::string& firstLetter,
                         const std::string& second) {
  if (hardDisk) {
    con.printLine("To use the Starter System, go to your operating system prompt (" + firstLetter +
                  ">) and type");
    con.printLine("");
    PrintReverseAt20(con, "CD " + second, " <Enter>");
    con.printLine("");
    con.print("When the operating system prompt reappears, type ");
    con.reverseVideo();
    con.print("KAVSTART");
    con.normalVideo();
    con.printLine(" <Enter>.");
  } else {
    con.printLine("To use the Starter System, place your UTILITY/STARTER PROGRAM Work Disk");
    con.printLine("into Drive " + firstLetter + " and your STARTER DATA Work Disk into Drive " +
                  second + ".");
    con.print("Then go to your operating system prompt and type ");
    con.reverseVideo();
    con.print("KAVSTART");
    con.normalVideo();
    con.printLine(" and press <Enter>.");
  }
  con.printLine("");
  con.printLine("");
  con.printLine("REMEMBER: The READ.ME file on the MAIN PROGRAM Disk contains important");
  con.printLine("          supplementary information.  To print it out, insert the MAIN");
  con.printLine("          PROGRAM Disk into Drive A and type the following command:");
  con.printLine("");
  PrintReverseAt20(con, "COPY A:READ.ME LPT1:", " <Enter>");
  con.printLine("");
}

bool FloppyBoot(const std::string& bootLetter) {
  return bootLetter.empty() || bootLetter == "A" || bootLetter == "B";
}

void RebootInstructions(platform::Console& con, bool hardDisk, const std::string& bootLetter) {
  if (!hardDisk) {
    con.printLine("Now that the CONFIG.SYS file has been modified, you have an KAVENDRIAL BOOT");
    con.printLine("Disk.  Always boot your computer with the KAVENDRIAL BOOT Disk when you");
    con.printLine("plan to use KAVENDRIAL.  (You may also use any other applications you have.)");
    con.printLine("");
  }
  con.printLine("Please re-boot your computer now:");
  if (FloppyBoot(bootLetter)) {
    con.printLine("(1) Make sure that KAVENDRIAL BOOT DISK IS IN DRIVE A");
    con.printLine("    AND THAT NO OTHER FLOPPY DISKS ARE IN THE MACHINE.");
  } else {
    con.printLine("(1) CHECK THAT NO FLOPPY DISKS ARE IN THE MACHINE.");
  }
  con.printLine("(2) Then, hold down <Ctrl> and <Alt>, and press <Del> to re-boot.");
  // Nothing above says how to leave, and on a host's own text console those keys would re-boot
  // the host: the status row says both (in bright white, so it is not kept as a result).
  ShowStatusMessage(con, 15, kRebootHint);
  // Only Escape leads back; the end of input does too, as no key can come any more.
  for (;;) {
    const std::optional<int> key = con.readKey();
    if (!key || *key == kEscape) return;
  }
}

}  // namespace

void AskAndFixConfig(Context& ctx) {
  platform::Console& con = *ctx.console;
  con.printLine("Modify CONFIG.SYS for 20 files");
  con.printLine("");
  std::string answer;
  while (answer.empty()) {
    con.print("Using Hard disk or Floppies");
    answer = ReadPlainAnswer(ctx);
  }
  const bool hardDisk = answer[0] == 'H' || answer[0] == 'h';
  std::string first;
  std::string second;
  if (hardDisk) {
    con.print("What is your HARD DRIVE LETTER? ");
    first = ReadPlainAnswer(ctx);
    con.print("Where is your KAVENDRIAL DIRECTORY (e.g., \\KAV20)? ");
    second = ReadPlainAnswer(ctx);
  } else {
    con.print("FIRST  Drive letter (usually A): ");
    first = ReadPlainAnswer(ctx);
    con.print("SECOND Drive letter (usually B): ");
    second = ReadPlainAnswer(ctx);
  }
  FixConfig(ctx, hardDisk, first, second);
}

bool CheckOpenFiles(Context& ctx, const std::string& base) {
  bool result = true;
  // Files opened through the channel table get their before-close step now, while their
  // channels still hold them; the test files take channels 1-15.
  ApplyChannelStatus(ctx, ChannelsOf(ctx).closeAll());
  // The test files are new files: a name that is taken already is left alone and another free
  // one is used, and only the files made here are deleted.
  std::vector<std::string> made;
  for (int k = 1; k <= kTestFiles; ++k) {
    const Result<std::string> fresh = FilesOf(ctx).openFresh(k, base + "$$" + std::to_string(k) + ".TMP");
    if (fresh.ok()) {
      made.push_back(fresh.value);
      continue;
    }
    // No more handles: the limit that the FILES line sets has been reached.
    if (fresh.status.number == platform::FsErrorNumber(FsError::TooManyFiles)) {
      result = false;
      break;
    }
    FilesOf(ctx).closeAll();
    for (const std::string& name : made) ctx.dos->remove(name);
    ctx.errorCode = static_cast<float>(fresh.status.number);
    platform::Console& con = *ctx.console;
    con.normalVideo();
    con.setBorder(0);
    con.clear();
    con.printLine("Error #" + NumItem(ctx.errorCode) + "in file-open check.");
    con.flush();
    CloseAllAndEnd(FilesOf(ctx));
  }

  FilesOf(ctx).closeAll();
  for (const std::string& name : made) ctx.dos->remove(name);
  return result;
}

void FixConfig(Context& ctx, bool hardDisk, const std::string& first, const std::string& second) {
  platform::Console& con = *ctx.console;
  const std::string firstLetter = Cleaned(first.substr(0, 1));
  const std::string secondValue = Cleaned(hardDisk ? second : second.substr(0, 1));
  const std::string prefix = BootPrefix(ctx);
  const std::string bootLetter = prefix.substr(0, 1);
  bool modified = false;

  con.clear();
  con.printLine("In order to run KAVENDRIAL, your operating system (DOS) must be set to handle");
  con.printLine("at least" + NumItem(static_cast<float>(kFilesNeeded)) +
                "files.  Changing this file limit involves modifying the CONFIG.SYS");
  con.printLine("file on your DOS BOOT disk.");
  con.printLine("");
  con.print("Now testing your DOS Boot Disk to see if it needs modification ... ");
  const bool ok = CheckOpenFiles(ctx, first);
  con.printLine("Done.");
  con.printLine("");

  if (ok) {
    con.printLine("Your Boot Disk is already configured correctly.");
    con.printLine("");
  } else {
    con.clear();
    con.printLine("Your DOS disk needs to be modified.");
    con.printLine("");
    con.printLine("At this time, please remove all floppy disks from your computer.");
    con.printLine("");
    if (FloppyBoot(bootLetter)) {
      con.printLine("Please insert your DOS disk into Drive " + bootLetter + " now,");
      con.printLine("making sure it is NOT write-protected.  (Take the tab OFF.)");
      con.printLine("");
    }
    con.print("Press <Enter> when ready.");
    ReadEnterOrAbort(ctx);
    con.printLine("");
    for (;;) {
      DiskPrompt(ctx, prefix + "\\", "Boot", "COMMAND.COM", 0, false);
      con.printLine("");
      con.print("MODIFYING Boot Disk ... ");
      modified = true;
      RewriteConfigFile(ctx, prefix);
      con.printLine("FINISHED.");
      con.printLine("");
      const std::string again = AskValidated(ctx, "MODIFY ANOTHER BOOT DISK? (Yes or No) ", "Y");
      if (RealAt(again, 1) == 0) break;
    }
    con.normalVideo();
    con.clear();
  }

  ClosingInstructions(*ctx.console, hardDisk, firstLetter, secondValue);
  if (modified) {
    RebootInstructions(*ctx.console, hardDisk, bootLetter);
  } else {
    con.print("Press <Enter> when finished reading.");
    con.readLine();
  }
}

}  // namespace kav
