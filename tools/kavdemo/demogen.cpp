// The demo generator: sources parsed first, then the installation and the old disks written,
// then the installation opened again as the program opens it.
#include "tools/kavdemo/demogen.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "common/abort.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/text.h"
#include "files/filecrt.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs_image.h"
#include "platform/program_end.h"
#include "settings/settings.h"
#include "streamtext/streamtext.h"
#include "tools/kavdemo/demosource.h"

namespace kav::demo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInitName = "KAVINIT.DAT";
// Both ReadSources and WriteDemo insist on these: one that cannot be read, or has no entry in the
// map, stops the run.
constexpr const char* kSourceNames[] = {"kavinit.txt", "kavuser.txt", "kavsite.txt", "olddata.txt", "oldprogram.txt"};
// These may be absent. ReadSources then leaves no entry for them, and WriteDemo parses an empty
// text in their place.
constexpr const char* kOptionalSources[] = {"kavfiles.txt", "bootfiles.txt"};
// ReadSources needs both folders to exist, though they may be empty. Their files are keyed by
// folder, slash and file name.
constexpr const char* kTextFolders[] = {"boot", "kav20"};

// Opened in binary, so line ends and other bytes reach the parsers just as they lie on disk. An
// empty file gives an empty text and still counts as success.
bool ReadFile(const fs::path& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the demo source " + path.string();
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

// The write is tried only if the open succeeded, and e carries whichever failure came first into
// the one message. An existing file is truncated, so a later write under the same name replaces
// the earlier contents.
bool WriteHostFile(platform::HostFs& host, const std::string& path, const std::string& bytes, std::string& error) {
  std::unique_ptr<platform::HostFile> file;
  platform::FsError e = host.open(path, platform::HostOpen::TruncateRW, file);
  if (e == platform::FsError::None) e = file->write(0, bytes.data(), bytes.size());
  if (e != platform::FsError::None) {
    error = "cannot write " + path + ": " + std::string(platform::FsErrorText(e));
    return false;
  }
  return true;
}

// mayExist lets an existing folder pass, but an existing plain file is refused either way. When
// stat fails for whatever reason, makeDir is tried and reports its own error.
bool MakeDir(platform::HostFs& host, const std::string& path, bool mayExist, std::string& error) {
  platform::HostStat st;
  if (host.stat(path, st) == platform::FsError::None) {
    if (st.isDir && mayExist) return true;
    error = path + " exists already: the demo is written into new folders only";
    return false;
  }
  const platform::FsError e = host.makeDir(path);
  if (e != platform::FsError::None) {
    error = "cannot make the folder " + path + ": " + std::string(platform::FsErrorText(e));
    return false;
  }
  return true;
}

// The text files of one folder of the sources, with CR LF line ends, under their names in capitals.
bool WriteTextFiles(platform::HostFs& host, const Sources& sources, const std::string& folder, const std::string& to,
                    std::string& error) {
  // The map is sorted by name, so the entries of one folder lie side by side, and the loop ends at
  // the first name without the prefix. The slash belongs to the prefix: it keeps "bootfiles.txt"
  // out of the folder "boot".
  const std::string prefix = folder + "/";
  for (auto it = sources.lower_bound(prefix); it != sources.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    std::string crlf;
    for (char c : it->second) {
      // Carriage returns are dropped and one is put before each line feed, so sources with either
      // kind of line end come out alike: "a\r\nb\n" and "a\nb\n" both become "a\r\nb\r\n".
      if (c == '\r') continue;
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    if (!WriteHostFile(host, to + "/" + UpperCaseAscii(it->first.substr(prefix.size())), crlf, error)) return false;
  }
  return true;
}

void WriteUserRecord(Context& ctx, int r, const std::string& bytes) {
  HandleFileStatus(ctx, FilesOf(ctx).write(kUserFile, r, bytes));
}

// The settings routines take their values from the context, not from arguments, so everything src
// holds for them is put there before the first group is written.
void WriteUserFile(Context& ctx, const UserSource& src) {
  Settings(ctx) = src.settings;
  ctx.validation = src.validation;
  SetKeepReal(ctx, keep::kUserRecord1Byte70, src.keep13);
  SetKeepReal(ctx, keep::kDatabaseSet, src.keep14);
  SetKeepReal(ctx, keep::kUserRecord4Byte90, src.keep17);
  ctx.paths = src.paths;
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kUserFile, kReplace, true, 1));
  // In record order; records 2 and 12 hold nothing.
  HandleSettingsStatus(ctx, SettingsOf(ctx).write(kGroupRecord1, 1));
  // Written as raw zero bytes through the file layer, since no settings group is written for this
  // record.
  WriteUserRecord(ctx, 2, std::string(128, '\0'));
  for (int group : {kGroupRecord3, kGroupRecord4, kGroupColours, kGroupCodeText, kGroupValues}) {
    HandleSettingsStatus(ctx, SettingsOf(ctx).write(group, 1));
  }
  WriteUserRecord(ctx, 12, std::string(128, '\0'));
  HandleSettingsStatus(ctx, SettingsOf(ctx).write(kGroupPaths, 1));
  ApplyChannelStatus(ctx, ChannelsOf(ctx).close(kUserFile));
  // The generator's own files lie in the current directory.
  ctx.paths = {};
}

