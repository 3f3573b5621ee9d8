// DOS drives, paths and 8.3 names on top of a HostFs. Every operation goes through resolve(),
// so open, find, delete, rename and attributes all see the same names.
#include "platform/dosfs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ctime>

namespace kav::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters DOS allows in a name (besides the dot between name and extension).
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> chars{};
  for (int u = 0; u < 256; ++u) chars[static_cast<std::size_t>(u)] = u >= 128 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
  for (const char c : std::string_view("!#$%&'()-@^_`{}~")) chars[static_cast<unsigned char>(c)] = true;
  return chars;
}();

bool IsNameChar(char ch) { return kNameChars[static_cast<unsigned char>(ch)]; }


std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One entry of a drive list ("A=/media/a;C=/srv/kav"), trimmed: the letter before "=" (a colon
// after it dropped) and the folder after it.
struct DriveMapEntry {
  std::string_view text;
  bool hasEquals = false;
  std::string_view letter;
  std::string_view folder;
};

std::vector<DriveMapEntry> SplitDriveMap(std::string_view drives) {
  std::vector<DriveMapEntry> entries;
  std::size_t start = 0;
  while (start <= drives.size()) {
    auto end = drives.find(';', start);
    if (end == std::string_view::npos) end = drives.size();
    DriveMapEntry d;
    d.text = Trim(drives.substr(start, end - start));
    start = end + 1;
    const auto eq = d.text.find('=');
    if (eq != std::string_view::npos) {
      d.hasEquals = true;
      d.letter = Trim(d.text.substr(0, eq));
      if (d.letter.size() == 2 && d.letter[1] == ':') d.letter.remove_suffix(1);
      d.folder = Trim(d.text.substr(eq + 1));
    }
    entries.push_back(d);
  }
  return entries;
}

std::vector<std::string> SplitPath(std::string_view s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (IsSeparator(c)) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Lexically normalised absolute host path ("/" separated, no ".", "..", doubled or trailing "/").
std::string NormaliseHost(const std::string& path, const std::string& cwd) {
  const std::string full = (!path.empty() && path[0] == '/') ? path : cwd + "/" + path;
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    if (cur == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!cur.empty() && cur != ".") {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char c : full) {
    if (c == '/')
      flush();
    else
      cur += c;
  }
  flush();
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// A name in a folder below a drive's folder.
HostPath Within(const HostPath& dir, const std::string& name) {
  HostPath at(dir.root, dir.below.empty() ? name : dir.below + "/" + name);
  at.operation = dir.operation;
  return at;
}

// Components of path below root, when root holds path.
std::optional<std::vector<std::string>> Below(const std::string& path, const std::string& root) {
  if (root == "/") return SplitPath(path);
  if (path == root) return std::vector<std::string>{};
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
    return SplitPath(std::string_view(path).substr(root.size()));
  return std::nullopt;
}

std::size_t Depth(const std::string& root) { return SplitPath(root).size(); }

// A name component laid out as DOS kept it in a directory entry: 8 + 3 characters, blank padded;
// in a pattern "*" fills the rest of its field with "?".
std::string Fields(std::string_view s) {
  std::string out(11, ' ');
  const auto dot = s.find('.');
  std::string_view base = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (const auto dot2 = ext.find('.'); dot2 != std::string_view::npos) ext = ext.substr(0, dot2);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = Upper(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

}  // namespace

std::string DosFileSystem::ToDosName(std::string_view component) {
  const std::string_view s = Trim(component);
  if (s.empty() || s == "." || s == "..") return "";
  const auto dot = s.find('.');
  std::string_view base = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string_view::npos) return "";
  for (char c : base)
    if (!IsNameChar(c)) return "";
  for (char c : ext)
    if (!IsNameChar(c)) return "";
  std::string out = UpperText(base.substr(0, 8));
  if (!ext.empty()) out += "." + UpperText(ext.substr(0, 3));
  return out;
}

bool DosFileSystem::IsDosName(std::string_view hostName) {
  // 1 to 8 name characters, then maybe a dot and 1 to 3 more; each character looked at once.
  if (hostName.empty() || hostName.size() > 12) return false;
  std::size_t dot = std::string_view::npos;
  bool names = true;
  for (std::size_t i = 0; i < hostName.size(); ++i) {
    if (hostName[i] == '.') {
      names &= dot == std::string_view::npos;
      dot = i;
    } else {
      names &= IsNameChar(hostName[i]);
    }
  }
  if (!names) return false;
  if (dot == std::string_view::npos) return hostName.size() <= 8;
  const std::size_t ext = hostName.size() - dot - 1;
  return dot >= 1 && dot <= 8 && ext >= 1 && ext <= 3;
}

bool DosFileSystem::WildcardMatch(std::string_view pattern, std::string_view name) {
  const std::string p = Fields(pattern);
  const std::string n = Fields(name);
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

DosFileSystem::DosFileSystem(HostFs& host, std::string_view drives, std::string_view currentDir, ImageOpener images)
    : host_(host, images ? std::move(images) : FatImageOpener()), warnings_(DriveMapWarnings(drives)) {
  const std::string cwd = NormaliseHost(host_.workingDirectory(), "/");
  for (const DriveMapEntry& d : SplitDriveMap(drives)) {
    if (!d.hasEquals || d.letter.size() != 1 || !IsLetter(d.letter[0]) || d.folder.empty()) continue;
    roots_[Upper(d.letter[0])] = NormaliseHost(host_.hostFolder(std::string(d.folder)), cwd);  // a later entry wins
  }
  for (const auto& [letter, root] : roots_) {
    curDir_[letter] = "";
    takeImage(host, root);
    if (const DriveImageState* image = host_.imageState(root); image != nullptr && !image->readable)
      warnings_.push_back("KAVDRIVES drive " + std::string(1, letter) + ": " + image->fault +
                          ": the drive has no disk until the image can be read");
  }
  // Without a list the host's own drive letters are the drives, each at its own current folder.
  const bool listed = !roots_.empty();
  if (!listed) {
    for (const HostDrive& d : host_.hostDrives()) {
      roots_[Upper(d.letter)] = NormaliseHost(d.root, "/");
      curDir_[Upper(d.letter)] = d.currentDir;
    }
  }
  if (roots_.count('C') == 0 && (listed || roots_.empty())) {
    roots_['C'] = cwd;
    defaultC_ = true;
    curDir_['C'] = "";
  }

  // The current drive: the deepest root holding the working directory; on a tie an explicit
  // mapping beats the default C:, and the lower letter beats the higher.
  std::optional<char> best;
  std::size_t bestDepth = 0;
  for (const auto& [letter, root] : roots_) {
    if (host_.isImage(root) || !Below(cwd, root)) continue;
    const std::size_t depth = Depth(root);
    const bool isDefault = defaultC_ && letter == 'C';
    const bool bestIsDefault = best && defaultC_ && *best == 'C';
    if (!best || depth > bestDepth || (depth == bestDepth && bestIsDefault && !isDefault)) {
      best = letter;
      bestDepth = depth;
    }
  }
  if (best) {
    currentDrive_ = *best;
    std::string rest;
    const auto below = Below(cwd, roots_[*best]);
    for (const auto& part : *below) rest += (rest.empty() ? "" : "/") + part;
    curDir_[*best] = rest;
  } else {
    currentDrive_ = roots_.count('C') != 0 ? 'C' : roots_.begin()->first;
  }
  takeCurrentDir(currentDir);
}

void DosFileSystem::takeCurrentDir(std::string_view text) {
  const std::string_view given = Trim(text);
  if (given.empty()) return;
  const std::string named = "KAVCWD \"" + std::string(given) + "\" is ignored: ";
  if (given.size() < 2 || !IsLetter(given[0]) || given[1] != ':' || (given.size() > 2 && !IsSeparator(given[2]))) {
    warnings_.push_back(named + "expected a drive and a folder from its root, for example C:\\KAV20");
    return;
  }
  const char letter = Upper(given[0]);
  const std::string drive = std::string(1, letter) + ":";
  if (!isMapped(letter)) {
    warnings_.push_back(named + "drive " + drive + " is not mapped (KAVDRIVES)");
    return;
  }
  // "C:" alone is the drive's root, not the folder the working directory gives it.
  const DosResolved r = resolve(given.size() == 2 ? std::string(given) + "\\" : std::string(given));
  if (r.error == FsError::NotReady) {
    warnings_.push_back(named + "drive " + drive + " is " + notReadyReason(letter));
  } else if (r.error != FsError::None || !r.exists) {
    warnings_.push_back(named + "drive " + drive + " has no such folder");
  } else if (!r.isDir) {
    warnings_.push_back(named + r.dosPath + " is a file, not a folder");
  } else {
    currentDrive_ = letter;
    curDir_[letter] = r.at.below;
  }
}

void DosFileSystem::takeImage(HostFs& host, const std::string& root) {
  if (host_.isImage(root)) return;
  HostStat st;
  if (host.stat(HostPath(root), st) == FsError::None) {
    if (!st.isDir) host_.addImage(root, root, 0);
    return;
  }
  // "PATH@N": partition N of the image PATH.
  const std::size_t n = root.size();
  if (n < 3 || root[n - 2] != '@' || root[n - 1] < '1' || root[n - 1] > '4') return;
  const std::string file = root.substr(0, n - 2);
  if (host.stat(HostPath(file), st) == FsError::None && !st.isDir) host_.addImage(root, file, root[n - 1] - '0');
}

std::string DosFileSystem::notReadyReason(char letter) {
  if (const DriveImageState* image = driveImage(letter); image != nullptr && !image->readable)
    return "not ready: " + image->fault;
  return "not ready: folder missing";
}

const DriveImageState* DosFileSystem::driveImage(char letter, bool withFacts) {
  auto it = roots_.find(Upper(letter));
  return it == roots_.end() ? nullptr : host_.imageState(it->second, withFacts);
}

bool DosFileSystem::isMapped(char letter) const { return roots_.count(Upper(letter)) != 0; }

std::string DosFileSystem::driveRoot(char letter) const {
  auto it = roots_.find(Upper(letter));
  return it == roots_.end() ? "" : it->second;
}

FsError DosFileSystem::driveReady(char letter, std::string& root) {
  auto it = roots_.find(letter);
  if (it == roots_.end()) return FsError::InvalidDrive;
  HostStat st;
  const FsError e = host_.lookAt(HostPath(it->second, ""), st);
  if (e == FsError::NotFound || e == FsError::PathNotFound || (e == FsError::None && !st.isDir))
    return FsError::NotReady;
  if (e != FsError::None) return e;
  root = it->second;
  return FsError::None;
}

namespace {

// The folder of a name in a folder, and the name.
HostPath FolderOf(const HostPath& at) {
  const auto slash = at.below.rfind('/');
  HostPath folder(at.root, slash == std::string::npos ? "" : at.below.substr(0, slash));
  folder.operation = at.operation;
  return folder;
}

std::string LeafOf(const HostPath& at) {
  const auto slash = at.below.rfind('/');
  return slash == std::string::npos ? at.below : at.below.substr(slash + 1);
}

}  // namespace

bool DosFileSystem::ByDosName::operator()(std::string_view a, std::string_view b) const {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;  // the same bytes are the same in capitals
  for (; i < n; ++i) {
    const auto ua = static_cast<unsigned char>(Upper(a[i]));
    const auto ub = static_cast<unsigned char>(Upper(b[i]));
    if (ua != ub) return ua < ub;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

namespace {

// Does a host name's DOS name start with prefix (capitals)? whole: is it prefix?
bool DosNameStarts(std::string_view name, std::string_view prefix, bool whole) {
  if (name.size() < prefix.size() || (whole && name.size() != prefix.size())) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Upper(name[i]) != prefix[i]) return false;
  return true;
}

// Eight bytes of a name as one number in capitals (the bytes 'a' to 'z' of it less 0x20,
// eight at once).
std::uint64_t CapitalsOf(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  const std::uint64_t low = w & ~kHigh;
  const std::uint64_t fromA = low + kOnes * (0x80 - 'a');      // high bit: at least 'a'
  const std::uint64_t pastZ = low + kOnes * (0x80 - 'z' - 1);  // high bit: past 'z'
  return w - ((fromA & ~pastZ & ~w & kHigh) >> 2);
}

// kFirstBytes[n]: the bits of the two words read from memory at a name that hold its first n
// bytes.
constexpr std::array<std::array<std::uint64_t, 2>, 17> kFirstBytes = [] {
  auto word = [](std::size_t n) -> std::uint64_t {
    if (n == 0) return 0;
    if (n >= 8) return ~std::uint64_t{0};
    return std::endian::native == std::endian::little ? (std::uint64_t{1} << (8 * n)) - 1
                                                      : ~((std::uint64_t{1} << (8 * (8 - n))) - 1);
  };
  std::array<std::array<std::uint64_t, 2>, 17> masks{};
  for (std::size_t n = 0; n <= 16; ++n) masks[n] = {word(n), word(n > 8 ? n - 8 : 0)};
  return masks;
}();

// The hash of a DOS name (the capitals of a host name, its first 16 bytes counted) whose bytes
// stand at `at` with at least 16 bytes readable there. The high half of a product depends on
// every byte of both words.
inline std::uint32_t DosNameHash(const char* at, std::size_t n) {
  std::uint64_t w[2];
  std::memcpy(w, at, sizeof w);
  const auto& mask = kFirstBytes[std::min<std::size_t>(n, 16)];
  const std::uint64_t a = CapitalsOf(w[0] & mask[0]);
  const std::uint64_t b = CapitalsOf(w[1] & mask[1]) + n;
  const std::uint64_t h = a ^ ((b << 29) | (b >> 35));
  return static_cast<std::uint32_t>((h * 0x9E3779B97F4A7C15u) >> 32);
}

// The same for a name anywhere.
std::uint32_t DosNameHash(std::string_view name) {
  char padded[16] = {};
  std::memcpy(padded, name.data(), std::min(name.size(), sizeof padded));
  return DosNameHash(padded, name.size());
}

// Up to this many names a folder is searched from end to end: quicker than a table.
constexpr std::size_t kSearchedWhole = 64;

}  // namespace

void DosFileSystem::KnownFolder::each(std::string_view prefix, bool whole,
                                      const std::function<void(std::string_view, HostEntryKind)>& f) const {
  eachListed(prefix, whole, [&](std::string_view n, HostEntryKind kind) {
    if (removed.empty() || removed.count(n) == 0) f(n, kind);
  });
  // The names made are by DOS name: those that match stand together from the prefix on.
  for (auto it = made.lower_bound({std::string(prefix), std::string()});
       it != made.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    if (!whole || it->first.size() == prefix.size()) f(it->second, HostEntryKind::Unknown);
  }
}

bool DosFileSystem::KnownFolder::listed(std::string_view hostName) const {
  bool found = false;
  eachListed(UpperText(hostName), true, [&](std::string_view n, HostEntryKind) { found = found || n == hostName; });
  return found;
}

void DosFileSystem::KnownFolder::newBlock() {
  // Blocks double from 1 KiB, so that a small folder keeps little and a big one few blocks.
  Block b;
  b.size = blocks_.empty() ? 1024 : std::min(kBlockMax, blocks_.back().size * 2);
  // 16 bytes more, so that the hash of any name may read 16 bytes; all of them zero at first,
  // so that what the hash reads past a name (and does not use) is never unwritten memory.
  b.bytes.reset(new char[b.size + 16]());
  blocks_.push_back(std::move(b));
}

inline void DosFileSystem::KnownFolder::add(std::string_view name, HostEntryKind kind) {
  constexpr std::uint32_t kMost = kLongest + 2;  // the longest name kept, its length and kind
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < kMost) newBlock();
  Block& b = blocks_.back();
  char* const at = b.bytes.get() + b.used;
  at[0] = static_cast<char>(name.size());
  at[1] = static_cast<char>(kind);
  std::memcpy(at + 2, name.data(), name.size());
  b.used += static_cast<std::uint32_t>(name.size() + 2);
  ++count_;
}

std::string_view DosFileSystem::KnownFolder::nameAt(std::uint32_t place, HostEntryKind& kind) const {
  const char* at = blocks_[place >> 16].bytes.get() + (place & 0xFFFF);
  kind = static_cast<HostEntryKind>(at[1]);
  return {at + 2, static_cast<unsigned char>(at[0])};
}

template <typename F>
void DosFileSystem::KnownFolder::eachName(F&& f) const {
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const char* const bytes = blocks_[b].bytes.get();
    for (std::uint32_t off = 0; off < blocks_[b].used;) {
      const auto size = static_cast<unsigned char>(bytes[off]);
      f(static_cast<std::uint32_t>(b << 16 | off), std::string_view(bytes + off + 2, size),
        static_cast<HostEntryKind>(bytes[off + 1]));
      off += size + 2u;
    }
  }
}

// Open addressing, at most four fifths full: every spelling of a DOS name has its hash, so a
// look goes from the name's slot on to the first free one, through slots that stand together
// and whose names are read only when their hash's high byte is the one looked for.
void DosFileSystem::KnownFolder::makeTable() const {
  std::size_t slots = 128;
  while (slots < count_ + count_ / 4) slots *= 2;
  table_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  eachName([&](std::uint32_t place, std::string_view n, HostEntryKind) {
    const std::uint32_t hash = DosNameHash(n.data(), n.size());
    std::size_t at = hash & mask;
    while (table_[at] != 0) at = (at + 1) & mask;
    table_[at] = (hash & ~kPlaceBits) | (place + 1);
  });
}

void DosFileSystem::KnownFolder::eachListed(std::string_view prefix, bool whole,
                                            const std::function<void(std::string_view, HostEntryKind)>& tell) const {
  if (whole && prefix == missed_) return;
  bool told = false;
  auto found = [&](std::string_view n, HostEntryKind kind) {
    if (!DosNameStarts(n, prefix, whole) || !IsDosName(n)) return;
    tell(n, kind);
    told = true;
  };
  // A whole name through the table, while the places fit its slots; else from end to end.
  if (whole && count_ > kSearchedWhole && blocks_.size() <= kTableBlocks) {
    if (table_.empty()) makeTable();
    const std::size_t mask = table_.size() - 1;
    const std::uint32_t hash = DosNameHash(prefix);
    const std::uint32_t tag = hash & ~kPlaceBits;
    for (std::size_t at = hash & mask; table_[at] != 0; at = (at + 1) & mask) {
      if ((table_[at] & ~kPlaceBits) != tag) continue;  // another name's slot: its name is not read
      HostEntryKind kind;
      const std::string_view n = nameAt((table_[at] & kPlaceBits) - 1, kind);
      found(n, kind);
    }
  } else {
    // The first byte is either the prefix's capital or its small letter: most names fail there.
    const char first = prefix.empty() ? '\0' : prefix[0];
    const char small = first >= 'A' && first <= 'Z' ? static_cast<char>(first - 'A' + 'a') : first;
    eachName([&](std::uint32_t, std::string_view n, HostEntryKind kind) {
      if (prefix.empty() || n[0] == first || n[0] == small) found(n, kind);
    });
  }
  if (whole && !told) missed_ = prefix;
}

std::string DosFileSystem::KnownFolder::spelling(const std::string& dosName, const std::string& given,
                                                HostEntryKind& kind) const {
  std::string first;
  bool capitals = false, asGiven = false;
  HostEntryKind firstKind = HostEntryKind::Unknown, capitalsKind = firstKind, givenKind = firstKind;
  each(dosName, true, [&](std::string_view name, HostEntryKind k) {
    if (name == dosName) {
      capitals = true;
      capitalsKind = k;
    } else if (name == given) {
      asGiven = true;
      givenKind = k;
    } else if (first.empty() || ByDosName()(name, first)) {
      first = name;
      firstKind = k;
    }
  });
  if (capitals) {
    kind = capitalsKind;
    return dosName;
  }
  if (asGiven && IsDosName(given)) {
    kind = givenKind;
    return given;
  }
  kind = firstKind;
  return first;
}

std::vector<std::string> DosFileSystem::KnownFolder::names(std::string_view prefix, bool whole) const {
  std::vector<std::string> out;
  each(prefix, whole, [&out](std::string_view n, HostEntryKind) { out.emplace_back(n); });
  std::sort(out.begin(), out.end(), ByDosName());
  return out;
}

FsError DosFileSystem::folderNames(const HostPath& dir, const KnownFolder*& out, std::uint64_t seen) {
  HostStat st;
  FsError e = FsError::None;
  if (seen != 0) {
    st.isDir = true;
    st.version = seen;
  } else {
    e = host_.lookAt(dir, st);
  }
  if (e == FsError::NotFound || e == FsError::PathNotFound || (e == FsError::None && !st.isDir))
    return FsError::PathNotFound;
  if (e != FsError::None) return e;
  const std::string key = dir.full();
  if (auto it = folders_.find(key); it != folders_.end() && st.version != 0 && it->second.version == st.version) {
    out = &it->second;
    return FsError::None;
  }
  // The version is taken before the listing: a change made meanwhile shows as a newer one.
  folders_.erase(key);
  KnownFolder known;
  e = host_.listEntries(dir, [&known](std::string_view name, HostEntryKind kind) {
    // A name too long for an 8.3 name is left out now, and so is an empty one (a blank entry
    // of a damaged disk), whose first byte a search would read; the rest are checked when found.
    if (!name.empty() && name.size() <= KnownFolder::kLongest) known.add(name, kind);
  });
  if (e == FsError::NotFound || e == FsError::PathNotFound) return FsError::PathNotFound;
  if (e != FsError::None) return e;
  known.version = st.version;
  KnownFolder& kept = folders_[key] = std::move(known);
  out = &kept;
  return FsError::None;
}

// The folder's version is read again after the change, so the change itself does not make the
// folder be listed again; a change by anyone else in the moment between is seen at the next one.
void DosFileSystem::noteChange(const HostPath& at, bool made) {
  const HostPath dir = FolderOf(at);
  auto it = folders_.find(dir.full());
  if (it == folders_.end()) return;
  HostStat st;
  if (host_.lookAt(dir, st) != FsError::None || st.version == 0) {
    folders_.erase(it);
    return;
  }
  KnownFolder& known = it->second;
  const std::string leaf = LeafOf(at);
  if (IsDosName(leaf)) {
    const bool listed = known.listed(leaf);
    if (made) {
      known.removed.erase(leaf);
      if (!listed) known.made.emplace(UpperText(leaf), leaf);
    } else {
      known.made.erase({UpperText(leaf), leaf});
      if (listed) known.removed.insert(leaf);
    }
  }
  known.version = st.version;
}

FsError DosFileSystem::lookup(const HostPath& dir, std::uint64_t dirVersion, const std::string& dosName,
                              const std::string& given, std::string& hostName, bool& isDir, std::uint64_t& size,
                              std::uint64_t& version, const Opening* opening, bool forNew) {
  // The name in capitals, then as given, each looked at (or opened) directly.
  auto tryName = [&](const std::string& name) {
    if (opening != nullptr) {
      const FsError e = host_.open(Within(dir, name), opening->mode, *opening->file);
      if (e == FsError::None) {
        hostName = name;
        isDir = false;
        size = 0;
        version = 0;
      }
      return e == FsError::PathNotFound ? FsError::NotFound : e;
    }
    HostStat st;
    const FsError e = host_.lookAt(Within(dir, name), st);
    if (e == FsError::None) {
      hostName = name;
      isDir = st.isDir;
      size = st.size;
      version = st.version;
    }
    // Absent, or reached only through a link leading out of the drive: try the next spelling.
    return e == FsError::PathNotFound ? FsError::NotFound : e;
  };
  const bool givenToo = given != dosName && IsDosName(given);
  // A name for a new file that the folder's memory, current by the version just found, holds
  // in no spelling is not there.
  if (forNew && dirVersion != 0) {
    if (auto it = folders_.find(dir.full()); it != folders_.end() && it->second.version == dirVersion) {
      bool held = false;
      // Every spelling of the name, the one given among them, has this DOS name.
      it->second.each(dosName, true, [&held](std::string_view, HostEntryKind) { held = true; });
      if (!held) return FsError::NotFound;
    }
  }
  FsError e = tryName(dosName);
  if (e != FsError::NotFound) return e;
  if (givenToo && (e = tryName(given)) != FsError::NotFound) return e;
  // Then every other spelling in the folder, in byte order.
  const KnownFolder* known = nullptr;
  if (FsError le = folderNames(dir, known, dirVersion); le != FsError::None) return le;
  for (const std::string& name : known->names(dosName, true)) {
    if (name == dosName || (givenToo && name == given)) continue;
    if ((e = tryName(name)) != FsError::NotFound) return e;
  }
  return FsError::NotFound;
}

DosResolved DosFileSystem::resolve(std::string_view dosPath) { return resolve(dosPath, nullptr); }

DosResolved DosFileSystem::resolveNew(std::string_view dosPath) { return resolve(dosPath, nullptr, true); }

DosResolved DosFileSystem::resolve(std::string_view dosPath, const Opening* opening, bool forNew) {
  DosResolved r;
  std::string_view rest = dosPath;
  char letter = currentDrive_;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!IsLetter(rest[0])) {
      r.error = FsError::BadName;
      return r;
    }
    letter = Upper(rest[0]);
    rest.remove_prefix(2);
  }
  r.drive = letter;
  const auto mapped = roots_.find(letter);
  if (mapped == roots_.end()) {
    r.error = FsError::InvalidDrive;
    return r;
  }
  const std::string root = mapped->second;
  // Each resolve starts a host operation: the folders on the way are checked again.
  const std::uint64_t operation = host_.newOperation();
  // The drive's readiness is asked only when the path cannot be taken as found: a name found
  // below the drive's folder shows that the folder is there.
  bool readyKnown = false;
  auto notReady = [&] {
    if (readyKnown) return false;
    readyKnown = true;
    std::string ignored;
    r.error = driveReady(letter, ignored);
    return r.error != FsError::None;
  };

  std::vector<std::string> hostParts;  // host names of the folders walked so far
  if (rest.empty() || !IsSeparator(rest.front())) hostParts = SplitPath(curDir_[letter]);
  auto hostDir = [&] {
    HostPath d(root, "");
    d.operation = operation;
    for (const auto& p : hostParts) d = Within(d, p);
    return d;
  };
  auto dosText = [&](const std::string* last) {
    std::string t = std::string(1, letter) + ":\\";
    for (std::size_t i = 0; i < hostParts.size(); ++i) t += (i ? "\\" : "") + UpperText(hostParts[i]);
    if (last != nullptr) t += (hostParts.empty() ? "" : "\\") + *last;
    return t;
  };

  // The version of the folder walked into last, as its lookup found it: a miss in it compares
  // the folder memory with that instead of looking at the folder once more.
  std::uint64_t dirVersion = 0;
  const std::vector<std::string> parts = SplitPath(rest);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string_view part = Trim(parts[i]);
    if (part == ".") continue;
    if (part == "..") {
      if (!hostParts.empty()) hostParts.pop_back();  // held at the root
      dirVersion = 0;
      continue;
    }
    const std::string name = ToDosName(part);
    if (name.empty()) {
      if (notReady()) return r;
      r.error = last ? FsError::BadName : FsError::PathNotFound;
      return r;
    }
    std::string hostName;
    bool isDir = false;
    std::uint64_t size = 0;
    const HostPath dir = hostDir();
    std::uint64_t version = 0;
    const FsError e =
        lookup(dir, dirVersion, name, std::string(part), hostName, isDir, size, version, last ? opening : nullptr,
               last && forNew);
    if (e != FsError::None && notReady()) return r;
    if (e == FsError::None) readyKnown = true;
    if (last) {
      if (e != FsError::None && e != FsError::NotFound) {
        r.error = e;
        return r;
      }
      r.exists = e == FsError::None;
      r.isDir = isDir;
      r.size = size;
      r.at = Within(dir, r.exists ? hostName : name);
      r.hostPath = r.at.full();
      r.dosPath = dosText(&name);
      return r;
    }
    if (e != FsError::None || !isDir) {
      r.error = (e == FsError::None || e == FsError::NotFound) ? FsError::PathNotFound : e;
      return r;
    }
    hostParts.push_back(hostName);
    dirVersion = version;
  }
  // The path names a folder itself (a root, ".", ".." or nothing after the drive).
  if (notReady()) return r;
  r.exists = true;
  r.isDir = true;
  r.at = hostDir();
  r.hostPath = r.at.full();
  r.dosPath = dosText(nullptr);
  return r;
}

