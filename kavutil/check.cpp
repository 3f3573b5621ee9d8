// kavutil --check: the drive map, the installation's files as the program's own reading routines
// find them, and the path table, on a view of the host that refuses every change.
#include "kavutil/check.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "channels/fileheader.h"
#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/status.h"
#include "commpkg/commpkg.h"
#include "files/filepkg.h"
#include "ins2pkg/colourfiles.h"
#include "ins2pkg/configsys.h"
#include "ins2pkg/paths.h"
#include "kavutil/companyinfo.h"
#include "kavutil/kavutil.h"
#include "kavutil/programcontext.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs_readonly.h"
#include "settings/settings.h"

namespace kav {

namespace {

using platform::FsError;

constexpr const char* kInitName = "KAVINIT.DAT";
constexpr const char* kWorkDisk = "the HELP INFORMATION WORK";

// A program context on the read-only view, started as the program starts.
struct Probe {
  Probe(platform::DosFileSystem& dos, platform::SystemValues& system)
      : console(keys), program(dos, console, system) {
    StartModules(ctx);
    SetKeepReal(ctx, keep::kDatabaseSet, 1.0f);  // the live database set, as the program starts with
  }
  ~Probe() { FilesOf(ctx).closeAll(); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  platform::FakeConsoleBackend keys;
  platform::Console console;
  ProgramContext program;
  Context& ctx = program.ctx;
};

std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

std::string Quoted(const std::string& message) { return "\"" + message + "\""; }

// The message the program ends with where a step of it fails (its status's text), or nullopt
// when the step succeeds. No step the probe runs is one the program goes on from.
std::optional<std::string> FailureText(const Status& status) {
  if (status.ok()) return std::nullopt;
  return status.text;
}

struct Report {
  std::string text;
  int faults = 0;

  void line(const std::string& s) { text += s + "\n"; }
  std::vector<std::string> faultLines;