// The range includes both ends: first 5 and last 7 put the same value into entries 5, 6 and 7. A
// single entry has first equal to last.
void StoreItem(Context& ctx, const KeepItem& item) {
  for (int n = item.first; n <= item.last; ++n) {
    if (item.isText) {
      SetKeepText(ctx, n, item.text);
    } else {
      SetKeepReal(ctx, n, item.number);
    }
  }
}

// Entries below 3 keep what InitKeepTable gave them; those from 3 up to and including kEntries are
// emptied.
void ClearKeepTable(Context& ctx) {
  InitKeepTable(ctx);
  for (int n = 3; n <= KeepTable::kEntries; ++n) ctx.keep.entries[static_cast<std::size_t>(n)].clear();
}

// The init file is opened first, as in OpenAsTheProgram, so KAVINIT.DAT must already lie in the
// folder; BuildInstallationFiles puts it there.
void WriteSiteFile(Context& ctx, const std::vector<SiteRecord>& records) {
  ApplyStatus(ctx, StreamsOf(ctx).open(kInitFile, FileDirectory(ctx, kInitFile, 1) + kInitName), false);
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kSiteFile, kReplace, true, 1));
  for (const SiteRecord& rec : records) {
    // The keep table is shared by all records. Without this, an entry set for one record and not
    // named in the next would be carried over into it.
    ClearKeepTable(ctx);
    for (const KeepItem& item : rec.items) StoreItem(ctx, item);
    // Record 1 holds the site settings and has its own group; other records are templates, written
    // at their own record number.
    if (rec.record == 1) {
      HandleSettingsStatus(ctx, SettingsOf(ctx).write(kGroupSite, 1));
    } else {
      HandleSettingsStatus(ctx, SettingsOf(ctx).write(kGroupSiteTemplate, rec.record));
    }
  }
  ApplyChannelStatus(ctx, ChannelsOf(ctx).close(kSiteFile));
}

const char* const kMemoryInstall = "/i";

}  // namespace

// Only the address of dos is kept, so the file system must outlive the session. Callers declare it
// first.
Session::Session(platform::DosFileSystem& dos) : console(keys) {
  ctx.dos = &dos;
  ctx.console = &console;
  LoadFileTables(ctx);
  InitChannelLayers(ctx);
}

// Closes what the session's work left open: OpenAsTheProgram, for one, opens three files and
// closes none of them.
Session::~Session() { FilesOf(ctx).closeAll(); }

std::string DriveMap(const std::string& root) { return DriveMap(root, false); }

// Only the floppies change form; C: is a folder in both cases. With root "/d" and images set, the
// result is "A=/d/A.img;B=/d/B.img;C=/d/C".
std::string DriveMap(const std::string& root, bool images) {
  const char* disk = images ? ".img" : "";
  return "A=" + root + "/A" + disk + ";B=" + root + "/B" + disk + ";C=" + root + "/C";
}

