#pragma once
// A host that passes every call on to another: to the host it was made over, or to the one a
// derived host sends the call's path to (target). A derived host overrides only the calls it
// changes. Copies made ahead are the exception: they are not passed on (none are made), since
// the other host's workers would open and write around the calls the derived host changes; a
// derived host that wants them passes them on itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"

namespace kav::platform {

class ForwardingHostFs : public HostFs {
 public:
  explicit ForwardingHostFs(HostFs& inner) : inner_(inner) {}

  FsError stat(const HostPath& path, HostStat& out) override {
    return pass(path, [&](HostFs& fs) { return fs.stat(path, out); });
  }
  FsError lookAt(const HostPath& path, HostStat& out) override {
    return pass(path, [&](HostFs& fs) { return fs.lookAt(path, out); });
  }
  FsError listDir(const HostPath& path, std::vector<std::string>& names) override {
    return pass(path, [&](HostFs& fs) { return fs.listDir(path, names); });
  }
  FsError listEntries(const HostPath& path, const HostEntryVisitor& each) override {
    return pass(path, [&](HostFs& fs) { return fs.listEntries(path, each); });
  }
  FsError open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) override {
    return pass(path, [&](HostFs& fs) { return fs.open(path, mode, out); });
  }
  FsError remove(const HostPath& path) override {
    return pass(path, [&](HostFs& fs) { return fs.remove(path); });
  }
  // Goes where its source goes.
  FsError rename(const HostPath& from, const HostPath& to) override {
    return pass(from, [&](HostFs& fs) { return fs.rename(from, to); });
  }
  FsError makeDir(const HostPath& path) override {
    return pass(path, [&](HostFs& fs) { return fs.makeDir(path); });
  }
  FsError setMtime(const HostPath& path, std::int64_t mtime) override {
    return pass(path, [&](HostFs& fs) { return fs.setMtime(path, mtime); });
  }
  FsError space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override {
    return pass(path, [&](HostFs& fs) { return fs.space(path, freeBytes, totalBytes); });
  }
  FsError allocationUnit(const HostPath& path, std::uint64_t& bytes) override {
    return pass(path, [&](HostFs& fs) { return fs.allocationUnit(path, bytes); });
  }
  FsError lockFolder(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override {
    return pass(path, [&](HostFs& fs) { return fs.lockFolder(path, out, busy); });
  }
  FsError lockFile(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) override {
    return pass(path, [&](HostFs& fs) { return fs.lockFile(path, out, busy); });
  }
  FsError openUnnamed(const HostPath& folder, std::unique_ptr<HostFile>& out) override {
    return pass(folder, [&](HostFs& fs) { return fs.openUnnamed(folder, out); });
  }
  FsError linkUnnamed(HostFile& file, const HostPath& path) override {
    return pass(path, [&](HostFs& fs) { return fs.linkUnnamed(file, path); });
  }
  FsError replaceByUnnamed(HostFile& file, const HostPath& path) override {
    return pass(path, [&](HostFs& fs) { return fs.replaceByUnnamed(file, path); });
  }
  FsError syncFolder(const HostPath& folder) override {
    return pass(folder, [&](HostFs& fs) { return fs.syncFolder(folder); });
  }
  bool madeIn(const HostFile& file, const HostPath& folder) override {
    const Target t = target(folder);
    return t.fs != nullptr && t.fs->madeIn(file, folder);
  }
  // No copies are made ahead through a host that changes calls: the workers would go around it.
  // A derived host that passes calls on unchanged may send them on.
  // The calls below go to the inner host.
  FsError syncVolumes(const std::vector<HostPath>& folders) override { return inner_.syncVolumes(folders); }
  SignalToken armOnSignal(const HostPath& path, const HostFile* file) override {
    return inner_.armOnSignal(path, file);
  }
  void disarmOnSignal(SignalToken token) override { inner_.disarmOnSignal(token); }
  FsError removeArmedFile(SignalToken token, const HostPath& path) override {
    return inner_.removeArmedFile(token, path);
  }
  std::uint64_t newOperation() override { return inner_.newOperation(); }
  void forgetFolders() override { inner_.forgetFolders(); }
  std::string workingDirectory() override { return inner_.workingDirectory(); }
  std::string hostFolder(const std::string& text) override { return inner_.hostFolder(text); }
  std::string displayPath(const std::string& hostPath) override { return inner_.displayPath(hostPath); }
  std::vector<HostDrive> hostDrives() override { return inner_.hostDrives(); }

 protected:
  // Where a call on a path goes: a host (fs), or none, and then the call fails with `failure`.
  struct Target {
    HostFs* fs = nullptr;
    FsError failure = FsError::None;
  };
  virtual Target target(const HostPath& /*path*/) { return {&inner_, FsError::None}; }
  HostFs& inner() const { return inner_; }

 private:
  template <class Call>
  FsError pass(const HostPath& path, Call&& call) {
    const Target t = target(path);
    return t.fs == nullptr ? t.failure : call(*t.fs);
  }

  HostFs& inner_;
};

}  // namespace kav::platform
