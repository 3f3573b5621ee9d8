// The FAT image reader on hostile images. Every folder is walked and every file read; an image
// that could only be opened for reading refuses every change and keeps every byte; the same
// image opened for writing takes a few changes without a crash or a hang.
//
// Input: one byte of options (bits 0-2: the partition asked for, 0-4; bit 3: the image is padded
// with zeros to the size its boot sector gives, at most 36 MiB, so that a short input stands for
// a whole floppy), then the image's first bytes.
//
// Seeds (fuzz/corpus/image/): the first 12 or 24 KiB, with the padding bit, of images made by
// mkfs.fat (160K and 1.44M FAT12, 16M FAT16, 33M FAT32) and filled by mmd and mcopy, long names
// included; the 160K one behind a hand-written MBR entry; the 160K one unpadded (truncated).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/hostfs.h"
#include "platform/hostfs_image.h"

namespace {

using namespace kav::platform;

constexpr const char* kImage = "/disk.img";
constexpr std::uint64_t kPadLimit = 36u << 20;  // room for the smallest FAT32

// The size a bare boot sector or the first MBR entry says the disk has.
std::uint64_t ClaimedSize(const std::string& img) {
  if (img.size() < 512) return 0;
  auto at = [&img](std::size_t i) { return static_cast<std::uint8_t>(img[i]); };
  const std::uint32_t bps = at(11) | (at(12) << 8);
  std::uint64_t sectors = at(19) | (at(20) << 8);
  if (sectors == 0) sectors = at(32) | (at(33) << 8) | (at(34) << 16) | (std::uint64_t{at(35)} << 24);
  if (bps >= 512 && bps <= 4096 && sectors != 0) return sectors * bps;
  const std::uint64_t lba = at(454) | (at(455) << 8) | (at(456) << 16) | (std::uint64_t{at(457)} << 24);
  const std::uint64_t count = at(458) | (at(459) << 8) | (at(460) << 16) | (std::uint64_t{at(461)} << 24);
  return (lba + count) * 512;
}

// Reads everything below a folder, a few levels deep.
void Walk(ImageHostFs& fs, const std::string& below, int depth, int& budget) {
  std::vector<std::string> names;
  if (fs.listDir(HostPath("A", below), names) != FsError::None) return;
  for (const std::string& name : names) {
    if (--budget < 0) return;
    const std::string path = below.empty() ? name : below + "/" + name;
    HostStat st;
    if (fs.stat(HostPath("A", path), st) != FsError::None) continue;
    if (st.isDir) {
      if (depth < 6) Walk(fs, path, depth + 1, budget);
      continue;
    }
    std::unique_ptr<HostFile> f;
    if (fs.open(HostPath("A", path), HostOpen::Read, f) != FsError::None) continue;
    std::uint64_t size = 0;
    f->size(size);
    KAV_FUZZ_CHECK(size == st.size);
    std::vector<char> buf(4096);
    for (std::uint64_t at = 0; at < size && at < (1u << 20); at += buf.size()) {
      std::size_t got = 0;
      if (f->read(at, buf.data(), buf.size(), got) != FsError::None) break;
    }
  }
}

void Change(ImageHostFs& fs, bool expectRefused) {
  std::unique_ptr<HostFile> f;
  const std::string bytes(3000, 'k');
  auto refused = [expectRefused](FsError e) {
    if (expectRefused) KAV_FUZZ_CHECK(e == FsError::AccessDenied || e == FsError::NotFound ||
                                      e == FsError::PathNotFound || e == FsError::AlreadyExists ||
                                      e == FsError::BadName);
  };
  FsError e = fs.open(HostPath("A", "NEW.DAT"), HostOpen::CreateRW, f);
  refused(e);
  if (e == FsError::None) {
    (void)f->write(0, bytes.data(), bytes.size());
    f.reset();
  }
  refused(fs.makeDir(HostPath("A", "KAV20")));
  std::vector<std::string> names;
  (void)fs.listDir(HostPath("A", ""), names);
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
    const HostPath at("A", names[i]);
    if (fs.open(at, HostOpen::ReadWrite, f) == FsError::None) {
      (void)f->write(10, bytes.data(), 100);
      (void)f->truncate(50);
      f.reset();
    }
    if (i == 0) refused(fs.rename(at, HostPath("A", "RENAMED.DAT")));
    if (i == 1) refused(fs.remove(at));
    if (i == 2) refused(fs.setMtime(at, 668174400));
  }
  if (fs.openUnnamed(HostPath("A", ""), f) == FsError::None) {
    (void)f->write(0, bytes.data(), bytes.size());
    refused(fs.replaceByUnnamed(*f, HostPath("A", names.empty() ? "X.DAT" : names.back())));
    f.reset();
  }
  std::unique_ptr<HostLock> lock;
  bool busy = false;
  (void)fs.lockFolder(HostPath("A", ""), lock, busy);
  lock.reset();
  fs.forgetFolders();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int partition = (data[0] & 7) % 5;
  std::string img(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 8) != 0) {
    const std::uint64_t claimed = ClaimedSize(img);
    if (claimed > img.size() && claimed <= kPadLimit) img.resize(static_cast<std::size_t>(claimed), '\0');
  }
  for (bool writable : {false, true}) {
    MemoryHostFs host;
    host.writeFile(kImage, img);
    host.setReadOnly(kImage, !writable);
    std::unique_ptr<ImageHostFs> fs;
    std::string fault;
    if (OpenImage(host, kImage, partition, fs, fault) == FsError::None) {
      KAV_FUZZ_CHECK(fs->writeProtected() == !writable);
      int budget = 2000;
      Walk(*fs, "", 0, budget);
      (void)fs->facts();
      std::uint64_t freeBytes = 0, total = 0;
      (void)fs->space(HostPath("A", ""), freeBytes, total);
      KAV_FUZZ_CHECK(freeBytes <= total);
      Change(*fs, !writable);
      fs.reset();
    } else {
      KAV_FUZZ_CHECK(!fault.empty());
    }
    if (!writable) {
      std::string after;
      host.readFile(kImage, after);
      KAV_FUZZ_CHECK(after == img);
    }
  }
  return 0;
}
