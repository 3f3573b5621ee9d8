// The work-disk check: the current directory must be writable and the identifying file present;
// until both hold, the user is asked to insert the disk.
#include <memory>
#include <optional>
#include <string>

#include "commpkg/commpkg.h"
#include "common/abort.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "platform/console.h"
#include "platform/dosfs.h"

namespace kav {

namespace {

constexpr const char* kTestFile = "$$$TEST.TMP";

// Creates, closes and deletes the test file in the current directory of the current drive.
// False when any step fails (a test file that is already gone does not count).
bool WriteTestPasses(platform::DosFileSystem& dos) {
  std::unique_ptr<platform::HostFile> file;
  bool ok = dos.open(kTestFile, platform::HostOpen::TruncateRW, file) == platform::FsError::None;
  file.reset();
  const platform::FsError removed = dos.remove(kTestFile);
  if (removed != platform::FsError::None && removed != platform::FsError::NotFound) ok = false;
  return ok;
}

// Does the file exist and hold something? Any failure to tell counts as absent.
bool IdentifyingFilePresent(platform::DosFileSystem& dos, const std::string& path) {
  std::unique_ptr<platform::HostFile> file;
  if (dos.open(path, platform::HostOpen::Read, file) != platform::FsError::None) return false;
  std::uint64_t size = 0;
  return file->size(size) == platform::FsError::None && size != 0;
}

}  // namespace

void CloseAllAndEnd(Context& ctx) {
  ctx.io.fileNumber = 0;
  CloseFiles(ctx);
  EndProgram(0);
}

void CheckDisk(Context& ctx, const std::string& prefix, const std::string& diskName,
               const std::string& fileName) {
  platform::Console& con = *ctx.console;
  bool prompted = false;
  for (;;) {
    if (WriteTestPasses(*ctx.dos) &&
        (fileName.empty() || IdentifyingFilePresent(*ctx.dos, prefix + fileName))) {
      break;
    }
    prompted = true;
    con.clear();
    con.locate(12, 1);
    con.printLine("Insert " + diskName + " disk in Drive " + prefix.substr(0, 1));
    con.print("Press <RETURN> to continue or enter 'ABORT' to return to DOS ");
    std::optional<std::string> answer = con.readLine();
    if (!answer) CloseAllAndEnd(ctx);
    ctx.record = *answer;
    UpperCaseText(ctx);
    if (ctx.record == "ABORT") CloseAllAndEnd(ctx);
  }
  if (prompted) ShowPreparingBanner(ctx);
}

void ShowPreparingBanner(Context& ctx) {
  platform::Console& con = *ctx.console;
  con.normalVideo();
  con.clear();
  con.locate(10, 1);
  con.printLine(std::string(79, '_'));
  con.setColour(23, 0);
  con.locate(13, 34);
  con.printLine("PREPARING");
  con.normalVideo();
  con.locate(16, 1);
  con.printLine(std::string(79, '_'));
}

}  // namespace kav
