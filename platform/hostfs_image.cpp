// The FAT image host. The boot sector, the FAT and every directory are read once when the image
// is opened (and checked: every chain is followed, so a loop, a crossing or a cluster outside the
// disk is found before anything is used) and kept in memory; file data is read and written in
// place, one host call per run of adjacent clusters. What an operation changes in the FAT and the
// directories is written at its end by Flush.
#include "platform/hostfs_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/signal_hold.h"

namespace kav::platform {
namespace {

constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kHidden = 0x02;
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kLabel = 0x08;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;
// Long name pieces carry the four low attribute bits together, kLabel among them. So a slot is
// compared with this value as a whole before its label bit is asked for; otherwise a long name
// piece would pass for a volume label.
constexpr std::uint8_t kLongName = 0x0F;
constexpr std::uint8_t kDeleted = 0xE5;
constexpr std::size_t kEntry = 32;
// The bound on one folder, 65536 slots of 32 bytes or 2 MiB, tested when a folder is loaded and
// again before newSlot grows it.
constexpr std::size_t kMaxDirEntries = 65536;
// The entry keeps a file's size in 32 bits, so put() cuts a write off here.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;

// Put together byte by byte, low byte first, so p needs no alignment and the host's byte order
// does not matter.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Takes the low 16 bits of v and drops the rest. Put32 relies on that when it passes its whole
// value for the lower half.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// v & (v - 1) clears the lowest set bit, which leaves 0 only when there was just one. Zero has
// none and is excluded first.
bool PowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Changes the ASCII letters alone, whatever the locale. Bytes above 0x7F pass as they are, since
// their meaning depends on a code page.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The 11 bytes of a short name for "NAME.EXT"; false when it is no valid DOS name.
bool ShortName(std::string_view name, std::array<std::uint8_t, 11>& out) {
  // The blanks pad both fields: "a.c" becomes "A", seven blanks, "C" and two blanks. When false is
  // returned, out may be partly filled and must not be used.
  out.fill(' ');
  if (name.empty() || name == "." || name == "..") return false;
  // The first dot divides the name. For "A.B.C" the extension would be "B.C", and the test for
  // another dot below refuses it.
  const auto dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  // "NAME." is refused rather than taken as "NAME", so one entry does not answer to two spellings.
  if (dot != std::string_view::npos && ext.empty()) return false;
  auto put = [](std::string_view part, std::uint8_t* to) {
    for (char c : part) {
      const auto u = static_cast<unsigned char>(c);
      // The control character test has to come first: strchr also finds the closing zero of its
      // string, though here a zero byte is already refused by then.
      if (u < 0x20 || std::strchr("\"*+,/:;<=>?[\\]| .", c) != nullptr) return false;
      *to++ = static_cast<std::uint8_t>(Upper(c));
    }
    return true;
  };
  if (!put(base, out.data()) || !put(ext, out.data() + 8)) return false;
  // A first byte of 0xE5 would mark the slot as deleted, so such a name is stored with 0x05 there.
  // NameOf turns it back, and SameName compares the stored form.
  if (out[0] == kDeleted) out[0] = 0x05;
  return true;
}

// "NAME.EXT" of an entry's 11 name bytes.
std::string NameOf(const std::uint8_t* raw) {
  // Both fields are padded with blanks at the end, and only those are cut. A blank inside a name
  // that another program wrote stays.
  std::string base(reinterpret_cast<const char*>(raw), 8);
  std::string ext(reinterpret_cast<const char*>(raw + 8), 3);
  if (!base.empty() && static_cast<std::uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(kDeleted);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

// The entry's bytes are raised to upper case, name already is, as ShortName made it. An entry
// stored in lower case by another program is therefore still found.
bool SameName(const std::uint8_t* raw, const std::array<std::uint8_t, 11>& name) {
  for (std::size_t i = 0; i < 11; ++i)
    if (Upper(static_cast<char>(raw[i])) != static_cast<char>(name[i])) return false;
  return true;
}

// Turns the sum right by one bit and adds the next byte, modulo 256. For a name starting "A ", the
// sum is 0x41 after the first byte, then 0x80 + 0x20 + 0x20 = 0xC0 after the second. The result
// ties long name pieces to their short entry.
std::uint8_t LongNameChecksum(const std::uint8_t* raw) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
  return sum;
}

// The FAT date and time fields, read as local time.
std::int64_t EpochOf(std::uint16_t date, std::uint16_t time) {
  // The date holds years since 1980, month and day in 7, 4 and 5 bits: 0x5821 gives 44, 1 and 1,
  // so 1 January 2024. Fields out of range are pulled into it, so a date of 0 reads as 1 January
  // 1980.
  std::tm tm{};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = std::clamp((date >> 5) & 15, 1, 12) - 1;
  tm.tm_mday = std::clamp(date & 31, 1, 31);
  tm.tm_hour = std::min(time >> 11, 23);
  tm.tm_min = std::min((time >> 5) & 63, 59);
  // Seconds are stored halved, so they come back even.
  tm.tm_sec = std::min((time & 31) * 2, 59);
  // Leaves it to mktime to find out whether summer time held on that date.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

// The reverse of EpochOf, in local time. What the fields cannot hold is moved to the nearest end:
// times before 1980, or which cannot be converted, to the first day, and those after 2107 to the
// last even second of that year.
void FatTimeOf(std::int64_t epoch, std::uint16_t& date, std::uint16_t& time) {
  const auto t = static_cast<std::time_t>(epoch);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
    date = (1 << 5) | 1;  // 1 January 1980
    time = 0;
    return;
  }
  if (tm.tm_year > 207) {
    date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // An odd second is rounded down: 13:45:31 is stored with 15 and reads back as 13:45:30. A leap
  // second counts as 59.
  time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (std::min(tm.tm_sec, 59) / 2));
}

// A fresh directory entry: the 8.3 name (11 bytes), the attribute, and made and last read at
// date and time; written then too where written is set (otherwise the commit stamps it).
void PutNewEntry(std::uint8_t* raw, const std::uint8_t* name, std::uint8_t attribute, std::uint16_t date,
                 std::uint16_t time, bool written) {
  // The slot may be a deleted one that still holds an old cluster and size. Clearing it first
  // leaves both at 0, which is how an empty file is stored.
  std::memset(raw, 0, kEntry);
  std::memcpy(raw, name, 11);
  raw[11] = attribute;
  Put16(raw + 14, time);
  Put16(raw + 16, date);
  Put16(raw + 18, date);
  if (written) {
    Put16(raw + 22, time);
    Put16(raw + 24, date);
  }
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Stirs v into h so that the order of the values counts. The versions in stat are built with it;
// it tells states apart and is no protection against a chosen collision.
std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Empty parts are dropped, so "/A//B/" gives "A" and "B". An empty path, or one of slashes alone,
// gives no parts, which locate takes as the root.
std::vector<std::string> PartsOf(const std::string& below) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= below.size()) {
    const auto slash = below.find('/', start);
    const std::string part = below.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string BaseName(const std::string& file) {
  const auto cut = file.find_last_of("/\\");
  return cut == std::string::npos ? file : file.substr(cut + 1);
}

}  // namespace

// A directory held in memory: its bytes, the clusters they come from (none for the fixed root of
// FAT12/16) and which sectors of it changed since the last flush.
struct ImageDir {
  std::uint32_t key = 0;  // first cluster; 0 for the fixed root
  // In chain order, so byte n of the folder lies in clusters[n / clusterBytes]. An empty list is
  // what newSlot, loadDir and flush take as the sign of the fixed root, which cannot grow.
  std::vector<std::uint32_t> clusters;
  std::vector<std::uint8_t> bytes;
  std::vector<bool> dirty;  // per sector
  // Counted up by the operations that add, remove or rename an entry. It goes into the folder's
  // version, so a caller can tell that the listing may have changed.
  std::uint64_t generation = 1;
  std::string path;  // below the root, for messages

  std::size_t slots() const { return bytes.size() / kEntry; }
  // Points into bytes. When newSlot grows the folder that memory can move, so a pointer taken
  // before such a call must be fetched again after it.
  std::uint8_t* slot(std::size_t i) { return bytes.data() + i * kEntry; }
};

// The state of one file shared by its open handles: its clusters and size as they are now (the
// FAT and the entry on the disk change only when it is committed).
struct ImageOpen {
  // While the file is open this place has to stay its own. That holds because remove, rename and
  // replaceByUnnamed refuse an entry for which isOpen is true.
  ImageDir* dir = nullptr;  // its entry; nullptr while unnamed
  std::size_t index = 0;
  // May include clusters whose FAT entries are still 0. Those are marked in reservedBy until the
  // commit links them.
  std::vector<std::uint32_t> chain;
  std::vector<std::uint32_t> released;  // committed clusters it no longer uses, freed at commit
  std::uint64_t size = 0;
  bool changed = false;   // to be committed
  // setMtime clears it, so that a date set by hand is not replaced by the commit. The next write
  // or truncation sets it again.
  bool stampNow = false;  // its date becomes the time of the commit
};

// Shared by the host object, the open files, the locks and the places handed out, and it ends with
// the last of them. The host below is only pointed to, so it must live longer than all of these.
struct ImageHostFs::Impl {
  HostFs* host = nullptr;
  std::unique_ptr<HostFile> image;
  std::string file;
  int partition = 0;
  bool writeProtected = false;

  // Geometry.
  std::uint64_t base = 0;  // byte offset of the file system in the image
  std::uint32_t sectorBytes = 512, clusterSectors = 1, reserved = 1, fatCount = 2, rootEntries = 0;
  std::uint32_t totalSectors = 0, fatSectors = 0, rootCluster = 0, fsInfoSector = 0, clusterCount = 0;
  int fatType = 12;
  // The three offsets count bytes from base, not from the start of the image, so base has to be
  // added for any access, as clusterOffset does.
  std::uint64_t fatOffset = 0, rootOffset = 0, dataOffset = 0, clusterBytes = 512;
  std::string bootLabel;

  // The FAT as it is to be (fat) and as it is on the disk (disk), with the changed sectors.
  std::vector<std::uint8_t> fat, disk;
  // Sector numbers within one FAT copy. flush writes the same sectors to all copies.
  std::set<std::uint32_t> dirtyFat;
  std::set<ImageDir*> dirtyDirs;  // folders with changed sectors
  std::vector<bool> reservedBy;  // clusters taken by files not committed yet
  // freeCount counts the zero entries of fat, and reserved clusters are still among them. What can
  // be given out is the difference: with 100 free and 30 reserved, 70 remain.
  std::uint32_t freeCount = 0, reservedCount = 0, nextFree = 2;
  // Set when checkFacts has found the sector with both its marks. Without that writeFsInfo leaves
  // the sector alone.
  bool fsInfoValid = false;

  // By first cluster, the key of the folder. The folders are held by pointer, so an ImageDir*
  // stays good while others are added, until its own folder is removed or load clears the map.
  std::map<std::uint32_t, std::unique_ptr<ImageDir>> dirs;
  ImageDir* root = nullptr;
  // Weak, so the map does not keep a file open and the last handle can notice that it is the last.
  // Entries of closed files stay until isOpen, lockFolder or forgetFolders drops them, so a hit
  // must still be locked or tested.
  std::map<std::pair<ImageDir*, std::size_t>, std::weak_ptr<ImageOpen>> opens;
  // Counts handles on files without an entry. These do not appear in opens, yet they hold
  // clusters, so a reload has to wait for them too.
  int unnamedOpen = 0;
  // What load found but can live with. Damage that makes the image unusable is told through load's
  // fault argument instead, and load fails.
  std::vector<std::string> faults;
  // Files whose clusters hold less than their entry's size (a fault told in faults): what they
  // hold, as they read.
  std::map<std::pair<std::uint32_t, std::size_t>, std::uint64_t> shortFiles;
  // Raised by each load and mixed into the versions, so those told before a reload do not match
  // the ones told after it.
  std::uint64_t epoch = 1;

  // Folders locked through this host, by their UpperPath. hostLock, the one lock on the image file
  // itself, is kept as long as this set is not empty.
  std::set<std::string> lockedFolders;
  std::unique_ptr<HostLock> hostLock;

  // --- FAT entries ---
  std::uint32_t endMark() const { return fatType == 12 ? 0xFFF : fatType == 16 ? 0xFFFF : 0x0FFFFFFF; }
  // The eight highest values all end a chain, not just the one written here. For FAT12 these are
  // 0xFF8 to 0xFFF.
  bool isEnd(std::uint32_t v) const { return v >= (endMark() & ~7u); }
  // One below the end marks, such as 0xFF7 for FAT12. checkFacts must not count these clusters as
  // lost.
  bool isBad(std::uint32_t v) const { return v == (endMark() & ~8u); }
  // Numbers start at 2, so the last is clusterCount + 1, and tables indexed by cluster need
  // clusterCount + 2 elements. Free, bad and end values all fail this test.
  bool valid(std::uint32_t c) const { return c >= 2 && c < clusterCount + 2; }

  // FAT12 packs two entries into three bytes. Cluster 3 starts at byte 3 + 1 = 4 and, being odd,
  // takes the upper 12 bits of the pair there; cluster 2 takes the lower 12 at byte 3. For FAT32
  // the top four bits are no part of the number and are masked off.
  std::uint32_t entry(const std::vector<std::uint8_t>& raw, std::uint32_t c) const {
    if (fatType == 12) {
      const std::size_t off = c + c / 2;
      const std::uint32_t v = Get16(&raw[off]);
      return (c & 1) != 0 ? v >> 4 : v & 0xFFF;
    }
    if (fatType == 16) return Get16(&raw[std::size_t{c} * 2]);
    return Get32(&raw[std::size_t{c} * 4]) & 0x0FFFFFFF;
  }
  // Reads the FAT as it is to be, changes not yet written included. flush compares it with disk to
  // find out what has to go out.
  std::uint32_t next(std::uint32_t c) const { return entry(fat, c); }

  // Writes one entry and keeps its neighbour's bits, or the top four of a FAT32 entry. For FAT12,
  // cluster 3 and value 0xABC, the low four bits at byte 4 belong to cluster 2 and stay. It is
  // static so that FormatImage can use it without an open image.
  static void putEntry(int type, std::vector<std::uint8_t>& raw, std::uint32_t c, std::uint32_t v) {
    if (type == 12) {
      const std::size_t off = c + c / 2;
      std::uint32_t old = Get16(&raw[off]);
      old = (c & 1) != 0 ? (old & 0x000F) | (v << 4) : (old & 0xF000) | (v & 0xFFF);
      Put16(&raw[off], old);
    } else if (type == 16) {
      Put16(&raw[std::size_t{c} * 2], v);
    } else {
      std::uint8_t* p = &raw[std::size_t{c} * 4];
      Put32(p, (Get32(p) & 0xF0000000) | (v & 0x0FFFFFFF));
    }
  }

  // Operations change FAT entries through here, which keeps freeCount and dirtyFat in step with
  // them. A putEntry on fat alone would leave the count wrong and the sector unwritten. An entry
  // that already has the value dirties nothing, so a commit may set a whole chain again.
  void setNext(std::uint32_t c, std::uint32_t v) {
    const std::uint32_t was = next(c);
    if (was == v) return;
    if (was == 0) --freeCount;
    if (v == 0) ++freeCount;
    putEntry(fatType, fat, c, v);
    const std::size_t off = fatType == 12 ? c + c / 2 : std::size_t{c} * (fatType / 8);
    const std::size_t width = fatType == 32 ? 4 : 2;
    dirtyFat.insert(static_cast<std::uint32_t>(off / sectorBytes));
    // A FAT12 entry can lie across two sectors: cluster 341 starts at byte 341 + 170 = 511, so
    // with sectors of 512 bytes both sector 0 and sector 1 are marked.
    dirtyFat.insert(static_cast<std::uint32_t>((off + width - 1) / sectorBytes));
  }

  // c must be a valid cluster. Cluster 2 is the first in the data area, and for a smaller number
  // the unsigned difference would wrap round.
  std::uint64_t clusterOffset(std::uint32_t c) const { return base + dataOffset + std::uint64_t{c - 2} * clusterBytes; }

  // A free cluster nobody has taken, from the last one found onwards; 0 when there is none.
  std::uint32_t findFree() {
    // With every free cluster spoken for, the scan of the whole FAT below is spared.
    if (freeCount <= reservedCount) return 0;
    for (std::uint32_t n = 0; n < clusterCount; ++n) {
      std::uint32_t c = nextFree + n;
      // Goes on from the start of the disk: with 10 clusters, numbered 2 to 11, and nextFree at
      // 10, the order is 10, 11, 2, 3 and so on.
      if (c >= clusterCount + 2) c -= clusterCount;
      if (next(c) == 0 && !reservedBy[c]) {
        // nextFree stays within the valid numbers. The cluster itself is not marked: the caller
        // has to reserve it or link it before the next call, or a later scan may return it again.
        nextFree = c + 1 >= clusterCount + 2 ? 2 : c + 1;
        return c;
      }
    }
    return 0;
  }

  // --- reading and writing the image ---
  FsError readAt(std::uint64_t offset, void* buf, std::size_t n) {
    std::size_t got = 0;
    if (FsError e = image->read(offset, buf, n, got); e != FsError::None) return e;
    // load has checked that the image covers the whole file system, so a read that comes back
    // short is a failure and not an end of file.
    if (got != n) return FsError::IoError;
    return FsError::None;
  }
  // The way by which this host writes to the image. The protection is tested here once more, and
  // both counters move before the write, so a write that fails halfway is counted too.
  FsError writeAt(std::uint64_t offset, const void* buf, std::size_t n) {
    if (writeProtected) return FsError::AccessDenied;
    unsynced = true;
    ++changes;
    return image->write(offset, buf, n);
  }
  // A barrier between the steps of a flush: what was written reaches the disk before the next.
  FsError barrier() {
    // Costs nothing when there has been no write since the last one, so steps that turn out empty
    // add no sync.
    if (!unsynced) return FsError::None;
    unsynced = false;
    return image->sync();
  }
  bool unsynced = false;  // written since the last sync
  // Writes to the image file and readings of it (load), for the places handed out (placeOf).
  std::uint64_t changes = 0;

  // Reads or writes [offset, offset + n) of a file whose clusters are chain, one host call per
  // run of adjacent clusters.
  template <class Io>
  FsError clusterIo(const std::vector<std::uint32_t>& chain, std::uint64_t offset, std::uint64_t n, Io&& io) {
    // The chain must cover offset + n, as chain[k] is not checked. With clusters of 512 bytes,
    // chain {5, 6, 9}, offset 100 and n 1200, the first call takes 924 bytes from cluster 5 on,
    // the second 276 bytes at cluster 9.
    std::uint64_t done = 0;
    while (done < n) {
      const std::uint64_t at = offset + done;
      std::size_t k = static_cast<std::size_t>(at / clusterBytes);
      const std::uint64_t within = at % clusterBytes;
      std::size_t last = k;
      // Adds the next cluster while it is adjacent on the disk and the run does not yet cover what
      // is left. For a short access in a long chain this stops early.
      while (last + 1 < chain.size() && chain[last + 1] == chain[last] + 1 &&
             (last + 1 - k) * clusterBytes - within < n - done)
        ++last;
      const std::uint64_t run = std::min<std::uint64_t>((last + 1 - k) * clusterBytes - within, n - done);
      if (FsError e = io(clusterOffset(chain[k]) + within, done, static_cast<std::size_t>(run)); e != FsError::None)
        return e;
      done += run;
    }
    return FsError::None;
  }

  // --- loading and checking ---
  FsError load(std::string& fault);
  FsError loadDir(ImageDir& dir, std::vector<std::uint32_t>& owner, std::vector<std::string>& owners,
                  std::vector<ImageDir*>& todo, std::string& fault);
  void checkFacts(const std::vector<std::uint32_t>& owner);
  std::string label();

  // --- paths ---
  struct Found {
    // Tells only of the way to the folder. A last name that is missing is no error here: exists is
    // false, and the caller decides whether that is NotFound or a place for a new entry.
    FsError error = FsError::None;
    ImageDir* dir = nullptr;  // the folder holding it
    // Means something only when exists is set; otherwise it may be npos or 0.
    std::size_t index = 0;
    bool exists = false;
    bool isRoot = false;
    // Kept as the caller wrote it, valid or not, so that those who create an entry can answer
    // BadName.
    std::string leaf;
  };
  std::size_t find(ImageDir& dir, const std::array<std::uint8_t, 11>& name);
  ImageDir* dirOf(const std::uint8_t* raw);
  Found locate(const std::string& below);
  ImageDir* folder(const std::string& below, FsError& error);

  // --- changes ---
  std::vector<std::size_t> longNameSlots(ImageDir& dir, std::size_t index);
  void markDirty(ImageDir& dir, std::size_t index);
  void deleteSlot(ImageDir& dir, std::size_t index);
  FsError newSlot(ImageDir& dir, std::size_t& index);
  void freeChain(std::uint32_t first);
  FsError flush();
  FsError commit(ImageOpen& state);
  // The unnamed file's state given the entry at index, then committed with its times now.
  FsError nameUnnamed(const std::shared_ptr<ImageOpen>& state, ImageDir* dir, std::size_t index);
  // The unnamed file given a new entry at the place found (which must not exist).
  FsError linkNew(const std::shared_ptr<ImageOpen>& state, const Found& f);
  std::shared_ptr<ImageOpen> openState(ImageDir* dir, std::size_t index);
  bool isOpen(ImageDir* dir, std::size_t index);
  FsError writeFsInfo();
  // Does nothing for a cluster that is not reserved. commit relies on this when it runs over a
  // whole chain in which old and new clusters are mixed.
  void unreserve(std::uint32_t c) {
    if (reservedBy[c]) {
      reservedBy[c] = false;
      --reservedCount;
    }
  }
  std::uint64_t versionOf(ImageDir& dir, std::size_t index);
};

namespace {

// The boot sector's BPB, when it is one.
bool LooksLikeBpb(const std::uint8_t* b) {
  // A quick test for a plain file system as against a partition table. The sector count and the
  // FAT size each have a 16 bit field that is 0 when the 32 bit one applies. load checks the finer
  // points afterwards.
  const std::uint32_t bps = Get16(b + 11);
  const std::uint32_t spc = b[13];
  const std::uint32_t total = Get16(b + 19) != 0 ? Get16(b + 19) : Get32(b + 32);
  const std::uint32_t fatSize = Get16(b + 22) != 0 ? Get16(b + 22) : Get32(b + 36);
  return (bps == 512 || bps == 1024 || bps == 2048 || bps == 4096) && PowerOfTwo(spc) && spc <= 128 &&
         Get16(b + 14) != 0 && b[16] != 0 && total != 0 && fatSize != 0;
}

bool FatPartitionType(std::uint8_t t) { return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x0C || t == 0x0E; }

}  // namespace

// Replaces all that is known of the disk. The folders are destroyed, so no open file may still
// point to one: lockFolder and forgetFolders make sure of that before they call. Damage that
// forbids use ends it with fault set, lesser damage is gathered in faults.
FsError ImageHostFs::Impl::load(std::string& fault) {
  dirs.clear();
  dirtyDirs.clear();
  root = nullptr;
  faults.clear();
  shortFiles.clear();
  dirtyFat.clear();
  // Versions and places handed out earlier stop matching from here on, even if the image turns out
  // to be the same.
  ++epoch;
  ++changes;
  std::uint64_t imageSize = 0;
  if (FsError e = image->size(imageSize); e != FsError::None) {
    fault = "cannot be read";
    return e;
  }
  std::array<std::uint8_t, 512> first{};
  if (imageSize < 512 || readAt(0, first.data(), 512) != FsError::None) {
    fault = "the image is too short for a boot sector";
    return FsError::IoError;
  }
  base = 0;
  // When a partition was asked for, the first sector is read as a partition table even if it could
  // pass for a boot sector.
  if (partition != 0 || !LooksLikeBpb(first.data())) {
    bool table = first[510] == 0x55 && first[511] == 0xAA;
    // The closing mark alone is found on boot sectors as well, so the status bytes of all four
    // entries must be plausible too.
    for (int k = 0; k < 4 && table; ++k) table = (first[446 + 16 * k] & 0x7F) == 0;  // status 0x00 or 0x80
    if (!table) {
      fault = "bad boot sector";
      return FsError::IoError;
    }
    int chosen = 0;
    for (int k = 1; k <= 4 && chosen == 0; ++k) {
      const std::uint8_t* p = first.data() + 446 + 16 * (k - 1);
      // A partition asked for by number is taken as it is, and its type is judged below so that
      // the message can name it. Without a number the first one with a FAT type and a start other
      // than 0 is taken.
      if (partition == k || (partition == 0 && FatPartitionType(p[4]) && Get32(p + 8) != 0)) chosen = k;
    }
    if (chosen == 0) {
      fault = partition == 0 ? "bad boot sector (no FAT file system, no FAT partition)"
                             : "there is no partition " + std::to_string(partition);
      return FsError::IoError;
    }
    const std::uint8_t* p = first.data() + 446 + 16 * (chosen - 1);
    if (!FatPartitionType(p[4])) {
      char type[8];
      std::snprintf(type, sizeof type, "0x%02X", p[4]);
      fault = "partition " + std::to_string(chosen) + " is no FAT partition (type " + type + ")";
      return FsError::IoError;
    }
    // Remembered, so a later load goes to the same partition and facts() can tell which one it
    // was.
    partition = chosen;
    // The table counts in units of 512 bytes, whatever sector size the file system inside
    // declares.
    base = std::uint64_t{Get32(p + 8)} * 512;
    if (base + 512 > imageSize || readAt(base, first.data(), 512) != FsError::None) {
      fault = "the image is truncated before partition " + std::to_string(chosen);
      return FsError::IoError;
    }
    if (!LooksLikeBpb(first.data())) {
      fault = "bad boot sector in partition " + std::to_string(chosen);
      return FsError::IoError;
    }
  }
  const std::uint8_t* b = first.data();
  sectorBytes = Get16(b + 11);
  clusterSectors = b[13];
  reserved = Get16(b + 14);
  fatCount = b[16];
  rootEntries = Get16(b + 17);
  totalSectors = Get16(b + 19) != 0 ? Get16(b + 19) : Get32(b + 32);
  const std::uint32_t fatSize16 = Get16(b + 22);
  fatSectors = fatSize16 != 0 ? fatSize16 : Get32(b + 36);
  // Rounded up to whole sectors: 224 entries take 7168 bytes, so 14 sectors of 512. With no fixed
  // root it is 0.
  const std::uint64_t rootSectors = (std::uint64_t{rootEntries} * kEntry + sectorBytes - 1) / sectorBytes;
  const std::uint64_t firstData = reserved + std::uint64_t{fatCount} * fatSectors + rootSectors;
  // At least one cluster has to fit. The test also keeps the subtraction below from going under
  // zero.
  if (fatCount > 4 || firstData + clusterSectors > totalSectors) {
    fault = "bad BPB (the FATs and the root leave no room for data)";
    return FsError::IoError;
  }
  const std::uint64_t count = (totalSectors - firstData) / clusterSectors;
  // The number of clusters alone decides the type; the type text in the boot sector is not looked
  // at. A disk of 2880 sectors with 1 + 2 * 9 + 14 = 33 before the data has 2847 clusters of one
  // sector, so FAT12.
  fatType = count < 4085 ? 12 : count < 65525 ? 16 : 32;
  // FAT32 has neither a 16 bit FAT size nor a fixed root, the other types have both. A boot sector
  // that mixes them is refused, since the offsets below would be wrong.
  if (count > 0x0FFFFFF5 || (fatType == 32) != (fatSize16 == 0) || (fatType == 32) != (rootEntries == 0)) {
    fault = "the cluster count " + std::to_string(count) + " does not fit the FAT type";
    return FsError::IoError;
  }
  clusterCount = static_cast<std::uint32_t>(count);
  const std::uint64_t fatBytes = std::uint64_t{fatSectors} * sectorBytes;
  // The entries for all clusters and the two unused numbers before them. This is what lets entry()
  // and putEntry() index the FAT without a check: 2847 clusters need 2849 * 3 / 2 + 1 = 4274
  // bytes, and nine sectors give 4608.
  const std::uint64_t needed = fatType == 12 ? (std::uint64_t{clusterCount} + 2) * 3 / 2 + 1
                                             : (std::uint64_t{clusterCount} + 2) * (fatType / 8);
  if (fatBytes < needed) {
    fault = "the FAT is too small for " + std::to_string(clusterCount) + " clusters";
    return FsError::IoError;
  }
  clusterBytes = std::uint64_t{clusterSectors} * sectorBytes;
  fatOffset = std::uint64_t{reserved} * sectorBytes;
  rootOffset = fatOffset + std::uint64_t{fatCount} * fatBytes;
  dataOffset = firstData * sectorBytes;
  const std::uint64_t end = base + std::uint64_t{totalSectors} * sectorBytes;
  // Checked once against the declared size, so cluster offsets derived later lie within the image.
  if (imageSize < end) {
    fault = "the image is truncated (" + std::to_string(imageSize) + " of " + std::to_string(end) + " bytes)";
    return FsError::IoError;
  }
  const std::size_t labelAt = fatType == 32 ? 71 : 43;
  const std::size_t sigAt = fatType == 32 ? 66 : 38;
  bootLabel.clear();
  // This mark tells that the label field is present at all; without it the bytes there could be
  // anything.
  if (b[sigAt] == 0x29) {
    bootLabel.assign(reinterpret_cast<const char*>(b + labelAt), 11);
    while (!bootLabel.empty() && bootLabel.back() == ' ') bootLabel.pop_back();
    // The text that stands for no label, as FormatImage writes it too.
    if (bootLabel == "NO NAME") bootLabel.clear();
  }
  // On FAT32 the root is a chain like any folder's and its first cluster is its key. On the others
  // it stays 0, the key of the fixed root.
  rootCluster = fatType == 32 ? Get32(b + 44) & 0x0FFFFFFF : 0;
  fsInfoSector = fatType == 32 ? Get16(b + 48) : 0;

  // The first FAT copy is the one used. checkFacts compares the others with it and reports a
  // difference, and flush writes to all of them.
  fat.assign(static_cast<std::size_t>(fatBytes), 0);
  if (FsError e = readAt(base + fatOffset, fat.data(), fat.size()); e != FsError::None) {
    fault = "the FAT cannot be read";
    return e;
  }
  // Both start out equal. disk follows at the end of a flush, so until then the difference between
  // the two is what is still to be written.
  disk = fat;
  freeCount = 0;
  for (std::uint32_t c = 2; c < clusterCount + 2; ++c)
    if (next(c) == 0) ++freeCount;
  reservedBy.assign(std::size_t{clusterCount} + 2, false);
  reservedCount = 0;
  nextFree = 2;

  // Every directory, from the root down; each cluster may be owned by one chain only.
  std::vector<std::uint32_t> owner(std::size_t{clusterCount} + 2, 0);
  std::vector<std::string> owners(1);
  auto rootDir = std::make_unique<ImageDir>();
  if (fatType == 32) {
    if (!valid(rootCluster)) {
      fault = "the root folder's cluster " + std::to_string(rootCluster) + " is outside the disk";
      return FsError::IoError;
    }
    rootDir->key = rootCluster;
    std::uint32_t c = rootCluster;
    owners.emplace_back("the root folder");
    // Each pass either claims a cluster nobody had or returns, so the walk ends even on a chain
    // that runs in a circle.
    for (;;) {
      if (owner[c] != 0) {
        fault = "FAT chain of the root folder loops at cluster " + std::to_string(c);
        return FsError::IoError;
      }
      owner[c] = 1;
      rootDir->clusters.push_back(c);
      const std::uint32_t n = next(c);
      if (isEnd(n)) break;
      if (!valid(n)) {
        fault = "FAT chain of the root folder runs past the end at cluster " + std::to_string(c);
        return FsError::IoError;
      }
      c = n;
    }
    if (rootDir->clusters.size() * clusterBytes / kEntry > kMaxDirEntries) {
      fault = "the root folder is too large";
      return FsError::IoError;
    }
  }
  root = rootDir.get();
  dirs[rootDir->key] = std::move(rootDir);
  // A list of folders still to read, in place of recursion, so the depth of the tree does not use
  // up the stack. A folder gets here after its clusters are claimed, so none is read twice.
  std::vector<ImageDir*> todo{root};
  while (!todo.empty()) {
    ImageDir* d = todo.back();
    todo.pop_back();
    if (FsError e = loadDir(*d, owner, owners, todo, fault); e != FsError::None) return e;
  }
  // Needs owner complete: before the last folder is read, clusters of files not yet seen would
  // look lost.
  checkFacts(owner);
  return FsError::None;
}

FsError ImageHostFs::Impl::loadDir(ImageDir& dir, std::vector<std::uint32_t>& owner, std::vector<std::string>& owners,
                                   std::vector<ImageDir*>& todo, std::string& fault) {
  // Without clusters it is the fixed root, which lies in one piece between the FATs and the data.
  if (dir.clusters.empty()) {
    dir.bytes.assign(std::size_t{rootEntries} * kEntry, 0);
    if (readAt(base + rootOffset, dir.bytes.data(), dir.bytes.size()) != FsError::None) {
      fault = "the root folder cannot be read";
      return FsError::IoError;
    }
  } else {
    dir.bytes.assign(dir.clusters.size() * clusterBytes, 0);
    // Runs of adjacent clusters in one read each.
    FsError e = clusterIo(dir.clusters, 0, dir.bytes.size(), [&](std::uint64_t at, std::uint64_t done, std::size_t n) {
      return readAt(at, dir.bytes.data() + done, n);
    });
    if (e != FsError::None) {
      fault = "the folder " + dir.path + " cannot be read";
      return FsError::IoError;
    }
  }
  // One flag per sector, all clear, as memory and disk agree at this point.
  dir.dirty.assign((dir.bytes.size() + sectorBytes - 1) / sectorBytes, false);
  for (std::size_t i = 0; i < dir.slots(); ++i) {
    const std::uint8_t* raw = dir.slot(i);
    // A first byte of 0 ends the folder. Slots after it may hold old bytes and are not looked at.
    if (raw[0] == 0) break;
    // The "." and ".." entries have to be passed over: they name clusters already claimed by the
    // folder itself and its parent, and would be reported as a loop.
    if (raw[0] == kDeleted || raw[11] == kLongName || (raw[11] & kLabel) != 0 || raw[0] == '.') continue;
    const std::string path = (dir.path.empty() ? "" : dir.path + "/") + NameOf(raw);
    // The upper half of the number counts on FAT32 only: halves of 1 and 2 give cluster 65538.
    std::uint32_t c = Get16(raw + 26) | (fatType == 32 ? std::uint32_t{Get16(raw + 20)} << 16 : 0);
    const bool isDir = (raw[11] & kDirectory) != 0;
    const std::uint32_t size = Get32(raw + 28);
    // Normal for an empty file. A folder must have a cluster, since dirOf finds it by that number.
    // A file with a size but no clusters is only noted, and stat tells it as empty.
    if (c == 0) {
      if (isDir) {
        fault = "the folder " + path + " has no cluster";
        return FsError::IoError;
      }
      if (size != 0) {
        faults.push_back(path + " has a size of " + std::to_string(size) + " but no clusters");
        shortFiles[{dir.key, i}] = 0;
      }
      continue;
    }
    if (!valid(c)) {
      fault = "the entry of " + path + " points outside the disk (cluster " + std::to_string(c) + ")";
      return FsError::IoError;
    }
    const auto id = static_cast<std::uint32_t>(owners.size());
    owners.push_back(path);
    std::vector<std::uint32_t> chain;
    for (;;) {
      // Its own number means that the chain came back to itself; any other that it ran into
      // someone else's clusters. The two get different messages.
      if (owner[c] == id) {
        fault = (isDir ? "FAT chain of the folder " : "FAT chain of ") + path + " loops at cluster " + std::to_string(c);
        return FsError::IoError;
      }
      if (owner[c] != 0) {
        // Met at the very first cluster, the folder as a whole lies where another chain does, such
        // as a folder entry that points to its own parent.
        if (isDir && chain.empty()) {
          fault = "the folder " + path + " loops back to " + owners[owner[c]];
        } else {
          fault = "FAT chain of " + path + " crosses the chain of " + owners[owner[c]] + " at cluster " +
                  std::to_string(c);
        }
        return FsError::IoError;
      }
      owner[c] = id;
      chain.push_back(c);
      const std::uint32_t n = next(c);
      if (isEnd(n)) break;
      // Catches numbers beyond the disk as well as a chain that leads into a free or bad entry.
      if (!valid(n)) {
        fault = "FAT chain of " + path + " runs past the end at cluster " + std::to_string(c);
        return FsError::IoError;
      }
      c = n;
    }
    if (isDir) {
      if (chain.size() * clusterBytes / kEntry > kMaxDirEntries) {
        fault = "the folder " + path + " is too large";
        return FsError::IoError;
      }
      auto sub = std::make_unique<ImageDir>();
      sub->key = chain.front();
      sub->clusters = std::move(chain);
      sub->path = path;
      // The address is taken before the map becomes the owner. Moving the unique_ptr does not move
      // the folder, so the pointer in the list stays good.
      todo.push_back(sub.get());
      dirs[sub->key] = std::move(sub);
    } else if (std::uint64_t{size} > chain.size() * clusterBytes) {
      faults.push_back("FAT chain of " + path + " is shorter than its size");
      // The file is then told as long as its clusters reach: with a size of 1500 and two clusters
      // of 512 bytes, 1024.
      shortFiles[{dir.key, i}] = chain.size() * clusterBytes;
    } else if ((std::uint64_t{size} + clusterBytes - 1) / clusterBytes < chain.size()) {
      faults.push_back("FAT chain of " + path + " is longer than its size");
    }
  }
  return FsError::None;
}

// Gathers what does not prevent use: clusters in use that no chain claimed, FAT copies that
// differ, and a stored free count that disagrees with the FAT.
void ImageHostFs::Impl::checkFacts(const std::vector<std::uint32_t>& owner) {
  std::uint32_t lost = 0;
  for (std::uint32_t c = 2; c < clusterCount + 2; ++c) {
    const std::uint32_t v = next(c);
    if (v != 0 && !isBad(v) && owner[c] == 0) ++lost;
  }
  if (lost != 0) faults.push_back(std::to_string(lost) + " lost clusters (used in the FAT, in no file)");
  std::vector<std::uint8_t> copy(fat.size());
  for (std::uint32_t k = 1; k < fatCount; ++k) {
    // A copy that cannot be read is passed over without a note, since the first one is in memory
    // already.
    if (readAt(base + fatOffset + k * fat.size(), copy.data(), copy.size()) != FsError::None) continue;
    // Only the entries of the clusters count: the bytes after the last one are not used.
    bool same = true;
    for (std::uint32_t c = 2; c < clusterCount + 2 && same; ++c) same = entry(copy, c) == entry(fat, c);
    if (!same) faults.push_back("the FAT copies differ");
  }
  fsInfoValid = false;
  // The sector must lie in the reserved area, or the write of the counts in writeFsInfo could hit
  // a FAT or a file.
  if (fatType == 32 && fsInfoSector != 0 && fsInfoSector < reserved) {
    std::vector<std::uint8_t> info(sectorBytes);
    if (readAt(base + std::uint64_t{fsInfoSector} * sectorBytes, info.data(), info.size()) == FsError::None &&
        Get32(info.data()) == 0x41615252 && Get32(info.data() + 484) == 0x61417272) {
      fsInfoValid = true;
      const std::uint32_t told = Get32(info.data() + 488);
      // All bits set means that the count is not known, which is no fault.
      if (told != 0xFFFFFFFF && told != freeCount)
        faults.push_back("the FSInfo free count is " + std::to_string(told) + ", the FAT has " +
                         std::to_string(freeCount) + " free clusters");
    }
  }
}

// The label entry in the root goes before the one in the boot sector, which is the answer only
// when the root has none. An entry of blanks still counts as an entry and gives an empty label.
std::string ImageHostFs::Impl::label() {
  for (std::size_t i = 0; i < root->slots(); ++i) {
    const std::uint8_t* raw = root->slot(i);
    if (raw[0] == 0) break;
    if (raw[0] == kDeleted || raw[11] == kLongName || (raw[11] & kLabel) == 0) continue;
    std::string text(reinterpret_cast<const char*>(raw), 11);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  return bootLabel;
}

// The slot of a name as ShortName makes it, or npos. Labels are skipped, so a file may bear the
// same name as the disk.
std::size_t ImageHostFs::Impl::find(ImageDir& dir, const std::array<std::uint8_t, 11>& name) {
  for (std::size_t i = 0; i < dir.slots(); ++i) {
    const std::uint8_t* raw = dir.slot(i);
    if (raw[0] == 0) break;
    if (raw[0] == kDeleted || raw[11] == kLongName || (raw[11] & kLabel) != 0) continue;
    if (SameName(raw, name)) return i;
  }
  return std::string::npos;
}

// Looks up the folder by the entry's first cluster. The caller has to test the directory bit
// first: an empty file has cluster 0, which on FAT12 and FAT16 is the key of the fixed root.
ImageDir* ImageHostFs::Impl::dirOf(const std::uint8_t* raw) {
  const std::uint32_t c = Get16(raw + 26) | (fatType == 32 ? std::uint32_t{Get16(raw + 20)} << 16 : 0);
  auto it = dirs.find(c);
  return it == dirs.end() ? nullptr : it->second.get();
}

// Walks all parts but the last, each of which must be a folder. For "GAMES/KAV/A.TXT" dir ends as
// the folder KAV and leaf as "A.TXT". The root has no entry, so for it dir stays null and callers
// must test isRoot before they touch a slot.
ImageHostFs::Impl::Found ImageHostFs::Impl::locate(const std::string& below) {
  Found f;
  const std::vector<std::string> parts = PartsOf(below);
  if (parts.empty()) {
    f.isRoot = true;
    f.exists = true;
    return f;
  }
  ImageDir* dir = root;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    std::array<std::uint8_t, 11> name{};
    const std::size_t i = ShortName(parts[k], name) ? find(*dir, name) : std::string::npos;
    if (i == std::string::npos || (dir->slot(i)[11] & kDirectory) == 0 || dirOf(dir->slot(i)) == nullptr) {
      f.error = FsError::PathNotFound;
      return f;
    }
    dir = dirOf(dir->slot(i));
  }
  f.dir = dir;
  f.leaf = parts.back();
  std::array<std::uint8_t, 11> name{};
  // A name that DOS could not store is simply not there. Those who want to create it find out by
  // calling ShortName on leaf themselves.
  if (ShortName(f.leaf, name)) {
    f.index = find(*dir, name);
    f.exists = f.index != std::string::npos;
  }
  return f;
}

// The folder a path names, for callers that need its contents. A missing name and a file where a
// folder is wanted both give PathNotFound.
ImageDir* ImageHostFs::Impl::folder(const std::string& below, FsError& error) {
  const Found f = locate(below);
  error = f.error;
  if (f.error != FsError::None) return nullptr;
  if (f.isRoot) return root;
  if (!f.exists) {
    error = FsError::PathNotFound;
    return nullptr;
  }
  const std::uint8_t* raw = f.dir->slot(f.index);
  ImageDir* d = (raw[11] & kDirectory) != 0 ? dirOf(raw) : nullptr;
  if (d == nullptr) error = FsError::PathNotFound;
  return d;
}

std::vector<std::size_t> ImageHostFs::Impl::longNameSlots(ImageDir& dir, std::size_t index) {
  std::vector<std::size_t> out;
  // Taken from the name as it stands in the slot, so this has to be called before that name is
  // overwritten or marked deleted. Otherwise the pieces no longer match and would be left behind.
  const std::uint8_t sum = LongNameChecksum(dir.slot(index));
  // The pieces lie directly before their short entry, so the search runs backwards and stops at
  // the first slot that does not belong. For slot 0 it does not start.
  for (std::size_t j = index; j-- > 0;) {
    const std::uint8_t* raw = dir.slot(j);
    if (raw[11] != kLongName || raw[0] == kDeleted || raw[0] == 0 || raw[13] != sum) break;
    out.push_back(j);
    if ((raw[0] & 0x40) != 0) break;  // the first of the name's entries
  }
  return out;
}

// Both marks are needed: flush finds the folder through dirtyDirs and the sectors through dirty.
// With sectors of 512 bytes slot 20 starts at byte 640, so sector 1. A slot does not cross
// sectors, as 32 divides the sector size.
void ImageHostFs::Impl::markDirty(ImageDir& dir, std::size_t index) {
  dir.dirty[index * kEntry / sectorBytes] = true;
  dirtyDirs.insert(&dir);
}

// Takes an entry out together with its long name. The file's clusters are not freed here; the
// caller does that with the first cluster it has read from the entry.
void ImageHostFs::Impl::deleteSlot(ImageDir& dir, std::size_t index) {
  for (std::size_t j : longNameSlots(dir, index)) {
    dir.slot(j)[0] = kDeleted;
    markDirty(dir, j);
  }
  dir.slot(index)[0] = kDeleted;
  markDirty(dir, index);
  // Keyed by place, so a new file in this slot would otherwise be given the old one's limit.
  shortFiles.erase({dir.key, index});
  ++dir.generation;
}

// A free slot for a new entry, the folder grown by a cluster when it has none.
FsError ImageHostFs::Impl::newSlot(ImageDir& dir, std::size_t& index) {
  // The slot found is neither filled nor marked dirty, and the generation is not raised: all that
  // is left to the caller. Where the folder ends at slot 5, slot 6 becomes the new end mark if it
  // held anything, and 5 is returned.
  for (std::size_t i = 0; i < dir.slots(); ++i) {
    std::uint8_t* raw = dir.slot(i);
    if (raw[0] == kDeleted) {
      index = i;
      return FsError::None;
    }
    if (raw[0] == 0) {
      // The end of the folder moves one on; what lay after the end stays unseen.
      if (i + 1 < dir.slots() && dir.slot(i + 1)[0] != 0) {
        dir.slot(i + 1)[0] = 0;
        markDirty(dir, i + 1);
      }
      index = i;
      return FsError::None;
    }
  }
  // The fixed root has no chain to lengthen, so it is full when its slots are.
  if (dir.clusters.empty() || dir.slots() + clusterBytes / kEntry > kMaxDirEntries) return FsError::DiskFull;
  const std::uint32_t c = findFree();
  if (c == 0) return FsError::DiskFull;
  // The new cluster is written empty before the FAT links it in.
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>(clusterBytes), 0);
  if (FsError e = writeAt(clusterOffset(c), zeros.data(), zeros.size()); e != FsError::None) return e;
  // Done after the write of the empty cluster has succeeded, so a failure above leaves the FAT and
  // the folder as they were.
  setNext(dir.clusters.back(), c);
  setNext(c, endMark());
  dir.clusters.push_back(c);
  // The number of slots before the growth is the index of the first one in the new cluster.
  index = dir.slots();
  dir.bytes.insert(dir.bytes.end(), zeros.begin(), zeros.end());
  dir.dirty.resize((dir.bytes.size() + sectorBytes - 1) / sectorBytes, false);
  return FsError::None;
}

// Frees from the given cluster to the end of its chain. For 0, an empty file's first cluster,
// nothing happens. The link is read before it is cleared, and meeting a free entry ends the walk.
void ImageHostFs::Impl::freeChain(std::uint32_t c) {
  while (valid(c)) {
    const std::uint32_t n = next(c);
    if (n == 0) break;
    setNext(c, 0);
    if (isEnd(n)) break;
    c = n;
  }
}

// Writes the two adjacent counts in place and leaves the rest of the sector as it is. Clusters
// reserved by files not yet committed count as free here, as they do in the FAT on the disk.
FsError ImageHostFs::Impl::writeFsInfo() {
  if (!fsInfoValid) return FsError::None;
  std::array<std::uint8_t, 8> counts{};
  Put32(counts.data(), freeCount);
  Put32(counts.data() + 4, nextFree);
  return writeAt(base + std::uint64_t{fsInfoSector} * sectorBytes + 488, counts.data(), counts.size());
}

// Writes what the operation changed: the FAT entries that become used (both copies), then the
// folders, then the entries that become free, then the FSInfo counts, then a sync. Ending
// signals wait meanwhile, so one lands between operations.
FsError ImageHostFs::Impl::flush() {
  if (dirtyFat.empty() && dirtyDirs.empty()) return FsError::None;
  const EndingSignalsHeld held;
  // The data of the files first.
  if (FsError e = barrier(); e != FsError::None) return e;
  // Writes the given sectors to each FAT copy in turn, adjacent ones in one call: for sectors 3,
  // 4, 5 and 9 there are two writes per copy.
  auto writeFat = [&](const std::vector<std::uint8_t>& raw, const std::set<std::uint32_t>& sectors) -> FsError {
    for (std::uint32_t k = 0; k < fatCount; ++k) {
      for (auto it = sectors.begin(); it != sectors.end();) {
        const std::uint32_t from = *it;
        std::uint32_t to = from;
        while (++it != sectors.end() && *it == to + 1) ++to;
        const std::uint64_t off = std::uint64_t{from} * sectorBytes;
        const std::size_t n = std::size_t{to - from + 1} * sectorBytes;
        if (FsError e = writeAt(base + fatOffset + k * fat.size() + off, raw.data() + off, n); e != FsError::None)
          return e;
      }
    }
    return FsError::None;
  };
  // First the FAT without the entries that cut a chain short (a cluster freed, or a link that
  // becomes the chain's end): those follow the folders, so that no entry ever names a chain
  // shorter than its file. The rest (chains made or lengthened) go before the folders.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> later;  // cluster, value to be
  std::set<std::uint32_t> laterSectors;
  const std::uint32_t bits = fatType == 12 ? 12 : fatType == 16 ? 16 : 32;
  for (std::uint32_t s : dirtyFat) {
    // The entries that may touch this sector, taken a little wide at the end. For FAT12 and 512
    // bytes, sector 1 gives 341 to 683, and entry 341 indeed begins in sector 0. An entry met
    // again through the next sector does no harm, as it is given the same value.
    const std::uint64_t lo = std::uint64_t{s} * sectorBytes * 8 / bits;
    const std::uint64_t hi = (std::uint64_t{s} + 1) * sectorBytes * 8 / bits + 1;
    for (std::uint64_t k = std::max<std::uint64_t>(lo, 2) ; k <= hi && k < clusterCount + 2; ++k) {
      const auto c = static_cast<std::uint32_t>(k);
      const std::uint32_t was = entry(disk, c), now = entry(fat, c);
      // If a file of clusters 5, 6, 7 is cut to 5 alone, 5 turns from a link into an end and 6 and
      // 7 become free, so all three wait. Where 5 was the end and now leads to 8, nothing is cut
      // and the change goes out first.
      const bool cut = (was != 0 && now == 0) || (valid(was) && isEnd(now));
      if (!cut || (!later.empty() && later.back().first == c)) continue;
      later.emplace_back(c, now);
      const std::size_t off = fatType == 12 ? c + c / 2 : std::size_t{c} * (fatType / 8);
      laterSectors.insert(static_cast<std::uint32_t>(off / sectorBytes));
      laterSectors.insert(static_cast<std::uint32_t>((off + (fatType == 32 ? 3 : 1)) / sectorBytes));
    }
  }
  if (!dirtyFat.empty()) {
    // Puts the old values back into fat for the time of the first write, so that a sector holding
    // both kinds of change goes out with only the first kind done.
    for (const auto& [c, now] : later) putEntry(fatType, fat, c, entry(disk, c));
    std::set<std::uint32_t> changed;
    for (std::uint32_t s : dirtyFat) {
      const std::size_t off = std::size_t{s} * sectorBytes;
      // A sector in which all changes wait is now the same as on the disk and needs no write yet.
      if (std::memcmp(fat.data() + off, disk.data() + off, sectorBytes) != 0) changed.insert(s);
    }
    const FsError e = writeFat(fat, changed);
    // Restored before the error is looked at, so that memory holds the intended FAT even when the
    // write failed.
    for (const auto& [c, now] : later) putEntry(fatType, fat, c, now);
    if (e != FsError::None) return e;
    // The new links must be on the disk before a folder entry names them.
    if (FsError b = barrier(); b != FsError::None) return b;
  }
  for (ImageDir* dir : dirtyDirs) {
    for (std::size_t s = 0; s < dir->dirty.size(); ++s) {
      if (!dir->dirty[s]) continue;
      std::size_t e = s;
      const std::uint64_t at = s * sectorBytes;
      std::uint64_t where = 0;
      if (dir->clusters.empty()) {
        where = base + rootOffset + at;
        while (e + 1 < dir->dirty.size() && dir->dirty[e + 1]) ++e;
      } else {
        where = clusterOffset(dir->clusters[at / clusterBytes]) + at % clusterBytes;
        // Within one cluster only: the next may lie elsewhere.
        while (e + 1 < dir->dirty.size() && dir->dirty[e + 1] && (e + 1) % clusterSectors != 0) ++e;
      }
      const std::size_t n = (e - s + 1) * sectorBytes;
      if (FsError err = writeAt(where, dir->bytes.data() + at, n); err != FsError::None) return err;
      // Cleared run by run, so after an error the sectors already written are not written again.
      // The sets dirtyFat and dirtyDirs stay until the writes of both are through, which lets the
      // next flush take up the rest.
      for (std::size_t k = s; k <= e; ++k) dir->dirty[k] = false;
      s = e;
    }
  }
  if (!laterSectors.empty()) {
    // Clusters must not become free on the disk while an entry there could still name them, so the
    // folders have to arrive first.
    if (FsError e = barrier(); e != FsError::None) return e;
    if (FsError e = writeFat(fat, laterSectors); e != FsError::None) return e;
  }
  for (std::uint32_t s : dirtyFat) {
    const std::size_t off = std::size_t{s} * sectorBytes;
    std::memcpy(disk.data() + off, fat.data() + off, sectorBytes);
  }
  dirtyFat.clear();
  dirtyDirs.clear();
  if (FsError e = writeFsInfo(); e != FsError::None) return e;
  return barrier();
}

// A number that changes when the entry, its place, a folder's contents or the size of an open file
// changes. The size is needed apart from the entry because the entry lags behind until the commit.
std::uint64_t ImageHostFs::Impl::versionOf(ImageDir& dir, std::size_t index) {
  const std::uint8_t* raw = dir.slot(index);
  std::uint64_t h = Mix(epoch, dir.key);
  h = Mix(h, index);
  h = Mix(h, Get32(raw + 22));  // time and date
  h = Mix(h, Get32(raw + 28));
  h = Mix(h, Get16(raw + 26));
  if ((raw[11] & kDirectory) != 0)
    if (ImageDir* d = dirOf(raw)) h = Mix(h, d->generation);
  if (auto it = opens.find({&dir, index}); it != opens.end())
    if (auto st = it->second.lock()) h = Mix(h, st->size + 1);
  // Keeps 0 out of the versions of entries.
  return h == 0 ? 1 : h;
}

// An entry left over from a closed file is dropped on the way, so an iterator into opens must not
// be held across this call.
bool ImageHostFs::Impl::isOpen(ImageDir* dir, std::size_t index) {
  auto it = opens.find({dir, index});
  if (it == opens.end()) return false;
  if (it->second.expired()) {
    opens.erase(it);
    return false;
  }
  return true;
}

FsError ImageHostFs::Impl::nameUnnamed(const std::shared_ptr<ImageOpen>& state, ImageDir* dir, std::size_t index) {
  // From here on the file's destructor treats it as named and no longer lowers unnamedOpen, so the
  // count has to be lowered once below. Entering it in opens lets later calls see the entry as
  // open.
  state->dir = dir;
  state->index = index;
  --unnamedOpen;  // the handle now counts as a named one
  opens[{dir, index}] = state;
  state->changed = true;
  state->stampNow = true;
  return commit(*state);
}

// Handles on the same entry get the same state, so what one writes or cuts the others see at once,
// before any commit.
std::shared_ptr<ImageOpen> ImageHostFs::Impl::openState(ImageDir* dir, std::size_t index) {
  auto& weak = opens[{dir, index}];
  if (auto st = weak.lock()) return st;
  auto st = std::make_shared<ImageOpen>();
  st->dir = dir;
  st->index = index;
  const std::uint8_t* raw = dir->slot(index);
  st->size = Get32(raw + 28);
  std::uint32_t c = Get16(raw + 26) | (fatType == 32 ? std::uint32_t{Get16(raw + 20)} << 16 : 0);
  // The bound on the length ends the walk even if the links should run in a circle. A first
  // cluster of 0 gives an empty chain.
  while (valid(c) && st->chain.size() <= clusterCount) {
    st->chain.push_back(c);
    const std::uint32_t n = next(c);
    if (isEnd(n) || !valid(n)) break;
    c = n;
  }
  // A size beyond the clusters (a fault the check reports) reads as far as the clusters go.
  st->size = std::min<std::uint64_t>(st->size, st->chain.size() * clusterBytes);
  weak = st;
  return st;
}

// Puts a changed file's clusters into the FAT and its size and date into its entry, then writes.
FsError ImageHostFs::Impl::commit(ImageOpen& st) {
  // An unnamed file has no entry to write to, so a sync on it succeeds without touching the FAT.
  // Its clusters stay reserved until it is named or closed.
  if (!st.changed || st.dir == nullptr) return FsError::None;
  const auto need = static_cast<std::size_t>((st.size + clusterBytes - 1) / clusterBytes);
  // The chain can be longer than the size needs, for instance after a write that took clusters and
  // then failed. For 1025 bytes and clusters of 512 three are kept.
  while (st.chain.size() > need) {
    const std::uint32_t c = st.chain.back();
    st.chain.pop_back();
    // A reserved cluster is still free in the FAT, so dropping the mark is enough. One that
    // belongs to the file on the disk has to be freed there.
    if (reservedBy[c]) {
      unreserve(c);
    } else {
      st.released.push_back(c);
    }
  }
  for (std::size_t i = 0; i < st.chain.size(); ++i) {
    unreserve(st.chain[i]);
    // The entry stops being 0 just as the mark goes, so freeCount and reservedCount fall together
    // and the room left for others stays the same. Links that were there already cause no write.
    setNext(st.chain[i], i + 1 < st.chain.size() ? st.chain[i + 1] : endMark());
  }
  // Only now do these become free in the FAT. Until then findFree passed them over, so no other
  // file could write into them while the entry on the disk still named them.
  for (std::uint32_t c : st.released) {
    if (next(c) == 0) continue;
    setNext(c, 0);
  }
  st.released.clear();
  std::uint8_t* raw = st.dir->slot(st.index);
  const std::uint32_t first = st.chain.empty() ? 0 : st.chain.front();
  Put16(raw + 26, first & 0xFFFF);
  if (fatType == 32) Put16(raw + 20, first >> 16);
  Put32(raw + 28, static_cast<std::uint32_t>(st.size));
  if (st.stampNow) {
    std::uint16_t date = 0, time = 0;
    FatTimeOf(Now(), date, time);
    Put16(raw + 22, time);
    Put16(raw + 24, date);
    raw[11] |= kArchive;
  }
  markDirty(*st.dir, st.index);
  shortFiles.erase({st.dir->key, st.index});
  // Cleared before the flush, since the change is in the FAT and folder held in memory by now.
  // What a failed flush leaves marked there is written with the next one.
  st.changed = false;
  st.stampNow = false;
  return flush();
}

namespace {

// A file on the image. Its handles share one ImageOpen; the last to close commits it.
class ImageFile : public HostFile {
 public:
  ImageFile(std::shared_ptr<ImageHostFs::Impl> core, std::shared_ptr<ImageOpen> state, bool writable)
      : core_(std::move(core)), state_(std::move(state)), writable_(writable) {
    if (state_->dir == nullptr) ++core_->unnamedOpen;
  }
  ~ImageFile() override {
    if (state_->dir == nullptr) --core_->unnamedOpen;
    // The map of open files holds weak references, which do not count here, so 1 means that this
    // is the last handle.
    if (state_.use_count() > 1) return;
    if (state_->dir != nullptr) {
      (void)core_->commit(*state_);
    } else {
      // Never named: its clusters go back to the free ones; nothing of it reached the disk.
      for (std::uint32_t c : state_->chain) core_->unreserve(c);
    }
  }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  FsError read(std::uint64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    ImageOpen& st = *state_;
    // Reading at or past the end is no error: it gives 0 bytes.
    if (offset >= st.size || n == 0) return FsError::None;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, st.size - offset));
    auto* out = static_cast<std::uint8_t*>(buf);
    FsError e = core_->clusterIo(st.chain, offset, want, [&](std::uint64_t at, std::uint64_t done, std::size_t len) {
      return core_->readAt(at, out + done, len);
    });
    // All or nothing: when one of the runs fails, got stays 0 although buf may be partly filled.
    if (e == FsError::None) got = want;
    return e;
  }

