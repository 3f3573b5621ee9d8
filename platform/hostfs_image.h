#pragma once
// A FAT12/16/32 disk image as a host: a file system read and written inside one image file,
// reached through an open HostFile of it, so it works alike on every host and on MemoryHostFs.
//
// Paths: every path is a confined HostPath whose `below` is the path inside the image
// ("KAV20/KAVUSER.DAT", "" the root); `root` names the drive and is ignored. Names are the 8.3
// short names of the directory entries ("NAME.EXT", "NAME"), matched without regard to case;
// long-name entries are skipped when reading and removed with their file; new entries are short
// ones only; the volume label is no file.
//
// Dates: HostStat.mtime is the FAT date and time read as local time (the DOS layer's localtime
// gives the fields back); setMtime and a change write the local time of the value, in 2-second
// steps.
//
// Writing: file data goes to free clusters; the FAT (both copies) and the directory entries are
// written at the end of each operation (close of a changed file, link of an unnamed file,
// remove, rename, makeDir, setMtime), with the ending signals held back meanwhile, in steps
// with a sync after each: the data; the FAT entries that make or lengthen chains; the
// directories; the FAT entries that free clusters or end a chain sooner. So after any
// operation, a disk full, or SIGINT/SIGTERM/SIGHUP at any moment the image is clean and every
// file whole or absent. After SIGKILL or a power cut in the middle of a flush every file is
// still whole or absent, and a check may find only what it mends without loss: clusters used
// that no entry reaches (lost clusters), a chain longer than its file, or the two FAT copies
// differing in the entries of that one operation.
//
// A write-protected image (the image file could only be opened for reading) refuses every
// change with AccessDenied, as a read-only folder does, and is never written, not even a date.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hostfs.h"

namespace kav::platform {

// What a check shows of an image drive.
struct ImageFacts {
  std::string file;     // the image file as given to OpenImage
  int partition = 0;    // the MBR entry used (1-4), 0 for a bare file system
  int fatType = 0;      // 12, 16 or 32
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;
  std::uint64_t clusterBytes = 0;
  std::string label;    // the volume label, trailing blanks removed ("" for none)
  bool writeProtected = false;
  // Consistency faults found (lost clusters, FAT copies that differ, a wrong FSInfo count...),
  // one line each; empty for a clean image.
  std::vector<std::string> faults;
};

class ImageHostFs : public HostFs {
 public:
  struct Impl;
  explicit ImageHostFs(std::shared_ptr<Impl> impl);
  ~ImageHostFs() override;
  ImageHostFs(const ImageHostFs&) = delete;
  ImageHostFs& operator=(const ImageHostFs&) = delete;

  FsError stat(const HostPath& path, HostStat& out) override;
  FsError listDir(const HostPath& path, std::vector<std::string>& names) override;
  FsError listEntries(const HostPath& path, const HostEntryVisitor& each) override;
  FsError open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) override;
  FsError remove(const HostPath& path) override;
  FsError rename(const HostPath& from, const HostPath& to) override;
  FsError makeDir(const HostPath& path) override;
  FsError setMtime(const HostPath& path, std::int64_t mtime) override;
  FsError space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override;
  // The cluster size.
  FsError allocationUnit(const HostPath& path, std::uint64_t& bytes) override;
  // The lock of a folder on the image: the image file is locked through the host while any
  // folder of it is, so a second program on the same image finds it busy; within this object a
  // folder locked twice is busy too.
  FsError lockFolder(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override;
  // A file whose clusters are not in the FAT on the disk until linkUnnamed gives it a name.
  FsError openUnnamed(const HostPath& folder, std::unique_ptr<HostFile>& out) override;
  FsError linkUnnamed(HostFile& file, const HostPath& path) override;
  // The entry of the file there (not a folder, not read-only, not open) takes the unnamed file's
  // clusters in one directory write, and its old clusters are freed after it; as linkUnnamed
  // when nothing is there.
  FsError replaceByUnnamed(HostFile& file, const HostPath& path) override;
  // The runs of the image file that hold the file's bytes, while the image is unchanged (every
  // write to the image file and every new reading of its FAT counts as a change).
  FsError placeOf(const HostPath& path, HostFilePlace& out) override;
  // Reads the FAT and the folders again when nothing is open or locked on the image (the disk
  // may be changed while the program waits).
  void forgetFolders() override;
  // Every operation syncs the image at its end already.
  FsError syncFolder(const HostPath& folder) override;
  // "": an image has no working directory of its own.
  std::string workingDirectory() override;
  // The image file's own path for a folder text; a path on the image as "IMAGE:/KAV20/X.DAT".
  std::string hostFolder(const std::string& text) override;
  std::string displayPath(const std::string& hostPath) override;

  ImageFacts facts();
  bool writeProtected() const;

 private:
  // Shared with the files and locks it hands out, which may outlive it.
  std::shared_ptr<Impl> impl_;
};

// Opens the image file (an unconfined host path) on host, reading and writing, or only reading
// when it cannot be written (then the disk is write-protected). partition 0: a bare FAT file
// system, or, when the first sector is an MBR, its first FAT partition (types 0x01, 0x04, 0x06,
// 0x0B, 0x0C, 0x0E); 1-4: that MBR entry. Fails with the host's error when the file cannot be
// opened, and with IoError on a damaged image or a partition that is no FAT one; `fault` then
// names the image and the fault in one line ("data15.img: FAT chain of KA1MAST.DAT loops at
// cluster 57").
FsError OpenImage(HostFs& host, const std::string& imageFile, int partition, std::unique_ptr<ImageHostFs>& out,
                  std::string& fault);

// Writes an empty FAT file system of `bytes` bytes (a whole number of 512-byte sectors) over
// the file: FAT12 with the standard floppy layouts for 160K, 180K, 320K, 360K, 720K, 1.2M,
// 1.44M and 2.88M, otherwise FAT12, FAT16 or FAT32 by the cluster count. label: up to 11
// characters, "" for none.
FsError FormatImage(HostFile& file, std::uint64_t bytes, std::string_view label);

}  // namespace kav::platform
