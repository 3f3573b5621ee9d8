#pragma once
// DOS drives, paths and names on top of a HostFs.
//
// Drive letters map to host folders through a list such as "A=/media/a;B=/media/b;C=/srv/kav"
// (the KAVDRIVES environment variable). An unmapped C: is the host working directory. A letter
// that is not mapped is an invalid drive; a mapped drive whose folder is missing has no disk in
// it (not ready). The current drive is the mapped drive whose root holds the working directory
// (the deepest root; an explicitly mapped drive wins a tie); its current directory is the rest
// of the working directory's path. Every other drive's current directory is its root. Without
// any mapping, a host with drive letters of its own (Windows) gives its drives as they are, each
// at the host's current folder on it. A current folder given as "C:\KAV20" (the KAVCWD
// environment variable) names the current drive and its current directory instead of the
// working directory; one that does not name an existing folder of a mapped drive is ignored.
//
// A mapped path that is a regular file is a disk image (a FAT file system, or a hard disk whose
// MBR's first FAT partition is the drive); "PATH@N" with N 1 to 4, when PATH@N itself is no
// file, is partition N of the image PATH. The drive's host calls go to the file system in the
// image (DriveHost); an image that cannot be read is a drive without a disk, whose reason names
// the image and the fault.
//
// Paths: optional "X:", "\" or "/" separators, relative to the drive's current directory,
// "." and ".."; ".." at a root stays there, so no DOS path leaves its drive's folder. Every host
// call is confined to the drive's folder (HostPath): a symbolic link there works while it leads
// to a place inside the same folder and is absent when it leads out.
// Names are 8.3 and match without regard to case; new names are created in capitals; a longer
// component is cut to 8.3 (MYSETTINGS.COLOR -> MYSETTIN.COL). Host entries that are not valid
// 8.3 names are invisible. A name is looked up directly first: the host name in capitals wins
// (that is how names are created), then the name exactly as given, and only when neither is
// there is the folder listed: then the first match in byte order wins.
//
// Folder memory: a folder that had to be listed is kept with its version (HostStat) and used
// again while the folder's version is unchanged, so a folder is listed at most once per
// operation and a change made by anyone meanwhile is seen. The layer's own changes in a folder
// update what it keeps.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivehost.h"
#include "platform/fs_error.h"
#include "platform/hostfs.h"

namespace kav::platform {

struct DosDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// A DOS path resolved onto the host.
struct DosResolved {
  FsError error = FsError::None;
  char drive = 0;          // upper-case letter
  std::string dosPath;     // canonical "X:\DIR\NAME.EXT" in capitals
  std::string hostPath;    // existing entry's host path, or the host path a create would use
  HostPath at;             // the same, confined to the drive's folder, as the host calls take it
  bool exists = false;
  bool isDir = false;
  std::uint64_t size = 0;  // an existing file's length when it was looked at
};

class DosFileSystem;

// A file that appears under its DOS name whole or not at all. It is written as a file without a
// name where the host can make one, else under a work name beside its name that DOS never sees
// (it starts with a dot), and is put in place by commit(); until then a failure, leaving the
// scope or a signal that ends the program removes it.
class DosWorkFile {
 public:
  DosWorkFile() = default;
  ~DosWorkFile() { discard(); }
  DosWorkFile(const DosWorkFile&) = delete;
  DosWorkFile& operator=(const DosWorkFile&) = delete;

  HostFile& file() { return *file_; }
  // Closes the work file and gives it the name it is for, replacing a file there.
  FsError commit();
  // Closes and removes the work file, when there is one.
  void discard();

 private:
  friend class DosFileSystem;
  // Gives the work file the name it is for.
  FsError putInPlace();
  // Gives the file without a name a work name.
  FsError nameIt();

  DosFileSystem* dos_ = nullptr;
  HostPath target_;  // the name it is for
  HostPath work_;    // a named work file; empty below when it has no name
  std::unique_ptr<HostFile> file_;
  bool held_ = false;  // there is a work file, named or not
  bool replacing_ = false;  // a file was at its name when it was made
  HostFs::SignalToken armed_ = 0;  // the named work file armed for removal on a signal
};

class DosFileSystem {
 public:
  // drives: the mapping text (KAVDRIVES form); empty or malformed entries are ignored.
  // currentDir: the current drive and folder ("C:\KAV20", KAVCWD form); empty: the working
  // directory's.
  // images: opens the drives that are disk images (the FAT image host when empty).
  DosFileSystem(HostFs& host, std::string_view drives, std::string_view currentDir = {}, ImageOpener images = {});

