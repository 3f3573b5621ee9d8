#pragma once
// A view of a host that only reads: every way of changing it (opening for writing, removing,
// renaming, making folders, setting times) is refused as access denied, so code that works on
// it can look at an installation without leaving a trace.
#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"

namespace kav::platform {

class ReadOnlyHostFs : public HostFs {
 public:
  explicit ReadOnlyHostFs(HostFs& inner) : inner_(inner) {}
  FsError stat(const HostPath& path, HostStat& out) override;
  FsError listDir(const HostPath& path, std::vector<std::string>& names) override;
  FsError open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) override;
  FsError remove(const HostPath& path) override;
  FsError rename(const HostPath& from, const HostPath& to) override;
  FsError makeDir(const HostPath& path) override;
  FsError setMtime(const HostPath& path, std::int64_t mtime) override;
  FsError space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override;
  std::string workingDirectory() override;
  std::string hostFolder(const std::string& text) override { return inner_.hostFolder(text); }
  std::string displayPath(const std::string& hostPath) override { return inner_.displayPath(hostPath); }
  std::vector<HostDrive> hostDrives() override { return inner_.hostDrives(); }

 private:
  HostFs& inner_;
};

}  // namespace kav::platform