// step is set before each stage, so after a failure it still names the stage that was under way.
// seen is called after each site record, while the keep table holds that record alone; the next
// turn clears it.
void OpenAsTheProgram(Context& ctx, int siteRecords, std::string& step, const std::function<void(int)>& seen) {
  step = "opening KAVUSER.DAT";
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kUserFile, kMustExist));
  step = "reading KAVUSER.DAT";
  for (int group = kFirstUserGroup; group <= kLastUserGroup; ++group) {
    HandleSettingsStatus(ctx, SettingsOf(ctx).read(group, 1));
  }
  // The paths just read from the user file are dropped, so that FileDirectory does not look for
  // the init file in the folders they name.
  ctx.paths = {};
  step = "opening KAVINIT.DAT";
  ApplyStatus(ctx, StreamsOf(ctx).open(kInitFile, FileDirectory(ctx, kInitFile, 1) + kInitName), false);
  step = "opening KAVSITE.DAT";
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kSiteFile, kMustExist));
  // Record 1 is read even when siteRecords is 0, so an empty site file is put to the test as well.
  for (int record = 1; record <= std::max(siteRecords, 1); ++record) {
    step = record == 1 ? "reading the site settings" : "reading template " + std::to_string(record);
    ClearKeepTable(ctx);
    HandleSettingsStatus(ctx, SettingsOf(ctx).read(record == 1 ? kGroupSite : kGroupSiteTemplate, record));
    if (seen) seen(record);
  }
  for (int block : {52, 53}) {
    step = "loading init block " + std::to_string(block);
    // Reset for each block, so that block 53 does not start from a base left behind by block 52.
    ctx.keep.base = 0;
    ApplyStatus(ctx, StreamsOf(ctx).readInitBlock(ctx.initBlockStreamBase + block, ctx.keep, ctx.num), false);
  }
}

// Fills out with one entry per file. On failure out may be left partly filled, so it is to be used
// only when the result is true.
bool ReadSources(const std::string& sourceDir, Sources& out, std::string& error) {
  out.clear();
  const fs::path dir(sourceDir);
  for (const char* name : kSourceNames) {
    if (!ReadFile(dir / name, out[name], error)) return false;
  }
  for (const char* name : kOptionalSources) {
    std::error_code ec;
    // The existence test comes first because out[name] creates the entry: a missing optional file
    // must leave no key behind.
    if (fs::exists(dir / name, ec) && !ReadFile(dir / name, out[name], error)) return false;
  }
  for (const char* folder : kTextFolders) {
    std::error_code ec;
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir / folder, ec)) {
      if (entry.is_regular_file()) names.push_back(entry.path());
    }
    // A folder that cannot be opened makes the loop above run zero times, just as an empty one
    // does; ec tells the two apart.
    if (ec) {
      error = "cannot list the demo sources in " + (dir / folder).string();
      return false;
    }
    for (const fs::path& p : names) {
      if (!ReadFile(p, out[std::string(folder) + "/" + p.filename().string()], error)) return false;
    }
  }
  return true;
}

