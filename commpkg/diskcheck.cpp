// The work-disk check: the current directory must be writable and the identifying file present;
// until both hold, the user is asked to insert the disk.
#include <memory>
#include <optional>
#include <string>

#include "commpkg/commpkg.h"
#include "common/abort.h"
#include "common/text.h"
#include "files/dosserv.h"
#include "files/filepkg.h"
#include "platform/console.h"
#include "platform/dosfs.h"

namespace kav {

namespace {

using platform::FsError;

constexpr const char* kTestFile = "$$$TEST.TMP";

constexpr char kTestByte = '$';

// Removes what an earlier run's write test left when it was ended before it could (killed): a
// test file of the names the test takes in turn that holds just the byte the test writes. The
// names are looked at up to the first free one, which is the one the test takes now; a file of
// other content is the user's and stays.
void RemoveStaleTestFiles(Context& ctx) {
  for (int k = 0; k < 100; ++k) {
    const std::string name = k == 0 ? std::string(kTestFile) : FreshFileName(kTestFile, k);
    const platform::DosResolved r = ctx.dos->resolve(name);
    if (r.error != FsError::None || !r.exists) return;
    if (r.isDir) continue;
    std::unique_ptr<platform::HostFile> file;
    if (ctx.dos->open(name, platform::HostOpen::Read, file) != FsError::None) continue;
    std::uint64_t size = 0;
    char byte = 0;
    std::size_t got = 0;
    const bool stale = file->size(size) == FsError::None && size == 1 &&
                       file->read(0, &byte, 1, got) == FsError::None && got == 1 && byte == kTestByte;
    file.reset();
    if (stale) (void)ctx.dos->remove(name);
  }
}

// Creates a test file in the current directory of the current drive, writes a byte into it (so
// a full disk fails as well as a write-protected one), closes and deletes it. The test file is
// a new one: when the name is taken already another free name is used, and only the file made
// here is deleted. A signal that ends the program meanwhile removes it (armed before the create).
// None when every step succeeds.
FsError WriteTest(Context& ctx) {
  RemoveStaleTestFiles(ctx);
  platform::HostFs& host = ctx.dos->host();
  std::unique_ptr<platform::HostFile> file;
  std::string used;
  platform::HostPath armed;
  platform::HostFs::SignalToken token = 0;
  FsError e = CreateFreshFile(*ctx.dos, kTestFile, file, used, [&](const platform::DosResolved& r) {
    host.disarmOnSignal(token);
    armed = r.at;
    token = host.armOnSignal(armed, nullptr);
  });
  if (e != FsError::None) {
    host.disarmOnSignal(token);
    return e;
  }
  e = file->write(0, &kTestByte, 1);
  file.reset();
  // Through the folder it was made in, as a signal would.
  FsError removed = ctx.dos->removeArmedFile(token, armed);
  if (removed != FsError::None) removed = ctx.dos->remove(used);
  if (e == FsError::None && removed != FsError::NotFound) e = removed;
  return e;
}

// Is the file there and does it hold something? Any failure to tell counts as absent; the
// reason is left in `why`.
bool IdentifyingFilePresent(platform::DosFileSystem& dos, const std::string& path, std::string& why) {
  std::unique_ptr<platform::HostFile> file;
  const FsError e = dos.open(path, platform::HostOpen::Read, file);
  if (e == FsError::NotFound || e == FsError::PathNotFound) {
    why = UpperCaseAscii(path) + " not found";
    return false;
  }
  if (e != FsError::None) {
    why = "cannot read " + UpperCaseAscii(path) + ": " + std::string(platform::FsErrorText(e));
    return false;
  }
  std::uint64_t size = 0;
  if (file->size(size) != FsError::None || size == 0) {
    why = UpperCaseAscii(path) + " is empty";
    return false;
  }
  return true;
}

std::string WriteTestReason(platform::DosFileSystem& dos, FsError e) {
  switch (e) {
    case FsError::AccessDenied: return "write-protected";
    case FsError::DiskFull: return "disk full";
    case FsError::NotReady: return dos.notReadyReason(dos.currentDrive());
    case FsError::PathNotFound: return "not ready: folder missing";
    default: return "cannot write: " + std::string(platform::FsErrorText(e));
  }
}

}  // namespace

void ShowDiskReason(Context& ctx, const std::string& why, char drive) {
  platform::Console& con = *ctx.console;
  // A prompt on the bottom row moves up a row first, so that the status row is free.
  if (con.screen().row() == platform::kRows) {
    const int col = con.screen().col();
    con.newLine();
    con.locate(platform::kRows - 1, col);
  }
  const int row = con.screen().row();
  const int col = con.screen().col();
  std::string text =
      why + " - drive " + std::string(1, drive) + ": is " + ctx.dos->host().displayPath(ctx.dos->driveRoot(drive));
  // Column 80 stays free: filling it would scroll the screen.
  constexpr std::size_t kWidth = platform::kCols - 1;
  if (text.size() > kWidth) text = "..." + text.substr(text.size() - (kWidth - 3));
  con.locate(platform::kRows, 1);
  con.print(text);
  con.locate(row, col);
}

void ClearDiskReason(platform::Console& con) {
  const int row = con.screen().row();
  const int col = con.screen().col();
  con.locate(platform::kRows, 1);
  con.print(std::string(platform::kCols - 1, ' '));
  con.locate(row, col);
}

void CloseAllAndEnd(FileLayer& files) {
  files.closeAll();
  EndProgram(0, platform::EndReason::UserAbort);  // ABORT typed (or no input left to answer)
}

std::string InsertDiskText(const std::string& prefix, const std::string& diskName) {
  return "Insert " + diskName + " disk in Drive " + prefix.substr(0, 1);
}

void CheckDisk(Context& ctx, const std::string& prefix, const std::string& diskName,
               const std::string& fileName) {
  platform::Console& con = *ctx.console;
  bool prompted = false;
  for (;;) {
    std::string why;
    char drive = ctx.dos->currentDrive();
    const FsError written = WriteTest(ctx);
    if (written != FsError::None) {
      why = WriteTestReason(*ctx.dos, written);
    } else if (fileName.empty() || IdentifyingFilePresent(*ctx.dos, prefix + fileName, why)) {
      break;
    } else if (!prefix.empty()) {
      drive = UpperCaseAscii(prefix.substr(0, 1))[0];
    }
    prompted = true;
    con.clear();
    con.locate(12, 1);
    con.printLine(InsertDiskText(prefix, diskName));
    con.print("Press <RETURN> to continue or enter 'ABORT' to return to DOS ");
    ShowDiskReason(ctx, why, drive);
    std::optional<std::string> answer = con.readLine();
    if (!answer) CloseAllAndEnd(FilesOf(ctx));
    if (IsAbort(*answer)) CloseAllAndEnd(FilesOf(ctx));
  }
  if (prompted) ShowPreparingBanner(*ctx.console);
}

void ShowPreparingBanner(platform::Console& con) {
  con.normalVideo();
  con.clear();
  con.locate(10, 1);
  con.printLine(std::string(platform::kCols - 1, '_'));
  con.setColour(23, 0);
  con.locate(13, 34);
  con.printLine("PREPARING");
  con.normalVideo();
  con.locate(16, 1);
  con.printLine(std::string(platform::kCols - 1, '_'));
}

}  // namespace kav