  // What was wrong with the mapping text and the current folder, one line each (see
  // DriveMapWarnings), for the user to see before and after the program runs.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // The host the drives are on, image drives included: what code above reaches the host
  // through, with paths this layer resolved.
  HostFs& host() { return host_; }
  // The program is about to wait for the user, who may change a disk meanwhile: the host's
  // kept folders are let go, and images that could not be read are tried again.
  void forgetFolders() {
    dropAhead();
    host_.forgetFolders();
    host_.retryImages();
  }

  // Resolves a DOS path (file or directory). The last component need not exist.
  DosResolved resolve(std::string_view dosPath);
  // Resolves the name of a file about to be made in its place (a work file's target): a last
  // name that the folder's memory, current by the version this walk found, holds in no
  // spelling is taken as missing without a look at the host. Whoever makes the file must not
  // replace a file made meanwhile unawares (a work file is named by a link, which refuses a
  // name that is taken, and then replaces it as a work file replaces any).
  DosResolved resolveNew(std::string_view dosPath);

  // Opens a file. Create modes create the name in capitals (cut to 8.3).
  FsError open(std::string_view dosPath, HostOpen mode, std::unique_ptr<HostFile>& out);
  FsError remove(std::string_view dosPath);
  // Removes a file armed for removal on a signal (HostFs::removeArmedFile) at a path this layer
  // resolved, through the folder it was made in; the folder's memory is kept current by it.
  FsError removeArmedFile(HostFs::SignalToken token, const HostPath& at);
  FsError rename(std::string_view from, std::string_view to);  // atomic replace of an existing target
  FsError makeDir(std::string_view dosPath);

  // Attributes: succeeds when a file or directory of that name exists (a drive root counts).
  FsError attributes(std::string_view dosPath, bool& isDir);
  // Last-change date and time of a file, in local time. A directory, which cannot be opened as
  // a file, has none (AccessDenied).
  FsError lastChange(std::string_view dosPath, DosDateTime& out);

  // Ordinary files matching a DOS wildcard pattern ("A:\KA1J*.DAT"; "*" and "?"), as upper-case
  // 8.3 names without path, sorted by name. A missing directory gives an empty list.
  std::vector<std::string> findFiles(std::string_view pattern);

  // Free and total bytes of a drive (0 = current, 1 = A, ...): InvalidDrive, NotReady or None.
  FsError freeSpace(int drive, std::uint64_t& freeBytes, std::uint64_t& totalBytes);

  // Upper-case letter of the current drive.
  char currentDrive() const { return currentDrive_; }
  // Is the letter mapped (explicitly, or C: by default)?
  bool isMapped(char letter) const;
  // Host folder of a mapped drive ("" when unmapped).
  std::string driveRoot(char letter) const;
  // Why a drive whose disk cannot be read is not ready, for the disk prompts ("not ready: ...").
  std::string notReadyReason(char letter);
  // The image a drive is, with its state (withFacts: and what its file system holds); nullptr
  // for a folder drive or an unmapped letter.
  const DriveImageState* driveImage(char letter, bool withFacts = false);

  // Whole-file helpers for sequential text files: lines are written with CR LF; reading
  // accepts CR LF, LF and CR alone (a final line without a line end counts). readText reads at
  // most `most` bytes from the start (what the caller's format can hold).
  FsError readText(std::string_view dosPath, std::string& bytes,
                   std::size_t most = std::numeric_limits<std::size_t>::max());
  FsError readLines(std::string_view dosPath, std::vector<std::string>& lines);
  FsError writeFileAtomically(std::string_view dosPath, const std::string& bytes);
  // Creates the work file for a resolved file name (not a folder); a work file that work
  // held already is discarded first. Where it has to be named, a file of its work name left by
  // an earlier run that was ended before it could clean up is the layer's own: it is removed and
  // the name used again.
  FsError createWorkFile(const DosResolved& target, DosWorkFile& work);
  // Copies made ahead. copyAhead tells the layer the copies it is about to be asked for, in
  // order, by the DOS names of each source and target (as takeAhead will be given them), and
  // where the host can (HostFs::copyAhead) its workers make them meanwhile, in whole records of
  // `record` bytes, each as a file without a name in its target's folder; elsewhere nothing is
  // done. Each source is read when its copy is made, a moment before its turn: its name is
  // taken from the folder's memory then. Copies made ahead earlier and not taken are dropped
  // first. forgetFolders drops them too (the user may change disks).
  void copyAhead(std::vector<std::pair<std::string, std::string>> copies, std::uint64_t record);
  // The source's length of the copy from source to target made ahead, waiting for it; nothing
  // when it was not made ahead (or could not be).
  std::optional<std::uint64_t> aheadLength(std::string_view source, std::string_view target);
  // Takes the copy from source to target made ahead: true, with the source's length and the
  // copy (none for an empty source), when there is one. The copies planned before it are
  // dropped; one that is not planned, or not made, drops them all (they are then made in turn).
  bool takeAhead(std::string_view source, std::string_view target, std::unique_ptr<HostFile>& copy,
                 std::uint64_t& length);
  // Drops every copy made ahead and not taken: the workers are stopped, what they made vanishes.
  void dropAhead();
  // Makes the copy taken by takeAhead the work file for a resolved file name, as createWorkFile
  // makes one: true when it was made in the folder that name is in, as it is reached now. False
  // (the copy dropped, and those made ahead with it) when it was not, or the name cannot be
  // made (createWorkFile then tells why).
  bool adoptWorkFile(const DosResolved& target, std::unique_ptr<HostFile>& copy, DosWorkFile& work);
  // Makes what the layer wrote (files opened for writing, work files put in place) since the
  // last call last through a power cut: the file systems holding the folders written are synced.
  FsError syncWritten();

