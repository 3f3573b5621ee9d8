#pragma once
// The links fixture shared by the links tests of every host: a base folder holding drive/ (the
// confining root) and outside/, on a host a test file registers by name in LayoutMakers() and
// instantiates the Links tests with.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/hostfs.h"

namespace kav::platform::links_test {

// A host with a base folder holding drive/ (the confining root) and outside/.
class Layout {
 public:
  virtual ~Layout() = default;
  virtual HostFs& host() = 0;
  virtual std::string base() const = 0;
  virtual void file(const std::string& rel, const std::string& bytes) = 0;
  virtual void folder(const std::string& rel) = 0;
  // "@" at the start of target stands for the base folder (an absolute target).
  virtual void link(const std::string& rel, const std::string& target) = 0;
  // The file's bytes ("<missing>"), links not followed; a link reads as "<link>".
  virtual std::string read(const std::string& rel) = 0;
  // Everything about the outside folder and what it holds.
  virtual std::map<std::string, std::string> outside() = 0;

  std::string drive() const { return base() + "/drive"; }
  HostPath in(const std::string& below) const { return HostPath(drive(), below); }
  std::string absolute(const std::string& target) const {
    return !target.empty() && target[0] == '@' ? base() + target.substr(1) : target;
  }
};

// The layouts by name, as the instantiations name them.
inline std::map<std::string, std::function<std::unique_ptr<Layout>()>>& LayoutMakers() {
  static std::map<std::string, std::function<std::unique_ptr<Layout>()>> makers;
  return makers;
}

class Links : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const auto made = LayoutMakers().find(GetParam());
    ASSERT_NE(made, LayoutMakers().end()) << GetParam();
    l_ = made->second();
    ASSERT_FALSE(l_->base().empty());
    l_->folder("outside");
    l_->file("outside/SECRET", "secret");
    l_->folder("drive");
    l_->folder("drive/SUB");
    l_->folder("drive/REAL");
    l_->file("drive/IN.DAT", "inside");
    l_->file("drive/REAL/R.DAT", "real");
    l_->link("drive/LINKIN.DAT", "IN.DAT");
    l_->link("drive/ABSIN.DAT", "@/drive/IN.DAT");
    l_->link("drive/DATA", "REAL");                  // a linked folder, inside
    l_->link("drive/ABSDATA", "@/drive/./REAL");     // absolute, through "."
    l_->link("drive/SUB/BACK.DAT", "../IN.DAT");
    l_->link("drive/SUB/VIA.DAT", "../DATA/../IN.DAT");  // ".." after a linked folder is physical
    l_->link("drive/DANGLE.DAT", "NOWHERE.DAT");
    l_->link("drive/LOOP.DAT", "LOOP.DAT");
    l_->link("drive/OUT.DAT", "../outside/SECRET");
    l_->link("drive/ABSOUT.DAT", "@/outside/SECRET");
    l_->link("drive/EXT", "../outside");
    l_->link("drive/ABSEXT", "@/outside");
    l_->link("drive/SUB/UP.DAT", "../../outside/SECRET");
    l_->link("drive/SNEAK.DAT", "@/drive/../outside/SECRET");  // names the root, then leaves it
    before_ = l_->outside();
    ASSERT_EQ(before_.size(), l_->outside().size());
  }
  void TearDown() override { EXPECT_EQ(l_->outside(), before_) << "something outside the drive changed"; }

  HostFs& host() { return l_->host(); }
  std::unique_ptr<Layout> l_;
  std::map<std::string, std::string> before_;
};

}  // namespace kav::platform::links_test
