// The company-information update (the release 1.5 settings file carried into the keep table and
// stored in the site file) and the file-group copy that the database update uses.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "channels/strmpkg.h"
#include "common/abort.h"
#include "common/fields.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "commpkg/commpkg.h"
#include "dialogues/dialogues.h"
#include "files/filepkg.h"
#include "kavutil/companyinfo.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "settings/settings.h"

namespace kav {

namespace {

constexpr int kSettingsRecordLength = 250;
constexpr int kOldSettingsChannel = 1;  // the channel the old settings file is read on

// Old option bit -> the keep entry of the option switch that receives it as 0 or 1, in the order
// they are applied.
constexpr std::array<std::pair<int, int>, 11> kOptionTable = {{
    {1, keep::Option(10)}, {2, keep::Option(11)}, {3, keep::Option(12)}, {4, keep::Option(2)},
    {5, keep::Option(13)}, {7, keep::Option(30)}, {8, keep::Option(32)}, {9, keep::Option(33)},
    {11, keep::Option(15)}, {11, keep::Option(16)}, {14, keep::Option(34)},
}};

// Option bits 1-28 of the old settings record (index 0 unused): bits 0-13 of the integer at 82
// are options 1-14, bits 0-13 of the integer at 88 options 15-28.
std::array<int, 29> OptionBits(const std::string& old) {
  const auto low = static_cast<unsigned>(static_cast<std::uint16_t>(IntAt(old, 82)));
  const auto high = static_cast<unsigned>(static_cast<std::uint16_t>(IntAt(old, 88)));
  std::array<int, 29> bits{};
  for (int k = 0; k < 14; ++k) {
    bits[static_cast<std::size_t>(k + 1)] = static_cast<int>((low >> k) & 1u);
    bits[static_cast<std::size_t>(k + 15)] = static_cast<int>((high >> k) & 1u);
  }
  return bits;
}

// Carries the texts and option switches of the old settings record into the keep table.
void TransferOldSettings(Context& ctx, const std::string& old) {
  const std::array<int, 29> bits = OptionBits(old);
  if (bits[10] == 1) return;  // option 10: the old settings are not carried over

  ctx.keep.base = 0;
  const int stream = ctx.initBlockStreamBase + kCompanyInitBlock + bits[1];
  ApplyStatus(ctx, StreamsOf(ctx).readInitBlock(stream, ctx.keep, ctx.num), false);

  SetKeepText(ctx, keep::kOldSettingsText17, TextAt(old, 17, 10));
  SetKeepText(ctx, keep::kOldSettingsText39, TextAt(old, 39, 35));
  // The drive letter of the set-up: B for floppies (set-up kind 0), A for a hard disk (1).
  const int setup = KeepInt(ctx, keep::kSetupKind);
  SetKeepText(ctx, keep::kSetupDriveLetter, setup == 0 ? "B" : setup == 1 ? "A" : "");
  SetKeepText(ctx, keep::kOldSettingsText100, TextAt(old, 100, 35));
  SetKeepText(ctx, keep::kOldSettingsText135, TextAt(old, 135, 35));
  SetKeepText(ctx, keep::kOldSettingsText170, TextAt(old, 170, 35));

  for (const auto& [bit, entry] : kOptionTable) {
    SetKeepReal(ctx, entry, static_cast<float>(bits[static_cast<std::size_t>(bit)]));
  }
}

}  // namespace

OldFileInfo LookAtOldFile(platform::DosFileSystem& dos, const std::string& name) {
  OldFileInfo info;
  const platform::DosResolved r = dos.resolve(name);
  if (r.error == platform::FsError::PathNotFound || (r.error == platform::FsError::None && !r.exists)) {
    info.kind = OldFileInfo::Missing;
    return info;
  }
  if (r.error != platform::FsError::None) return info;
  if (r.isDir) {
    info.kind = OldFileInfo::Missing;
    return info;
  }
  info.size = r.size;  // as the lookup found it
  info.kind = r.size == 0 ? OldFileInfo::Empty : OldFileInfo::Present;
  return info;
}

std::vector<std::string> AllMatchingFiles(platform::DosFileSystem& dos, const std::string& pattern) {
  return dos.findFiles(pattern);
}

namespace {

// Asks for the old program disk until the path given holds a settings file and is not the work
// disk's.
std::string AskOldProgramPath(Context& ctx) {
  platform::Console& con = *ctx.console;
  for (;;) {
    const std::string oldPath =
        AskPath(ctx, "Drive letter or path to be used for Old Program Disk", "", "", 0);
    // An empty settings file counts as missing.
    const bool missing = LookAtOldFile(*ctx.dos, oldPath + "kavset.dat").kind == OldFileInfo::Empty ||
                         DiskPrompt(ctx, oldPath, "Old Program", "kavset.dat", 0, true);
    if (PathPrefix(ctx, oldPath) == PathPrefix(ctx, "")) {
      con.printLine("Old Program Disk cannot be on the same path as HELP INFORMATION WORK Disk");
      continue;
    }
    if (missing) {
      con.printLine("That's not an Old Program Disk.");
      continue;
    }
    return oldPath;
  }
}

}  // namespace

void UpdateCompanyInfo(Context& ctx) {
  LoadSystemSettings(ctx, 5, kInitFile, "KAVINIT.DAT");
  ctx.console->clear();
  const std::string oldPath = AskOldProgramPath(ctx);

  const OpenResult opened =
      FilesOf(ctx).open(kOldSettingsChannel, oldPath + "kavset.dat", kSettingsRecordLength, kMustExist);
  ApplyStatus(ctx, opened.status, /*goOn=*/false);
  std::string old;
  HandleFileStatus(ctx, FilesOf(ctx).read(kOldSettingsChannel, 1, old));
  TransferOldSettings(ctx, old);

  HandleSettingsStatus(ctx, SettingsOf(ctx).write(kGroupSite, 1));
  SetKeepReal(ctx, keep::Option(1), 1);
  HandleSettingsStatus(ctx, SettingsOf(ctx).write(kGroupSiteTemplate, 5));
  CloseSettingsFiles(ctx);
}

void CopyFileGroup(Context& ctx, int source, int target, const std::string& fromPath,
                   const std::string& toPath, const std::string& pattern, const std::string& title) {
  platform::Console& con = *ctx.console;
  if (!title.empty()) Banner(ctx, title + " being copied -- please wait a few minutes");
  const std::vector<std::string> names = AllMatchingFiles(*ctx.dos, fromPath + pattern);
  if (ctx.dryRun) {
    ctx.dryRun = false;
    con.printLine("Would be copying");
  } else {
    for (const std::string& name : names) {
      // An empty file holds nothing to copy; the copy's must-exist open would end the program
      // with "not found".
      if (LookAtOldFile(*ctx.dos, fromPath + name).kind == OldFileInfo::Empty) continue;
      ApplyStatus(ctx, FilesOf(ctx).copy(source, target, fromPath + name, toPath + name), ctx.io.errorReturn);
    }
  }
  if (!title.empty()) Banner(ctx, title + " copied successfully");
}

}  // namespace kav