  // DOS form of a single name component: upper case and cut to 8.3; empty when unusable.
  static std::string ToDosName(std::string_view component);
  // Does a host name read as a valid 8.3 DOS name?
  static bool IsDosName(std::string_view hostName);
  // Does an upper-case 8.3 name match a DOS wildcard pattern component?
  static bool WildcardMatch(std::string_view pattern, std::string_view name);

 private:
  DriveHost host_;
  std::map<char, std::string> roots_;   // letter -> host folder
  std::map<char, std::string> curDir_;  // letter -> current directory below the root ("" = root)
  char currentDrive_ = 'C';
  bool defaultC_ = false;  // C: is the working directory because KAVDRIVES does not map it
  std::vector<std::string> warnings_;
  // Makes a drive root that is a regular file (or PATH@N of one) an image drive.
  void takeImage(HostFs& host, const std::string& root);
  // Takes the current drive and folder from a KAVCWD text, or says why not in warnings_.
  void takeCurrentDir(std::string_view text);
  // Orders host names by their DOS name (in capitals), then byte by byte.
  struct ByDosName {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // A listed folder: its version when it was listed; its host names as listed that may be 8.3
  // names (only those are ever told), each with what it is, written once into blocks that never
  // move (a crowded folder's names are neither copied as they come nor kept twice), found
  // through a table of their DOS names once a folder of more than a few names is asked for a
  // whole name; and the names made and removed through the layer since.
  struct KnownFolder {
    std::uint64_t version = 0;
    std::set<std::pair<std::string, std::string>> made;  // the DOS name and the host name
    std::set<std::string, std::less<>> removed;          // host names

    // The longest name kept: an 8.3 name has 12 bytes at most.
    static constexpr std::size_t kLongest = 12;
    // Keeps a listed name of kLongest bytes at most (only while the folder is listed, before
    // any look). Whether it is an 8.3 name is asked only when it is found: most names of a
    // crowded folder are never looked at again.
    void add(std::string_view name, HostEntryKind kind);
    // Tells f every host name whose DOS name starts with prefix (capitals), or is it (whole),
    // and what it is (a name made since: Unknown), in no particular order.
    void each(std::string_view prefix, bool whole,
              const std::function<void(std::string_view, HostEntryKind)>& f) const;
    // The same host names, by DOS name.
    std::vector<std::string> names(std::string_view prefix, bool whole) const;
    // The host name a lookup of the DOS name (given as typed) finds when the memory is
    // current: the name in capitals, then as given, then the first spelling by DOS name; what
    // it is in kind. Empty when the folder holds none.
    std::string spelling(const std::string& dosName, const std::string& given, HostEntryKind& kind) const;
    // Was the host name listed (whatever became of it since)?
    bool listed(std::string_view hostName) const;
    // Tells the listed names as each() does, without regard to changes since.
    void eachListed(std::string_view prefix, bool whole,
                    const std::function<void(std::string_view, HostEntryKind)>& tell) const;