// The counterpart of ReadSources: keys such as "kav20/x.txt" become files in the folders made
// here. Files of the same name are overwritten, while others already in dir stay.
bool SaveSources(const Sources& sources, const std::string& dir, std::string& error) {
  std::error_code ec;
  for (const char* folder : kTextFolders) fs::create_directories(fs::path(dir) / folder, ec);
  if (ec) {
    error = "cannot make the folder " + dir + ": " + ec.message();
    return false;
  }
  for (const auto& [name, text] : sources) {
    std::ofstream out(fs::path(dir) / name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the test, because buffered bytes may fail only when they are flushed. The one
    // test then covers opening, writing and closing.
    out.close();
    if (!out) {
      error = "cannot write " + (fs::path(dir) / name).string();
      return false;
    }
  }
  return true;
}

bool BuildInstallationFiles(const std::string& initText, const std::string& userText, const std::string& siteText,
                            InstallationFiles& out, std::string& error) {
  UserSource user;
  SiteSource site;
  // Puts the source's name before the parser's message and returns false, so that a failed parse
  // can be reported and left in one statement.
  auto where = [&error](const char* name) {
    error = std::string(name) + " " + error;
    return false;
  };
  if (!streamtext::Compile(initText, out.init, error)) return where("kavinit.txt");
  if (!ParseUserSource(userText, user, error)) return where("kavuser.txt");
  if (!ParseSiteSource(siteText, site, error)) return where("kavsite.txt");

  // Written by the program's own routines into memory; the patches go over the result.
  platform::MemoryHostFs memory;
  // The order matters: the folder must exist before it becomes the working directory, and
  // KAVINIT.DAT must be in it before WriteSiteFile opens it.
  memory.makeDir(kMemoryInstall);
  memory.setWorkingDirectory(kMemoryInstall);
  memory.writeFile(std::string(kMemoryInstall) + "/" + kInitName, out.init);
  platform::DosFileSystem dos(memory, std::string("C=") + kMemoryInstall);
  {
    // The session has its own block so that its destructor closes all files before the results are
    // read back from memory.
    Session s(dos);
    if (!s.Run("writing KAVUSER.DAT", error, [&] { WriteUserFile(s.ctx, user); })) return false;
    if (!site.unformatted && !s.Run("writing KAVSITE.DAT", error, [&] { WriteSiteFile(s.ctx, site.records); })) {
      return false;
    }
  }
  memory.readFile(std::string(kMemoryInstall) + "/KAVUSER.DAT", out.user);
  // An unformatted site file is not written at all, so out.site stays empty here, whatever the
  // caller's structure held before.
  out.site.clear();
  if (!site.unformatted) memory.readFile(std::string(kMemoryInstall) + "/KAVSITE.DAT", out.site);
  user.patches.apply(out.user);
  site.patches.apply(out.site);
  return true;
}

namespace {

// A fresh floppy image at path holding the files, written through the image host as a drive
// of the DOS layer.
bool WriteFloppyImage(platform::HostFs& host, const std::string& path, const char* label,
                      const std::vector<RecordFile>& files, std::string& error) {
  platform::HostStat st;
  if (host.stat(path, st) == platform::FsError::None) {
    error = path + " exists already: the demo is written into new files only";
    return false;
  }
  std::unique_ptr<platform::HostFile> file;
  platform::FsError e = host.open(path, platform::HostOpen::CreateNewRW, file);
  if (e == platform::FsError::None) e = platform::FormatImage(*file, kFloppyBytes, label);
  if (e == platform::FsError::None) e = file->sync();
  // The handle is released before the DOS layer below opens the same image by its path.
  file.reset();
  if (e != platform::FsError::None) {
    error = "cannot make the image " + path + ": " + std::string(platform::FsErrorText(e));
    return false;
  }
  // Each image is mounted alone as drive A: of its own file system, so the files of B.img are also
  // written under "A:\".
  platform::DosFileSystem dos(host, "A=" + path);
  for (const RecordFile& f : files) {
    const std::string name = "A:\\" + UpperCaseAscii(f.name);
    std::unique_ptr<platform::HostFile> out;
    e = dos.open(name, platform::HostOpen::TruncateRW, out);
    // For an empty file the open alone makes the directory entry, and there is nothing to write.
    if (e == platform::FsError::None && !f.bytes.empty()) e = out->write(0, f.bytes.data(), f.bytes.size());
    out.reset();  // the image's FAT and directory are written as the file closes
    if (e != platform::FsError::None) {
      error = "cannot write " + name + " on " + path + ": " + std::string(platform::FsErrorText(e));
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteDemo(const Sources& sources, platform::HostFs& host, const std::string& root, std::string& error,
               bool images) {
  // Every source is read and checked before anything is written.
  auto source = [&sources](const char* name) {
    // An absent optional source gives an empty text.
    const auto it = sources.find(name);
    return it == sources.end() ? std::string() : it->second;
  };
  for (const char* name : kSourceNames) {
    if (sources.count(name) == 0) {
      error = std::string("the demo source ") + name + " is missing";
      return false;
    }
  }
  InstallationFiles files;
  if (!BuildInstallationFiles(source("kavinit.txt"), source("kavuser.txt"), source("kavsite.txt"), files, error)) {
    return false;
  }
  std::vector<RecordFile> oldData, oldProgram, installFiles, bootFiles;
  auto where = [&error](const char* name) {
    error = std::string(name) + " " + error;
    return false;
  };
  if (!ParseRecordFiles(source("olddata.txt"), oldData, error)) return where("olddata.txt");
  if (!ParseRecordFiles(source("oldprogram.txt"), oldProgram, error)) return where("oldprogram.txt");
  if (!ParseRecordFiles(source("kavfiles.txt"), installFiles, error)) return where("kavfiles.txt");
  if (!ParseRecordFiles(source("bootfiles.txt"), bootFiles, error)) return where("bootfiles.txt");

  const std::string install = root + "/C/" + kInstallDir;
  // Parents come before children, and the chain stops at the first failure. Only root may exist
  // beforehand, so a second run into the same root is refused: at A with folders, at C with
  // images.
  if (!MakeDir(host, root, true, error) || (!images && !MakeDir(host, root + "/A", false, error)) ||
      (!images && !MakeDir(host, root + "/B", false, error)) || !MakeDir(host, root + "/C", false, error) ||
      !MakeDir(host, install, false, error)) {
    return false;
  }
  if (!WriteHostFile(host, install + "/" + kInitName, files.init, error) ||
      !WriteHostFile(host, install + "/KAVUSER.DAT", files.user, error) ||
      !WriteHostFile(host, install + "/KAVSITE.DAT", files.site, error)) {
    return false;
  }
  {
    // The generator's view: C: is the installation folder itself.
    platform::DosFileSystem dos(host, "C=" + install);
    Session check(dos);
    std::string step;
    // Rounded up, so a partly filled last record counts too: one byte more than kSiteRecordLength
    // gives 2 records, an empty file gives 0.
    const int siteRecords = static_cast<int>((files.site.size() + kSiteRecordLength - 1) / kSiteRecordLength);
    // The three main files are tested before the disks and further files are written. A failure
    // here leaves the folders and those three files in place.
    if (!check.Run("the demo installation", error, [&] { OpenAsTheProgram(check.ctx, siteRecords, step); })) {
      // The general label before the first colon gives way to the stage that failed: "the demo
      // installation: X" becomes "reading template 3: X" if record 3 could not be read.
      error = step + ": " + error.substr(error.find(": ") + 2);
      return false;
    }
  }
  if (images && (!WriteFloppyImage(host, root + "/A.img", "OLD DATA", oldData, error) ||
                 !WriteFloppyImage(host, root + "/B.img", "OLD PROGRAM", oldProgram, error))) {
    return false;
  }
  std::vector<std::pair<const std::vector<RecordFile>*, std::string>> targets = {{&installFiles, install},
                                                                                 {&bootFiles, root + "/C"}};
  if (!images) {
    // As folders, the old disks go through the same loop as the other lists; as images, they have
    // already been written above.
    targets.insert(targets.begin(), {{&oldData, root + "/A"}, {&oldProgram, root + "/B"}});
  }
  for (const auto& [list, folder] : targets) {
    for (const RecordFile& f : *list) {
      if (!WriteHostFile(host, folder + "/" + UpperCaseAscii(f.name), f.bytes, error)) return false;
    }
  }
  // The text files come last, so one with the same name as a record file in the same folder
  // replaces it.
  return WriteTextFiles(host, sources, "boot", root + "/C", error) &&
         WriteTextFiles(host, sources, "kav20", install, error);
}

// Nothing is written to the host unless all the sources could be read.
bool WriteDemo(const std::string& sourceDir, platform::HostFs& host, const std::string& root, std::string& error,
               bool images) {
  Sources sources;
  return ReadSources(sourceDir, sources, error) && WriteDemo(sources, host, root, error, images);
}

}  // namespace kav::demo
