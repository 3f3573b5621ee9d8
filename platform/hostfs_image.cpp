// The FAT image host: the reader and writer behind hostfs_image.h.
#include "platform/hostfs_image.h"

namespace kav::platform {

struct ImageHostFs::Impl {
  std::string file;
};

ImageHostFs::ImageHostFs(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ImageHostFs::~ImageHostFs() = default;

FsError ImageHostFs::stat(const HostPath&, HostStat&) { return FsError::NotReady; }
FsError ImageHostFs::listDir(const HostPath&, std::vector<std::string>&) { return FsError::NotReady; }
FsError ImageHostFs::listEntries(const HostPath&, const HostEntryVisitor&) { return FsError::NotReady; }
FsError ImageHostFs::open(const HostPath&, HostOpen, std::unique_ptr<HostFile>&) { return FsError::NotReady; }
FsError ImageHostFs::remove(const HostPath&) { return FsError::NotReady; }
FsError ImageHostFs::rename(const HostPath&, const HostPath&) { return FsError::NotReady; }
FsError ImageHostFs::makeDir(const HostPath&) { return FsError::NotReady; }
FsError ImageHostFs::setMtime(const HostPath&, std::int64_t) { return FsError::NotReady; }
FsError ImageHostFs::space(const HostPath&, std::uint64_t&, std::uint64_t&) { return FsError::NotReady; }
FsError ImageHostFs::allocationUnit(const HostPath&, std::uint64_t&) { return FsError::NotReady; }
FsError ImageHostFs::lockFolder(const HostPath&, std::unique_ptr<HostLock>&, bool&) { return FsError::NotReady; }
FsError ImageHostFs::openUnnamed(const HostPath&, std::unique_ptr<HostFile>&) { return FsError::NotReady; }
FsError ImageHostFs::linkUnnamed(HostFile&, const HostPath&) { return FsError::NotReady; }
FsError ImageHostFs::syncFolder(const HostPath&) { return FsError::None; }
std::string ImageHostFs::workingDirectory() { return ""; }
std::string ImageHostFs::hostFolder(const std::string& text) { return text; }
std::string ImageHostFs::displayPath(const std::string& hostPath) { return impl_->file + ":/" + hostPath; }
ImageFacts ImageHostFs::facts() {
  ImageFacts facts;
  facts.file = impl_->file;
  return facts;
}
bool ImageHostFs::writeProtected() const { return false; }

FsError OpenImage(HostFs&, const std::string& imageFile, int, std::unique_ptr<ImageHostFs>& out, std::string& fault) {
  out.reset();
  fault = imageFile + ": disk images cannot be read yet";
  return FsError::IoError;
}

FsError FormatImage(HostFile&, std::uint64_t, std::string_view) { return FsError::IoError; }

}  // namespace kav::platform