  FsError write(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (!writable_ || core_->writeProtected) return FsError::AccessDenied;
    // An empty write changes nothing, not even the size when offset lies past the end.
    if (n == 0) return FsError::None;
    ImageOpen& st = *state_;
    // The gap is written as zeros. The clusters taken for it hold whatever was there before, and
    // that would otherwise be read as part of the file.
    if (offset > st.size)
      if (FsError e = fill(st.size, offset - st.size); e != FsError::None) return e;
    return put(offset, static_cast<const std::uint8_t*>(buf), n);
  }

  FsError size(std::uint64_t& out) override {
    out = state_->size;
    return FsError::None;
  }

  // Growing writes zeros through fill. Shrinking keeps the clusters still needed, so 600 bytes
  // with clusters of 512 keep two. Those given up wait in released, and the file on the disk stays
  // whole until the commit.
  FsError truncate(std::uint64_t length) override {
    if (!writable_ || core_->writeProtected) return FsError::AccessDenied;
    ImageOpen& st = *state_;
    if (length > st.size) return fill(st.size, length - st.size);
    const auto need = static_cast<std::size_t>((length + core_->clusterBytes - 1) / core_->clusterBytes);
    while (st.chain.size() > need) {
      const std::uint32_t c = st.chain.back();
      st.chain.pop_back();
      if (core_->reservedBy[c]) {
        core_->unreserve(c);
      } else {
        st.released.push_back(c);
      }
    }
    st.size = length;
    st.changed = st.stampNow = true;
    return FsError::None;
  }

