#pragma once
// Scratch folders and made-up bid files for the benchmarks that run the update on a demo
// installation.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"
#include "tools/kavdemo/demogen.h"

namespace kav::bench {

// A scratch folder below the temp directory (prefix-XXXXXX), removed with everything in it, as
// a path; empty when it could not be made.
struct Scratch {
  explicit Scratch(const std::string& prefix) : dir(prefix), path(dir.path) {}
  kav::testing::ScratchDir dir;
  std::filesystem::path path;
};

// A demo installation below root; false, said on stderr with the bench's name, when it failed.
inline bool WriteDemoAt(const std::filesystem::path& root, const char* bench) {
  std::unique_ptr<kav::platform::HostFs> host = kav::platform::MakeRealHostFs();
  std::string error;
  if (!kav::demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root.string(), error)) {
    std::fprintf(stderr, "%s: %s\n", bench, error.c_str());
    return false;
  }
  return true;
}

// size bytes of a pattern of the seed, written to path; a bid file's version byte where it
// has room for one. False when the file could not be written.
inline bool WriteBytes(const std::filesystem::path& path, std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF);
  if (size > 6) bytes[6] = 120;  // the bid file's version byte
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok;
}

// The bids on an old data disk replaced by count made-up ones of size bytes, KA1J1.DAT on.
inline bool ReplaceBids(const std::filesystem::path& disk, int count, std::size_t size) {
  for (const auto& e : std::filesystem::directory_iterator(disk)) {
    if (e.path().filename().string().rfind("KA1J", 0) == 0) std::filesystem::remove(e.path());
  }
  for (int i = 1; i <= count; ++i) {
    if (!WriteBytes(disk / ("KA1J" + std::to_string(i) + ".DAT"), size, i)) return false;
  }
  return true;
}

// The names of the folder's entries, sorted; with RemoveAllBut, what a run wrote there goes
// again (looked up by halves: a crowded folder holds tens of thousands). Names, not paths, so
// that the bench stays small.
inline std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline void RemoveAllBut(const std::filesystem::path& folder, const std::vector<std::string>& own) {
  std::vector<std::filesystem::path> made;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (!std::binary_search(own.begin(), own.end(), e.path().filename().string())) made.push_back(e.path());
  }
  for (const std::filesystem::path& p : made) std::filesystem::remove(p);
}

}  // namespace kav::bench
