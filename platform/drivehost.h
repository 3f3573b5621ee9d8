#pragma once
// The host a DOS file system works on: the host itself for folder drives, and for each drive
// that is a disk image the file system inside the image. Calls are sent by the HostPath's root:
// an image drive's root is the image file's path (with "@N" when a partition is chosen), and
// every path confined to it goes to the image; everything else goes to the host.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"
#include "platform/hostfs_forward.h"
#include "platform/hostfs_image.h"

namespace kav::platform {

// A disk image opened as a drive's file system, with what a check shows of it.
struct OpenedImage {
  std::unique_ptr<HostFs> through;  // a view of the host the image is opened through, if any
  std::unique_ptr<HostFs> fs;
  std::function<ImageFacts()> facts;
};

// Opens the image file (an unconfined host path) on host: partition 0 the bare file system or
// the first FAT partition, 1-4 that MBR entry. On failure `fault` names the image and the fault.
using ImageOpener =
    std::function<FsError(HostFs& host, const std::string& file, int partition, OpenedImage& out, std::string& fault)>;

// OpenImage of the FAT image host. An image file that the host reports read-only (no write
// permission bit, or the read-only attribute) is opened through a view that only reads, so it
// is a write-protected disk even for a user whom the host would let write it.
ImageOpener FatImageOpener();

// What a drive that is a disk image is, for --check and the disk prompts.
struct DriveImageState {
  std::string file;      // the image file's host path
  int partition = 0;     // as chosen: 0 for the first FAT file system
  bool readable = false;
  std::string fault;     // why it cannot be read (readable false)
  ImageFacts facts;      // when readable and asked for
};

// Sends each call where its path leads: to an open image, or to the host. An image that cannot
// be read answers as a drive without a disk.
class DriveHost : public ForwardingHostFs {
 public:
  DriveHost(HostFs& host, ImageOpener opener) : ForwardingHostFs(host), opener_(std::move(opener)) {}

  // Makes root (an image drive's root) the image file file, partition partition, and opens it.
  void addImage(const std::string& root, const std::string& file, int partition);
  bool isImage(const std::string& root) const { return images_.count(root) != 0; }
  // The state of the image drive at root (nullptr when root is not one); withFacts: with what
  // the file system in it holds now (which a check of the image finds, so it is asked for only
  // where it is shown).
  const DriveImageState* imageState(const std::string& root, bool withFacts = false);
  // Images that could not be read are tried again (the user may have mended or replaced the
  // file while the program waited).
  void retryImages();

  // A rename stays on one disk.
  FsError rename(const HostPath& from, const HostPath& to) override;
  // Copies are made ahead only where every folder is the host's own, and every source is the
  // host's own or a file on an image, which the host's workers read from the image file where
  // the image places it: an image's file system itself is not to be used from other threads.
  std::unique_ptr<HostCopiesAhead> copyAhead(const std::vector<HostCopyJob>& jobs, std::uint64_t record) override;
  // The host's folders in one call to the host, each image's to its image.
  FsError syncVolumes(const std::vector<HostPath>& folders) override;
  SignalToken armOnSignal(const HostPath& path, const HostFile* file) override;
  FsError removeArmedFile(SignalToken token, const HostPath& path) override;
  // A path on an image as the image file's path, a colon and the path inside it
  // ("/srv/old/data15.img:/KAV20/KAVUSER.DAT"; on Windows "D:\old\data15.img:\KAV20\KAVUSER.DAT").
  std::string displayPath(const std::string& hostPath) override;

 protected:
  // The host (image null), an image that is open, or none for an image that cannot be read
  // (failure NotReady).
  Target target(const HostPath& path) override;

 private:
  struct Image {
    DriveImageState state;
    OpenedImage opened;
  };
  void openImage(Image& image);

  ImageOpener opener_;
  std::map<std::string, Image> images_;  // by root
};

}  // namespace kav::platform
