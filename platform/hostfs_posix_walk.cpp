// The walk of a path beneath its root one component at a time: each link read and followed
// within the rule, never one out of the root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/hostfs_posix_parts.h"
#include "platform/path_parts.h"

namespace kav::platform::posixhost {

namespace {

using pathparts::After;
using pathparts::Split;

constexpr int kMaxLinks = 40;

// Components of a folder named by an absolute path, "." and ".." taken lexically.
std::vector<std::string> LexicalParts(const std::string& path) {
  std::vector<std::string> out;
  for (auto& part : Split(path)) {
    if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else if (part != ".") {
      out.push_back(std::move(part));
    }
  }
  return out;
}

}  // namespace

void Walk(const HostPath& hp, bool followLast, Place& place) {
  std::vector<Fd> stack;  // folders below the root walked so far
  auto top = [&] { return stack.empty() ? place.root.get() : stack.back().get(); };
  std::deque<std::string> todo;
  for (auto& part : Split(hp.below)) todo.push_back(std::move(part));
  const std::vector<std::string> lexicalRoot = LexicalParts(hp.root);
  std::optional<std::vector<std::string>> realRoot;
  int links = 0;
  bool inEndLink = false;
  auto escape = [&] {
    place.escaped = true;
    place.atEnd = inEndLink;
  };
  while (!todo.empty()) {
    const std::string c = std::move(todo.front());
    todo.pop_front();
    if (c == ".") continue;
    if (c == "..") {
      if (stack.empty()) return escape();
      stack.pop_back();
      continue;
    }
    const bool last = todo.empty();
    struct stat st {};
    if (::fstatat(top(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) {  // a name that a create would make
        todo.push_front(c);
        break;
      }
      place.error = LastError();
      return;
    }
    if (S_ISLNK(st.st_mode) && (!last || followLast)) {
      if (++links > kMaxLinks) {  // a loop leads nowhere
        place.error = FsError::NotFound;
        return;
      }
      if (last) inEndLink = true;
      std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
      ssize_t n;
      while ((n = ::readlinkat(top(), c.c_str(), target.data(), target.size())) >= 0 &&
             static_cast<std::size_t>(n) >= target.size())
        target.resize(target.size() * 2);
      if (n < 0) {
        place.error = LastError();
        return;
      }
      target.resize(static_cast<std::size_t>(n));
      std::vector<std::string> parts = Split(target);
      if (!target.empty() && target[0] == '/') {
        // An absolute target counts when it names a place beneath the root, as given or as
        // the host resolves it.
        auto rest = After(parts, lexicalRoot);
        if (!rest) {
          if (!realRoot) {
            realRoot.emplace();
            if (char* r = ::realpath(hp.root.c_str(), nullptr)) {
              *realRoot = Split(r);
              std::free(r);
            }
          }
          rest = After(parts, *realRoot);
        }
        if (!rest) return escape();
        parts = std::move(*rest);
        stack.clear();
      }
      todo.insert(todo.begin(), parts.begin(), parts.end());
      continue;
    }
    if (last) {
      todo.push_front(c);  // the entry itself: named in its folder
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      place.error = FsError::PathNotFound;
      return;
    }
    Fd next(OpenAt(top(), c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
      // Changed into a link or a file meanwhile: not a folder beneath the root any more.
      place.error = errno == ELOOP ? FsError::PathNotFound : LastError();
      return;
    }
    stack.push_back(std::move(next));
  }
  place.leaf = todo.empty() ? "" : todo.front();
  if (!stack.empty()) {
    place.folder = std::move(stack.back());
    place.dir = place.folder.get();
    place.root.reset();
  } else {
    place.dir = place.root.get();
  }
}

}  // namespace kav::platform::posixhost
