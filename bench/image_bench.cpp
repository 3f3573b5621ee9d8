// image_bench: the database update (menu letter B of the built kavutil) from an old data disk
// that is a 1.44 MB floppy image, against the same update from the same disk as a folder, side
// by side in one run, printing the ratio of the two.
//
//   image_bench [RUNS]
//
// The old data disk holds the demo's database and 20 bids of 64 KiB (about 1.3 MB, the floppy
// nearly full); the image is made by the image host itself (FormatImage, then the files written
// through the DOS layer). Each run (default 5) updates both installations afresh; printed: the
// median time of each and the median of the pairs' ratios (target 1.20), then the medians in
// milliseconds and the lowest and highest of the pairs' ratios.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/hostfs_image.h"
#include "timed_run.h"
#include "tools/kavdemo/demogen.h"

namespace {

namespace fs = std::filesystem;
using kav::bench::Median;
using kav::bench::RunChild;
using Run = kav::bench::ChildRun;

constexpr int kBids = 20;
constexpr std::size_t kBidBytes = 64 * 1024;

// A demo installation whose old data disk is the folder A, or the image A.img made from it.
class Installation {
 public:
  bool make(const fs::path& root, bool image) {
    root_ = root;
    if (!kav::bench::WriteDemoAt(root, "image_bench")) return false;
    const fs::path a = root / "A";
    if (!kav::bench::ReplaceBids(a, kBids, kBidBytes)) return false;
    drives_ = kav::demo::DriveMap(root.string());
    if (image && !toImage(*kav::platform::MakeRealHostFs(), a, root / "A.img")) return false;
    own_ = kav::bench::Entries(install());
    answers_ = (root / "answers").string();
    std::ofstream(answers_) << "\nA:\n\n";  // Enter at the new data disk, A: confirmed
    return true;
  }

  // One update on a fresh new database; false when it failed.
  bool update(Run& run) {
    kav::bench::RemoveAllBut(install(), own_);
    sync();
    run = RunChild({std::string(KAV_BIN_DIR) + "/kavutil", "B"}, install().string(), answers_, {{"KAVDRIVES", drives_}},
                   kav::bench::Peak::kRusage);
    return run.status == 0 && fs::exists(install() / "KA1MAST.DAT");
  }

 private:
  fs::path install() const { return root_ / "C" / kav::demo::kInstallDir; }

  // The folder's files written onto a fresh floppy image, which becomes drive A:.
  bool toImage(kav::platform::HostFs& host, const fs::path& folder, const fs::path& image) {
    using kav::platform::FsError;
    std::unique_ptr<kav::platform::HostFile> file;
    FsError e = host.open(image.string(), kav::platform::HostOpen::CreateNewRW, file);
    if (e == FsError::None) e = kav::platform::FormatImage(*file, kav::demo::kFloppyBytes, "OLDDATA");
    file.reset();
    kav::platform::DosFileSystem dos(host, "A=" + image.string());
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (e != FsError::None) break;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::unique_ptr<kav::platform::HostFile> out;
      e = dos.open("A:\\" + entry.path().filename().string(), kav::platform::HostOpen::TruncateRW, out);
      if (e == FsError::None && !bytes.empty()) e = out->write(0, bytes.data(), bytes.size());
    }
    if (e != FsError::None) {
      std::fprintf(stderr, "image_bench: cannot make %s: %s\n", image.c_str(), std::string(FsErrorText(e)).c_str());
      return false;
    }
    fs::remove_all(folder);
    drives_ = "A=" + image.string() + ";B=" + (root_ / "B").string() + ";C=" + (root_ / "C").string();
    return true;
  }

  fs::path root_;
  std::string drives_;
  std::vector<std::string> own_;
  std::string answers_;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  kav::bench::Scratch scratch("kav-imgbench");
  Installation onImage, onFolder;
  if (scratch.path.empty() || !onImage.make(scratch.path / "image", true) ||
      !onFolder.make(scratch.path / "folder", false))
    return 1;
  std::vector<double> image, folder, ratio;
  for (int r = 0; r < runs; ++r) {
    Run a, b;
    if (!onImage.update(a) || !onFolder.update(b)) {
      std::fprintf(stderr, "image_bench: an update failed (%d, %d)\n", a.status, b.status);
      return 1;
    }
    image.push_back(a.seconds);
    folder.push_back(b.seconds);
    ratio.push_back(a.seconds / b.seconds);
  }
  const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
  std::printf("update B from a 1.44 MB image vs from a folder (%d bids of %zu KiB)   image %8.3f s   folder %8.3f s   "
              "ratio %5.2f (target 1.20)   [image %.2f ms, folder %.2f ms, pairs' ratios %.2f-%.2f]\n",
              kBids, kBidBytes / 1024, Median(image), Median(folder), Median(ratio), Median(image) * 1e3,
              Median(folder) * 1e3, *low, *high);
  return 0;
}
