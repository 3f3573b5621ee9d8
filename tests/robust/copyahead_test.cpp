// Copies made ahead on the real host give what the same copies made one by one give: the same
// status for each, the same files and nothing else; on a disk that fills up while copies are
// made ahead, and with the target folder swapped for a link meanwhile. The update ended by a
// signal, SIGKILL among them, while its bids are copied ahead leaves every bid whole or absent
// and no other file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/filepkg.h"
#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"
#include "testsupport/test_env.h"
#include "testsupport/tmux_session.h"
#include "tests/robust/robust_env.h"
#include "tools/kavdemo/demogen.h"

namespace kav::robust {
namespace {

std::string Bytes(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 13 + static_cast<std::size_t>(seed)) & 0xFF);
  return bytes;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below a folder (links by where they lead), by its path below it, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink()) {
      out[fs::relative(it->path(), folder).string()] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[fs::relative(it->path(), folder).string()] = ReadAll(it->path());
    }
  }
  return out;
}

// The file layer on the real host, drives A: (the sources) and B: (the copies).
struct FileEnv : testing::RealHostParts<platform::FakeConsoleBackend> {
  FileEnv(const fs::path& a, const fs::path& b) : RealHostParts("A=" + a.string() + ";B=" + b.string()) { wire(ctx); }
  Context ctx;
  FileLayer files{ctx};
};

// The copies of A:\OLD\Kn.DAT to B:\BIDS\Kn.DAT, n from 0, made ahead or not; `after` is told
// each copy made. Gives each copy's status ("ok" or its text).
std::vector<std::string> CopyAll(const fs::path& a, const fs::path& b, int count, bool ahead,
                                 const std::function<void(int)>& after) {
  FileEnv env(a, b);
  std::vector<std::pair<std::string, std::string>> plan;
  for (int i = 0; i < count; ++i) {
    const std::string name = "K" + std::to_string(i) + ".DAT";
    plan.emplace_back("A:\\OLD\\" + name, "B:\\BIDS\\" + name);
  }
  if (ahead) env.files.copyAhead(plan);
  std::vector<std::string> statuses;
  for (int i = 0; i < count; ++i) {
    const Status s = env.files.copy(1, 2, plan[static_cast<std::size_t>(i)].first, plan[static_cast<std::size_t>(i)].second);
    statuses.push_back(s.ok() ? "ok" : s.text);
    if (after) after(i);
  }
  return statuses;
}

TEST(CopiesAhead, GiveWhatTheCopiesOneByOneGive) {
  struct Case {
    const char* name;
    bool smallDisk;  // B: on a tmpfs that holds about a third of the copies
    // What happens after copy k (base: the scratch folder, b: drive B:'s folder).
    std::function<void(int k, const fs::path& base, const fs::path& b)> after;
  };
  const Case cases[] = {
      {"every copy made", false, nullptr},
      {"the folder swapped for a link leading out after copy 5", false,
       [](int k, const fs::path& base, const fs::path& b) {
         if (k != 5) return;
         fs::rename(b / "BIDS", b / "MOVED");
         fs::create_directory_symlink(base / "outside", b / "BIDS");
       }},
      {"the folder swapped for another inside after copy 5", false,
       [](int k, const fs::path&, const fs::path& b) {
         if (k != 5) return;
         fs::rename(b / "BIDS", b / "MOVED");
         fs::create_directory(b / "BIDS");
       }},
      {"a disk that fills up", true, nullptr},
  };
  constexpr int kCount = 48;
  const std::size_t sizes[] = {40000, 1, 0, 128, 30001, 65536};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Tmpfs> disk;
    if (c.smallDisk) {
      disk = std::make_unique<Tmpfs>("512k");
      if (!disk->mounted) {
        std::printf("skipped: %s\n", disk->reason.c_str());
        continue;
      }
    }
    testing::ScratchDir dir("kav-ahead");
    ASSERT_FALSE(dir.path.empty());
    const fs::path base = dir.path;
    const fs::path a = base / "a";
    const fs::path b = disk ? fs::path(disk->dir) : base / "b";
    fs::create_directories(a / "OLD");
    fs::create_directories(base / "outside");
    for (int i = 0; i < kCount; ++i) {
      std::ofstream(a / "OLD" / ("K" + std::to_string(i) + ".DAT"), std::ios::binary)
          << Bytes(sizes[static_cast<std::size_t>(i) % std::size(sizes)], i);
    }
    std::vector<std::string> statuses[2];
    std::map<std::string, std::string> files[2], outside[2];
    for (const bool ahead : {false, true}) {
      fs::remove_all(b / "BIDS");
      fs::remove_all(b / "MOVED");
      for (const auto& e : fs::directory_iterator(base / "outside")) fs::remove_all(e.path());
      fs::create_directories(b / "BIDS");
      statuses[ahead] = CopyAll(a, b, kCount, ahead, [&](int k) {
        if (c.after) c.after(k, base, b);
      });
      files[ahead] = FilesBelow(b);
      outside[ahead] = FilesBelow(base / "outside");
    }
    EXPECT_EQ(statuses[true], statuses[false]);
    EXPECT_EQ(files[true], files[false]) << "the same files, nothing else";
    EXPECT_TRUE(outside[true].empty()) << "nothing made through the link";
    if (c.smallDisk) {
      EXPECT_NE(std::find_if(statuses[true].begin(), statuses[true].end(),
                             [](const std::string& s) { return s.find("Disk full") != std::string::npos; }),
                statuses[true].end())
          << "the disk fills up";
    }
  }
}

