// Copies made ahead by the real host's workers, through the DOS layer on temporary folders:
// each copy whole by the record rule and seen only once it is named, in order; copies not
// taken, dropped or left at the end vanish with their descriptors. Sources on a floppy image
// are copied ahead from where their clusters lie in the image file, the image left as it was,
// and none is taken once the image has changed. (Also run under ThreadSanitizer.)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/hostfs_image.h"

namespace kav::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kRecord = 128;

class CopiesAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kavahead-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    fs::create_directories(base_ / "a" / "old");
    fs::create_directories(base_ / "b" / "bids");
    host_ = MakeRealHostFs();
    dos_ = std::make_unique<DosFileSystem>(*host_, "A=" + (base_ / "a").string() + ";B=" + (base_ / "b").string());
  }
  void TearDown() override {
    dos_.reset();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Source i: `size` bytes of a pattern of its own, under the host name given.
  std::string Put(const std::string& hostName, std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    std::ofstream(base_ / "a" / "old" / hostName, std::ios::binary) << bytes;
    return bytes;
  }
  std::string Get(const fs::path& rel) {
    std::ifstream in(base_ / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Names(const fs::path& rel) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base_ / rel)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static int OpenDescriptors() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  }
  // The copy from source to target as the file layer makes it from one made ahead; false when
  // none was made ahead.
  bool TakeAndName(const std::string& source, const std::string& target, std::uint64_t& length) {
    std::unique_ptr<HostFile> copy;
    if (!dos_->takeAhead(source, target, copy, length)) return false;
    if (length == 0) return true;
    DosWorkFile work;
    if (!dos_->adoptWorkFile(dos_->resolveNew(target), copy, work)) return false;
    EXPECT_EQ(work.commit(), FsError::None);
    return true;
  }

  fs::path base_;
  std::unique_ptr<HostFs> host_;
  std::unique_ptr<DosFileSystem> dos_;
};

// The copy the record rule makes of bytes: whole records, the last one filled up with NUL bytes.
std::string ByRecords(const std::string& bytes) {
  std::string out = bytes;
  out.resize((bytes.size() + kRecord - 1) / kRecord * kRecord, '\0');
  return out;
}

TEST_F(CopiesAhead, EachCopyIsWholeByRecordsAndSeenOnlyOnceNamedInOrder) {
  // Sizes around a record and a copy buffer; one source under a lower-case host name; more
  // copies than the window, and than the host is given at once, so that both move on as
  // copies are taken.
  const std::size_t sizes[] = {1, 127, 128, 129, 4096, 300001, 0, 64 * 1024};
  std::vector<std::pair<std::string, std::string>> plan;
  std::vector<std::string> bytes;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "KA1J" + std::to_string(i) + ".DAT";
    const std::size_t size = sizes[static_cast<std::size_t>(i) % std::size(sizes)];
    bytes.push_back(Put(i == 3 ? "ka1j3.dat" : name, size, i));
    plan.emplace_back("A:\\OLD\\" + name, "B:\\BIDS\\" + name);
  }
  const int descriptors = OpenDescriptors();
  dos_->copyAhead(plan, kRecord);
  std::uint64_t length = 0;
  ASSERT_EQ(dos_->aheadLength(plan[0].first, plan[0].second), std::optional<std::uint64_t>(bytes[0].size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the workers fill the window
  EXPECT_EQ(Names("b/bids"), std::vector<std::string>{}) << "nothing is seen before it is named";
  EXPECT_LE(OpenDescriptors(), descriptors + 48) << "the window bounds the descriptors";
  std::size_t named = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(plan[i].first);
    // Some are not asked for (bids passed over): taking the next one drops each.
    if (i == 9 || i == 31 || i == 255) continue;
    named += bytes[i].empty() ? 0 : 1;
    ASSERT_TRUE(TakeAndName(plan[i].first, plan[i].second, length));
    EXPECT_EQ(length, bytes[i].size());
    const fs::path copy = fs::path("b/bids") / ("KA1J" + std::to_string(i) + ".DAT");
    if (bytes[i].empty()) {
      EXPECT_FALSE(fs::exists(base_ / copy));
    } else {
      EXPECT_EQ(Get(copy), ByRecords(bytes[i]));
    }
  }
  dos_->dropAhead();
  dos_->forgetFolders();  // the folders the host keeps open go too
  EXPECT_EQ(Names("b/bids").size(), named) << "the copies named, no more";
  EXPECT_EQ(OpenDescriptors(), descriptors) << "every copy's descriptor is closed";
}

