// The in-memory host: a tree of folders and files keyed by normalised absolute path, with the
// faults tests need (full disk, no handles left, failing paths, write protection) and a log of
// what was changed. It answers as the POSIX host does (missing component: NotFound; a file
// where a folder is expected: PathNotFound), symbolic links and confinement to a folder included.
#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hostfs.h"
#include "platform/path_parts.h"

namespace kav::platform {
namespace {

constexpr std::int64_t kDefaultNow = 668174400;                      // 5 March 1991, 12:00 UTC
constexpr std::uint64_t kDefaultTotal = std::uint64_t{1} << 32;    // reported size without a capacity

// Held through a shared_ptr by the tree's node and by open MemoryFiles, so a handle keeps its
// bytes after the entry is removed, renamed or replaced, and writes through one handle show in the
// others.
struct FileData {
  std::string bytes;
  std::int64_t mtime = 0;
  std::uint64_t version = 0;
};

// A node is a folder (isDir), a link (isLink) or a file (data set). A file's date and version live
// in its FileData, not here, so copying the node, as rename does, still leaves one set of
// contents.
struct Node {
  bool isDir = false;
  bool isLink = false;
  std::string target;                  // links
  bool readOnly = false;
  std::int64_t mtime = 0;              // folders
  std::uint64_t version = 0;           // folders and links
  std::shared_ptr<FileData> data;      // files
};

// "/a/b" gives "/a" and "/a" gives "/". The root is its own parent, so a loop that climbs with
// this must test for "/" itself.
std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return path.substr(0, slash);
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Is path the folder dir or inside it?
bool Within(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  // The slash test keeps "/ab" from counting as inside "/a". The index is in range: the paths
  // differ and path starts with dir, so path is longer.
  return path == dir || (StartsWith(path, dir) && path[dir.size()] == '/');
}

using pathparts::After;
using pathparts::Split;

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}


// Where a path leads.
struct Reached {
  FsError error = FsError::None;  // on the way: NotFound (a missing folder), PathNotFound (a file)
  bool escaped = false;           // a link leads out of the root
  bool atEnd = false;             // ... the link at the end: its own name is there
  std::string path;               // the entry reached, links resolved (it need not exist)
};

// The 41st link met on one walk ends it with NotFound, which also stops links that point at each
// other.
constexpr int kMaxLinks = 40;

}  // namespace

struct MemoryHostFs::Impl {
  std::map<std::string, Node> nodes;
  std::string cwd = "/";
  std::optional<std::uint64_t> capacity;
  std::uint64_t unit = 0;
  std::set<std::string> locked;  // folders whose lock is held
  int maxOpen = -1;
  int openCount = 0;
  std::vector<std::pair<std::string, FsError>> faults;
  std::vector<std::string> writes;
  std::int64_t now = kDefaultNow;
  std::vector<std::pair<HostFs::SignalToken, std::string>> armed;  // in the order armed
  HostFs::SignalToken lastToken = 0;
  std::uint64_t changes = 0;  // versions handed out

  // The entry at path changed (made, written, dated), and so did its folder when it was made,
  // removed or renamed (folder).
  void changed(const std::string& path, bool folder = true) {
    // The counter is raised before it is used, so the first version handed out is 1, and no two
    // changes share a number.
    if (Node* n = find(path)) {
      if (n->data)
        n->data->version = ++changes;
      else
        n->version = ++changes;
    }
    // The root is its own parent and was dealt with above. For the others only the folder's
    // version moves, not its date.
    if (folder && path != "/") {
      if (Node* parent = find(ParentOf(path))) parent->version = ++changes;
    }
  }