FsError DosFileSystem::open(std::string_view dosPath, HostOpen mode, std::unique_ptr<HostFile>& out) {
  out.reset();
  // An existing file is opened as it is looked up.
  const Opening opening{mode, &out};
  const bool existing = mode == HostOpen::Read || mode == HostOpen::ReadWrite;
  const DosResolved r = resolve(dosPath, existing ? &opening : nullptr);
  if (r.error != FsError::None) return r.error;
  if (r.isDir) return FsError::AccessDenied;  // a folder, a drive's root among them
  if (existing) {
    if (!r.exists) return FsError::NotFound;
    if (mode == HostOpen::ReadWrite) noteWritten(r.at);
    return FsError::None;
  }
  if (r.exists && mode == HostOpen::CreateNewRW) return FsError::AlreadyExists;
  const FsError e = host_.open(r.at, mode, out);
  if (e == FsError::None && !r.exists) noteChange(r.at, true);
  if (e == FsError::None) noteWritten(r.at);
  return e;
}

void DosFileSystem::noteWritten(const HostPath& at) {
  HostPath folder = FolderOf(at);
  folder.operation = 0;
  for (const HostPath& w : written_)
    if (w.root == folder.root && w.below == folder.below) return;
  written_.push_back(std::move(folder));
}

FsError DosFileSystem::syncWritten() {
  if (written_.empty()) return FsError::None;
  const FsError e = host_.syncVolumes(written_);
  written_.clear();
  return e;
}