  // A fault line starts with FAULT, to be found at a glance and by grep; the faults are listed
  // again above the result.
  void fault(const std::string& s) {
    ++faults;
    faultLines.push_back("FAULT " + s);
    line(faultLines.back());
  }
};

// What the host holds under a DOS name.
struct FileSeen {
  std::string dosPath;
  std::string hostPath;
  bool present = false;  // a file with something in it (an empty one counts as missing)
  std::uint64_t size = 0;
};

FileSeen Look(platform::DosFileSystem& dos, const std::string& name) {
  FileSeen f;
  const platform::DosResolved r = dos.resolve(name);
  f.dosPath = r.dosPath.empty() ? name : r.dosPath;
  f.hostPath = r.hostPath.empty() ? "-" : dos.host().displayPath(r.hostPath);
  platform::HostStat st;
  f.present = r.error == FsError::None && r.exists && !r.isDir &&
              dos.host().stat(r.at, st) == FsError::None && st.size != 0;
  if (f.present) f.size = st.size;
  return f;
}

// One file line; a failed step makes the file damaged (found) or leaves it missing. Only a file
// KAVUTIL needs counts as a fault.
void FileLine(Report& report, const std::string& label, const FileSeen& f, const std::string& step,
              const std::optional<std::string>& message, bool needed, const std::string& note = "") {
  std::string state = f.present ? (message ? "damaged" : "found") : "missing";
  std::string line = "file " + Pad(label, 13) + Pad(state, 9) + f.dosPath + "  " + f.hostPath;
  if (message) line += "  " + step + ": " + Quoted(*message);
  if (!note.empty()) line += "  " + note;
  if (needed && (message || !f.present)) {
    report.fault(line);
  } else {
    report.line(line);
  }
}

std::string DriveState(platform::HostFs& host, const std::string& root) {
  platform::HostStat st;
  if (host.stat(root, st) != FsError::None) return "no disk (folder missing)";
  if (!st.isDir) return "no disk (not a folder)";
  return st.readOnly ? "read-only" : "ready";
}

// Is the drive an image whose file cannot be written (a write-protected disk)? The check looks
// at the image through a view that only reads, so the file itself tells.
bool ImageWriteProtected(platform::DosFileSystem& dos, const platform::DriveImageState& image) {
  platform::HostStat st;
  return dos.host().stat(platform::HostPath(image.file), st) == FsError::None && st.readOnly;
}

// An image drive's line: its state, the image, and what the file system in it holds; then its
// consistency faults, one line each.
void ImageDriveLines(Report& report, platform::DosFileSystem& dos, char letter, const platform::DriveImageState& image,
                     const std::string& current) {
  const std::string drive = "drive " + std::string(1, letter) + ":  ";
  const std::string state =
      !image.readable ? "no disk (image unreadable)" : ImageWriteProtected(dos, image) ? "read-only" : "ready";
  std::string line = drive + Pad(state, 26) + dos.host().displayPath(dos.driveRoot(letter)) + "  ";
  if (!image.readable) {
    report.line(line + image.fault + current);
    return;
  }
  const platform::ImageFacts& f = image.facts;
  line += "image FAT" + std::to_string(f.fatType) +
          (f.partition != 0 ? ", partition " + std::to_string(f.partition) : std::string()) + ", " +
          std::to_string(f.totalBytes) + " bytes, " + std::to_string(f.freeBytes) + " free, cluster " +
          std::to_string(f.clusterBytes) + ", " + (f.label.empty() ? "no label" : "label " + Quoted(f.label));
  report.line(line + current);
  for (const std::string& fault : f.faults) report.fault(drive + "image fault: " + fault);
}

// The state of the folder a path stands for; empty when it is there and writable.
std::string FolderFault(platform::DosFileSystem& dos, const platform::DosResolved& r) {
  switch (r.error) {
    case FsError::None: break;
    case FsError::InvalidDrive: return std::string("unmapped drive ") + r.drive + ":";
    case FsError::NotReady: return std::string("no disk in drive ") + r.drive + ":";
    case FsError::PathNotFound: return "missing";
    default: return std::string(platform::FsErrorText(r.error));
  }
  if (!r.exists) return "missing";
  if (!r.isDir) return "not a folder";
  // On an image only its file tells: the view the check reads it through makes the image
  // itself write-protected.
  if (const platform::DriveImageState* image = dos.driveImage(r.drive))
    return ImageWriteProtected(dos, *image) ? "read-only" : "";
  platform::HostStat st;
  if (dos.host().stat(r.at, st) == FsError::None && st.readOnly) return "read-only";
  return "";
}

void CheckDrives(Report& report, platform::DosFileSystem& dos) {
  const platform::DosResolved here = dos.resolve(".");
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!dos.isMapped(letter)) continue;
    const std::string root = dos.driveRoot(letter);
    const std::string current =
        letter == dos.currentDrive() ? "  current, folder " + (here.dosPath.size() > 2 ? here.dosPath.substr(2) : "\\")
                                     : "";
    if (const platform::DriveImageState* image = dos.driveImage(letter, true)) {
      ImageDriveLines(report, dos, letter, *image, current);
      continue;
    }
    report.line("drive " + std::string(1, letter) + ":  " + Pad(DriveState(dos.host(), root), 26) +
                dos.host().displayPath(root) + current);
  }
  // The settings load's disk check writes a test file here; a folder that cannot take one
  // keeps KAVUTIL at its insert-disk prompt.
  const std::string fault = FolderFault(dos, here);
  const std::string line = "folder " + here.dosPath + "  " + (fault.empty() ? "writable" : fault) + "  " +
                           (here.hostPath.empty() ? "-" : dos.host().displayPath(here.hostPath));
  if (fault.empty()) {
    report.line(line);
  } else {
    report.fault(line + "  disk check: " + Quoted(InsertDiskText(std::string(1, dos.currentDrive()), kWorkDisk)));
  }
}

// The user file as the settings load reads it; the probe keeps its path table and database set.
bool CheckUserFile(Report& report, Probe& user) {
  Context& ctx = user.ctx;
  const FileSeen f = Look(*ctx.dos, DatabaseFileName(ctx, kUserFile, 1));
  std::string step = f.present ? "header check" : "open";
  std::optional<std::string> message = FailureText(ChannelsOf(ctx).open(kUserFile, kMustExist));
  if (!message) {
    step = "reading its settings";
    for (int group = kFirstUserGroup; group <= kLastUserGroup && !message; ++group) {
      message = FailureText(SettingsOf(ctx).read(group, 1));
    }
  }
  // Reading past the end of a short file gives empty records, so the settings read without a
  // word: a length other than the layout's is damage of its own.
  if (const std::string fault = UserFileLengthFault(f.size); !message && !fault.empty()) {
    step = "length";
    message = fault;
  }
  FileLine(report, "KAVUSER.DAT", f, step, message, true);
  return !message;
}

// The init stream file with everything KAVUTIL takes from it (the site file's formats and the
// init blocks of the company-information update), then the site file read through it.
void CheckInitAndSite(Report& report, Probe& probe) {
  Context& ctx = probe.ctx;
  const FileSeen init = Look(*ctx.dos, FileDirectory(ctx, kInitFile, 1) + kInitName);
  std::string step = "open";
  std::optional<std::string> message =
      FailureText(StreamsOf(ctx).open(kInitFile, FileDirectory(ctx, kInitFile, 1) + kInitName));
  for (int format : {kSiteFormat, kSiteTemplateFormat}) {
    if (message) break;
    step = "format " + std::to_string(format);
    message = FailureText(FormatsOf(ctx).load(format));
  }
  for (int block : {kCompanyInitBlock, kCompanyInitBlock + 1}) {
    if (message) break;
    step = "init block " + std::to_string(block);
    ctx.keep.base = 0;
    message = FailureText(StreamsOf(ctx).readInitBlock(ctx.initBlockStreamBase + block, ctx.keep, ctx.num));
  }
  FileLine(report, kInitName, init, step, message, true);
  const bool initSound = !message;

  const FileSeen site = Look(*ctx.dos, DatabaseFileName(ctx, kSiteFile, 1));
  if (!site.present) {
    // The settings load's disk check looks for it first and asks for the disk.
    FileLine(report, "KAVSITE.DAT", site, "disk check",
             InsertDiskText(PathPrefix(ctx, ""), kWorkDisk), true);
    return;
  }
  step = "header check";
  message = FailureText(ChannelsOf(ctx).open(kSiteFile, kMustExist));
  if (!message && initSound) {
    step = "site settings";
    message = FailureText(SettingsOf(ctx).read(kGroupSite, 1));
  }
  if (const std::string fault = SiteFileLengthFault(site.size); !message && !fault.empty()) {
    step = "length";
    message = fault;
  }
  FileLine(report, "KAVSITE.DAT", site, step, message, true);
}

void CheckColourFiles(Report& report, platform::DosFileSystem& dos, platform::SystemValues& system) {
  std::set<std::string> names{kMonochromeFileName, kColourFileName};
  for (const std::string& n : dos.findFiles("*.COL")) names.insert(n);
  for (std::string name : names) {
    Probe probe(dos, system);
    const FileSeen f = Look(dos, name);
    std::optional<std::string> message;
    if (f.present && !LoadColourFile(probe.ctx, name)) message = "Error: Could not read file " + name;
    const bool builtIn = name == kMonochromeFileName || name == kColourFileName;
    FileLine(report, name, f, "loading", message, false, !f.present && builtIn ? "the built-in set is used" : "");
  }
}

void CheckConfigFile(Report& report, platform::DosFileSystem& dos, platform::SystemValues& system) {
  Probe probe(dos, system);
  const std::string name = BootPrefix(probe.ctx) + "\\CONFIG.SYS";
  FileSeen f = Look(dos, name);
  std::vector<std::string> lines;
  const FsError e = dos.readLines(name, lines);
  std::optional<std::string> message;
  if (e != FsError::None && e != FsError::NotFound && e != FsError::PathNotFound) {
    message = "Cannot read " + f.dosPath + ": " + std::string(platform::FsErrorText(e));
    f.present = true;
  }
  FileLine(report, "CONFIG.SYS", f, "reading", message, false, f.present ? "" : "the CONFIG.SYS fix (F) writes it");
}

constexpr const char* kNotNeeded = "not needed by KAVUTIL";

// A probe for a database file of the set live, on the user file's paths.
void PrepareDatabaseProbe(Probe& p, const Probe& user, int live) {
  p.ctx.paths = user.ctx.paths;
  SetKeepReal(p.ctx, keep::kDatabaseSet, static_cast<float>(live));
  // One division in the template, as the database update sets it.
  SetKeepReal(p.ctx, keep::kTemplateMaxDivisions, 1.0f);
}

// The bids: every file of the pattern that name (the bids file's name) gives, each through the
// header check.
void CheckBidFiles(Report& report, const Probe& user, platform::DosFileSystem& dos,
                   platform::SystemValues& system, const std::string& name, int live) {
  const int f = kBidsFile;
  const std::string prefix = FileDirectory(user.ctx, f, live);
  const std::string pattern = name.substr(0, name.size() - 4) + "*.DAT";
  const std::vector<std::string> bids = dos.findFiles(pattern);
  if (bids.empty()) {
    FileSeen none = Look(dos, prefix);
    if (none.dosPath.back() != '\\') none.dosPath += '\\';
    none.dosPath += pattern.substr(prefix.size());
    none.present = false;
    FileLine(report, pattern.substr(prefix.size()), none, "", std::nullopt, false, kNotNeeded);
  }
  for (const std::string& bid : bids) {
    Probe p(dos, system);
    PrepareDatabaseProbe(p, user, live);
    Context& ctx = p.ctx;
    const std::string file = prefix + bid;
    const int length = ctx.files[static_cast<std::size_t>(f)].recordLength;
    Status status = FilesOf(ctx).open(f, file, length, kMustExist).status;
    if (status.ok()) status = CheckHeader(ctx, f, file);
    const std::optional<std::string> message = FailureText(status);
    FileLine(report, bid, Look(dos, prefix + bid), "header check", message, false, message ? kNotNeeded : "");
  }
}

// The database files of the set the user file chooses, each through its header check.
void CheckDatabaseFiles(Report& report, const Probe& user, platform::DosFileSystem& dos,
                        platform::SystemValues& system) {
  const int live = KeepInt(user.ctx, keep::kDatabaseSet) != 0 ? 1 : 0;
  for (int k = 1; k <= kDatabaseCount; ++k) {
    const int f = user.ctx.databases[static_cast<std::size_t>(k)].file;
    const std::string name = DatabaseFileName(user.ctx, f, live);
    if (f == kBidsFile) {
      CheckBidFiles(report, user, dos, system, name, live);
      continue;
    }
    Probe p(dos, system);
    PrepareDatabaseProbe(p, user, live);
    const FileSeen seen = Look(dos, name);
    const std::optional<std::string> message = FailureText(ChannelsOf(p.ctx).open(f, kMustExist, false, live));
    FileLine(report, name.substr(name.find_last_of(":\\") + 1), seen, "header check",
             seen.present ? message : std::nullopt, false, seen.present && !message ? "" : kNotNeeded);
  }
}

void CheckPaths(Report& report, const Probe& user, bool userRead) {
  if (!userRead) {
    report.line("path table not read: KAVUSER.DAT is not sound");
    return;
  }
  platform::DosFileSystem& dos = *user.ctx.dos;
  auto twoDigits = [](std::size_t n) {
    const std::string text = std::to_string(n);
    return text.size() < 2 ? " " + text : text;
  };
  const auto rows = PathDescriptions();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PathDescription& row = rows[i];
    const std::string& path = user.ctx.paths[static_cast<std::size_t>(row.path)];
    const platform::DosResolved r = dos.resolve(PathPrefix(user.ctx, path));
    const std::string fault = FolderFault(dos, r);
    // The row the path editor shows it on, which the user chooses by, and its path number.
    const std::string line = "path row " + twoDigits(i + 1) + " (number " +
                             twoDigits(static_cast<std::size_t>(row.path)) + ") " + Pad(std::string(row.text), 29) +
                             Pad(path.empty() ? "(current)" : path, 12) + " " +
                             (r.hostPath.empty() ? "-" : dos.host().displayPath(r.hostPath)) + "  " +
                             (fault.empty() ? "exists" : fault);
    if (fault.empty()) {
      report.line(line);
    } else {
      report.fault(line);
    }
  }
}

}  // namespace