  // Works on the text alone: ".." drops the component before it even if that is a link, unlike
  // reach(), which resolves the link first. From "/w", "../a/./b" becomes "/a/b"; a ".." at the
  // root is dropped.
  std::string normalise(const std::string& path) const {
    std::string full = (!path.empty() && path[0] == '/') ? path : cwd + "/" + path;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= full.size()) {
      // Without another slash j is the end of the string, and i then passes it, which ends the
      // loop after the last part.
      const auto j = std::min(full.find('/', i), full.size());
      const std::string part = full.substr(i, j - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
  }

  // Walks a path one component at a time as the real host does, links included; a confined
  // path may not leave its root (see HostPath). With followLast false a link at the end is the
  // entry reached.
  Reached reach(const HostPath& hp, bool followLast) {
    Reached r;
    std::vector<std::string> stack;  // the real folders walked, from "/"
    std::vector<std::string> base;   // the root's folders (confined)
    std::vector<std::string> lexicalRoot;
    std::deque<std::string> todo;
    if (hp.confined()) {
      // The root's own links are resolved first. base then holds its real folders and lexicalRoot
      // the path as it was given, because an absolute link target may be written either way.
      const Reached rootAt = reach(HostPath(hp.root), true);
      if (rootAt.error != FsError::None) {
        r.error = rootAt.error;
        return r;
      }
      base = Split(rootAt.path);
      lexicalRoot = Split(normalise(hp.root));
      stack = base;
    } else if (hp.below.empty() || hp.below[0] != '/') {
      stack = Split(cwd);
    }
    for (auto& part : Split(hp.below)) todo.push_back(part);
    int links = 0;
    // Set once the final name turns out to be a link, and kept while its target is walked. With
    // root "/r", a folder "a" and a link "a/l" to "../../x", the second ".." stands at the root:
    // an escape with atEnd set. The same link in mid-path gives atEnd false.
    bool inEndLink = false;
    auto escape = [&] {
      r.escaped = true;
      r.atEnd = inEndLink;
      return r;
    };
    while (!todo.empty()) {
      const std::string c = todo.front();
      todo.pop_front();
      if (c == ".") continue;
      if (c == "..") {
        // base is the floor for "..". Unconfined it is empty, so ".." at "/" simply stays there;
        // confined, stepping above it is an escape.
        if (stack.size() > base.size())
          stack.pop_back();
        else if (hp.confined())
          return escape();
        continue;
      }
      // A trailing "." or ".." still counts as a component, so in "l/." the link l is not last and
      // is followed even when followLast is false.
      const bool last = todo.empty();
      // The name is put on the stack just to build its path. It goes back on for good below, once
      // it is known to be a folder.
      stack.push_back(c);
      const std::string p = Join(stack);
      Node* n = find(p);
      stack.pop_back();
      if (n != nullptr && n->isLink && (!last || followLast)) {
        if (++links > kMaxLinks) {  // a loop leads nowhere
          r.error = FsError::NotFound;
          return r;
        }
        if (last) inEndLink = true;
        std::vector<std::string> parts = Split(n->target);
        // An absolute target restarts the walk, from "/" or, confined, from the root with the
        // root's part cut off: under "/r" a target "/r/x" leaves "x". A relative target goes on
        // from the folder holding the link.
        if (!n->target.empty() && n->target[0] == '/') {
          if (hp.confined()) {
            auto rest = After(parts, lexicalRoot);
            if (!rest) rest = After(parts, base);
            if (!rest) return escape();
            parts = *rest;
            stack = base;
          } else {
            stack.clear();
          }
        }
        // The target goes in front of what is left: for "l/b" with l pointing to "x/y", the walk
        // continues with x, y, b.
        todo.insert(todo.begin(), parts.begin(), parts.end());
        continue;
      }
      // The entry is returned whether or not it exists, since a create needs the path of a missing
      // name. Callers look it up themselves.
      if (last) {
        r.path = p;
        return r;
      }
      if (n == nullptr) {
        r.error = FsError::NotFound;
        return r;
      }
      if (!n->isDir) {
        r.error = FsError::PathNotFound;
        return r;
      }
      stack.push_back(c);
    }
    // Reached when the path was empty or ended in "." or "..", so the answer is the folder the
    // walk stands in.
    r.path = Join(stack);
    return r;
  }

  // The entry an operation acts on, or why it is absent. outside: the name at the end is a link
  // that leads out of the root.
  FsError at(const HostPath& hp, bool followLast, std::string& p, bool* outside = nullptr) {
    // p is set on success only. An escape at the last name reads as a missing entry, one further
    // up as a missing way there; outside lets open() tell the first from a plain NotFound.
    const Reached r = reach(hp, followLast);
    if (outside != nullptr) *outside = r.escaped && r.atEnd;
    if (r.escaped) return r.atEnd ? FsError::NotFound : FsError::PathNotFound;
    if (r.error != FsError::None) return r.error;
    p = r.path;
    return FsError::None;
  }

  // Is the entry at p (reached without following a link at the end) a link that leads out?
  bool leadsOut(const HostPath& hp, const std::string& p) {
    Node* n = find(p);
    // The second walk, this time following the link, is made only for a link on a confined path.
    return n != nullptr && n->isLink && hp.confined() && reach(hp, true).escaped;
  }

  // The entry an operation that follows a link at the end acts on, as at() reaches it: its
  // path and node, or why there is none (the way there, an injected fault, or what is missing).
  FsError existing(const HostPath& hp, std::string& p, Node*& n) {
    n = nullptr;
    // The path is resolved before the faults are checked, so a fault set on a link's own name does
    // not fire here; one on its target does.
    if (FsError e = at(hp, true, p); e != FsError::None) return e;
    if (FsError e = fault(p); e != FsError::None) return e;
    n = find(p);
    return n == nullptr ? missing(p) : FsError::None;
  }

  FsError fault(const std::string& path) const {
    for (const auto& [prefix, err] : faults)
      if (StartsWith(path, prefix)) return err;
    return FsError::None;
  }

  // Null when there is no such entry. The pointer holds until that entry is erased, whatever else
  // is inserted.
  Node* find(const std::string& path) {
    auto it = nodes.find(path);
    return it == nodes.end() ? nullptr : &it->second;
  }

  // Why path does not exist: a missing component, or a file on the way.
  FsError missing(const std::string& path) {
    // Climbs to the nearest ancestor that exists. For "/a/b/c" with no "/a/b", a folder at "/a"
    // gives NotFound and a file there gives PathNotFound.
    for (std::string p = ParentOf(path);; p = ParentOf(p)) {
      if (Node* n = find(p)) return n->isDir ? FsError::NotFound : FsError::PathNotFound;
      if (p == "/") return FsError::NotFound;
    }
  }

  // The folder that would hold path, or the failure of reaching it.
  FsError parentReady(const std::string& path) {
    const std::string parent = ParentOf(path);
    Node* n = find(parent);
    if (n == nullptr) return missing(parent);
    return n->isDir ? FsError::None : FsError::PathNotFound;
  }

  // Write protected: the entry itself or a folder above it is read only.
  bool isProtected(const std::string& path) {
    // One read-only folder protects everything beneath it. The path itself need not exist.
    for (std::string p = path;; p = ParentOf(p)) {
      if (Node* n = find(p); n != nullptr && n->readOnly) return true;
      if (p == "/") return false;
    }
  }

  // Bytes a file of this size takes on the disk.
  std::uint64_t charge(std::uint64_t size) const { return unit == 0 ? size : (size + unit - 1) / unit * unit; }

  // extra is a file being written, which may have been removed from the tree while open. It is
  // added at the end only if no node holds it, so it is counted exactly once; null asks for the
  // tree alone.
  std::uint64_t used(const FileData* extra) const {
    std::uint64_t total = 0;
    bool extraCounted = extra == nullptr;
    for (const auto& [path, node] : nodes) {
      if (!node.data) continue;
      total += charge(node.data->bytes.size());
      if (node.data.get() == extra) extraCounted = true;
    }
    if (!extraCounted) total += charge(extra->bytes.size());
    return total;
  }

  // Bytes a file may still grow by: whole free units, and what is left of its last one.
  std::uint64_t room(const FileData* data) const {
    if (!capacity) return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t u = used(data);
    // A capacity set below what is already in use gives 0 here rather than wrapping round.
    std::uint64_t free = u >= *capacity ? 0 : *capacity - u;
    if (unit != 0) free = free / unit * unit;
    // With units of 512, a capacity of 2048 and a single file of 700 bytes, 1024 are charged and
    // 1024 free. The file's last unit has 324 left, so it may grow by 1348, to exactly 2048.
    return free + (charge(data->bytes.size()) - data->bytes.size());
  }

  // The climb collects the folders from the bottom up and they are made in reverse, so that each
  // one's parent is there for changed() to mark.
  void makeParents(const std::string& path) {
    std::vector<std::string> chain;
    for (std::string p = ParentOf(path); p != "/"; p = ParentOf(p)) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      Node& n = nodes[*it];
      // A node that is none of the three kinds was just made by the lookup above. Entries already
      // there are left as they are, whatever their kind.
      if (!n.isDir && !n.data && !n.isLink) {
        n.isDir = true;
        n.mtime = now;
        changed(*it);
      }
    }
  }
};

