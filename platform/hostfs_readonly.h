#pragma once
// A view of a host that only reads: every way of changing it (opening for writing, removing,
// renaming, making folders, setting times) is refused as access denied, so code that works on
// it can look at an installation without leaving a trace.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"

namespace kav::platform {

class ReadOnlyHostFs : public HostFs {
 public:
  explicit ReadOnlyHostFs(HostFs& inner) : inner_(inner) {}
  // What reads is the inner host's; a file opened is wrapped so that its writes are refused.
  FsError stat(const HostPath& path, HostStat& out) override { return inner_.stat(path, out); }
  FsError listDir(const HostPath& path, std::vector<std::string>& names) override {
    return inner_.listDir(path, names);
  }
  FsError open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) override;
  FsError space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override {
    return inner_.space(path, freeBytes, totalBytes);
  }
  // A lock changes nothing: a write-protected image is locked as a writable one is, so that a
  // second program on it still waits.
  FsError lockFile(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override {
    return inner_.lockFile(path, out, busy);
  }
  std::string workingDirectory() override { return inner_.workingDirectory(); }
  std::string hostFolder(const std::string& text) override { return inner_.hostFolder(text); }
  std::string displayPath(const std::string& hostPath) override { return inner_.displayPath(hostPath); }
  std::vector<HostDrive> hostDrives() override { return inner_.hostDrives(); }
  // Every change is refused.
  FsError remove(const HostPath&) override { return FsError::AccessDenied; }
  FsError rename(const HostPath&, const HostPath&) override { return FsError::AccessDenied; }
  FsError makeDir(const HostPath&) override { return FsError::AccessDenied; }
  FsError setMtime(const HostPath&, std::int64_t) override { return FsError::AccessDenied; }

 private:
  HostFs& inner_;
};

}  // namespace kav::platform
