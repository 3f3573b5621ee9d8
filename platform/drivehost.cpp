// The host of a DOS file system: folder drives on the host, image drives on their images.
#include "platform/drivehost.h"

#include "platform/hostfs_readonly.h"

namespace kav::platform {

// Routes file system calls by the root of their path: a root registered as an image goes to the
// file system opened from that image, and other paths go to the wrapped host. The opener fills an
// OpenedImage, openImage keeps it with its fault text in the images_ map, and target looks roots
// up there. An image that failed to open stays in the map and answers NotReady until retryImages
// manages to open it. Copies, syncs and renames name several paths, so they work out the target of
// each before acting.
ImageOpener FatImageOpener() {
  return [](HostFs& host, const std::string& file, int partition, OpenedImage& out, std::string& fault) {
    HostStat st;
    if (host.stat(HostPath(file), st) == FsError::None && st.readOnly)
      out.through = std::make_unique<ReadOnlyHostFs>(host);
    std::unique_ptr<ImageHostFs> image;
    const FsError e = OpenImage(out.through ? *out.through : host, file, partition, image, fault);
    if (e != FsError::None) return e;
    // Taken before the move empties image. The object keeps its address inside out.fs, so the
    // callback is valid only while out.fs holds it.
    ImageHostFs* facts = image.get();
    out.facts = [facts] { return facts->facts(); };
    out.fs = std::move(image);
    return FsError::None;
  };
}

void DriveHost::addImage(const std::string& root, const std::string& file, int partition) {
  Image& image = images_[root];
  image.state.file = file;
  image.state.partition = partition;
  openImage(image);
}

void DriveHost::openImage(Image& image) {
  image.opened = OpenedImage();
  image.state.fault.clear();
  const FsError e = opener_ ? opener_(inner(), image.state.file, image.state.partition, image.opened, image.state.fault)
                            : FsError::IoError;
  image.state.readable = e == FsError::None && image.opened.fs != nullptr;
  if (image.state.readable) return;
  // A failed opener may have filled part of the result, as FatImageOpener does with the read-only
  // view, so all of it is dropped.
  image.opened = OpenedImage();
  if (image.state.fault.empty())
    image.state.fault = inner().displayPath(image.state.file) + ": " + std::string(FsErrorText(e));
}

const DriveImageState* DriveHost::imageState(const std::string& root, bool withFacts) {
  auto it = images_.find(root);
  if (it == images_.end()) return nullptr;
  Image& image = it->second;
  // Facts are refreshed only here; a call without withFacts returns what an earlier one stored.
  if (withFacts && image.state.readable && image.opened.facts) image.state.facts = image.opened.facts();
  return &image.state;
}

void DriveHost::retryImages() {
  for (auto& [root, image] : images_) {
    if (!image.state.readable) openImage(image);
  }
}

DriveHost::Target DriveHost::target(const HostPath& path) {
  if (path.root.empty() || images_.empty()) return {&inner(), FsError::None};
  auto it = images_.find(path.root);
  if (it == images_.end()) return {&inner(), FsError::None};
  // A registered image that is unreadable must not fall through to the host, so fs is null and
  // callers test it before use.
  if (!it->second.state.readable) return {nullptr, FsError::NotReady};
  return {it->second.opened.fs.get(), FsError::None};
}

std::unique_ptr<HostCopiesAhead> DriveHost::copyAhead(const std::vector<HostCopyJob>& jobs, std::uint64_t record) {
  std::vector<HostCopyJob> placed;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const HostCopyJob& job = jobs[i];
    if (target(job.folder).fs != &inner()) return nullptr;
    HostFs* from = target(job.source).fs;
    if (from == &inner()) continue;
    if (from == nullptr || !isImage(job.source.root)) return nullptr;
    // A source on an image is read by the host's workers from the image file itself, where its
    // clusters lie; one the image cannot place is left to its turn.
    if (placed.empty()) placed = jobs;
    // Copies are taken by their index in jobs, so a job that cannot be placed is blanked, not
    // erased. With host, image, host, only placed[1] changes.
    HostCopyJob& to = placed[i];
    if (from->placeOf(job.source, to.placed) != FsError::None) to = HostCopyJob();
    to.source = HostPath();
    if (to.placed.file == nullptr) to.folder = HostPath();
  }
  return inner().copyAhead(placed.empty() ? jobs : placed, record);
}

FsError DriveHost::syncVolumes(const std::vector<HostPath>& folders) {
  std::map<HostFs*, std::vector<HostPath>> by;
  FsError first = FsError::None;
  for (const HostPath& folder : folders) {
    const Target t = target(folder);
    // Folders on an unreadable image are passed over without a failure.
    if (t.fs != nullptr) by[t.fs].push_back(folder);
  }
  // The host first, as it was the only one before images.
  if (auto it = by.find(&inner()); it != by.end()) first = inner().syncVolumes(it->second);
  for (auto& [fs, list] : by) {
    if (fs == &inner()) continue;
    const FsError e = fs->syncVolumes(list);
    // A failure does not end the loop: the other images are still synced, and the earliest failure
    // is returned.
    if (first == FsError::None) first = e;
  }
  return first;
}

FsError DriveHost::rename(const HostPath& from, const HostPath& to) {
  const Target a = target(from);
  const Target b = target(to);
  if (a.fs == nullptr) return a.failure;
  if (b.fs == nullptr) return b.failure;
  // A rename stays on one disk.
  if (a.fs != b.fs || (a.fs != &inner() && from.root != to.root)) return FsError::AccessDenied;
  return a.fs->rename(from, to);
}

HostFs::SignalToken DriveHost::armOnSignal(const HostPath& path, const HostFile* file) {
  // A work file on an image is in no directory until it is complete: the image needs nothing
  // removed.
  if (isImage(path.root)) return 0;
  if (!path.confined()) {
    for (const auto& [root, image] : images_) {
      const std::string& p = path.below;
      // The character after the root must end a name: for root /srv/a.img, /srv/a.img/X matches
      // but /srv/a.img2 does not.
      if (p.compare(0, root.size(), root) == 0 && (p.size() == root.size() || p[root.size()] == '/')) return 0;
    }
  }
  return inner().armOnSignal(path, file);
}

FsError DriveHost::removeArmedFile(SignalToken token, const HostPath& path) {
  if (!isImage(path.root)) return inner().removeArmedFile(token, path);
  // armOnSignal arms nothing for an image path, so there is no token to use and the file is
  // removed by path.
  return remove(path);
}

std::string DriveHost::displayPath(const std::string& hostPath) {
  for (const auto& [root, image] : images_) {
    if (hostPath.compare(0, root.size(), root) != 0) continue;
    if (hostPath.size() != root.size() && hostPath[root.size()] != '/') continue;
    // With file /srv/d.img and partition 2, the root /srv/d.img@2 followed by /A.DAT gives
    // /srv/d.img@2:/A.DAT on a POSIX host.
    const std::string file = inner().displayPath(image.state.file) +
                             (image.state.partition != 0 ? "@" + std::to_string(image.state.partition) : "");
    // The path inside is written with the host's separators too.
    return hostPath.size() == root.size() ? file : file + ":" + inner().displayPath(hostPath.substr(root.size()));
  }
  return inner().displayPath(hostPath);
}

}  // namespace kav::platform