namespace {

class MemoryFile : public HostFile {
 public:
  // The path is kept only to check faults against, and stays the one resolved at the open even if
  // the entry is renamed. Reads and writes go to the shared data.
  MemoryFile(std::shared_ptr<MemoryHostFs::Impl> impl, std::shared_ptr<FileData> data, std::string path,
             bool writable)
      : impl_(std::move(impl)), data_(std::move(data)), path_(std::move(path)), writable_(writable) {
    // Paired with the destructor. Copying is deleted so that each count taken is given back once.
    ++impl_->openCount;
  }
  ~MemoryFile() override { --impl_->openCount; }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  FsError read(std::uint64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    if (FsError e = impl_->fault(path_); e != FsError::None) return e;
    const std::string& b = data_->bytes;
    // Reading at or past the end succeeds with got 0. Across the end it is cut short: 5 bytes at
    // offset 8 of a 10-byte file give 2.
    if (offset >= b.size()) return FsError::None;
    got = static_cast<std::size_t>(std::min<std::uint64_t>(n, b.size() - offset));
    std::copy_n(b.data() + offset, got, static_cast<char*>(buf));
    return FsError::None;
  }

  FsError write(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (!writable_) return FsError::AccessDenied;
    if (FsError e = impl_->fault(path_); e != FsError::None) return e;
    // An empty write does not extend the file, even at an offset past its end.
    if (n == 0) return FsError::None;
    std::string& b = data_->bytes;
    const std::uint64_t end = offset + n;
    const std::uint64_t room = impl_->room(data_.get());
    // The greatest length the file may reach. Without a capacity room is the type's maximum, and
    // adding the size to it would wrap.
    const std::uint64_t limit = room > std::numeric_limits<std::uint64_t>::max() - b.size()
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : b.size() + room;
    // As on a full disk, what fits is written and the rest is refused.
    const std::uint64_t writeEnd = std::min(end, limit);
    // For a file of 100 bytes with room for 50, writing 50 at offset 120 stops at 150: 20 zero
    // bytes fill the gap, 30 are copied, and DiskFull is returned. An offset at or past the limit
    // changes nothing.
    if (writeEnd > offset) {
      if (writeEnd > b.size()) b.resize(static_cast<std::size_t>(writeEnd), '\0');
      std::copy_n(static_cast<const char*>(buf), static_cast<std::size_t>(writeEnd - offset), b.data() + offset);
      data_->mtime = impl_->now;
      data_->version = ++impl_->changes;
    }
    return writeEnd == end ? FsError::None : FsError::DiskFull;
  }