FsError DosFileSystem::remove(std::string_view dosPath) {
  const DosResolved r = resolve(dosPath);
  if (r.error != FsError::None) return r.error;
  if (!r.exists) return FsError::NotFound;
  if (r.isDir) return FsError::AccessDenied;
  const FsError e = host_.remove(r.at);
  if (e == FsError::None) noteChange(r.at, false);
  return e;
}

FsError DosFileSystem::removeArmedFile(HostFs::SignalToken token, const HostPath& at) {
  const FsError e = host_.removeArmedFile(token, at);
  if (e == FsError::None) noteChange(at, false);
  return e;
}

FsError DosFileSystem::rename(std::string_view from, std::string_view to) {
  const DosResolved src = resolve(from);
  if (src.error != FsError::None) return src.error;
  if (!src.exists) return FsError::NotFound;
  const DosResolved dst = resolve(to);
  if (dst.error != FsError::None) return dst.error;
  if (src.hostPath == dst.hostPath) return FsError::None;
  if (src.isDir || dst.isDir) return FsError::AccessDenied;
  const FsError e = host_.rename(src.at, dst.at);
  if (e == FsError::None) {
    noteChange(src.at, false);
    noteChange(dst.at, true);
    host_.syncFolder(FolderOf(dst.at));
  }
  return e;
}