TEST_F(CopiesAhead, CopiesNotTakenVanish) {
  std::vector<std::pair<std::string, std::string>> plan;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "KA1J" + std::to_string(i) + ".DAT";
    Put(name, 10000, i);
    plan.emplace_back("A:\\OLD\\" + name, "B:\\BIDS\\" + name);
  }
  const int descriptors = OpenDescriptors();
  struct Case {
    const char* name;
    std::function<void()> end;  // how the copies made ahead end
  };
  const Case cases[] = {
      {"dropped", [&] { dos_->dropAhead(); }},
      {"the user may change disks", [&] { dos_->forgetFolders(); }},
      {"a copy not planned", [&] {
         std::uint64_t length = 0;
         std::unique_ptr<HostFile> copy;
         EXPECT_FALSE(dos_->takeAhead("A:\\OLD\\KA1J1.DAT", "B:\\BIDS\\OTHER.DAT", copy, length));
       }},
      {"the layer's end", [&] { dos_.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (dos_ == nullptr)
      dos_ = std::make_unique<DosFileSystem>(*host_, "A=" + (base_ / "a").string() + ";B=" + (base_ / "b").string());
    dos_->copyAhead(plan, kRecord);
    std::uint64_t length = 0;
    ASSERT_TRUE(TakeAndName(plan[0].first, plan[0].second, length));
    ASSERT_TRUE(dos_->aheadLength(plan[20].first, plan[20].second).has_value());
    c.end();
    EXPECT_FALSE(dos_ != nullptr && dos_->aheadLength(plan[21].first, plan[21].second).has_value());
    EXPECT_EQ(Names("b/bids"), std::vector<std::string>{"KA1J0.DAT"});
    host_->forgetFolders();  // the folders the host keeps open go too
    EXPECT_EQ(OpenDescriptors(), descriptors);
    fs::remove(base_ / "b" / "bids" / "KA1J0.DAT");
  }
}

// A folder that is not where it was when the copies were started takes none of them: the
// copies made there are dropped, and the name leads where it leads now.
TEST_F(CopiesAhead, AFolderSwappedForALinkTakesNoCopyMadeInIt) {
  fs::create_directories(base_ / "outside");
  std::vector<std::pair<std::string, std::string>> plan;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "KA1J" + std::to_string(i) + ".DAT";
    Put(name, 5000, i);
    plan.emplace_back("A:\\OLD\\" + name, "B:\\BIDS\\" + name);
  }
  dos_->copyAhead(plan, kRecord);
  std::uint64_t length = 0;
  ASSERT_TRUE(TakeAndName(plan[0].first, plan[0].second, length));
  ASSERT_TRUE(dos_->aheadLength(plan[1].first, plan[1].second).has_value());
  fs::rename(base_ / "b" / "bids", base_ / "b" / "moved");
  fs::create_directory_symlink(base_ / "outside", base_ / "b" / "bids");

  std::unique_ptr<HostFile> copy;
  ASSERT_TRUE(dos_->takeAhead(plan[1].first, plan[1].second, copy, length));
  DosWorkFile work;
  const DosResolved to = dos_->resolveNew(plan[1].second);
  EXPECT_NE(to.error, FsError::None) << "the link leads out of the drive";
  EXPECT_FALSE(dos_->adoptWorkFile(to, copy, work));
  EXPECT_FALSE(dos_->takeAhead(plan[2].first, plan[2].second, copy, length)) << "the rest were dropped";
  EXPECT_EQ(Names("outside"), std::vector<std::string>{});
  EXPECT_EQ(Names("b/moved"), std::vector<std::string>{"KA1J0.DAT"});
}