  // The data is in place already, so what is left is the FAT and the entry. When nothing has
  // changed this does nothing.
  FsError sync() override { return core_->commit(*state_); }

  ImageHostFs::Impl* core() const { return core_.get(); }
  const std::shared_ptr<ImageOpen>& state() const { return state_; }

 private:
  // Room for the bytes up to end: clusters taken (fresh ones first, then those the file itself
  // gave up), as many as there are; false when not all of them could be.
  bool grow(std::uint64_t end) {
    ImageOpen& st = *state_;
    ImageHostFs::Impl& c = *core_;
    const auto need = static_cast<std::size_t>((end + c.clusterBytes - 1) / c.clusterBytes);
    while (st.chain.size() < need) {
      std::uint32_t k = c.findFree();
      // A fresh cluster is preferred, since one the file gave up still holds contents that the
      // entry on the disk refers to.
      if (k != 0) {
        c.reservedBy[k] = true;
        ++c.reservedCount;
      } else if (!st.released.empty()) {
        // Not marked as reserved: its FAT entry is not 0 yet, so findFree cannot give it to anyone
        // else.
        k = st.released.back();
        st.released.pop_back();
      } else {
        // The clusters taken so far stay in the chain, and put uses them for a partial write.
        return false;
      }
      st.chain.push_back(k);
    }
    return true;
  }