  FsError size(std::uint64_t& out) override {
    if (FsError e = impl_->fault(path_); e != FsError::None) return e;
    out = data_->bytes.size();
    return FsError::None;
  }

  FsError truncate(std::uint64_t length) override {
    if (!writable_) return FsError::AccessDenied;
    if (FsError e = impl_->fault(path_); e != FsError::None) return e;
    std::string& b = data_->bytes;
    // Unlike write(), growth that does not fit is refused whole and the file keeps its length.
    // Shrinking needs no room.
    if (length > b.size() && length - b.size() > impl_->room(data_.get())) return FsError::DiskFull;
    b.resize(static_cast<std::size_t>(length), '\0');
    data_->mtime = impl_->now;
    data_->version = ++impl_->changes;
    return FsError::None;
  }

  FsError sync() override { return impl_->fault(path_); }

 private:
  std::shared_ptr<MemoryHostFs::Impl> impl_;
  std::shared_ptr<FileData> data_;
  std::string path_;
  bool writable_;
};

}  // namespace

// The root must exist from the start: lookups of parents end at it, and the first entry made needs
// a folder to be in.
MemoryHostFs::MemoryHostFs() : impl_(std::make_shared<Impl>()) {
  Node root;
  root.isDir = true;
  root.mtime = impl_->now;
  impl_->nodes["/"] = root;
}

