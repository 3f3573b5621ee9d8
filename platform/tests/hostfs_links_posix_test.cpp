// The links tests on the real POSIX host: with its resolve-beneath call, and walking component
// by component as on a kernel without that call.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/hostfs.h"
#include "platform/tests/hostfs_links.h"
#include "testsupport/host_scratch.h"
#include "testsupport/tree_snapshot.h"

namespace kav::platform::links_test {
namespace {

// Runs the shared links tests on the real file system, in a scratch folder, once with walkOnly off
// and once with it on. The layout makes folders and links with plain system calls, so the host
// under test has no part in making them. An initializer puts both makers into the shared table
// before the tests run, and the suite at the end picks them by the same names.
class RealLayout : public Layout {
 public:
  explicit RealLayout(bool walkOnly) : dir_("kav-links"), host_(MakeRealHostFs(walkOnly)) {}
  HostFs& host() override { return *host_; }
  std::string base() const override { return dir_.path; }
  void file(const std::string& rel, const std::string& bytes) override { dir_.write(rel, bytes); }
  void folder(const std::string& rel) override { ::mkdir((base() + "/" + rel).c_str(), 0777); }
  void link(const std::string& rel, const std::string& target) override {
    EXPECT_EQ(::symlink(absolute(target).c_str(), (base() + "/" + rel).c_str()), 0) << rel;
  }
  std::string read(const std::string& rel) override {
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it to the target.
    if (::lstat((base() + "/" + rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "<link>";
    return dir_.read(rel);
  }
  kav::testing::TreeSnapshot outside() override { return kav::testing::SnapshotTree(base() + "/outside"); }

 private:
  kav::testing::ScratchDir dir_;
  std::unique_ptr<HostFs> host_;
};
const bool kRealRegistered = [] {
  LayoutMakers()["real"] = [] { return std::make_unique<RealLayout>(false); };
  LayoutMakers()["real-walk"] = [] { return std::make_unique<RealLayout>(true); };
  return true;
}();

}  // namespace

INSTANTIATE_TEST_SUITE_P(Real, Links, ::testing::Values("real", "real-walk"));

}  // namespace kav::platform::links_test
