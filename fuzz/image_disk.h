#pragma once
// The raw bytes of a FAT image as the whole-program target shapes them before the program
// runs: long-name entries put before the short ones, one kind of damage, an MBR in front. The
// image host writes short entries only and never damages a disk, so these are made here from
// the boot sector's layout, directly on the bytes.
//
// Damage, by letter: b a bad BPB; t the image cut short; c the two FAT copies differing; o lost
// clusters; k a file's chain looping back to its start; x two files cross-linked; e a chain
// running past the end of the disk; v a file larger than its chain; y a file shorter than it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kav::fuzz {

class RawFat {
 public:
  explicit RawFat(std::string& img) : img_(img) {
    if (img.size() < 512) return;
    bps_ = Get16(11);
    spc_ = U8(13);
    reserved_ = Get16(14);
    fats_ = U8(16);
    rootEntries_ = Get16(17);
    const std::uint32_t total = Get16(19) != 0 ? Get16(19) : Get32(32);
    fatSectors_ = Get16(22) != 0 ? Get16(22) : Get32(36);
    if (bps_ < 512 || spc_ == 0 || fats_ == 0 || fatSectors_ == 0) return;
    const std::uint32_t rootSectors = (rootEntries_ * 32u + bps_ - 1) / bps_;
    dataStart_ = reserved_ + fats_ * fatSectors_ + rootSectors;
    if (total <= dataStart_) return;
    clusters_ = (total - dataStart_) / spc_;
    type_ = clusters_ < 4085 ? 12 : clusters_ < 65525 ? 16 : 32;
    rootCluster_ = type_ == 32 ? Get32(44) : 0;
    ok_ = std::uint64_t{total} * bps_ <= img.size();
  }

  bool ok() const { return ok_; }

  // Puts a long name before every short entry of every folder that has room for them.
  void addLongNames() {
    if (!ok_) return;
    int budget = 64;
    longNames(rootSlots(), 0, budget);
  }

  void damage(char how) {
    if (how == 't') {
      img_.resize(img_.size() * 3 / 5);
      return;
    }
    if (how == 'b') {
      if (img_.size() >= 512) img_[13] = 0;  // no sectors per cluster
      return;
    }
    if (!ok_) return;
    std::vector<Entry> files;
    int budget = 64;
    collect(rootSlots(), 0, files, budget);
    // The file with the longest chain first.
    const Entry* a = nullptr;
    const Entry* b = nullptr;
    for (const Entry& f : files) {
      if (f.isDir || f.first < 2) continue;
      if (a == nullptr || f.length > a->length) {
        b = a;
        a = &f;
      } else if (b == nullptr || f.length > b->length) {
        b = &f;
      }
    }
    const std::uint32_t freeCluster = firstFree();
    switch (how) {
      case 'c':
        if (freeCluster != 0 && fats_ > 1) set(1, freeCluster, eoc());
        break;
      case 'o':
        if (freeCluster != 0) setAll(freeCluster, eoc());
        break;
      case 'k':
        if (a != nullptr) setAll(last(a->first), a->first);
        break;
      case 'x':
        if (a != nullptr && b != nullptr) setAll(last(b->first), a->first);
        break;
      case 'e':
        if (a != nullptr) setAll(a->first, clusters_ + 10);
        break;
      case 'v':
        if (a != nullptr) Put32(a->slot + 28, Get32(a->slot + 28) + 4 * spc_ * bps_);
        break;
      case 'y':
        if (a != nullptr && a->length > 1) Put32(a->slot + 28, 1);
        break;
      default:
        break;
    }
  }

 private:
  struct Entry {
    std::size_t slot;  // the byte offset of its short entry
    std::uint32_t first;
    bool isDir;
    std::size_t length;  // clusters in its chain
  };