  // Writes as much as there is room for and then answers DiskFull. With room for two clusters of
  // 512 bytes, a write of 300 bytes at 900 is cut to 124; the size becomes 1024.
  FsError put(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
    ImageOpen& st = *state_;
    std::uint64_t end = offset + n;
    bool full = false;
    if (end > kMaxFileSize) {
      end = kMaxFileSize;
      full = true;
    }
    if (!grow(end)) {
      full = true;
      end = std::min<std::uint64_t>(end, st.chain.size() * core_->clusterBytes);
    }
    // When no room was found past offset, end can fall to it or below, and there is nothing to
    // write.
    if (end > offset) {
      FsError e = core_->clusterIo(st.chain, offset, end - offset, [&](std::uint64_t at, std::uint64_t done,
                                                                       std::size_t len) {
        return core_->writeAt(at, data + done, len);
      });
      // Marked before the error is returned, so the commit looks after the clusters taken even
      // when the write itself failed.
      st.changed = st.stampNow = true;
      if (e != FsError::None) return e;
      // A write inside the file does not shorten it.
      st.size = std::max(st.size, end);
    }
    return full ? FsError::DiskFull : FsError::None;
  }

  // Writes n zeros from a buffer of at most 64 KiB, so a long gap does not need as much memory:
  // 150000 bytes go out as 65536, 65536 and 18928. It stops at the first error, and what was
  // written until then stays part of the file.
  FsError fill(std::uint64_t from, std::uint64_t n) {
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(n, 64 * 1024)), 0);
    for (std::uint64_t done = 0; done < n;) {
      const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), n - done));
      if (FsError e = put(from + done, zeros.data(), len); e != FsError::None) return e;
      done += len;
    }
    return FsError::None;
  }

  // Keeps the loaded image alive for the commit in the destructor, even if the host object is gone
  // by then.
  std::shared_ptr<ImageHostFs::Impl> core_;
  std::shared_ptr<ImageOpen> state_;
  bool writable_;
};