MemoryHostFs::~MemoryHostFs() = default;

FsError MemoryHostFs::stat(const HostPath& path, HostStat& out) {
  std::string p;
  Node* n = nullptr;
  if (FsError e = impl_->existing(path, p, n); e != FsError::None) return e;
  out.isDir = n->isDir;
  out.size = n->data ? n->data->bytes.size() : 0;
  out.mtime = n->data ? n->data->mtime : n->mtime;
  out.version = n->data ? n->data->version : n->version;
  // Checked on the path after links are resolved, so an entry inside a read-only folder is
  // reported read only too.
  out.readOnly = impl_->isProtected(p);
  return FsError::None;
}

FsError MemoryHostFs::listDir(const HostPath& path, std::vector<std::string>& names) {
  names.clear();
  std::string p;
  Node* n = nullptr;
  if (FsError e = impl_->existing(path, p, n); e != FsError::None) return e;
  if (!n->isDir) return FsError::PathNotFound;
  // The trailing slash keeps "/ab" out of a listing of "/a"; the root already ends in one.
  const std::string prefix = p == "/" ? "/" : p + "/";
  for (auto it = impl_->nodes.lower_bound(prefix); it != impl_->nodes.end() && StartsWith(it->first, prefix); ++it) {
    const std::string rest = it->first.substr(prefix.size());
    // An empty rest is the root's own key, and a slash in it marks an entry deeper than this
    // folder.
    if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
  }
  std::sort(names.begin(), names.end());
  return FsError::None;
}