  std::uint8_t U8(std::size_t at) const { return static_cast<std::uint8_t>(img_[at]); }
  std::uint32_t Get16(std::size_t at) const { return U8(at) | (U8(at + 1) << 8); }
  std::uint32_t Get32(std::size_t at) const { return Get16(at) | (Get16(at + 2) << 16); }
  void Put16(std::size_t at, std::uint32_t v) {
    img_[at] = static_cast<char>(v & 0xFF);
    img_[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  void Put32(std::size_t at, std::uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }

  std::uint64_t clusterBytes() const { return std::uint64_t{spc_} * bps_; }
  std::uint32_t eoc() const { return type_ == 12 ? 0xFFF : type_ == 16 ? 0xFFFF : 0x0FFFFFFF; }
  std::size_t fatAt(int copy) const { return (reserved_ + static_cast<std::size_t>(copy) * fatSectors_) * bps_; }

  std::uint32_t get(std::uint32_t n) const {
    const std::size_t base = fatAt(0);
    if (type_ == 12) {
      const std::uint32_t v = Get16(base + n * 3 / 2);
      return (n & 1) != 0 ? v >> 4 : v & 0xFFF;
    }
    return type_ == 16 ? Get16(base + n * 2) : Get32(base + n * 4) & 0x0FFFFFFF;
  }
  void set(int copy, std::uint32_t n, std::uint32_t v) {
    const std::size_t base = fatAt(copy);
    if (type_ == 12) {
      const std::size_t at = base + n * 3 / 2;
      const std::uint32_t old = Get16(at);
      Put16(at, (n & 1) != 0 ? (old & 0x000F) | ((v & 0xFFF) << 4) : (old & 0xF000) | (v & 0xFFF));
    } else if (type_ == 16) {
      Put16(base + n * 2, v);
    } else {
      Put32(base + n * 4, v);
    }
  }
  void setAll(std::uint32_t n, std::uint32_t v) {
    for (std::uint32_t k = 0; k < fats_; ++k) set(static_cast<int>(k), n, v);
  }
  bool valid(std::uint32_t n) const { return n >= 2 && n < clusters_ + 2; }

  std::vector<std::uint32_t> chain(std::uint32_t first) const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t n = first; valid(n) && out.size() <= clusters_; n = get(n)) out.push_back(n);
    return out;
  }
  std::uint32_t last(std::uint32_t first) const {
    const std::vector<std::uint32_t> c = chain(first);
    return c.empty() ? first : c.back();
  }
  std::uint32_t firstFree() const {
    for (std::uint32_t n = clusters_ + 1; n >= 2; --n)
      if (get(n) == 0) return n;
    return 0;
  }

  std::vector<std::size_t> rootSlots() const {
    std::vector<std::size_t> out;
    if (type_ == 32) return chainSlots(rootCluster_);
    const std::size_t at = fatAt(fats_);
    for (std::uint32_t i = 0; i < rootEntries_; ++i) out.push_back(at + i * 32u);
    return out;
  }
  std::vector<std::size_t> chainSlots(std::uint32_t first) const {
    std::vector<std::size_t> out;
    for (std::uint32_t n : chain(first)) {
      const std::size_t at = (dataStart_ + std::size_t{n - 2} * spc_) * bps_;
      for (std::size_t i = 0; i < clusterBytes() / 32; ++i) out.push_back(at + i * 32);
    }
    return out;
  }
  std::uint32_t firstOf(std::size_t slot) const {
    return Get16(slot + 26) | (type_ == 32 ? Get16(slot + 20) << 16 : 0);
  }
  // The live short entries of a folder: no deleted, long-name, volume-label or dot entries.
  std::vector<std::size_t> live(const std::vector<std::size_t>& slots) const {
    std::vector<std::size_t> out;
    for (std::size_t s : slots) {
      if (U8(s) == 0) break;
      if (U8(s) == 0xE5 || U8(s) == '.' || (U8(s + 11) & 0x08) != 0) continue;
      out.push_back(s);
    }
    return out;
  }

  void collect(const std::vector<std::size_t>& slots, int depth, std::vector<Entry>& out, int& budget) {
    for (std::size_t s : live(slots)) {
      const bool isDir = (U8(s + 11) & 0x10) != 0;
      const std::uint32_t first = firstOf(s);
      out.push_back({s, first, isDir, chain(first).size()});
      if (isDir && depth < 3 && valid(first) && --budget > 0) collect(chainSlots(first), depth + 1, out, budget);
    }
  }

  void longNames(const std::vector<std::size_t> slots, int depth, int& budget) {
    std::vector<std::string> entries;  // the folder's entries in order, long names added
    for (std::size_t s : slots) {
      if (U8(s) == 0) break;
      if (U8(s) == 0xE5 || U8(s + 11) == 0x0F) continue;
      const std::string shortEntry = img_.substr(s, 32);
      if (U8(s) != '.' && (U8(s + 11) & 0x08) == 0) {
        const std::vector<std::string> lfn = LongEntries(shortEntry);
        entries.insert(entries.end(), lfn.begin(), lfn.end());
      }
      entries.push_back(shortEntry);
    }
    if (entries.size() <= slots.size()) {
      for (std::size_t i = 0; i < slots.size(); ++i)
        img_.replace(slots[i], 32, i < entries.size() ? entries[i] : std::string(32, '\0'));
    }
    for (std::size_t s : live(slots)) {
      const std::uint32_t first = firstOf(s);
      if ((U8(s + 11) & 0x10) != 0 && depth < 3 && valid(first) && --budget > 0)
        longNames(chainSlots(first), depth + 1, budget);
    }
  }