class ImageLock : public HostLock {
 public:
  ImageLock(std::shared_ptr<ImageHostFs::Impl> core, std::string key) : core_(std::move(core)), key_(std::move(key)) {}
  ~ImageLock() override {
    core_->lockedFolders.erase(key_);
    // The last folder unlocked also lets go of the image file, and other programs may lock it
    // again.
    if (core_->lockedFolders.empty()) core_->hostLock.reset();
  }
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

 private:
  std::shared_ptr<ImageHostFs::Impl> core_;
  std::string key_;
};

// One key for all spellings of a folder: "games//Kav/" and "GAMES/KAV" both give "GAMES/KAV". The
// root gives an empty key.
std::string UpperPath(const std::string& below) {
  std::string out;
  for (const std::string& part : PartsOf(below)) {
    if (!out.empty()) out += '/';
    for (char c : part) out += Upper(c);
  }
  return out;
}

// The file as an unnamed file of the image core; nullptr when it is anything else.
ImageFile* UnnamedOf(HostFile& file, const ImageHostFs::Impl* core) {
  // The image must be the same one, since cluster numbers mean nothing on another. A file that has
  // been given a name no longer counts, so it cannot be linked twice.
  auto* unnamed = dynamic_cast<ImageFile*>(&file);
  return unnamed != nullptr && unnamed->core() == core && unnamed->state()->dir == nullptr ? unnamed : nullptr;
}

}  // namespace