FsError DosFileSystem::makeDir(std::string_view dosPath) {
  const DosResolved r = resolve(dosPath);
  if (r.error != FsError::None) return r.error;
  if (r.exists) return FsError::AlreadyExists;
  const FsError e = host_.makeDir(r.at);
  if (e == FsError::None) noteChange(r.at, true);
  return e;
}

FsError DosFileSystem::attributes(std::string_view dosPath, bool& isDir) {
  const DosResolved r = resolve(dosPath);
  if (r.error != FsError::None) return r.error;
  if (!r.exists) return FsError::NotFound;
  isDir = r.isDir;
  return FsError::None;
}

FsError DosFileSystem::lastChange(std::string_view dosPath, DosDateTime& out) {
  const DosResolved r = resolve(dosPath);
  if (r.error != FsError::None) return r.error;
  if (!r.exists) return FsError::NotFound;
  if (r.isDir) return FsError::AccessDenied;
  HostStat st;
  if (FsError e = host_.stat(r.at, st); e != FsError::None) return e;
  const auto t = static_cast<std::time_t>(st.mtime);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return FsError::IoError;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return FsError::None;
}

std::vector<std::string> DosFileSystem::findFiles(std::string_view pattern) {
  std::size_t cut = 0;
  if (pattern.size() >= 2 && pattern[1] == ':') cut = 2;
  for (std::size_t i = pattern.size(); i > cut; --i) {
    if (IsSeparator(pattern[i - 1])) {
      cut = i;
      break;
    }
  }
  const std::string_view namePart = Trim(pattern.substr(cut));
  if (namePart.empty()) return {};
  const DosResolved dir = resolve(pattern.substr(0, cut));
  if (dir.error != FsError::None || !dir.exists || !dir.isDir) return {};
  const KnownFolder* known = nullptr;
  if (folderNames(dir.at, known) != FsError::None) return {};
  // Only names starting with the pattern's letters before its first wildcard can match.
  std::string prefix;
  for (char c : namePart) {
    if (c == '*' || c == '?' || c == '.' || prefix.size() == 8) break;
    prefix += Upper(c);
  }
  // The matches, each with its DOS name.
  struct Match {
    std::string upper, name;
    HostEntryKind kind;
  };
  std::vector<Match> matches;
  known->each(prefix, false, [&](std::string_view name, HostEntryKind kind) {
    std::string upper = UpperText(name);
    if (WildcardMatch(namePart, upper)) matches.push_back({std::move(upper), std::string(name), kind});
  });
  // DOS order: by the name in capitals, then byte by byte; the spelling a lookup of a name
  // would take first: capitals, then byte order. Sorted as indexes, the matches staying put.
  std::vector<std::uint32_t> order(matches.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&matches](std::uint32_t x, std::uint32_t y) {
    const Match& a = matches[x];
    const Match& b = matches[y];
    if (const int c = a.upper.compare(b.upper); c != 0) return c < 0;
    const bool capitalsA = a.name == a.upper, capitalsB = b.name == b.upper;
    return capitalsA != capitalsB ? capitalsA : a.name < b.name;
  });
  std::vector<std::string> found;  // upper-case names, sorted, each once
  for (std::size_t i = 0; i < order.size();) {
    const std::string& upper = matches[order[i]].upper;
    std::size_t end = i;
    while (end < order.size() && matches[order[end]].upper == upper) ++end;
    for (std::size_t k = i; k < end; ++k) {
      const Match& m = matches[order[k]];
      // What the listing tells of a plain file or folder is so; a link is followed to see.
      bool isDir = m.kind == HostEntryKind::Folder;
      if (m.kind != HostEntryKind::File && m.kind != HostEntryKind::Folder) {
        HostStat st;
        if (host_.lookAt(Within(dir.at, m.name), st) != FsError::None) continue;  // gone, or a link leading out
        isDir = st.isDir;
      }
      if (!isDir) found.push_back(upper);
      break;
    }
    i = end;
  }
  return found;
}

