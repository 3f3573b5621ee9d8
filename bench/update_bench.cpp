// update_bench: the database update (menu letter B of the built kavutil, answers from a script)
// on a release 1.5 data disk beside a demo installation, each case run side by side with its
// reference in one run, pair by pair, printing the ratio of the two.
//
//   update_bench [RUNS] [CASE...]
//
// Cases (all by default):
//   copy-64k    998 bids of 64 KiB        against cp of the same files, with and without a sync
//   copy-4k     5000 bids of 4 KiB        the same
//   copy-32m    20 bids of 32 MiB         the same
//   copy-64m    2 bids of 32 MiB          the same (the small end of the memory line)
//   crowd-10k   the demo's 3 bids with 10,000 unrelated files on the old disk and in the
//               installation folder (where the bids go), against the same update without them
//   crowd-50k   the same with 50,000 unrelated files
//   crowd-10k-64k, crowd-50k-64k   the same with 998 bids of 64 KiB
//   crowd-10k-4k, crowd-50k-4k     the same with 5000 bids of 4 KiB
// A copy case also prints the floor copier's ratios (bench/floor_copy.cpp): one thread, and four
// with early writeback as the update's workers.
// A crowded case also prints how long a plain listing of the two crowded folders takes, the
// least that the update's one listing of each can cost, and the update's extra time against it:
// the median of the pairs' differences (with minus without, the two run in turn, each first in
// every other pair, twice as many pairs as RUNS) over the median of the listings, each timed
// between the two runs of its pair. With bids it also prints what cp and sync -f of the same
// bids cost more in the crowded installation folder than in the plain one (the file system's
// work on entries added to a big folder, which any copier pays) and the update's extra time
// beyond that, pair by pair.
//
// Every case runs RUNS times (default 5) in turn with its reference; printed per case: the
// median time of each, the median of the pairs' ratios, and the largest peak resident memory
// of each program (its own image's, where the bench may trace it: see timed_run.h). The last
// line sets the update's peak memory with 640 MiB of bids against that with 64 MiB. Scratch
// folders go below the temp directory and are removed afterwards.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "platform/hostfs.h"
#include "timed_run.h"
#include "tools/kavdemo/demogen.h"

namespace {

namespace fs = std::filesystem;
using kav::bench::Median;

using Run = kav::bench::ChildRun;

using kav::bench::WriteBytes;

// A demo installation with an old data disk, ready for updates: the update runs in the
// installation folder, and each run starts from the installation's own files.
class Installation {
 public:
  // bids: how many and how large (0: the demo's own); crowd: unrelated files on the old disk
  // and in the installation folder.
  bool make(const fs::path& root, int bids, std::size_t bidBytes, int crowd) {
    root_ = root;
    if (!kav::bench::WriteDemoAt(root, "update_bench")) return false;
    if (bids > 0 && !kav::bench::ReplaceBids(oldDisk(), bids, bidBytes)) return false;
    for (int i = 0; i < crowd; ++i) {
      const std::string name = "F" + std::to_string(i) + ".TXT";
      if (!WriteBytes(oldDisk() / name, 16, i) || !WriteBytes(install() / name, 16, i)) return false;
    }
    own_ = kav::bench::Entries(install());
    // The installation as made, for renew(): a copy kept beside the drives.
    fs::copy(driveC(), root / "C.made", fs::copy_options::recursive);
    answers_ = (root / "answers").string();
    std::ofstream(answers_) << "\nA:\n\n";  // Enter at the new data disk, A: confirmed
    return true;
  }

  fs::path oldDisk() const { return root_ / "A"; }
  fs::path driveC() const { return root_ / "C"; }
  fs::path install() const { return root_ / "C" / kav::demo::kInstallDir; }