FsError MemoryHostFs::open(const HostPath& path, HostOpen mode, std::unique_ptr<HostFile>& out) {
  out.reset();
  const bool writing = mode != HostOpen::Read;
  std::string p;
  bool outside = false;
  // An exclusive create finds any entry at the name, a link included, already there.
  if (FsError e = impl_->at(path, mode != HostOpen::CreateNewRW, p, &outside); e != FsError::None) {
    // Modes that need an existing file see the link as missing; the creating ones are told that
    // the name cannot be used.
    if (!outside || mode == HostOpen::Read || mode == HostOpen::ReadWrite) return e;
    return FsError::AccessDenied;  // the name is taken by a link leading out: left alone
  }
  if (FsError e = impl_->fault(p); e != FsError::None) return e;
  Node* n = impl_->find(p);
  // Only an exclusive create can find a link here, since the other modes had it followed.
  if (n != nullptr && n->isLink) return FsError::AlreadyExists;
  if (n != nullptr && n->isDir) return FsError::AccessDenied;
  if (n == nullptr) {
    if (mode == HostOpen::Read || mode == HostOpen::ReadWrite) return impl_->missing(p);
    if (FsError e = impl_->parentReady(p); e != FsError::None) return e;
    if (impl_->isProtected(ParentOf(p))) return FsError::AccessDenied;
  } else {
    if (mode == HostOpen::CreateNewRW) return FsError::AlreadyExists;
    if (writing && impl_->isProtected(p)) return FsError::AccessDenied;
  }
  // Checked after the path and permission tests but before anything is made or emptied, so an open
  // refused for lack of handles leaves the tree unchanged.
  if (impl_->maxOpen >= 0 && impl_->openCount >= impl_->maxOpen) return FsError::TooManyFiles;
  if (n == nullptr) {
    Node fresh;
    fresh.data = std::make_shared<FileData>();
    fresh.data->mtime = impl_->now;
    // n is pointed at the stored node, because the handle below takes its data from it.
    n = &(impl_->nodes[p] = fresh);
    impl_->changed(p);
  } else if (mode == HostOpen::TruncateRW) {
    // Emptied in place, not replaced, so files already open on this entry see the truncation.
    n->data->bytes.clear();
    n->data->mtime = impl_->now;
    impl_->changed(p, false);
  }
  // An open for writing counts as a change in the log even if no byte is written afterwards.
  if (writing) impl_->writes.push_back(p);
  out = std::make_unique<MemoryFile>(impl_, n->data, p, writing);
  return FsError::None;
}

FsError MemoryHostFs::remove(const HostPath& path) {
  std::string p;
  // A link at the end is not followed: the link is removed and its target stays.
  if (FsError e = impl_->at(path, false, p); e != FsError::None) return e;
  if (impl_->leadsOut(path, p)) return FsError::NotFound;
  if (FsError e = impl_->fault(p); e != FsError::None) return e;
  Node* n = impl_->find(p);
  if (n == nullptr) return impl_->missing(p);
  if (n->isDir || impl_->isProtected(p)) return FsError::AccessDenied;
  // Only the node goes. A file still open keeps its data and can be read and written until its
  // handle is closed.
  impl_->nodes.erase(p);
  // The entry is gone, so its folder is marked directly.
  impl_->changed(ParentOf(p), false);
  impl_->writes.push_back(p);
  return FsError::None;
}