FsError DosFileSystem::freeSpace(int drive, std::uint64_t& freeBytes, std::uint64_t& totalBytes) {
  freeBytes = totalBytes = 0;
  if (drive < 0 || drive > 26) return FsError::InvalidDrive;
  const char letter = drive == 0 ? currentDrive_ : static_cast<char>('A' + drive - 1);
  std::string root;
  if (FsError e = driveReady(letter, root); e != FsError::None) return e;
  return host_.space(HostPath(root, ""), freeBytes, totalBytes);
}

FsError DosFileSystem::readText(std::string_view dosPath, std::string& bytes, std::size_t most) {
  bytes.clear();
  std::unique_ptr<HostFile> f;
  if (FsError e = open(dosPath, HostOpen::Read, f); e != FsError::None) return e;
  char buf[8192];
  std::uint64_t offset = 0;
  while (bytes.size() < most) {
    std::size_t got = 0;
    const std::size_t want = std::min(sizeof buf, most - bytes.size());
    if (FsError e = f->read(offset, buf, want, got); e != FsError::None) return e;
    if (got == 0) break;
    bytes.append(buf, got);
    offset += got;
  }
  return FsError::None;
}

FsError DosFileSystem::readLines(std::string_view dosPath, std::vector<std::string>& lines) {
  lines.clear();
  std::string bytes;
  if (FsError e = readText(dosPath, bytes); e != FsError::None) return e;
  // Ctrl-Z marks the end of a DOS text file; what follows it is not text.
  if (const auto eof = bytes.find('\x1a'); eof != std::string::npos) bytes.resize(eof);
  // A line ends at CR LF, LF or CR alone (old editors wrote CR alone).
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return FsError::None;
}