// The update with many bids, ended by a signal once some of them are in place: each bid is
// whole or absent, and the bids folder holds nothing else.
TEST(CopiesAhead, TheUpdateEndedBySignalLeavesEveryBidWholeOrAbsent) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    testing::ScratchDir dir("kav-ahead-signal");
    ASSERT_FALSE(dir.path.empty());
    std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
    std::string error;
    const std::string root = dir.path + "/demo";
    ASSERT_TRUE(demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error)) << error;
    constexpr int kBids = 200;
    std::map<std::string, std::string> bids;
    for (const auto& e : fs::directory_iterator(root + "/A")) {
      if (e.path().filename().string().rfind("KA1J", 0) == 0) fs::remove(e.path());
    }
    for (int i = 1; i <= kBids; ++i) {
      std::string bytes = Bytes(256 * 1024, i);
      bytes[6] = 120;  // the bid file's version byte
      const std::string name = "KA1J" + std::to_string(i) + ".DAT";
      std::ofstream(root + "/A/" + name, std::ios::binary) << bytes;
      bids[name] = bytes;
    }
    const std::string install = root + "/C/KAV20";
    const auto before = FilesBelow(install);
    dir.write("answers", "\nA:\n\n");
    const std::string answers = dir.path + "/answers", drives = demo::DriveMap(root);
    const pid_t pid = StartWithoutTerminal(testing::BuiltProgram("kavutil"), "B", install, answers, drives);
    ASSERT_GT(pid, 0);
    // Ended once a few bids have their names.
    auto copied = [&] {
      int n = 0;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(install, ec)) n += e.path().filename().string().rfind("KA1J", 0) == 0;
      return n;
    };
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      seen = copied() >= 5;
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(seen) << "no bid was seen copied";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended by the signal";
    int whole = 0;
    for (const auto& [path, bytes] : FilesBelow(install)) {
      if (auto it = before.find(path); it != before.end()) continue;  // the installation's own
      const auto bid = bids.find(path);
      // The update's own files may be new too; what it makes besides the bids is not a bid.
      if (bid == bids.end()) {
        EXPECT_EQ(path.rfind("KA1", 0), 0u) << path << " is none of the update's files";
        EXPECT_NE(path[0], '.') << "no work file is left";
        continue;
      }
      EXPECT_EQ(bytes, bid->second) << path << " is whole";
      ++whole;
    }
    EXPECT_GE(whole, 5);
    EXPECT_LT(whole, kBids) << "ended while bids were still being copied";
  }
}

}  // namespace
}  // namespace kav::robust