   private:
    // Each name as its length, its kind and its bytes; a name's place is its block's index
    // shifted by 16 and its offset there, so a block holds 64 KiB at most.
    struct Block {
      std::unique_ptr<char[]> bytes;
      std::uint32_t size = 0, used = 0;
    };
    static constexpr std::uint32_t kBlockMax = 1u << 16;
    std::vector<Block> blocks_;
    std::size_t count_ = 0;
    // By the hash of their DOS names, each name's place + 1 in the low 24 bits and the high
    // byte of its hash above (0: a free slot), so that a look reads only the names whose hash
    // has that byte. Made at the first look for a whole name in a folder of more than a few
    // names (it costs about what one search from end to end does), while the places fit.
    static constexpr std::uint32_t kPlaceBits = 0x00FFFFFF;
    static constexpr std::size_t kTableBlocks = 255;  // blocks whose places fit 24 bits
    mutable std::vector<std::uint32_t> table_;
    // The last DOS name looked for whole and listed in no spelling: the look after a miss (a
    // new file's name, looked for again once it is made) costs nothing.
    mutable std::string missed_;
    std::string_view nameAt(std::uint32_t place, HostEntryKind& kind) const;
    // Tells every listed name in turn.
    template <typename F>
    void eachName(F&& f) const;
    void makeTable() const;
    void newBlock();
  };
  std::map<std::string, KnownFolder> folders_;  // by the folder's whole host path
  // The copies planned (copyAhead) by their DOS names, the next one to be taken, and the part
  // of them the host makes now (ahead_: those from aheadBase_ on, kAheadPart at most), so that
  // what is kept for them stays small however many are planned.
  static constexpr std::size_t kAheadPart = 256;
  std::vector<std::pair<std::string, std::string>> aheadNames_;
  std::size_t aheadNext_ = 0;
  std::size_t aheadBase_ = 0;
  std::uint64_t aheadRecord_ = 0;
  std::unique_ptr<HostCopiesAhead> ahead_;
  // Has the host start on the planned copies from `first` on; false where it makes none.
  bool startAhead(std::size_t first);
  // The host's index of the copy from source to target among those planned (the ones before it
  // dropped; the next part started when it is past this one); none when it is not among them
  // (all are dropped then).
  std::optional<std::size_t> aheadIndex(std::string_view source, std::string_view target);
  std::vector<HostPath> written_;               // folders written since the last syncWritten
  // Notes the folder of the host entry at as written.
  void noteWritten(const HostPath& at);

  // The names of a listed folder, from memory while its version is unchanged: None, or
  // PathNotFound when there is no such folder, or the host's failure. seen: the folder's
  // version as this operation just found it (0: it is looked at here).
  FsError folderNames(const HostPath& dir, const KnownFolder*& out, std::uint64_t seen = 0);
  // Folder memory after the layer made or removed the host entry at (a name in a folder).
  void noteChange(const HostPath& at, bool made);
  friend class DosWorkFile;

  // Root folder of a drive that is mapped and has its folder: InvalidDrive, NotReady or None.
  FsError driveReady(char letter, std::string& root);
  // The host entry of a DOS name in a host folder (dir, below the drive's folder root), given
  // as typed (trimmed): NotFound, PathNotFound (no such folder) or None. dirVersion: dir's
  // version as the walk to it found it (0: unknown); version: the entry's.
  // opening: the entry is opened this way (into *file) in place of being looked at, so that an
  // open of an existing file looks only once. forNew: a name the folder's memory (current at
  // dirVersion) does not hold is missing without a look (see resolveNew).
  struct Opening {
    HostOpen mode;
    std::unique_ptr<HostFile>* file;
  };
  FsError lookup(const HostPath& dir, std::uint64_t dirVersion, const std::string& dosName, const std::string& given,
                 std::string& hostName, bool& isDir, std::uint64_t& size, std::uint64_t& version,
                 const Opening* opening = nullptr, bool forNew = false);
  DosResolved resolve(std::string_view dosPath, const Opening* opening, bool forNew = false);
};

// The mistakes in a drive mapping text (KAVDRIVES form), one line per entry, naming the entry
// and what was expected: no "=", not one letter before it, no folder after it, a relative
// folder, a comma where entries are separated by ";" (what the entry then maps, and the letter
// left unmapped), a letter mapped twice. The mapping itself is taken as DosFileSystem takes it
// whatever is reported here.
std::vector<std::string> DriveMapWarnings(std::string_view drives);

// What a program's --help says of the drive map and the current folder, among its environment
// variables: the KAVDRIVES entry, which ends on the line that tells what a file there is (a
// program may add a sentence to that line), and the KAVCWD entry, without a line end after it.
inline constexpr std::string_view kDriveMapHelp =
    "  KAVDRIVES  DOS drive letters mapped onto host folders, for example\n"
    "             KAVDRIVES=\"A=/media/floppy;C=/srv/kav\". An unmapped C: is the\n"
    "             working directory; a mapped drive whose folder is missing has no\n"
    "             disk in it. A path that is a file is a disk image (FAT12, FAT16\n"
    "             or FAT32; PATH@N: partition N of its MBR).";
inline constexpr std::string_view kCurrentFolderHelp =
    "  KAVCWD     the current drive and folder, for example C:\\KAV20; unset, the\n"
    "             drive and folder that hold the working directory.";

}  // namespace kav::platform