FsError DosFileSystem::writeFileAtomically(std::string_view dosPath, const std::string& bytes) {
  const DosResolved r = resolve(dosPath);
  if (r.error != FsError::None) return r.error;
  if (r.isDir) return FsError::AccessDenied;
  if (r.exists) {
    HostStat st;
    if (FsError e = host_.stat(r.at, st); e != FsError::None) return e;
    if (st.readOnly) return FsError::AccessDenied;
  }
  DosWorkFile work;
  FsError e = createWorkFile(r, work);
  if (e == FsError::None && !bytes.empty()) e = work.file().write(0, bytes.data(), bytes.size());
  if (e == FsError::None) e = work.file().sync();
  if (e == FsError::None) e = work.commit();
  if (e == FsError::None) host_.syncFolder(FolderOf(r.at));
  return e;
}

namespace {

// A folder text that holds further entries after commas ("/a,C=/c"): the letters of those
// entries, and the text with ";" in place of those commas.
struct CommaMistake {
  std::vector<char> letters;
  std::string fixed;
};

CommaMistake CommaSeparated(std::string_view folder) {
  CommaMistake m;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = folder.find(',', start);
    if (comma == std::string_view::npos) break;
    std::string_view next = Trim(folder.substr(comma + 1));
    const std::size_t eq = next.find('=');
    std::string_view letter = eq == std::string_view::npos ? std::string_view() : Trim(next.substr(0, eq));
    if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
    const bool entry = letter.size() == 1 && IsLetter(letter[0]);
    m.fixed += std::string(folder.substr(start, comma - start)) + (entry ? ";" : ",");
    if (entry) m.letters.push_back(Upper(letter[0]));
    start = comma + 1;
    while (entry && start < folder.size() && (folder[start] == ' ' || folder[start] == '\t')) ++start;
  }
  m.fixed += std::string(folder.substr(start));
  return m;
}

}  // namespace