ImageHostFs::ImageHostFs(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
ImageHostFs::~ImageHostFs() = default;

FsError ImageHostFs::stat(const HostPath& path, HostStat& out) {
  out = HostStat{};
  Impl& c = *impl_;
  const Impl::Found f = c.locate(path.below);
  if (f.error != FsError::None) return f.error;
  if (!f.exists) return FsError::NotFound;
  out.readOnly = c.writeProtected;
  if (f.isRoot) {
    out.isDir = true;
    // The root has no entry for versionOf to read, so its version is made from its key and
    // generation alone.
    out.version = Mix(Mix(c.epoch, c.root->key), c.root->generation);
    return FsError::None;
  }
  const std::uint8_t* raw = f.dir->slot(f.index);
  out.isDir = (raw[11] & kDirectory) != 0;
  out.size = out.isDir ? 0 : Get32(raw + 28);
  // The entry's size comes first, cut down where the clusters hold less. An open file's state goes
  // over both, as its entry is brought up to date at the commit.
  if (auto it = c.shortFiles.find({f.dir->key, f.index}); it != c.shortFiles.end())
    out.size = std::min(out.size, it->second);
  if (auto it = c.opens.find({f.dir, f.index}); it != c.opens.end())
    if (auto st = it->second.lock()) out.size = st->size;
  out.mtime = EpochOf(Get16(raw + 24), Get16(raw + 22));
  // On a folder the read-only attribute is not reported; only a protected image makes it
  // read-only.
  out.readOnly = out.readOnly || (!out.isDir && (raw[11] & kReadOnly) != 0);
  out.version = c.versionOf(*f.dir, f.index);
  return FsError::None;
}

FsError ImageHostFs::listEntries(const HostPath& path, const HostEntryVisitor& each) {
  FsError e = FsError::None;
  ImageDir* dir = impl_->folder(path.below, e);
  // folder() answers PathNotFound whatever part is missing. For a listing that becomes NotFound.
  if (dir == nullptr) return e == FsError::PathNotFound && !PartsOf(path.below).empty() ? FsError::NotFound : e;
  for (std::size_t i = 0; i < dir->slots(); ++i) {
    const std::uint8_t* raw = dir->slot(i);
    if (raw[0] == 0) break;
    if (raw[0] == kDeleted || raw[0] == '.' || raw[11] == kLongName || (raw[11] & kLabel) != 0) continue;
    // Hidden and system entries are found by name only, as DOS lists a folder to programs.
    if ((raw[11] & (kHidden | kSystem)) != 0) continue;
    const std::string name = NameOf(raw);
    each(name, (raw[11] & kDirectory) != 0 ? HostEntryKind::Folder : HostEntryKind::File);
  }
  return FsError::None;
}

FsError ImageHostFs::listDir(const HostPath& path, std::vector<std::string>& names) {
  names.clear();
  const FsError e = listEntries(path, [&names](std::string_view name, HostEntryKind) { names.emplace_back(name); });
  // listEntries gives the order of the slots, which depends on what was deleted before. Sorted,
  // the list is the same for the same names.
  std::sort(names.begin(), names.end());
  return e;
}

FsError ImageHostFs::open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) {
  out.reset();
  Impl& c = *impl_;
  const bool writing = mode != HostOpen::Read;
  Impl::Found f = c.locate(path.below);
  if (f.error != FsError::None) return f.error;
  // Comes before any use of f.dir, which is null for the root.
  if (f.isRoot) return FsError::AccessDenied;
  if (f.exists) {
    const std::uint8_t* raw = f.dir->slot(f.index);
    if ((raw[11] & kDirectory) != 0) return FsError::AccessDenied;
    if (mode == HostOpen::CreateNewRW) return FsError::AlreadyExists;
    if (writing && (c.writeProtected || (raw[11] & kReadOnly) != 0)) return FsError::AccessDenied;
  } else {
    // These two modes want a file that exists; the others create it.
    if (mode == HostOpen::Read || mode == HostOpen::ReadWrite) return FsError::NotFound;
    if (c.writeProtected) return FsError::AccessDenied;
    std::array<std::uint8_t, 11> name{};
    if (!ShortName(f.leaf, name)) return FsError::BadName;
    std::size_t index = 0;
    if (FsError e = c.newSlot(*f.dir, index); e != FsError::None) return e;
    std::uint16_t date = 0, time = 0;
    FatTimeOf(Now(), date, time);
    PutNewEntry(f.dir->slot(index), name.data(), kArchive, date, time, true);
    c.markDirty(*f.dir, index);
    ++f.dir->generation;
    // The new entry goes to the disk at once as an empty file. Its contents follow with the
    // commit.
    if (FsError e = c.flush(); e != FsError::None) return e;
    f.index = index;
  }
  std::shared_ptr<ImageOpen> st = c.openState(f.dir, f.index);
  // The old clusters are only set aside, so on the disk the old contents stay until the commit. A
  // file that is empty already is left alone and keeps its date. Other handles on the file see it
  // emptied too.
  if (mode == HostOpen::TruncateRW && (st->size != 0 || !st->chain.empty())) {
    for (std::uint32_t k : st->chain) {
      if (c.reservedBy[k]) {
        c.unreserve(k);
      } else {
        st->released.push_back(k);
      }
    }
    st->chain.clear();
    st->size = 0;
    st->changed = st->stampNow = true;
  }
  out = std::make_unique<ImageFile>(impl_, std::move(st), writing);
  return FsError::None;
}

FsError ImageHostFs::remove(const HostPath& path) {
  Impl& c = *impl_;
  const Impl::Found f = c.locate(path.below);
  if (f.error != FsError::None) return f.error;
  if (!f.exists) return FsError::NotFound;
  // The root counts as existing but has no folder or slot, so it must be turned away before the
  // slot is read.
  if (f.isRoot || c.writeProtected) return FsError::AccessDenied;
  const std::uint8_t* raw = f.dir->slot(f.index);
  if ((raw[11] & kReadOnly) != 0 || c.isOpen(f.dir, f.index)) return FsError::AccessDenied;
  // 0 for an empty file, for which freeChain does nothing.
  const std::uint32_t first = Get16(raw + 26) | (c.fatType == 32 ? std::uint32_t{Get16(raw + 20)} << 16 : 0);
  if ((raw[11] & kDirectory) != 0) {
    // An empty folder only.
    ImageDir* d = c.dirOf(raw);
    if (d == nullptr) return FsError::AccessDenied;
    for (std::size_t i = 0; i < d->slots(); ++i) {
      const std::uint8_t* e = d->slot(i);
      if (e[0] == 0) break;
      if (e[0] != kDeleted && e[0] != '.' && e[11] != kLongName) return FsError::AccessDenied;
    }
    c.deleteSlot(*f.dir, f.index);
    c.freeChain(first);
    if (auto it = c.dirs.find(first); it != c.dirs.end()) {
      // The set holds plain pointers. The folder must leave it before it is destroyed, or the
      // flush below would follow a pointer to nothing.
      c.dirtyDirs.erase(it->second.get());
      c.dirs.erase(it);
    }
  } else {
    c.deleteSlot(*f.dir, f.index);
    c.freeChain(first);
  }
  return c.flush();
}

FsError ImageHostFs::rename(const HostPath& from, const HostPath& to) {
  Impl& c = *impl_;
  const Impl::Found src = c.locate(from.below);
  if (src.error != FsError::None) return src.error;
  if (!src.exists) return FsError::NotFound;
  Impl::Found dst = c.locate(to.below);
  if (dst.error != FsError::None) return dst.error;
  if (src.isRoot || dst.isRoot || c.writeProtected) return FsError::AccessDenied;
  std::array<std::uint8_t, 11> name{};
  if (!ShortName(dst.leaf, name)) return FsError::BadName;
  // Case does not count, so "A.TXT" to "a.txt" finds the source itself. Without this test the file
  // would be treated as its own replacement and its clusters freed.
  if (dst.exists && dst.dir == src.dir && dst.index == src.index) return FsError::None;  // the same entry
  if (c.isOpen(src.dir, src.index)) return FsError::AccessDenied;
  std::array<std::uint8_t, kEntry> entry{};
  // The new name goes into a copy, and the source slot stays as it is until the checks are over
  // and a place has been found.
  std::memcpy(entry.data(), src.dir->slot(src.index), kEntry);
  const bool isDir = (entry[11] & kDirectory) != 0;
  ImageDir* moved = isDir ? c.dirOf(entry.data()) : nullptr;
  if (isDir) {
    // Not into itself or a folder below it.
    for (ImageDir* d = dst.dir; d != nullptr;) {
      if (d == moved) return FsError::AccessDenied;
      if (d == c.root) break;
      const std::uint8_t* dotdot = d->slots() > 1 ? d->slot(1) : nullptr;
      if (dotdot == nullptr) break;
      const std::uint32_t up = Get16(dotdot + 26) | (c.fatType == 32 ? std::uint32_t{Get16(dotdot + 20)} << 16 : 0);
      // Climbs from the target folder to the root through the ".." entries, where 0 stands for the
      // root on all types. Moving A to A/B/C starts at B, reaches A and is refused, as the folder
      // would otherwise be cut off from the tree.
      d = up == 0 ? c.root : c.dirOf(dotdot);
    }
  }
  // shortFiles goes by place, so the limit has to be taken along to the new slot; deleteSlot drops
  // it at the old one.
  std::optional<std::uint64_t> holds;  // what a file with too few clusters holds
  if (auto it = c.shortFiles.find({src.dir->key, src.index}); it != c.shortFiles.end()) holds = it->second;
  std::memcpy(entry.data(), name.data(), 11);
  entry[12] = 0;  // the case flags some writers keep for a short name belong to the old name
  std::uint32_t replacedFirst = 0;
  if (dst.exists) {
    const std::uint8_t* old = dst.dir->slot(dst.index);
    // A folder replaces nothing, and a folder, a read-only file or an open file is not replaced.
    if (isDir || (old[11] & (kDirectory | kReadOnly)) != 0 || c.isOpen(dst.dir, dst.index)) return FsError::AccessDenied;
    replacedFirst = Get16(old + 26) | (c.fatType == 32 ? std::uint32_t{Get16(old + 20)} << 16 : 0);
    // The replaced file's long name goes with it; its slot takes the moved entry.
    for (std::size_t j : c.longNameSlots(*dst.dir, dst.index)) {
      dst.dir->slot(j)[0] = kDeleted;
      c.markDirty(*dst.dir, j);
    }
    std::memcpy(dst.dir->slot(dst.index), entry.data(), kEntry);
    c.markDirty(*dst.dir, dst.index);
    c.deleteSlot(*src.dir, src.index);
    c.shortFiles.erase({dst.dir->key, dst.index});
    if (holds) c.shortFiles[{dst.dir->key, dst.index}] = *holds;
    // flush holds the freeing back until the folders are written, so the entry on the disk does
    // not name free clusters in between.
    c.freeChain(replacedFirst);
  } else if (dst.dir == src.dir) {
    // Renamed in place: one entry changes; its long name, which no longer fits, goes.
    for (std::size_t j : c.longNameSlots(*src.dir, src.index)) {
      src.dir->slot(j)[0] = kDeleted;
      c.markDirty(*src.dir, j);
    }
    std::memcpy(src.dir->slot(src.index), entry.data(), kEntry);
    c.markDirty(*src.dir, src.index);
  } else {
    std::size_t index = 0;
    if (FsError e = c.newSlot(*dst.dir, index); e != FsError::None) {
      (void)c.flush();  // a cluster the folder grew by stays with it
      return e;
    }
    std::memcpy(dst.dir->slot(index), entry.data(), kEntry);
    c.markDirty(*dst.dir, index);
    // Comes after the new entry is in place, so a failure to find a slot leaves the source
    // untouched.
    c.deleteSlot(*src.dir, src.index);
    if (holds) c.shortFiles[{dst.dir->key, index}] = *holds;
  }
  ++src.dir->generation;
  ++dst.dir->generation;
  // A folder moved elsewhere must name its new parent in "..", which the climb above reads. The
  // folders below it need no change: they are found by their first cluster, and that stays.
  if (moved != nullptr && dst.dir != src.dir && moved->slots() > 1) {
    std::uint8_t* dotdot = moved->slot(1);
    // The root is written as 0 here even on FAT32, where it has a cluster of its own.
    const std::uint32_t up = dst.dir == c.root ? 0 : dst.dir->key;
    Put16(dotdot + 26, up & 0xFFFF);
    if (c.fatType == 32) Put16(dotdot + 20, up >> 16);
    c.markDirty(*moved, 1);
  }
  return c.flush();
}