FsError MemoryHostFs::rename(const HostPath& from, const HostPath& to) {
  std::string f, t;
  // Both ends are resolved without following a last link, so a link is moved or replaced as
  // itself.
  if (FsError e = impl_->at(from, false, f); e != FsError::None) return e;
  if (impl_->leadsOut(from, f)) return FsError::NotFound;
  if (FsError e = impl_->at(to, false, t); e != FsError::None) return e;
  if (impl_->leadsOut(to, t)) return FsError::AccessDenied;
  if (FsError e = impl_->fault(f); e != FsError::None) return e;
  if (FsError e = impl_->fault(t); e != FsError::None) return e;
  Node* src = impl_->find(f);
  if (src == nullptr) return impl_->missing(f);
  if (FsError e = impl_->parentReady(t); e != FsError::None) return e;
  // A rename onto itself succeeds with nothing logged and no version changed, but only after the
  // source was found.
  if (f == t) return FsError::None;
  if (impl_->isProtected(f) || impl_->isProtected(ParentOf(t))) return FsError::AccessDenied;
  Node* dst = impl_->find(t);
  // Only a file or link may replace something, and only another file or link; folders neither
  // replace nor are replaced.
  if (dst != nullptr && (dst->isDir || src->isDir || impl_->isProtected(t))) return FsError::AccessDenied;
  if (src->isDir && Within(t, f)) return FsError::IoError;  // a folder into itself
  // Move the entry and, for a folder, everything below it.
  std::vector<std::pair<std::string, Node>> moved;
  for (auto it = impl_->nodes.begin(); it != impl_->nodes.end();) {
    if (Within(it->first, f)) {
      // The part after f is kept: moving "/a" to "/b" turns "/a/x" into "/b/x", and "/a" itself
      // into "/b".
      moved.emplace_back(t + it->first.substr(f.size()), it->second);
      it = impl_->nodes.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [path, node] : moved) impl_->nodes[path] = node;
  impl_->changed(ParentOf(f), false);
  // Marks the moved entry and its new folder. What lies below a moved folder keeps its versions.
  impl_->changed(t);
  impl_->writes.push_back(f);
  impl_->writes.push_back(t);
  return FsError::None;
}

FsError MemoryHostFs::makeDir(const HostPath& path) {
  std::string p;
  // Any entry at the name, a link included, counts as already there, so the link is not followed.
  if (FsError e = impl_->at(path, false, p); e != FsError::None) return e;
  if (FsError e = impl_->fault(p); e != FsError::None) return e;
  if (impl_->find(p) != nullptr) return FsError::AlreadyExists;
  if (FsError e = impl_->parentReady(p); e != FsError::None) return e;
  if (impl_->isProtected(ParentOf(p))) return FsError::AccessDenied;
  Node n;
  n.isDir = true;
  n.mtime = impl_->now;
  impl_->nodes[p] = n;
  impl_->changed(p);
  impl_->writes.push_back(p);
  return FsError::None;
}

FsError MemoryHostFs::setMtime(const HostPath& path, std::int64_t mtime) {
  std::string p;
  Node* n = nullptr;
  if (FsError e = impl_->existing(path, p, n); e != FsError::None) return e;
  if (n->data)
    n->data->mtime = mtime;
  else
    n->mtime = mtime;
  // A new date gives the entry a new version, but its folder is not marked.
  impl_->changed(p, false);
  return FsError::None;
}

FsError MemoryHostFs::space(const HostPath& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) {
  std::string p;
  Node* n = nullptr;
  if (FsError e = impl_->existing(path, p, n); e != FsError::None) return e;
  totalBytes = impl_->capacity.value_or(kDefaultTotal);
  // Only files in the tree are counted, not removed ones that are still open.
  const std::uint64_t u = impl_->used(nullptr);
  freeBytes = u >= totalBytes ? 0 : totalBytes - u;
  return FsError::None;
}

FsError MemoryHostFs::allocationUnit(const HostPath& path, std::uint64_t& bytes) {
  bytes = 0;
  std::string p;
  Node* n = nullptr;
  if (FsError e = impl_->existing(path, p, n); e != FsError::None) return e;
  bytes = impl_->unit;
  return FsError::None;
}

namespace {

// Holding the object is holding the lock. Copying is deleted because the first copy to go would
// release the folder for both.
class MemoryLock : public HostLock {
 public:
  MemoryLock(std::shared_ptr<MemoryHostFs::Impl> impl, std::string path) : impl_(std::move(impl)), path_(std::move(path)) {}
  ~MemoryLock() override;
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;

 private:
  std::shared_ptr<MemoryHostFs::Impl> impl_;
  std::string path_;
};

MemoryLock::~MemoryLock() { impl_->locked.erase(path_); }

}  // namespace

namespace {

// The lock of a folder (folder set) or a file at path: taken when no one holds it, else busy.
FsError Lock(const std::shared_ptr<MemoryHostFs::Impl>& impl, const HostPath& path, bool folder,
             std::unique_ptr<HostLock>& out, bool& busy) {
  out.reset();
  busy = false;
  std::string p;
  Node* n = nullptr;
  if (FsError e = impl->existing(path, p, n); e != FsError::None) return e;
  if (n->isDir != folder) return folder ? FsError::PathNotFound : FsError::AccessDenied;
  if (!impl->locked.insert(p).second) {
    busy = true;
    return FsError::None;
  }
  out = std::make_unique<MemoryLock>(impl, p);
  return FsError::None;
}

}  // namespace

FsError MemoryHostFs::lockFolder(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) {
  return Lock(impl_, path, true, out, busy);
}

FsError MemoryHostFs::lockFile(const HostPath& path, std::unique_ptr<HostLock>& out, bool& busy) {
  return Lock(impl_, path, false, out, busy);
}

std::string MemoryHostFs::workingDirectory() { return impl_->cwd; }

// Not checked to exist; a relative path is taken from the current working directory.
void MemoryHostFs::setWorkingDirectory(const std::string& path) { impl_->cwd = impl_->normalise(path); }

// Sets contents directly: links are not followed, and capacity, faults and write protection are
// not consulted. Missing folders are made, and a link at the path becomes a file.
void MemoryHostFs::writeFile(const std::string& path, const std::string& bytes) {
  const std::string p = impl_->normalise(path);
  impl_->makeParents(p);
  Node& n = impl_->nodes[p];
  n.isDir = false;
  n.isLink = false;
  // Existing data is reused, so files already open see the new bytes.
  if (!n.data) n.data = std::make_shared<FileData>();
  n.data->bytes = bytes;
  n.data->mtime = impl_->now;
  impl_->changed(p);
}

bool MemoryHostFs::readFile(const std::string& path, std::string& bytes) const {
  auto it = impl_->nodes.find(impl_->normalise(path));
  // Folders and links hold no data, so both give false and leave bytes untouched.
  if (it == impl_->nodes.end() || !it->second.data) return false;
  bytes = it->second.data->bytes;
  return true;
}

// Looks for the name itself, so a link whose target is missing still exists.
bool MemoryHostFs::exists(const std::string& path) const {
  return impl_->nodes.count(impl_->normalise(path)) != 0;
}

// The target is stored as given and resolved only when a path is walked, so it may be relative or
// name nothing. Whatever was at the path is replaced.
void MemoryHostFs::makeSymlink(const std::string& path, const std::string& target) {
  const std::string p = impl_->normalise(path);
  impl_->makeParents(p);
  Node n;
  n.isLink = true;
  n.target = target;
  n.mtime = impl_->now;
  impl_->nodes[p] = n;
  impl_->changed(p);
}

void MemoryHostFs::setReadOnly(const std::string& path, bool ro) {
  // A path that does not exist is ignored, and the entry's version does not change.
  if (Node* n = impl_->find(impl_->normalise(path))) n->readOnly = ro;
}

void MemoryHostFs::setCapacity(std::uint64_t bytes) { impl_->capacity = bytes; }
void MemoryHostFs::setAllocationUnit(std::uint64_t bytes) { impl_->unit = bytes; }

void MemoryHostFs::setMaxOpenFiles(int n) { impl_->maxOpen = n; }

void MemoryHostFs::failPath(const std::string& prefix, FsError err) {
  auto& faults = impl_->faults;
  // One error per prefix: an earlier one is dropped first, and None just clears it. The prefix is
  // not normalised, so it must be written as resolved paths are.
  faults.erase(std::remove_if(faults.begin(), faults.end(), [&](const auto& f) { return f.first == prefix; }),
               faults.end());
  if (err != FsError::None) faults.emplace_back(prefix, err);
}

const std::vector<std::string>& MemoryHostFs::writes() const { return impl_->writes; }

// Affects dates given from now on; entries keep those they have.
void MemoryHostFs::setNow(std::int64_t mtime) { impl_->now = mtime; }

int MemoryHostFs::openFiles() const { return impl_->openCount; }

HostFs::SignalToken MemoryHostFs::armOnSignal(const HostPath& path, const HostFile* /*file*/) {
  if (path.root.empty() && path.below.empty()) return 0;
  impl_->armed.emplace_back(++impl_->lastToken, path.full());
  return impl_->lastToken;
}

void MemoryHostFs::disarmOnSignal(SignalToken token) {
  std::erase_if(impl_->armed, [&](const auto& a) { return a.first == token; });
}

std::string MemoryHostFs::removedOnSignal() const {
  std::string all;
  for (const auto& [token, path] : impl_->armed) all += (all.empty() ? "" : "\n") + path;
  return all;
}

}  // namespace kav::platform
