#pragma once
// The demo installation: written from the readable sources under demo/ into a folder.
//
//   <root>/C          drive C: the boot disk (CONFIG.SYS, COMMAND.COM)
//   <root>/C/KAV20    the installation: KAVINIT.DAT, KAVUSER.DAT, KAVSITE.DAT, colour files
//   <root>/A          the old data disk of release 1.5 (master, items, assemblies, budgets, bids)
//   <root>/B          the old program disk of release 1.5 (kavset.dat)
//
// With images, the old disks are 1.44 MB floppy images <root>/A.img and <root>/B.img instead,
// written through the FAT image host as the programs write an image drive.
// The user file is written through the settings groups and the site file through record
// formats 10 and 11 of the compiled KAVINIT.DAT, as the program itself stores them; then the
// installation is opened again as the program opens it (header checks, every group, every
// template, both init blocks), so a source that the program would refuse is refused here.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/context.h"
#include "kavutil/programcontext.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"

namespace kav::demo {

// A program context on a DOS view, with the modules the generator and the dump use started;
// its files are closed at the end.
struct Session {
  explicit Session(platform::DosFileSystem& dos);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Runs f; a program end becomes false with step + ": " + the program's message.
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
  ProgramContext program;
  Context& ctx = program.ctx;
};

// Where the installation lies below the drive C: folder, and the drive map for it.
inline constexpr const char* kInstallDir = "KAV20";
std::string DriveMap(const std::string& root);  // "A=<root>/A;B=<root>/B;C=<root>/C"
// With the old disks as images: "A=<root>/A.img;B=<root>/B.img;C=<root>/C".
std::string DriveMap(const std::string& root, bool images);
// The size of the old disks' images: a 1.44 MB floppy.
inline constexpr std::uint64_t kFloppyBytes = 1474560;

// The sources by name: kavinit.txt, kavuser.txt, kavsite.txt, olddata.txt, oldprogram.txt;
// kavfiles.txt and bootfiles.txt when there are any (further record files of the installation
// and of the boot disk, in the form of olddata.txt); "boot/NAME" and "kav20/NAME" the text files
// of the boot disk and of the installation (written with CR LF line ends).
using Sources = std::map<std::string, std::string>;

// Reads the sources of a folder (with the standard library). False with a message.
bool ReadSources(const std::string& sourceDir, Sources& out, std::string& error);
// Writes sources into a folder (with the standard library), making the folders they need.
bool SaveSources(const Sources& sources, const std::string& dir, std::string& error);

// Writes the demo from the sources below root on host (root is made when missing; the folders
// A, B and C must not exist yet). False with a message naming the source line or the step that
// failed.
// images: the old disks as floppy images (A.img, B.img must not exist yet either).
bool WriteDemo(const Sources& sources, platform::HostFs& host, const std::string& root, std::string& error,
               bool images = false);
// The same from a source folder.
bool WriteDemo(const std::string& sourceDir, platform::HostFs& host, const std::string& root,
               std::string& error, bool images = false);

// The installation's three files built from their sources, in memory, without the opening
// check. False with a message.
struct InstallationFiles {
  std::string init, user, site;
};
bool BuildInstallationFiles(const std::string& initText, const std::string& userText, const std::string& siteText,
                            InstallationFiles& out, std::string& error);

// Opens the installation in the current folder of ctx.dos as the program opens it: the user
// file and its groups 1-9, the init stream file, the site file with its settings and the
// templates of records 2 to siteRecords (keep table emptied before each site record), then init
// blocks 52 and 53; the init file is looked for in the current folder, not on the path the
// user file names. `seen` is called after each site record is read (record number; the keep
// table holds what it gave). A refused file ends the run (ProgramEnd) with the program's message;
// step names the step.
void OpenAsTheProgram(Context& ctx, int siteRecords, std::string& step,
                      const std::function<void(int)>& seen = nullptr);

}  // namespace kav::demo