FsError ImageHostFs::makeDir(const HostPath& path) {
  Impl& c = *impl_;
  const Impl::Found f = c.locate(path.below);
  if (f.error != FsError::None) return f.error;
  if (f.exists) return FsError::AlreadyExists;
  if (c.writeProtected) return FsError::AccessDenied;
  std::array<std::uint8_t, 11> name{};
  if (!ShortName(f.leaf, name)) return FsError::BadName;
  // Just looked up, not taken. It is marked as reserved further down, before anything else
  // searches for a cluster.
  const std::uint32_t k = c.findFree();
  if (k == 0) return FsError::DiskFull;
  std::uint16_t date = 0, time = 0;
  FatTimeOf(Now(), date, time);
  // Makes a folder entry that points to cluster. For the entry in the parent the text is empty and
  // the real name is copied over the blanks afterwards, because ShortName has it in 11 bytes
  // already.
  auto fill = [&](std::uint8_t* raw, const char* text, std::uint32_t cluster) {
    std::array<std::uint8_t, 11> padded{};
    padded.fill(' ');
    std::memcpy(padded.data(), text, std::strlen(text));
    PutNewEntry(raw, padded.data(), kDirectory, date, time, true);
    Put16(raw + 26, cluster & 0xFFFF);
    if (c.fatType == 32) Put16(raw + 20, cluster >> 16);
  };
  auto dir = std::make_unique<ImageDir>();
  dir->key = k;
  dir->clusters = {k};
  dir->bytes.assign(static_cast<std::size_t>(c.clusterBytes), 0);
  dir->dirty.assign((dir->bytes.size() + c.sectorBytes - 1) / c.sectorBytes, false);
  dir->path = (f.dir->path.empty() ? "" : f.dir->path + "/") + NameOf(name.data());
  fill(dir->slot(0), ".", k);
  fill(dir->slot(1), "..", f.dir == c.root ? 0 : f.dir->key);
  // The folder's own cluster is written before the FAT and the parent name it.
  if (FsError e = c.writeAt(c.clusterOffset(k), dir->bytes.data(), dir->bytes.size()); e != FsError::None) return e;
  // The FAT entry of k is still 0, so if the parent has to grow, newSlot could be given the same
  // cluster. With only k free it now answers DiskFull instead.
  c.reservedBy[k] = true;
  ++c.reservedCount;
  std::size_t index = 0;
  const FsError slotted = c.newSlot(*f.dir, index);
  c.unreserve(k);
  // k was not linked, so it is simply free again and what was written there does not matter.
  if (slotted != FsError::None) {
    (void)c.flush();
    return slotted;
  }
  c.setNext(k, c.endMark());
  fill(f.dir->slot(index), "", k);
  std::memcpy(f.dir->slot(index), name.data(), 11);
  c.markDirty(*f.dir, index);
  ++f.dir->generation;
  // The folder is entered with no dirty sectors, as its cluster has been written whole above. From
  // here on dirOf finds it.
  c.dirs[k] = std::move(dir);
  return c.flush();
}

FsError ImageHostFs::setMtime(const HostPath& path, std::int64_t mtime) {
  Impl& c = *impl_;
  const Impl::Found f = c.locate(path.below);
  if (f.error != FsError::None) return f.error;
  if (!f.exists) return FsError::NotFound;
  if (c.writeProtected) return FsError::AccessDenied;
  if (f.isRoot) return FsError::None;  // the root has no date
  std::uint8_t* raw = f.dir->slot(f.index);
  std::uint16_t date = 0, time = 0;
  FatTimeOf(mtime, date, time);
  Put16(raw + 22, time);
  Put16(raw + 24, date);
  c.markDirty(*f.dir, f.index);
  // A file open with changes would put the time of its commit over the date just set. A later
  // write to it asks for a new stamp again.
  if (auto it = c.opens.find({f.dir, f.index}); it != c.opens.end())
    if (auto st = it->second.lock()) st->stampNow = false;
  return c.flush();
}

FsError ImageHostFs::space(const HostPath&, std::uint64_t& freeBytes, std::uint64_t& totalBytes) {
  const Impl& c = *impl_;
  // Reserved clusters are still free in the FAT but cannot be had, so they are taken off. The
  // smaller of the two is subtracted, so the unsigned result cannot wrap round.
  freeBytes = std::uint64_t{c.freeCount - std::min(c.freeCount, c.reservedCount)} * c.clusterBytes;
  totalBytes = std::uint64_t{c.clusterCount} * c.clusterBytes;
  return FsError::None;
}

FsError ImageHostFs::allocationUnit(const HostPath&, std::uint64_t& bytes) {
  bytes = impl_->clusterBytes;
  return FsError::None;
}

FsError ImageHostFs::lockFolder(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) {
  out.reset();
  busy = false;
  Impl& c = *impl_;
  std::unique_ptr<HostLock> held;
  // The first folder lock also locks the image file on the host, against other programs. Further
  // ones rely on the lock already held.
  if (c.hostLock == nullptr) {
    if (FsError le = c.host->lockFile(HostPath(c.file), held, busy); le != FsError::None || busy) return le;
    // Another program may have changed the image before it let go of it.
    for (auto it = c.opens.begin(); it != c.opens.end();) it = it->second.expired() ? c.opens.erase(it) : std::next(it);
    // Open files point into the folders in memory, which a reload would destroy, so it waits until
    // there are none, named or unnamed.
    if (c.opens.empty() && c.unnamedOpen == 0) {
      std::string fault;
      if (FsError re = c.load(fault); re != FsError::None) return re;
    }
  }
  FsError e = FsError::None;
  if (c.folder(path.below, e) == nullptr) return e;  // a lock just taken goes with `held`
  const std::string key = UpperPath(path.below);
  if (c.lockedFolders.count(key) != 0) {
    // Busy is told through the flag; the call itself has succeeded, and out stays empty.
    busy = true;
    return FsError::None;
  }
  // Kept only now that the folder is known to exist, so a failed call does not leave the image
  // locked.
  if (held != nullptr) c.hostLock = std::move(held);
  c.lockedFolders.insert(key);
  out = std::make_unique<ImageLock>(impl_, key);
  return FsError::None;
}

FsError ImageHostFs::openUnnamed(const HostPath& folder, std::unique_ptr<HostFile>& out) {
  out.reset();
  FsError e = FsError::None;
  // The folder only has to exist. The file is not tied to it and may be linked at any path of this
  // image.
  if (impl_->folder(folder.below, e) == nullptr) return e;
  if (impl_->writeProtected) return FsError::AccessDenied;
  auto st = std::make_shared<ImageOpen>();
  st->changed = st->stampNow = true;
  out = std::make_unique<ImageFile>(impl_, std::move(st), true);
  return FsError::None;
}

FsError ImageHostFs::Impl::linkNew(const std::shared_ptr<ImageOpen>& state, const Found& f) {
  if (f.isRoot || f.exists) return FsError::AlreadyExists;
  if (writeProtected) return FsError::AccessDenied;
  std::array<std::uint8_t, 11> name{};
  if (!ShortName(f.leaf, name)) return FsError::BadName;
  std::size_t index = 0;
  if (FsError e = newSlot(*f.dir, index); e != FsError::None) {
    (void)flush();
    return e;
  }
  std::uint16_t date = 0, time = 0;
  FatTimeOf(Now(), date, time);
  // Left without a written date, since the commit in nameUnnamed stamps it.
  PutNewEntry(f.dir->slot(index), name.data(), kArchive, date, time, false);
  ++f.dir->generation;
  // One flush brings out the clusters, the links and the entry in that order, so the name appears
  // on the disk with its contents complete.
  return nameUnnamed(state, f.dir, index);
}

FsError ImageHostFs::linkUnnamed(HostFile& file, const HostPath& path) {
  ImageFile* unnamed = UnnamedOf(file, impl_.get());
  if (unnamed == nullptr) return FsError::IoError;
  const Impl::Found f = impl_->locate(path.below);
  return f.error != FsError::None ? f.error : impl_->linkNew(unnamed->state(), f);
}

FsError ImageHostFs::replaceByUnnamed(HostFile& file, const HostPath& path) {
  ImageFile* unnamed = UnnamedOf(file, impl_.get());
  if (unnamed == nullptr) return FsError::IoError;
  Impl& c = *impl_;
  const Impl::Found f = c.locate(path.below);
  if (f.error != FsError::None) return f.error;
  // Nothing to replace, so this is the same as linkUnnamed, with its checks of the name and the
  // protection.
  if (!f.exists) return c.linkNew(unnamed->state(), f);
  if (f.isRoot || c.writeProtected) return FsError::AccessDenied;
  std::uint8_t* raw = f.dir->slot(f.index);
  if ((raw[11] & (kDirectory | kReadOnly)) != 0 || c.isOpen(f.dir, f.index)) return FsError::AccessDenied;
  const std::uint32_t old = Get16(raw + 26) | (c.fatType == 32 ? std::uint32_t{Get16(raw + 20)} << 16 : 0);
  // A new file at the name: its long name and its attributes other than the archive bit go.
  for (std::size_t j : c.longNameSlots(*f.dir, f.index)) {
    f.dir->slot(j)[0] = kDeleted;
    c.markDirty(*f.dir, j);
  }
  raw[11] = kArchive;
  raw[12] = 0;
  ++f.dir->generation;
  // Old and new chain change in the same flush, which writes the new links first, then the entry,
  // and frees the old clusters last. Until the entry is written the name leads to the old
  // contents.
  c.freeChain(old);
  return c.nameUnnamed(unnamed->state(), f.dir, f.index);
}

FsError ImageHostFs::placeOf(const HostPath& path, HostFilePlace& out) {
  out = HostFilePlace();
  Impl& c = *impl_;
  Impl::Found f = c.locate(path.below);
  if (f.error != FsError::None) return f.error;
  if (!f.exists) return FsError::NotFound;
  if (f.isRoot || (f.dir->slot(f.index)[11] & kDirectory) != 0) return FsError::AccessDenied;
  const std::shared_ptr<ImageOpen> st = c.openState(f.dir, f.index);
  // The clusters of a changed file are not settled until its commit, so no place is given for it.
  if (st->changed) return FsError::IoError;
  // The file's clusters, one run per stretch of adjacent ones, the last cut at the file's end.
  const std::uint64_t length = st->size;
  for (std::size_t k = 0; std::uint64_t{k} * c.clusterBytes < length; ++k) {
    const std::uint64_t at = c.clusterOffset(st->chain[k]);
    const std::uint64_t n = std::min<std::uint64_t>(c.clusterBytes, length - std::uint64_t{k} * c.clusterBytes);
    // Joins a cluster that follows directly on the run before. With clusters of 512 bytes, chain
    // {5, 6, 9} and length 1200 there are two runs, 1024 bytes at cluster 5 and 176 at cluster 9.
    // An empty file has none.
    if (!out.runs.empty() && out.runs.back().first + out.runs.back().second == at) {
      out.runs.back().second += n;
    } else {
      out.runs.emplace_back(at, n);
    }
  }
  out.file = c.image.get();
  out.length = length;
  // Points at the counter but shares ownership of the whole image, so out.file stays good as long
  // as this is held.
  out.changes = std::shared_ptr<const std::uint64_t>(impl_, &impl_->changes);
  // The counter as it is now. If it differs later, the image has been written to or read again,
  // and the runs may no longer be right.
  out.changesAt = c.changes;
  return FsError::None;
}

// Nothing is left to do here: the calls that change a folder end with a flush, which has its own
// sync.
FsError ImageHostFs::syncFolder(const HostPath&) { return FsError::None; }

