// image_bench: the database update (menu letter B of the built kavutil) from an old data disk
// that is a 1.44 MB floppy image, against the same update from the same disk as a folder, side
// by side in one run, printing the ratio of the two.
//
//   image_bench [RUNS]
//
// The old data disk holds the demo's database and 20 bids of 64 KiB (about 1.3 MB, the floppy
// nearly full); the image is made by the image host itself (FormatImage, then the files written
// through the DOS layer). Each run (default 5) updates both installations afresh; printed: the
// median time of each and the median of the pairs' ratios (target 1.20).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

std::string BidBytes(int seed) {
  std::string bytes(kBidBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF);
  bytes[6] = 120;  // the bid file's version byte
  return bytes;
}

struct Scratch {
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "kav-imgbench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path path;
};

// A demo installation whose old data disk is the folder A, or the image A.img made from it.
class Installation {
 public:
  bool make(const fs::path& root, bool image) {
    root_ = root;
    std::unique_ptr<kav::platform::HostFs> host = kav::platform::MakeRealHostFs();
    std::string error;
    if (!kav::demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root.string(), error)) {
      std::fprintf(stderr, "image_bench: %s\n", error.c_str());
      return false;
    }
    const fs::path a = root / "A";
    for (const auto& e : fs::directory_iterator(a)) {
      if (e.path().filename().string().rfind("KA1J", 0) == 0) fs::remove(e.path());
    }
    for (int i = 1; i <= kBids; ++i) std::ofstream(a / ("KA1J" + std::to_string(i) + ".DAT"), std::ios::binary) << BidBytes(i);
    drives_ = kav::demo::DriveMap(root.string());
    if (image && !toImage(*host, a, root / "A.img")) return false;
    for (const auto& e : fs::directory_iterator(install())) own_.push_back(e.path());
    answers_ = (root / "answers").string();
    std::ofstream(answers_) << "\nA:\n\n";  // Enter at the new data disk, A: confirmed
    return true;
  }

  // One update on a fresh new database; false when it failed.
  bool update(Run& run) {
    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(install())) {
      if (std::find(own_.begin(), own_.end(), e.path()) == own_.end()) made.push_back(e.path());
    }
    for (const fs::path& p : made) fs::remove(p);
    sync();
    run = RunChild({std::string(KAV_BIN_DIR) + "/kavutil", "B"}, install().string(), answers_, {{"KAVDRIVES", drives_}});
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
  std::vector<fs::path> own_;
  std::string answers_;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Scratch scratch;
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
  std::printf("update B from a 1.44 MB image vs from a folder (%d bids of %zu KiB)   image %8.3f s   folder %8.3f s   "
              "ratio %5.2f (target 1.20)\n",
              kBids, kBidBytes / 1024, Median(image), Median(folder), Median(ratio));
  return 0;
}
