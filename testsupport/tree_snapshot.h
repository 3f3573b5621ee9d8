#pragma once
// A snapshot of a real folder tree, to show that a test changed nothing in it:
//
//   const auto before = SnapshotTree(outside);
//   ... run the program ...
//   EXPECT_EQ(SnapshotTree(outside), before);
//
// Every entry below the folder is described by its relative path: its kind, permission bits,
// modification time (nanoseconds), and a file's bytes or a link's target. Links are never
// followed, so what they lead to is only described where it lies below the folder itself.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kav::testing {

using TreeSnapshot = std::map<std::string, std::string>;

inline TreeSnapshot SnapshotTree(const std::string& folder) {
  namespace fs = std::filesystem;
  TreeSnapshot out;
  auto describe = [](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::string("<gone>");
    std::ostringstream d;
    d << std::oct << (st.st_mode & 07777) << std::dec << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " ";
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      d << "link -> " << fs::read_symlink(p, ec).string();
    } else if (S_ISDIR(st.st_mode)) {
      d << "folder";
    } else {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      d << "file " << st.st_size << ": " << bytes.str();
    }
    return d.str();
  };
  out["."] = describe(folder);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out[fs::relative(it->path(), folder).string()] = describe(it->path());
  return out;
}

}  // namespace kav::testing