std::string ImageHostFs::workingDirectory() { return ""; }

std::string ImageHostFs::hostFolder(const std::string& text) { return text; }

std::string ImageHostFs::displayPath(const std::string& hostPath) { return hostPath; }

void ImageHostFs::forgetFolders() {
  // The disk may be changed while the program waits: read it again when nothing is open on it.
  Impl& c = *impl_;
  // Closed files leave their map entries behind, and without this sweep those would look like open
  // files and prevent the reading.
  for (auto it = c.opens.begin(); it != c.opens.end();) it = it->second.expired() ? c.opens.erase(it) : std::next(it);
  if (!c.opens.empty() || c.unnamedOpen != 0 || c.hostLock != nullptr) return;
  std::string fault;
  (void)c.load(fault);
}

ImageFacts ImageHostFs::facts() {
  const Impl& c = *impl_;
  ImageFacts f;
  f.file = c.file;
  f.partition = c.partition;
  f.fatType = c.fatType;
  f.clusterBytes = c.clusterBytes;
  f.totalBytes = std::uint64_t{c.clusterCount} * c.clusterBytes;
  f.freeBytes = std::uint64_t{c.freeCount - std::min(c.freeCount, c.reservedCount)} * c.clusterBytes;
  f.label = impl_->label();
  f.writeProtected = c.writeProtected;
  f.faults = c.faults;
  return f;
}

bool ImageHostFs::writeProtected() const { return impl_->writeProtected; }

FsError OpenImage(HostFs& host, const std::string& imageFile, int partition, std::unique_ptr<ImageHostFs>& out,
                  std::string& fault) {
  out.reset();
  fault.clear();
  auto core = std::make_shared<ImageHostFs::Impl>();
  core->host = &host;
  core->file = imageFile;
  core->partition = partition;
  // Refused before the host is asked for the file, as the table has four places. 0 leaves the
  // choice to load.
  if (partition < 0 || partition > 4) {
    fault = BaseName(imageFile) + ": there is no partition " + std::to_string(partition);
    return FsError::IoError;
  }
  FsError e = host.open(HostPath(imageFile), HostOpen::ReadWrite, core->image);
  // An image that cannot be opened for writing is tried again for reading and is then write
  // protected throughout. Other errors, such as a missing file, are reported at once.
  if (e == FsError::AccessDenied || e == FsError::IoError) {
    e = host.open(HostPath(imageFile), HostOpen::Read, core->image);
    core->writeProtected = true;
  }
  if (e != FsError::None) {
    fault = BaseName(imageFile) + ": " + std::string(FsErrorText(e));
    return e;
  }
  std::string why;
  if (FsError le = core->load(why); le != FsError::None) {
    fault = BaseName(imageFile) + ": " + why;
    // Whatever stopped the loading, the caller gets IoError, and the text in fault tells the
    // cause.
    return FsError::IoError;
  }
  out = std::make_unique<ImageHostFs>(std::move(core));
  return FsError::None;
}

namespace {

struct Layout {
  // fatSectors is the size of one FAT copy; the formatter writes two.
  std::uint32_t sectors, clusterSectors, rootEntries, fatSectors;
  std::uint8_t media;
  std::uint16_t trackSectors, heads;
  // The defaults serve the floppy table, which stops before these two. FitLayout sets both itself.
  std::uint32_t reserved = 1;
  int fatType = 12;
};

// The standard floppy layouts, by size.
constexpr Layout kFloppies[] = {
    {320, 1, 64, 1, 0xFE, 8, 1},    {360, 1, 64, 2, 0xFC, 9, 1},     {640, 2, 112, 1, 0xFF, 8, 2},
    {720, 2, 112, 2, 0xFD, 9, 2},   {1440, 2, 112, 3, 0xF9, 9, 2},   {2400, 1, 224, 7, 0xF9, 15, 2},
    {2880, 1, 224, 9, 0xF0, 18, 2}, {5760, 2, 240, 9, 0xF0, 36, 2},
};

// A layout for any other size: the smallest cluster that keeps the count within the type's range.
bool FitLayout(std::uint64_t sectors, Layout& out) {
  if (sectors < 64 || sectors > 0xFFFFFFFFull) return false;
  const std::uint64_t bytes = sectors * 512;
  // The type is chosen by size first: FAT12 below 16 MiB, FAT16 below 512 MiB, FAT32 from there
  // on. The loop then looks for a cluster size whose count fits it.
  const int type = bytes < (16ull << 20) ? 12 : bytes < (512ull << 20) ? 16 : 32;
  for (std::uint32_t spc = 1; spc <= 128; spc *= 2) {
    Layout l{static_cast<std::uint32_t>(sectors), spc, type == 32 ? 0u : 512u, 1, 0xF8, 63, 255};
    l.fatType = type;
    l.reserved = type == 32 ? 32 : 1;
    if (type == 12) l.rootEntries = 224;
    const std::uint64_t rootSectors = (std::uint64_t{l.rootEntries} * kEntry + 511) / 512;
    std::uint64_t count = 0;
    // The FAT takes room from the clusters it describes, so its size is found in rounds. For 16
    // MiB with one sector per cluster, one FAT sector leaves 32733 clusters, which need 128
    // sectors; with 128 there remain 32479, which need 127, so 128 stands.
    for (int round = 0; round < 8; ++round) {
      const std::uint64_t meta = l.reserved + 2ull * l.fatSectors + rootSectors;
      if (meta + spc > sectors) return false;
      count = (sectors - meta) / spc;
      const std::uint64_t fatBytes = type == 12 ? (count + 2) * 3 / 2 + 1 : (count + 2) * (type / 8);
      const auto need = static_cast<std::uint32_t>((fatBytes + 511) / 512);
      if (need <= l.fatSectors) break;
      l.fatSectors = need;
    }
    const int got = count < 4085 ? 12 : count < 65525 ? 16 : 32;
    // load derives the type from the count, so the two must agree. At 8 MiB, four sectors per
    // cluster give 4086 clusters, two more than FAT12 allows, and the next round takes eight.
    if (got == type && (type != 16 || count >= 4085) && (type != 32 || count >= 65525)) {
      out = l;
      return true;
    }
  }
  return false;
}

}  // namespace

FsError FormatImage(HostFile& file, std::uint64_t bytes, std::string_view label) {
  if (bytes % 512 != 0) return FsError::BadName;
  Layout l{};
  bool found = false;
  for (const Layout& f : kFloppies) {
    // Only an exact size gets a floppy layout: 1474560 bytes are 2880 sectors. Any other size goes
    // to FitLayout.
    if (std::uint64_t{f.sectors} * 512 == bytes) {
      l = f;
      found = true;
    }
  }
  if (!found && !FitLayout(bytes / 512, l)) return FsError::BadName;
  std::array<std::uint8_t, 11> name{};
  name.fill(' ');
  // Cut at 11 characters, raised to upper case and padded with blanks. The characters are not
  // checked against what DOS allows.
  for (std::size_t i = 0; i < label.size() && i < 11; ++i) name[i] = static_cast<std::uint8_t>(Upper(label[i]));
  // A serial number from the size and the label, so that the same call makes the same image.
  std::uint32_t serial = 0x4B415600u ^ static_cast<std::uint32_t>(bytes >> 9);
  for (std::uint8_t ch : name) serial = serial * 31 + ch;

  std::vector<std::uint8_t> boot(512, 0);
  std::uint8_t* b = boot.data();
  const bool fat32 = l.fatType == 32;
  b[0] = 0xEB;
  // The distance of the jump counts from byte 2, so it lands at 2 + 0x3C = 0x3E, or 2 + 0x58 =
  // 0x5A on FAT32. That must stay the place where the boot code is put below.
  b[1] = fat32 ? 0x58 : 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "KAVUTIL ", 8);
  Put16(b + 11, 512);
  b[13] = static_cast<std::uint8_t>(l.clusterSectors);
  Put16(b + 14, l.reserved);
  b[16] = 2;
  Put16(b + 17, l.rootEntries);
  // Just one of the two fields is filled. The 16 bit one left at 0 tells the reader to take the
  // other.
  if (l.sectors < 65536 && !fat32) {
    Put16(b + 19, l.sectors);
  } else {
    Put32(b + 32, l.sectors);
  }
  b[21] = l.media;
  // Left at 0 on FAT32, which load demands of that type.
  if (!fat32) Put16(b + 22, l.fatSectors);
  Put16(b + 24, l.trackSectors);
  Put16(b + 26, l.heads);
  const bool floppy = found;
  // The last group of fields has the same form on all types but starts later on FAT32. Its mark
  // falls on byte 38 or 66 and its label on 43 or 71, where load looks for them.
  std::size_t ext = 36;
  if (fat32) {
    Put32(b + 36, l.fatSectors);
    Put32(b + 44, 2);  // the root folder's cluster
    Put16(b + 48, 1);  // FSInfo
    Put16(b + 50, 6);  // the copy of the boot sector
    ext = 64;
  }
  b[ext] = floppy ? 0x00 : 0x80;
  b[ext + 2] = 0x29;
  Put32(b + ext + 3, serial);
  if (label.empty()) {
    std::memcpy(b + ext + 7, "NO NAME    ", 11);
  } else {
    std::memcpy(b + ext + 7, name.data(), 11);
  }
  std::memcpy(b + ext + 18, l.fatType == 12 ? "FAT12   " : l.fatType == 16 ? "FAT16   " : "FAT32   ", 8);
  // Not a system disk: the boot code asks the firmware for the next boot device.
  const std::size_t code = fat32 ? 0x5A : 0x3E;
  b[code] = 0xCD;
  b[code + 1] = 0x18;
  // A jump to itself, so that nothing after it is run as code should the firmware call return.
  b[code + 2] = 0xEB;
  b[code + 3] = 0xFE;
  b[510] = 0x55;
  b[511] = 0xAA;

  // Everything before the data clusters is written; the rest of the file is emptied by truncation.
  const std::uint64_t rootSectors = (std::uint64_t{l.rootEntries} * kEntry + 511) / 512;
  const std::uint64_t metaSectors = l.reserved + 2ull * l.fatSectors + rootSectors;
  // On FAT32 the first cluster is included: it holds the root folder, which has to start out
  // empty.
  std::vector<std::uint8_t> meta(static_cast<std::size_t>(metaSectors * 512 + (fat32 ? l.clusterSectors * 512 : 0)), 0);
  std::memcpy(meta.data(), boot.data(), 512);
  if (fat32) {
    std::memcpy(meta.data() + 6 * 512, boot.data(), 512);
    const std::uint64_t count = (l.sectors - metaSectors) / l.clusterSectors;
    // The counts go into sector 1 and, next to the copy of the boot sector at 6, into sector 7.
    for (std::uint64_t at : {std::uint64_t{512}, std::uint64_t{7 * 512}}) {
      std::uint8_t* info = meta.data() + at;
      Put32(info, 0x41615252);
      Put32(info + 484, 0x61417272);
      // The root folder has taken one cluster, number 2, so one less is free and the search may
      // begin at 3.
      Put32(info + 488, static_cast<std::uint32_t>(count - 1));
      Put32(info + 492, 3);
      Put32(info + 508, 0xAA550000);
    }
  }
  for (int k = 0; k < 2; ++k) {
    std::vector<std::uint8_t> fat(std::size_t{l.fatSectors} * 512, 0);
    // Entries 0 and 1 belong to no cluster. The first carries the media byte in its low eight
    // bits, so 0xF0 on FAT12 gives 0xFF0.
    ImageHostFs::Impl::putEntry(l.fatType, fat, 0, (l.fatType == 32 ? 0x0FFFFF00u : l.fatType == 16 ? 0xFF00u : 0xF00u) | l.media);
    ImageHostFs::Impl::putEntry(l.fatType, fat, 1, l.fatType == 32 ? 0x0FFFFFFFu : l.fatType == 16 ? 0xFFFFu : 0xFFFu);
    // The root folder is a chain of one cluster, so its entry is an end mark.
    if (fat32) ImageHostFs::Impl::putEntry(32, fat, 2, 0x0FFFFFFF);
    std::memcpy(meta.data() + (l.reserved + std::size_t{l.fatSectors} * k) * 512, fat.data(), fat.size());
  }
  if (!label.empty()) {
    // Right after the two FATs, which is the fixed root on FAT12 and FAT16 and cluster 2, the root
    // folder, on FAT32. So one formula serves both.
    std::uint8_t* entry = meta.data() + (l.reserved + 2ull * l.fatSectors) * 512;
    std::memcpy(entry, name.data(), 11);
    entry[11] = kLabel;
    std::uint16_t date = 0, time = 0;
    FatTimeOf(Now(), date, time);
    Put16(entry + 22, time);
    Put16(entry + 24, date);
  }
  // Cut to nothing first, so that a file which already had contents does not keep old bytes in the
  // data area when it is lengthened again.
  if (FsError e = file.truncate(0); e != FsError::None) return e;
  if (FsError e = file.truncate(bytes); e != FsError::None) return e;
  if (FsError e = file.write(0, meta.data(), meta.size()); e != FsError::None) return e;
  return file.sync();
}

}  // namespace kav::platform