  // The bid files of the old disk, sorted, and their total size.
  std::vector<std::string> bidFiles(std::uintmax_t& total) const {
    std::vector<std::string> out;
    total = 0;
    for (const auto& e : fs::directory_iterator(oldDisk())) {
      if (e.path().filename().string().rfind("KA1J", 0) != 0) continue;
      out.push_back(e.path().string());
      total += e.file_size();
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The installation as it was made: what updates wrote is removed.
  void clean() { kav::bench::RemoveAllBut(install(), own_); }
  // A fresh installation: drive C: made anew from the copy of the installation as it was made,
  // so the update writes into new folders as cp does.
  void renew() {
    fs::remove_all(driveC());
    fs::copy(root_ / "C.made", driveC(), fs::copy_options::recursive);
  }

  // One update on a fresh new database; false when it failed.
  bool update(Run& run) {
    clean();
    run = kav::bench::RunChild({std::string(KAV_BIN_DIR) + "/kavutil", "B"}, install().string(), answers_,
                               {{"KAVDRIVES", kav::demo::DriveMap(root_.string())}});
    return run.status == 0 && fs::exists(install() / "KA1MAST.DAT");
  }

 private:
  fs::path root_;
  std::vector<std::string> own_;
  std::string answers_;
};

struct Pairs {
  std::vector<double> a, b, ratio;
  long peakA = 0, peakB = 0;
  bool ownPeaks = true;  // every peak the program's own
  void add(const Run& ra, const Run& rb) {
    a.push_back(ra.seconds);
    b.push_back(rb.seconds);
    ratio.push_back(ra.seconds / rb.seconds);
    peakA = std::max(peakA, ra.peakKiB);
    peakB = std::max(peakB, rb.peakKiB);
    ownPeaks = ownPeaks && ra.ownPeak && rb.ownPeak;
  }
};

void Print(const std::string& title, const char* aName, const char* bName, const Pairs& p, double target) {
  static bool noted = false;
  if (!p.ownPeaks && !noted) {
    noted = true;
    std::printf("(peak memory below from ru_maxrss where the child could not be traced: such a peak also counts "
                "the memory of this bench before exec)\n");
  }
  const auto [least, most] = std::minmax_element(p.ratio.begin(), p.ratio.end());
  std::printf("%-70s %s %8.3f s   %s %8.3f s   ratio %5.2f (pairs %.2f-%.2f, target %.2f)   peak memory: %s %6ld KiB, "
              "%s %6ld KiB\n",
              title.c_str(), aName, Median(p.a), bName, Median(p.b), Median(p.ratio), *least, *most, target, aName,
              p.peakA, bName, p.peakB);
  std::fflush(stdout);
}

// The update against cp of the same bid files, and against cp followed by a sync of the
// target's file system (sync -f, the durability the update gives its copies before it says it
// is complete); the floor copier against both. The update's peak memory goes to peakKiB.
bool CopyCase(const char* title, int bids, std::size_t bidBytes, int runs, long& peakKiB) {
  kav::bench::Scratch scratch("kav-bench");
  Installation inst;
  if (scratch.path.empty() || !inst.make(scratch.path / "demo", bids, bidBytes, 0)) return false;
  std::uintmax_t total = 0;
  const std::vector<std::string> files = inst.bidFiles(total);
  const fs::path cpTarget = scratch.path / "cp";
  std::vector<std::string> cpArgs = {"cp"};
  cpArgs.insert(cpArgs.end(), files.begin(), files.end());
  cpArgs.push_back(cpTarget.string());
  const std::vector<std::string> syncArgs = {"sync", "-f", cpTarget.string()};
  std::vector<std::string> floorArgs = cpArgs;
  floorArgs[0] = std::string(KAV_BIN_DIR) + "/floor_copy";
  // The parallel floor: four threads, as many as the update's workers, each copy's writing back
  // started when it is whole, as theirs is.
  std::vector<std::string> parallelArgs = floorArgs;
  parallelArgs.insert(parallelArgs.begin() + 1, {"-j4", "-w"});
  Pairs plain, synced, floorPlain, floorSynced, parallelSynced;
  // Each run starts from nothing written back pending: a fresh installation for the update and
  // a fresh empty folder for cp and for the floor, then sync.
  auto fresh = [&] {
    fs::remove_all(cpTarget);
    fs::create_directory(cpTarget);
    sync();
  };
  auto failed = [&](const char* who, int status) {
    std::fprintf(stderr, "update_bench: %s: %s failed (%d)\n", title, who, status);
    return false;
  };
  for (int r = 0; r < runs; ++r) {
    Run u, c, s, f;
    // Each side goes first in every other run, so that neither gains from the order.
    const bool updateFirst = r % 2 == 0;
    auto runCp = [&] {
      fresh();
      c = kav::bench::RunChild(cpArgs, scratch.path.string());
      s = kav::bench::RunChild(syncArgs, scratch.path.string());
      return c.status == 0 && s.status == 0;
    };
    auto runUpdate = [&] {
      inst.renew();
      fresh();
      return inst.update(u);
    };
    if (updateFirst && !runUpdate()) return failed("the update", u.status);
    if (!runCp()) return failed("cp or sync -f", c.status != 0 ? c.status : s.status);
    if (!updateFirst && !runUpdate()) return failed("the update", u.status);
    fresh();
    f = kav::bench::RunChild(floorArgs, scratch.path.string());
    if (f.status != 0) return failed("floor_copy", f.status);
    fresh();
    Run p = kav::bench::RunChild(parallelArgs, scratch.path.string());
    if (p.status != 0) return failed("floor_copy -j4", p.status);
    Run cs = c;  // cp and its sync as one run
    cs.seconds += s.seconds;
    cs.peakKiB = std::max(c.peakKiB, s.peakKiB);
    cs.ownPeak = c.ownPeak && s.ownPeak;
    plain.add(u, c);
    synced.add(u, cs);
    floorPlain.add(f, c);
    floorSynced.add(f, cs);
    parallelSynced.add(p, cs);
  }
  char name[128];
  std::snprintf(name, sizeof name, "%s (%.1f MiB)", title, static_cast<double>(total) / 1048576.0);
  const double target = bidBytes >= (32u << 20) ? 1.0 : 0.95;
  std::printf("%s\n", name);
  Print("  update vs cp + sync -f (the same durability)", "update", "cp+sync", synced, target);
  Print("  update vs cp (no sync: the sync's cost shows)", "update", "cp", plain, target);
  Print("  floor (O_TMPFILE, copy_file_range, linkat, syncfs) vs cp + sync -f", "floor", "cp+sync", floorSynced,
        target);
  Print("  floor vs cp", "floor", "cp", floorPlain, target);
  Print("  parallel floor (4 threads, early writeback) vs cp + sync -f", "floor4", "cp+sync", parallelSynced, target);
  std::printf("  %-42s cp %8.3f s + sync -f %8.3f s\n", "the sync's share of the reference", Median(plain.b),
              Median(synced.b) - Median(plain.b));
  peakKiB = plain.peakA;
  return true;
}

// How long a plain listing of the folder takes (every name read, nothing kept): what the
// update's one listing of a crowded folder costs at the least.
double ListingSeconds(const fs::path& folder) {
  const auto start = std::chrono::steady_clock::now();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::size_t names = 0;
  while (readdir(dir) != nullptr) ++names;
  closedir(dir);
  return names == 0 ? 0 : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The update with unrelated files on the old disk and in the installation folder against the
// same update without them: the demo's own 3 bids, or `bids` bids of bidBytes each. The extra
// time is the difference of two runs of about the same length; its median over many pairs,
// each side first in every other pair, is what drift and load leave least of.
bool CrowdCase(const char* title, int crowd, int bids, std::size_t bidBytes, int runs) {
  kav::bench::Scratch scratch("kav-bench");
  Installation plain, crowded;
  if (scratch.path.empty() || !plain.make(scratch.path / "plain", bids, bidBytes, 0) ||
      !crowded.make(scratch.path / "crowded", bids, bidBytes, crowd))
    return false;
  Pairs pairs;
  std::vector<double> listing, extra, cpExtra;
  for (int r = 0; r < 2 * runs; ++r) {
    Run a, b;
    crowded.clean();
    plain.clean();
    sync();
    const bool crowdedFirst = r % 2 == 0;
    bool ok = crowdedFirst ? crowded.update(a) : plain.update(b);
    listing.push_back(ListingSeconds(crowded.oldDisk()) + ListingSeconds(crowded.install()));
    ok = ok && (crowdedFirst ? plain.update(b) : crowded.update(a));
    if (!ok) {
      std::fprintf(stderr, "update_bench: %s: an update failed (%d, %d)\n", title, a.status, b.status);
      return false;
    }
    pairs.add(a, b);
    extra.push_back(a.seconds - b.seconds);
    if (bids > 0) {
      // What any copier pays for the bids' entries in a crowded folder: cp and sync -f of the
      // same bids into each installation folder, in the same order as the updates.
      double seconds[2] = {0, 0};
      for (const bool crowdedSide : {crowdedFirst, !crowdedFirst}) {
        Installation& inst = crowdedSide ? crowded : plain;
        inst.clean();
        sync();
        std::uintmax_t total = 0;
        std::vector<std::string> cpArgs = {"cp"};
        const std::vector<std::string> files = inst.bidFiles(total);
        cpArgs.insert(cpArgs.end(), files.begin(), files.end());
        cpArgs.push_back(inst.install().string());
        const Run c = kav::bench::RunChild(cpArgs);
        const Run s = kav::bench::RunChild({"sync", "-f", inst.install().string()});
        if (c.status != 0 || s.status != 0) {
          std::fprintf(stderr, "update_bench: %s: cp or sync -f failed\n", title);
          return false;
        }
        seconds[crowdedSide ? 0 : 1] = c.seconds + s.seconds;
      }
      cpExtra.push_back(seconds[0] - seconds[1]);
    }
  }
  Print(title, "with", "without", pairs, 1.1);
  const auto [least, most] = std::minmax_element(extra.begin(), extra.end());
  std::printf("%-70s the update's extra time %8.4f s (pairs %.4f-%.4f), one listing of the two folders %8.4f s, "
              "ratio %5.2f (target 1.20)\n",
              "", Median(extra), *least, *most, Median(listing), Median(extra) / Median(listing));
  if (!cpExtra.empty()) {
    std::vector<double> beyond(extra.size());
    for (std::size_t i = 0; i < extra.size(); ++i) beyond[i] = extra[i] - cpExtra[i];
    std::printf("%-70s cp + sync -f of the same bids, extra time in the crowded folder %8.4f s; the update's extra "
                "time beyond it %8.4f s, ratio to the listing %5.2f\n",
                "", Median(cpExtra), Median(beyond), Median(beyond) / Median(listing));
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::string> chosen(argv + std::min(argc, 2), argv + argc);
  auto wanted = [&](const char* name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
  };
  bool ok = true;
  std::map<std::string, long> peak;
  struct Copy {
    const char* name;
    const char* title;
    int bids;
    std::size_t bytes;
  };
  const Copy copies[] = {{"copy-64k", "update B vs cp: 998 bids of 64 KiB", 998, 64 * 1024},
                         {"copy-4k", "update B vs cp: 5000 bids of 4 KiB", 5000, 4 * 1024},
                         {"copy-32m", "update B vs cp: 20 bids of 32 MiB", 20, 32u << 20},
                         {"copy-64m", "update B vs cp: 2 bids of 32 MiB", 2, 32u << 20}};
  for (const Copy& c : copies) {
    if (!wanted(c.name)) continue;
    ok = CopyCase(c.title, c.bids, c.bytes, runs, peak[c.name]) && ok;
  }
  struct Crowd {
    const char* name;
    const char* title;
    int crowd, bids;
    std::size_t bytes;
  };
  const Crowd crowds[] = {
      {"crowd-10k", "10,000 unrelated files on A: and beside the bids", 10000, 0, 0},
      {"crowd-50k", "50,000 unrelated files on A: and beside the bids", 50000, 0, 0},
      {"crowd-10k-64k", "10,000 unrelated files, 998 bids of 64 KiB", 10000, 998, 64 * 1024},
      {"crowd-50k-64k", "50,000 unrelated files, 998 bids of 64 KiB", 50000, 998, 64 * 1024},
      {"crowd-10k-4k", "10,000 unrelated files, 5000 bids of 4 KiB", 10000, 5000, 4 * 1024},
      {"crowd-50k-4k", "50,000 unrelated files, 5000 bids of 4 KiB", 50000, 5000, 4 * 1024}};
  for (const Crowd& c : crowds) {
    if (!wanted(c.name)) continue;
    ok = CrowdCase(c.title, c.crowd, c.bids, c.bytes, runs) && ok;
  }
  if (peak.count("copy-64m") != 0 && peak.count("copy-32m") != 0 && peak["copy-64m"] > 0) {
    std::printf("update peak memory, 640 MiB of bids vs 64 MiB: %ld KiB vs %ld KiB, ratio %.2f (target: "
                "under 8192 KiB, flat)\n",
                peak["copy-32m"], peak["copy-64m"],
                static_cast<double>(peak["copy-32m"]) / static_cast<double>(peak["copy-64m"]));
  }
  return ok ? 0 : 1;
}