  // "Long name of NAME.EXT" in as many long-name entries as it takes, the last part first.
  static std::vector<std::string> LongEntries(const std::string& shortEntry) {
    std::string name = "Long name of ";
    for (int i = 0; i < 8 && shortEntry[static_cast<std::size_t>(i)] != ' '; ++i) name += shortEntry[static_cast<std::size_t>(i)];
    if (shortEntry[8] != ' ') name += '.';
    for (int i = 8; i < 11 && shortEntry[static_cast<std::size_t>(i)] != ' '; ++i) name += shortEntry[static_cast<std::size_t>(i)];
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
      sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(shortEntry[static_cast<std::size_t>(i)]));
    const std::size_t parts = (name.size() + 1 + 12) / 13;  // with its terminating zero
    static constexpr int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<std::string> out;
    for (std::size_t p = parts; p-- > 0;) {
      std::string e(32, '\0');
      e[0] = static_cast<char>((p + 1) | (p + 1 == parts ? 0x40 : 0));
      e[11] = 0x0F;
      e[13] = static_cast<char>(sum);
      for (std::size_t k = 0; k < 13; ++k) {
        const std::size_t i = p * 13 + k;
        const std::uint32_t ch = i < name.size() ? static_cast<std::uint8_t>(name[i]) : i == name.size() ? 0 : 0xFFFF;
        e[static_cast<std::size_t>(kAt[k])] = static_cast<char>(ch & 0xFF);
        e[static_cast<std::size_t>(kAt[k]) + 1] = static_cast<char>(ch >> 8);
      }
      out.push_back(e);
    }
    return out;
  }

  std::string& img_;
  bool ok_ = false;
  std::uint32_t bps_ = 0, spc_ = 0, reserved_ = 0, fats_ = 0, rootEntries_ = 0, fatSectors_ = 0;
  std::uint32_t dataStart_ = 0, clusters_ = 0, rootCluster_ = 0;
  int type_ = 0;
};

// An empty FAT16 or FAT32 file system of 512-byte clusters, just over the cluster count of
// its type (about 2 MiB and 34 MiB), as a formatter that takes the smallest clusters makes it.
inline std::string SmallFatDisk(int fatType) {
  const bool fat32 = fatType == 32;
  const std::uint32_t clusters = fat32 ? 66000 : 4200, reserved = fat32 ? 32 : 1, rootEntries = fat32 ? 0 : 512;
  const std::uint32_t fatSectors = ((clusters + 2) * (fat32 ? 4 : 2) + 511) / 512;
  const std::uint32_t total = reserved + 2 * fatSectors + rootEntries * 32 / 512 + clusters;
  std::string img(std::size_t{total} * 512, '\0');
  auto put = [&img](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) img[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  img.replace(0, 11, "\xEB\x58\x90MSWIN4.1");
  put(11, 512, 2);
  img[13] = 1;
  put(14, reserved, 2);
  img[16] = 2;
  put(17, rootEntries, 2);
  if (!fat32 && total < 65536) put(19, total, 2); else put(32, total, 4);
  img[21] = static_cast<char>(0xF8);
  put(24, 63, 2);
  put(26, 255, 2);
  std::size_t ext = 36;
  if (fat32) {
    put(36, fatSectors, 4);
    put(44, 2, 4);
    put(48, 1, 2);
    put(50, 6, 2);
    ext = 64;
  } else {
    put(22, fatSectors, 2);
  }
  img[ext] = static_cast<char>(0x80);
  img[ext + 2] = 0x29;
  put(ext + 3, 0x1234ABCD, 4);
  img.replace(ext + 7, 19, fat32 ? "KAVDISK    FAT32   " : "KAVDISK    FAT16   ");
  put(510, 0xAA55, 2);
  if (fat32) {
    img.replace(6 * 512, 512, img.substr(0, 512));
    for (std::size_t at : {std::size_t{512}, std::size_t{7 * 512}}) {
      put(at, 0x41615252, 4);
      put(at + 484, 0x61417272, 4);
      put(at + 488, clusters - 1, 4);
      put(at + 492, 3, 4);
      put(at + 508, 0xAA550000, 4);
    }
  }
  for (std::uint32_t k = 0; k < 2; ++k) {
    const std::size_t fat = (reserved + k * fatSectors) * std::size_t{512};
    if (fat32) {
      put(fat, 0x0FFFFFF8, 4);
      put(fat + 4, 0x0FFFFFFF, 4);
      put(fat + 8, 0x0FFFFFFF, 4);  // the root folder
    } else {
      put(fat, 0xFFF8, 2);
      put(fat + 2, 0xFFFF, 2);
    }
  }
  return img;
}

// The image behind an MBR whose first entry is its partition, starting at sector 63.
inline std::string BehindPartitionTable(const std::string& fs, int fatType) {
  std::string disk(63 * 512, '\0');
  const std::uint32_t sectors = static_cast<std::uint32_t>(fs.size() / 512);
  auto put32 = [&disk](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) disk[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  disk[446 + 4] = static_cast<char>(fatType == 12 ? 0x01 : fatType == 16 ? 0x06 : 0x0C);
  put32(446 + 8, 63);
  put32(446 + 12, sectors);
  disk[510] = static_cast<char>(0x55);
  disk[511] = static_cast<char>(0xAA);
  return disk + fs;
}

}  // namespace kav::fuzz
