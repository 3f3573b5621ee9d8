// The demo generator: sources parsed first, then the installation and the old disks written,
// then the installation opened again as the program opens it.
#include "tools/kavdemo/demogen.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "common/common.h"
#include "common/keepentries.h"
#include "files/filecrt.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/program_end.h"
#include "settings/settings.h"
#include "streamtext/streamtext.h"
#include "tools/kavdemo/demosource.h"

namespace kav::demo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInitName = "KAVINIT.DAT";

bool ReadSource(const std::string& dir, const std::string& name, std::string& text, std::string& error) {
  std::ifstream in(fs::path(dir) / name, std::ios::binary);
  if (!in) {
    error = "cannot read the demo source " + (fs::path(dir) / name).string();
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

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

// The text files of a source folder (boot disk, installation extras), with CR LF line ends.
bool CopyTextFiles(platform::HostFs& host, const std::string& from, const std::string& to, std::string& error) {
  std::error_code ec;
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    if (entry.is_regular_file()) names.push_back(entry.path());
  }
  if (ec) {
    error = "cannot list the demo sources in " + from;
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const fs::path& p : names) {
    std::string text;
    if (!ReadSource(p.parent_path().string(), p.filename().string(), text, error)) return false;
    std::string crlf;
    for (char c : text) {
      if (c == '\r') continue;
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    if (!WriteHostFile(host, to + "/" + UpperCaseAscii(p.filename().string()), crlf, error)) return false;
  }
  return true;
}

// A program context on the generator's view of the installation.
struct Session {
  explicit Session(platform::DosFileSystem& dos) : console(keys) {
    ctx.dos = &dos;
    ctx.console = &console;
    LoadFileTables(ctx);
    ctx.formatStreamBase = 0;
    ctx.initBlockStreamBase = 300;
    InitNumberSettings(ctx);
    InitFileLayer(ctx);
    InitChannels(ctx);
    InitKeepTable(ctx);
    InitStreams(ctx);
  }
  ~Session() {
    ctx.io.fileNumber = 0;
    CloseFiles(ctx);
  }
  // Runs f; a program end becomes false with the program's message.
  template <class F>
  bool Run(const std::string& step, std::string& error, F&& f) {
    try {
      f();
    } catch (const platform::ProgramEnd&) {
      error = step + ": " + ctx.errorMessage;
      return false;
    }
    return true;
  }

  platform::FakeConsoleBackend keys;
  platform::Console console;
  Context ctx;
};

void WriteUserRecord(Context& ctx, int r, std::string bytes) {
  ctx.io.fileNumber = kUserFile;
  ctx.io.recordNumber = r;
  ctx.record = std::move(bytes);
  WriteRecord(ctx);
}

void WriteUserFile(Context& ctx, const UserSource& src) {
  Settings(ctx) = src.settings;
  ctx.settings = src.validation;
  SetKeepReal(ctx, keep::kUserRecord1Byte70, src.keep13);
  SetKeepReal(ctx, keep::kDatabaseSet, src.keep14);
  SetKeepReal(ctx, keep::kUserRecord4Byte90, src.keep17);
  ctx.paths = src.paths;
  OpenFileChannel(ctx, kUserFile, kReplace, true, 1);
  // In record order; records 2 and 12 hold nothing.
  WriteSettingsGroup(ctx, kGroupRecord1, 1);
  WriteUserRecord(ctx, 2, std::string(128, '\0'));
  for (int group : {kGroupRecord3, kGroupRecord4, kGroupColours, kGroupCodeText, kGroupValues}) {
    WriteSettingsGroup(ctx, group, 1);
  }
  WriteUserRecord(ctx, 12, std::string(128, '\0'));
  WriteSettingsGroup(ctx, kGroupPaths, 1);
  CloseChannels(ctx, kUserFile);
  // The generator's own files lie in the current directory.
  ctx.paths = {};
}

void StoreItem(Context& ctx, const KeepItem& item) {
  for (int n = item.first; n <= item.last; ++n) {
    if (item.isText) {
      SetKeepText(ctx, n, item.text);
    } else {
      SetKeepReal(ctx, n, item.number);
    }
  }
}

void WriteSiteFile(Context& ctx, const std::vector<SiteRecord>& records) {
  OpenStreamFile(ctx, 13, kInitName);
  OpenFileChannel(ctx, kSiteFile, kReplace, true, 1);
  for (const SiteRecord& rec : records) {
    InitKeepTable(ctx);
    for (int n = 3; n <= KeepTable::kEntries; ++n) ctx.keep.entries[static_cast<std::size_t>(n)].clear();
    for (const KeepItem& item : rec.items) StoreItem(ctx, item);
    if (rec.record == 1) {
      WriteSettingsGroup(ctx, kGroupSite, 1);
    } else {
      WriteSettingsGroup(ctx, kGroupSiteTemplate, rec.record);
    }
  }
  CloseChannels(ctx, kSiteFile);
}

// Opens the installation as the settings load does and reads everything it holds.
void CheckInstallation(Context& ctx, const std::vector<SiteRecord>& records, std::string& step) {
  step = "opening KAVUSER.DAT";
  OpenChannel(ctx, kUserFile, kMustExist);
  step = "reading KAVUSER.DAT";
  for (int group = kFirstUserGroup; group <= kLastUserGroup; ++group) {
    ReadSettingsGroup(ctx, group, 1);
  }
  ctx.paths = {};
  step = "opening KAVINIT.DAT";
  OpenStreamFile(ctx, 13, kInitName);
  step = "opening KAVSITE.DAT";
  OpenChannel(ctx, kSiteFile, kMustExist);
  step = "reading the site settings";
  ReadSettingsGroup(ctx, kGroupSite, 1);
  for (const SiteRecord& rec : records) {
    if (rec.record == 1) continue;
    step = "reading template " + std::to_string(rec.record);
    ctx.errorCode = 0;
    ReadSettingsGroup(ctx, kGroupSiteTemplate, rec.record);
    if (ctx.errorCode != 0) AbortProgram(ctx);
  }
  for (int block : {52, 53}) {
    step = "loading init block " + std::to_string(block);
    ctx.keep.base = 0;
    LoadInitBlock(ctx, block);
  }
  CloseSettingsFiles(ctx);
}

}  // namespace

std::string DriveMap(const std::string& root) {
  return "A=" + root + "/A;B=" + root + "/B;C=" + root + "/C";
}

bool WriteDemo(const std::string& sourceDir, platform::HostFs& host, const std::string& root,
               std::string& error) {
  // Every source is read and checked before anything is written.
  std::string initText, userText, siteText, oldDataText, oldProgramText;
  if (!ReadSource(sourceDir, "kavinit.txt", initText, error) ||
      !ReadSource(sourceDir, "kavuser.txt", userText, error) ||
      !ReadSource(sourceDir, "kavsite.txt", siteText, error) ||
      !ReadSource(sourceDir, "olddata.txt", oldDataText, error) ||
      !ReadSource(sourceDir, "oldprogram.txt", oldProgramText, error)) {
    return false;
  }
  std::string initFile;
  UserSource user;
  std::vector<SiteRecord> site;
  std::vector<RecordFile> oldData, oldProgram;
  auto where = [&error](const char* name) {
    error = std::string(name) + " " + error;
    return false;
  };
  if (!streamtext::Compile(initText, initFile, error)) return where("kavinit.txt");
  if (!ParseUserSource(userText, user, error)) return where("kavuser.txt");
  if (!ParseSiteSource(siteText, site, error)) return where("kavsite.txt");
  if (!ParseRecordFiles(oldDataText, oldData, error)) return where("olddata.txt");
  if (!ParseRecordFiles(oldProgramText, oldProgram, error)) return where("oldprogram.txt");

  const std::string install = root + "/C/" + kInstallDir;
  if (!MakeDir(host, root, true, error) || !MakeDir(host, root + "/A", false, error) ||
      !MakeDir(host, root + "/B", false, error) || !MakeDir(host, root + "/C", false, error) ||
      !MakeDir(host, install, false, error)) {
    return false;
  }
  if (!WriteHostFile(host, install + "/" + kInitName, initFile, error)) return false;

  {
    // The generator's view: C: is the installation folder itself.
    platform::DosFileSystem dos(host, "C=" + install);
    {
      Session s(dos);
      if (!s.Run("writing KAVUSER.DAT", error, [&] { WriteUserFile(s.ctx, user); })) return false;
      if (!s.Run("writing KAVSITE.DAT", error, [&] { WriteSiteFile(s.ctx, site); })) return false;
    }
    Session check(dos);
    std::string step;
    if (!check.Run("the demo installation", error, [&] { CheckInstallation(check.ctx, site, step); })) {
      error = step + ": " + error.substr(error.find(": ") + 2);
      return false;
    }
  }

  for (const RecordFile& f : oldData) {
    if (!WriteHostFile(host, root + "/A/" + UpperCaseAscii(f.name), f.bytes, error)) return false;
  }
  for (const RecordFile& f : oldProgram) {
    if (!WriteHostFile(host, root + "/B/" + UpperCaseAscii(f.name), f.bytes, error)) return false;
  }
  return CopyTextFiles(host, (fs::path(sourceDir) / "boot").string(), root + "/C", error) &&
         CopyTextFiles(host, (fs::path(sourceDir) / "kav20").string(), install, error);
}

}  // namespace kav::demo