std::vector<std::string> DriveMapWarnings(std::string_view drives) {
  std::vector<std::string> out;
  std::map<char, std::string> seen;
  for (const DriveMapEntry& d : SplitDriveMap(drives)) {
    const std::string_view entry = d.text, letter = d.letter, folder = d.folder;
    if (entry.empty()) continue;
    const std::string named = "KAVDRIVES entry \"" + std::string(entry) + "\" ";
    if (!d.hasEquals) {
      out.push_back(named + "is ignored: expected LETTER=FOLDER, for example C=/srv/kav");
      continue;
    }
    if (letter.size() != 1 || !IsLetter(letter[0])) {
      out.push_back(named + "is ignored: expected one drive letter A to Z before \"=\"");
      continue;
    }
    if (folder.empty()) {
      out.push_back(named + "is ignored: expected a folder after \"=\"");
      continue;
    }
    const char drive = Upper(letter[0]);
    if (const CommaMistake comma = CommaSeparated(folder); !comma.letters.empty()) {
      std::string left;
      for (std::size_t i = 0; i < comma.letters.size(); ++i)
        left += std::string(i == 0 ? "" : i + 1 == comma.letters.size() ? " and " : ", ") + comma.letters[i] + ":";
      out.push_back(named + "maps " + std::string(1, drive) + ": to the folder \"" + std::string(folder) +
                    "\" and leaves " + left + " unmapped: entries are separated by \";\", as in " +
                    std::string(1, drive) + "=" + comma.fixed);
    } else if (!IsSeparator(folder[0]) &&
               !(folder.size() >= 3 && IsLetter(folder[0]) && folder[1] == ':' && IsSeparator(folder[2]))) {
      out.push_back(named + "names a relative folder, taken from the working directory: expected a "
                            "folder from the root, for example " + std::string(1, drive) + "=/srv/kav");
    }
    if (auto it = seen.find(drive); it != seen.end()) {
      out.push_back(named + "maps " + std::string(1, drive) + ": again after \"" + it->second +
                    "\": expected each letter once (the later entry is used)");
    }
    seen[drive] = std::string(entry);
  }
  return out;
}

namespace {

// A DOS path cut before its last name: the folder part ("A:", "C:\\KAV20\\" or nothing) and
// the name.
std::pair<std::string_view, std::string_view> CutLastName(std::string_view path) {
  std::size_t cut = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  for (std::size_t i = path.size(); i > cut; --i) {
    if (IsSeparator(path[i - 1])) {
      cut = i;
      break;
    }
  }
  return {path.substr(0, cut), Trim(path.substr(cut))};
}

}  // namespace

void DosFileSystem::copyAhead(std::vector<std::pair<std::string, std::string>> copies, std::uint64_t record) {
  dropAhead();
  aheadNames_ = std::move(copies);
  aheadRecord_ = record;
  if (aheadNames_.empty() || !startAhead(0)) dropAhead();
}

bool DosFileSystem::startAhead(std::size_t first) {
  ahead_.reset();
  aheadBase_ = first;
  const std::size_t end = std::min(aheadNames_.size(), first + kAheadPart);
  // Each folder is resolved once; a source's host name comes from its folder's memory, current
  // by one look at the folder.
  struct Folder {
    DosResolved at;
    std::map<std::string, std::pair<std::string, HostEntryKind>, std::less<>> names;  // by the name as given
  };
  std::map<std::string, Folder, std::less<>> folders;
  auto folderOf = [&](std::string_view path, std::string_view& leaf) -> Folder* {
    const auto [dirPart, name] = CutLastName(path);
    leaf = name;
    auto it = folders.find(dirPart);
    if (it == folders.end()) it = folders.emplace(std::string(dirPart), Folder{resolve(dirPart), {}}).first;
    const DosResolved& r = it->second.at;
    return r.error == FsError::None && r.exists && r.isDir ? &it->second : nullptr;
  };
  for (std::size_t i = first; i < end; ++i) {
    std::string_view leaf;
    Folder* from = folderOf(aheadNames_[i].first, leaf);
    if (from == nullptr || ToDosName(leaf).empty() || leaf == "." || leaf == "..") continue;
    from->names.emplace(std::string(leaf), std::pair<std::string, HostEntryKind>());
  }
  for (auto& [text, folder] : folders) {
    if (folder.names.empty()) continue;
    const KnownFolder* known = nullptr;
    if (folderNames(folder.at.at, known) != FsError::None) {
      folder.names.clear();
      continue;
    }
    for (auto& [given, found] : folder.names) found.first = known->spelling(ToDosName(given), given, found.second);
  }
  std::vector<HostCopyJob> jobs(end - first);
  for (std::size_t i = first; i < end; ++i) {
    std::string_view leaf;
    const Folder* from = folderOf(aheadNames_[i].first, leaf);
    if (from == nullptr) continue;
    const auto name = from->names.find(leaf);
    // A folder, or a name the folder does not hold, is left to the copy in its turn.
    if (name == from->names.end() || name->second.first.empty() || name->second.second == HostEntryKind::Folder)
      continue;
    std::string_view targetLeaf;
    const Folder* to = folderOf(aheadNames_[i].second, targetLeaf);
    if (to == nullptr || ToDosName(targetLeaf).empty()) continue;
    HostCopyJob& job = jobs[i - first];
    job.source = Within(from->at.at, name->second.first);
    job.source.operation = 0;
    job.folder = to->at.at;
    job.folder.operation = 0;
  }
  ahead_ = host_.copyAhead(jobs, aheadRecord_);
  return ahead_ != nullptr;
}

std::optional<std::size_t> DosFileSystem::aheadIndex(std::string_view source, std::string_view target) {
  if (ahead_ == nullptr) return std::nullopt;
  std::size_t i = aheadNext_;
  while (i < aheadNames_.size() && (aheadNames_[i].first != source || aheadNames_[i].second != target)) ++i;
  // A copy not planned, or one past what the host can make, drops them all.
  if (i == aheadNames_.size() || (i >= aheadBase_ + kAheadPart && !startAhead(i))) {
    dropAhead();
    return std::nullopt;
  }
  return i - aheadBase_;
}