// Drive C: is a 1.44 MB floppy image whose files are written through the image host: two files
// whose clusters alternate, one whose entry claims more than its clusters hold (the chain ends
// early), small ones around a record, an empty one, and one that fills the disk to its last
// cluster.
class CopiesAheadFromImage : public CopiesAhead {
 protected:
  void SetUp() override {
    CopiesAhead::SetUp();
    image_ = (base_ / "old.img").string();
    {
      std::unique_ptr<HostFile> file;
      ASSERT_EQ(host_->open(HostPath(image_), HostOpen::CreateNewRW, file), FsError::None);
      ASSERT_EQ(FormatImage(*file, 1474560, "OLD"), FsError::None);
    }
    std::unique_ptr<ImageHostFs> fs;
    std::string fault;
    ASSERT_EQ(OpenImage(*host_, image_, 0, fs, fault), FsError::None) << fault;
    std::unique_ptr<HostFile> one, two;
    ASSERT_EQ(fs->open(HostPath("C", "MIXED1.DAT"), HostOpen::TruncateRW, one), FsError::None);
    ASSERT_EQ(fs->open(HostPath("C", "MIXED2.DAT"), HostOpen::TruncateRW, two), FsError::None);
    const std::string a = Pattern(512 * 37 + 77, 1), b = Pattern(512 * 29, 2);
    for (std::size_t at = 0; at < std::max(a.size(), b.size()); at += 512) {
      if (at < a.size()) {
        ASSERT_EQ(one->write(at, a.data() + at, std::min<std::size_t>(512, a.size() - at)), FsError::None);
      }
      if (at < b.size()) {
        ASSERT_EQ(two->write(at, b.data() + at, std::min<std::size_t>(512, b.size() - at)), FsError::None);
      }
    }
    one.reset();
    two.reset();
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
             {"SHORT.DAT", 3000}, {"R127.DAT", 127}, {"R129.DAT", 129}, {"EMPTY.DAT", 0}, {"KA1J1.DAT", 64 * 1024}}) {
      ASSERT_EQ(fs->open(HostPath("C", name), HostOpen::TruncateRW, one), FsError::None);
      const std::string bytes = Pattern(size, static_cast<int>(size % 251));
      if (size != 0) {
        ASSERT_EQ(one->write(0, bytes.data(), bytes.size()), FsError::None);
      }
      one.reset();
    }
    std::uint64_t freeBytes = 0, totalBytes = 0;
    ASSERT_EQ(fs->space(HostPath("C", ""), freeBytes, totalBytes), FsError::None);
    ASSERT_EQ(fs->open(HostPath("C", "FILL.DAT"), HostOpen::TruncateRW, one), FsError::None);
    const std::string fill = Pattern(static_cast<std::size_t>(freeBytes - 300), 3);
    ASSERT_EQ(one->write(0, fill.data(), fill.size()), FsError::None);
    one.reset();
    ASSERT_EQ(fs->space(HostPath("C", ""), freeBytes, totalBytes), FsError::None);
    ASSERT_EQ(freeBytes, 0u) << "the last cluster is the fill's";
    fs.reset();
    // SHORT.DAT's entry claims a cluster more than its chain holds.
    std::string raw = Get("old.img");
    const auto entry = raw.find("SHORT   DAT");
    ASSERT_NE(entry, std::string::npos);
    raw[entry + 29] = static_cast<char>(static_cast<unsigned char>(raw[entry + 29]) + 2);  // 512 more
    std::ofstream(image_, std::ios::binary | std::ios::trunc) << raw;
    ASSERT_EQ(OpenImage(*host_, image_, 0, fs, fault), FsError::None) << fault;
    ASSERT_FALSE(fs->facts().faults.empty()) << "the check finds the short chain";
    fs.reset();
    dos_ = std::make_unique<DosFileSystem>(*host_, "A=" + (base_ / "a").string() + ";B=" + (base_ / "b").string() +
                                                       ";C=" + image_);
  }

  static std::string Pattern(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed * 31 + i * 7 + i / 509);
    return s;
  }
  // The file as the DOS layer reads it in its turn.
  std::string ReadInTurn(const std::string& path) {
    std::unique_ptr<HostFile> file;
    EXPECT_EQ(dos_->open(path, HostOpen::Read, file), FsError::None) << path;
    if (file == nullptr) return {};
    std::uint64_t size = 0;
    EXPECT_EQ(file->size(size), FsError::None);
    std::string out(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    EXPECT_EQ(file->read(0, out.data(), out.size(), got), FsError::None);
    out.resize(got);
    return out;
  }

  std::vector<std::pair<std::string, std::string>> Plan() const {
    std::vector<std::pair<std::string, std::string>> plan;
    for (const char* name : {"MIXED1.DAT", "MIXED2.DAT", "SHORT.DAT", "R127.DAT", "R129.DAT", "EMPTY.DAT",
                             "KA1J1.DAT", "FILL.DAT"})
      plan.emplace_back(std::string("C:\\") + name, std::string("B:\\BIDS\\") + name);
    return plan;
  }

  std::string image_;
};

