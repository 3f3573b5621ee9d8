/*
 * Opens files through the inner host for reading only, and wraps each one so that reads and size
 * queries go through while writes and truncation are refused.
 */
#include "platform/hostfs_readonly.h"

namespace kav::platform {

namespace {

// An open file whose writes are refused.
class ReadOnlyFile : public HostFile {
 public:
  explicit ReadOnlyFile(std::unique_ptr<HostFile> inner) : inner_(std::move(inner)) {}
  FsError read(std::uint64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    return inner_->read(offset, buf, n, got);
  }
  FsError write(std::uint64_t, const void*, std::size_t) override { return FsError::AccessDenied; }
  FsError size(std::uint64_t& out) override { return inner_->size(out); }
  FsError truncate(std::uint64_t) override { return FsError::AccessDenied; }
  // Succeeds without asking the inner file: no write gets through this wrapper, so it has nothing
  // to flush.
  FsError sync() override { return FsError::None; }
  const HostFile& readsFrom() const override { return inner_->readsFrom(); }

 private:
  std::unique_ptr<HostFile> inner_;
};

}  // namespace

FsError ReadOnlyHostFs::open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) {
  // Checked before the inner host is called, so no mode but Read reaches it.
  if (mode != HostOpen::Read) return FsError::AccessDenied;
  std::unique_ptr<HostFile> file;
  const FsError e = inner_.open(path, mode, file);
  // The wrapper takes over the inner file; on failure out keeps what it held.
  if (e == FsError::None) out = std::make_unique<ReadOnlyFile>(std::move(file));
  return e;
}

}  // namespace kav::platform