std::optional<std::uint64_t> DosFileSystem::aheadLength(std::string_view source, std::string_view target) {
  const std::optional<std::size_t> i = aheadIndex(source, target);
  if (!i) return std::nullopt;
  std::uint64_t length = 0;
  if (ahead_->length(*i, length) != FsError::None) {
    // Made in turn, alone: those made ahead go first (a disk full may be theirs).
    dropAhead();
    return std::nullopt;
  }
  aheadNext_ = aheadBase_ + *i;
  return length;
}

bool DosFileSystem::takeAhead(std::string_view source, std::string_view target, std::unique_ptr<HostFile>& copy,
                              std::uint64_t& length) {
  copy.reset();
  length = 0;
  const std::optional<std::size_t> i = aheadIndex(source, target);
  if (!i) return false;
  if (ahead_->take(*i, copy, length) != FsError::None) {
    // Made in turn, alone: those made ahead go first (a disk full may be theirs).
    dropAhead();
    return false;
  }
  aheadNext_ = aheadBase_ + *i + 1;
  return true;
}

void DosFileSystem::dropAhead() {
  ahead_.reset();
  aheadNames_ = {};
  aheadNext_ = aheadBase_ = 0;
}

bool DosFileSystem::adoptWorkFile(const DosResolved& target, std::unique_ptr<HostFile>& copy, DosWorkFile& work) {
  if (copy == nullptr || target.error != FsError::None || target.isDir ||
      !host_.madeIn(*copy, FolderOf(target.at))) {
    copy.reset();
    dropAhead();
    return false;
  }
  work.discard();
  work.dos_ = this;
  work.target_ = target.at;
  work.work_ = HostPath();
  work.replacing_ = target.exists;
  work.file_ = std::move(copy);
  work.held_ = true;
  noteWritten(target.at);
  return true;
}

namespace {

// A work name beside a name: ".NAME.EXT.tmp", then ".NAME.EXT.1.tmp" and on.
HostPath WorkName(const HostPath& at, int k) {
  return Within(FolderOf(at), "." + LeafOf(at) + (k ? "." + std::to_string(k) : "") + ".tmp");
}

constexpr int kWorkNames = 100;

}  // namespace

FsError DosFileSystem::createWorkFile(const DosResolved& target, DosWorkFile& work) {
  if (target.error != FsError::None) return target.error;
  if (target.isDir) return FsError::AccessDenied;
  work.discard();
  work.dos_ = this;
  work.target_ = target.at;
  work.work_ = HostPath();
  work.replacing_ = target.exists;
  noteWritten(target.at);
  // The file needs no name until it is whole (one that replaces another takes a work name only
  // for the rename over it), so nothing of it is left when the program ends, however it ends.
  if (host_.openUnnamed(FolderOf(target.at), work.file_) == FsError::None) {
    work.held_ = true;
    return FsError::None;
  }
  // Else it is made under a work name. The clean-up is armed before the create, so that a signal
  // that comes while the create is under way removes what it made.
  FsError e = FsError::AlreadyExists;
  for (int k = 0; k < kWorkNames && e == FsError::AlreadyExists; ++k) {
    work.work_ = WorkName(target.at, k);
    host_.disarmOnSignal(work.armed_);
    work.armed_ = host_.armOnSignal(work.work_, nullptr);
    e = host_.open(work.work_, HostOpen::CreateNewRW, work.file_);
    if (e == FsError::AlreadyExists && host_.remove(work.work_) == FsError::None)
      e = host_.open(work.work_, HostOpen::CreateNewRW, work.file_);
  }
  if (e != FsError::None) {
    host_.disarmOnSignal(work.armed_);
    work.armed_ = 0;
    return e;
  }
  work.held_ = true;
  return FsError::None;
}

FsError DosWorkFile::nameIt() {
  FsError e = FsError::AlreadyExists;
  HostFs& host = dos_->host_;
  for (int k = 0; k < kWorkNames && e == FsError::AlreadyExists; ++k) {
    work_ = WorkName(target_, k);
    host.disarmOnSignal(armed_);
    armed_ = host.armOnSignal(work_, file_.get());
    e = host.linkUnnamed(*file_, work_);
    // A work file of this name left by an earlier run is the layer's own (see createWorkFile).
    if (e == FsError::AlreadyExists && host.remove(work_) == FsError::None) e = host.linkUnnamed(*file_, work_);
  }
  if (e != FsError::None) {
    host.disarmOnSignal(armed_);
    armed_ = 0;
    work_ = HostPath();
  }
  return e;
}

FsError DosWorkFile::putInPlace() {
  HostFs& host = dos_->host_;
  if (work_.below.empty()) {
    // A file it replaces (or one made meanwhile) is replaced from a work name, unless the host
    // replaces it in one step (a disk image, whose 8.3 names have no room for a work name).
    FsError e = replacing_ ? host.replaceByUnnamed(*file_, target_) : host.linkUnnamed(*file_, target_);
    // A file made meanwhile at the name is replaced as one known before.
    if (e == FsError::AlreadyExists && !replacing_) e = host.replaceByUnnamed(*file_, target_);
    if (e == FsError::AlreadyExists) e = nameIt();
    if (e != FsError::None || work_.below.empty()) return e;
  }
  file_.reset();
  return host.rename(work_, target_);
}

FsError DosWorkFile::commit() {
  if (!held_) return FsError::NotFound;
  if (FsError e = putInPlace(); e != FsError::None) {
    discard();
    return e;
  }
  file_.reset();
  dos_->host_.disarmOnSignal(armed_);
  armed_ = 0;
  work_ = HostPath();
  held_ = false;
  dos_->noteChange(target_, true);
  return FsError::None;
}

void DosWorkFile::discard() {
  if (!held_) return;
  file_.reset();  // a file without a name vanishes here
  // Removed as a signal would remove it: through the folder it was made in, which a failed
  // commit may no longer reach by its path (a folder on the way swapped meanwhile).
  if (!work_.below.empty()) dos_->host_.removeArmedFile(armed_, work_);
  dos_->host_.disarmOnSignal(armed_);
  armed_ = 0;
  work_ = HostPath();
  held_ = false;
}

}  // namespace kav::platform