int CheckInstallation(platform::HostFs& host, std::string_view drives, platform::SystemValues& system,
                      std::string& out) {
  platform::ReadOnlyHostFs view(host);
  platform::DosFileSystem dos(view, drives, system.getEnv("KAVCWD").value_or(""));
  Report report;
  for (const std::string& warning : dos.warnings()) report.line("warning " + warning);
  CheckDrives(report, dos);

  Probe user(dos, system);
  const bool userRead = CheckUserFile(report, user);
  {
    Probe probe(dos, system);
    probe.ctx.paths = user.ctx.paths;
    SetKeepReal(probe.ctx, keep::kDatabaseSet, KeepReal(user.ctx, keep::kDatabaseSet));
    CheckInitAndSite(report, probe);
  }
  CheckColourFiles(report, dos, system);
  CheckConfigFile(report, dos, system);
  CheckDatabaseFiles(report, user, dos, system);
  CheckPaths(report, user, userRead);

  for (const std::string& fault : report.faultLines) report.line(fault);
  report.line(report.faults == 0 ? "result: sound"
                                 : "result: not sound, " + std::to_string(report.faults) +
                                       (report.faults == 1 ? " fault" : " faults"));
  out = report.text;
  return report.faults == 0 ? 0 : 1;
}

}  // namespace kav
