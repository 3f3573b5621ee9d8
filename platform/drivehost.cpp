// The host of a DOS file system: folder drives on the host, image drives on their images.
#include "platform/drivehost.h"

#include "platform/hostfs_readonly.h"

namespace kav::platform {

ImageOpener FatImageOpener() {
  return [](HostFs& host, const std::string& file, int partition, OpenedImage& out, std::string& fault) {
    HostStat st;
    if (host.stat(HostPath(file), st) == FsError::None && st.readOnly)
      out.through = std::make_unique<ReadOnlyHostFs>(host);
    std::unique_ptr<ImageHostFs> image;
    const FsError e = OpenImage(out.through ? *out.through : host, file, partition, image, fault);
    if (e != FsError::None) return e;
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
  open(image);
}

void DriveHost::open(Image& image) {
  image.opened = OpenedImage();
  image.state.fault.clear();
  const FsError e = opener_ ? opener_(host_, image.state.file, image.state.partition, image.opened, image.state.fault)
                            : FsError::IoError;
  image.state.readable = e == FsError::None && image.opened.fs != nullptr;
  if (image.state.readable) return;
  image.opened = OpenedImage();
  if (image.state.fault.empty())
    image.state.fault = host_.displayPath(image.state.file) + ": " + std::string(FsErrorText(e));
}

const DriveImageState* DriveHost::imageState(const std::string& root, bool withFacts) {
  auto it = images_.find(root);
  if (it == images_.end()) return nullptr;
  Image& image = it->second;
  if (withFacts && image.state.readable && image.opened.facts) image.state.facts = image.opened.facts();
  return &image.state;
}

void DriveHost::retryImages() {
  for (auto& [root, image] : images_) {
    if (!image.state.readable) open(image);
  }
}

DriveHost::Target DriveHost::at(const HostPath& path) {
  if (path.root.empty() || images_.empty()) return {&host_, FsError::None};
  auto it = images_.find(path.root);
  if (it == images_.end()) return {&host_, FsError::None};
  if (!it->second.state.readable) return {nullptr, FsError::NotReady};
  return {it->second.opened.fs.get(), FsError::None};
}

FsError DriveHost::stat(const HostPath& path, HostStat& out) {
  return route(path, [&](HostFs& fs) { return fs.stat(path, out); });
}
FsError DriveHost::lookAt(const HostPath& path, HostStat& out) {
  return route(path, [&](HostFs& fs) { return fs.lookAt(path, out); });
}
FsError DriveHost::listDir(const HostPath& path, std::vector<std::string>& names) {
  return route(path, [&](HostFs& fs) { return fs.listDir(path, names); });
}
FsError DriveHost::listEntries(const HostPath& path, const HostEntryVisitor& each) {
  return route(path, [&](HostFs& fs) { return fs.listEntries(path, each); });
}
FsError DriveHost::open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) {
  return route(path, [&](HostFs& fs) { return fs.open(path, mode, out); });
}
FsError DriveHost::remove(const HostPath& path) {
  return route(path, [&](HostFs& fs) { return fs.remove(path); });
}
FsError DriveHost::makeDir(const HostPath& path) {
  return route(path, [&](HostFs& fs) { return fs.makeDir(path); });
}
FsError DriveHost::setMtime(const HostPath& path, std::int64_t mtime) {
  return route(path, [&](HostFs& fs) { return fs.setMtime(path, mtime); });
}
FsError DriveHost::space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) {
  return route(path, [&](HostFs& fs) { return fs.space(path, freeBytes, totalBytes); });
}
FsError DriveHost::allocationUnit(const HostPath& path, std::uint64_t& bytes) {
  return route(path, [&](HostFs& fs) { return fs.allocationUnit(path, bytes); });
}
FsError DriveHost::lockFolder(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) {
  return route(path, [&](HostFs& fs) { return fs.lockFolder(path, out, busy); });
}
FsError DriveHost::lockFile(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) {
  return route(path, [&](HostFs& fs) { return fs.lockFile(path, out, busy); });
}
FsError DriveHost::openUnnamed(const HostPath& folder, std::unique_ptr<HostFile>& out) {
  return route(folder, [&](HostFs& fs) { return fs.openUnnamed(folder, out); });
}
FsError DriveHost::linkUnnamed(HostFile& file, const HostPath& path) {
  return route(path, [&](HostFs& fs) { return fs.linkUnnamed(file, path); });
}
FsError DriveHost::replaceByUnnamed(HostFile& file, const HostPath& path) {
  return route(path, [&](HostFs& fs) { return fs.replaceByUnnamed(file, path); });
}
FsError DriveHost::syncFolder(const HostPath& folder) {
  return route(folder, [&](HostFs& fs) { return fs.syncFolder(folder); });
}


FsError DriveHost::syncVolumes(const std::vector<HostPath>& folders) {
  std::map<HostFs*, std::vector<HostPath>> by;
  FsError first = FsError::None;
  for (const HostPath& folder : folders) {
    const Target t = at(folder);
    if (t.fs != nullptr) by[t.fs].push_back(folder);
  }
  // The host first, as it was the only one before images.
  if (auto it = by.find(&host_); it != by.end()) first = host_.syncVolumes(it->second);
  for (auto& [fs, list] : by) {
    if (fs == &host_) continue;
    const FsError e = fs->syncVolumes(list);
    if (first == FsError::None) first = e;
  }
  return first;
}

FsError DriveHost::rename(const HostPath& from, const HostPath& to) {
  const Target a = at(from);
  const Target b = at(to);
  if (a.fs == nullptr) return a.failure;
  if (b.fs == nullptr) return b.failure;
  // A rename stays on one disk.
  if (a.fs != b.fs || (a.fs != &host_ && from.root != to.root)) return FsError::AccessDenied;
  return a.fs->rename(from, to);
}

HostFs::SignalToken DriveHost::armOnSignal(const HostPath& path, const HostFile* file) {
  // A work file on an image is in no directory until it is complete: the image needs nothing
  // removed.
  if (isImage(path.root)) return 0;
  if (!path.confined()) {
    for (const auto& [root, image] : images_) {
      const std::string& p = path.below;
      if (p.compare(0, root.size(), root) == 0 && (p.size() == root.size() || p[root.size()] == '/')) return 0;
    }
  }
  return host_.armOnSignal(path, file);
}

FsError DriveHost::removeArmedFile(SignalToken token, const HostPath& path) {
  if (!isImage(path.root)) return host_.removeArmedFile(token, path);
  return remove(path);
}

std::string DriveHost::displayPath(const std::string& hostPath) {
  for (const auto& [root, image] : images_) {
    if (hostPath.compare(0, root.size(), root) != 0) continue;
    if (hostPath.size() != root.size() && hostPath[root.size()] != '/') continue;
    const std::string file = host_.displayPath(image.state.file) +
                             (image.state.partition != 0 ? "@" + std::to_string(image.state.partition) : "");
    // The path inside is written with the host's separators too.
    return hostPath.size() == root.size() ? file : file + ":" + host_.displayPath(hostPath.substr(root.size()));
  }
  return host_.displayPath(hostPath);
}

}  // namespace kav::platform