TEST_F(CopiesAheadFromImage, EachCopyHoldsTheBytesReadInTurnAndTheImageStaysAsItWas) {
  const auto plan = Plan();
  std::vector<std::string> expected;
  for (const auto& [from, to] : plan) expected.push_back(ReadInTurn(from));
  EXPECT_EQ(expected[0], Pattern(512 * 37 + 77, 1)) << "the alternating clusters read in turn";
  EXPECT_EQ(expected[2].size(), 3072u) << "the short file reads as far as its clusters go";
  const std::string before = Get("old.img");
  dos_->copyAhead(plan, kRecord);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(plan[i].first);
    std::uint64_t length = 0;
    ASSERT_TRUE(TakeAndName(plan[i].first, plan[i].second, length)) << "made ahead";
    EXPECT_EQ(length, expected[i].size());
    const fs::path copy = fs::path("b/bids") / plan[i].second.substr(8);
    if (expected[i].empty()) {
      EXPECT_FALSE(fs::exists(base_ / copy));
    } else {
      EXPECT_EQ(Get(copy), ByRecords(expected[i]));
    }
  }
  EXPECT_EQ(Get("old.img"), before) << "the image is only read";
}

// A write-protected image (its file without write permission) is read through a view that
// refuses writes; its files are copied ahead all the same.
TEST_F(CopiesAheadFromImage, AWriteProtectedImageIsCopiedAheadToo) {
  fs::permissions(image_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  dos_ = std::make_unique<DosFileSystem>(*host_, "B=" + (base_ / "b").string() + ";C=" + image_);
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(dos_->open("C:\\R129.DAT", HostOpen::ReadWrite, file), FsError::AccessDenied) << "write-protected";
  const auto plan = Plan();
  const std::string before = Get("old.img");
  dos_->copyAhead(plan, kRecord);
  std::uint64_t length = 0;
  ASSERT_TRUE(TakeAndName(plan[0].first, plan[0].second, length)) << "made ahead";
  EXPECT_EQ(Get("b/bids/MIXED1.DAT"), ByRecords(Pattern(512 * 37 + 77, 1)));
  EXPECT_EQ(Get("old.img"), before);
}

// A change of the image after the copies were started (here a file written on it) takes none
// of them: they are made in turn, from the image as it is now.
TEST_F(CopiesAheadFromImage, NoCopyIsTakenOnceTheImageChanged) {
  const auto plan = Plan();
  dos_->copyAhead(plan, kRecord);
  std::uint64_t length = 0;
  ASSERT_TRUE(TakeAndName(plan[0].first, plan[0].second, length));
  ASSERT_TRUE(dos_->aheadLength(plan[1].first, plan[1].second).has_value());
  {
    std::unique_ptr<HostFile> file;
    ASSERT_EQ(dos_->open("C:\\R127.DAT", HostOpen::ReadWrite, file), FsError::None);
    ASSERT_EQ(file->write(0, "changed", 7), FsError::None);
  }
  std::unique_ptr<HostFile> copy;
  EXPECT_FALSE(dos_->takeAhead(plan[1].first, plan[1].second, copy, length));
  EXPECT_FALSE(dos_->takeAhead(plan[3].first, plan[3].second, copy, length)) << "the rest were dropped";
  EXPECT_EQ(Names("b/bids"), std::vector<std::string>{"MIXED1.DAT"});
  EXPECT_EQ(ReadInTurn("C:\\R127.DAT").substr(0, 7), "changed");
}

}  // namespace
}  // namespace kav::platform
