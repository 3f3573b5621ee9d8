// update_bench: the database update (menu letter B of the built kavutil, answers from a script)
// on a large release 1.5 data disk, against the host's cp of the same files.
//
//   update_bench [RUNS]
//
// Two disks: 998 bid files of 64 KiB, and three bid files of 40 MiB. Each is written beside a
// fresh demo installation in a scratch folder below the temp directory; the program and cp
// each run RUNS times (default 5) and the best wall time of each counts. Printed per disk: both
// times, their ratio, and the peak resident memory of each process.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"
#include "tools/kavdemo/demogen.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Starts argv in dir with stdin from the file (or /dev/null) and KAVDRIVES set; waits for it.
Run Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& input,
          const std::string& drives) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (!drives.empty()) setenv("KAVDRIVES", drives.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Run r;
  if (pid < 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void WriteBytes(const fs::path& path, std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF);
  bytes[6] = 120;  // the bid file's version byte
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Disk {
  const char* name;
  int files;
  std::size_t size;
};

bool Measure(const Disk& disk, int runs) {
  std::string tmpl = (fs::temp_directory_path() / "kav-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return false;
  }
  const fs::path scratch = tmpl;
  const std::string root = (scratch / "demo").string();
  std::unique_ptr<kav::platform::HostFs> host = kav::platform::MakeRealHostFs();
  std::string error;
  if (!kav::demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error)) {
    std::fprintf(stderr, "update_bench: %s\n", error.c_str());
    fs::remove_all(scratch);
    return false;
  }
  const fs::path oldDisk = fs::path(root) / "A";
  const fs::path install = fs::path(root) / "C" / kav::demo::kInstallDir;
  for (const auto& e : fs::directory_iterator(oldDisk)) {
    if (e.path().filename().string().rfind("KA1J", 0) == 0) fs::remove(e.path());
  }
  for (int i = 1; i <= disk.files; ++i) WriteBytes(oldDisk / ("KA1J" + std::to_string(i) + ".DAT"), disk.size, i);

  std::vector<fs::path> oldFiles;
  std::uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(oldDisk)) {
    oldFiles.push_back(e.path());
    total += e.file_size();
  }
  std::sort(oldFiles.begin(), oldFiles.end());
  const std::vector<fs::path> installFiles = [&] {
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(install)) v.push_back(e.path());
    return v;
  }();

  const std::string answers = (scratch / "answers").string();
  std::ofstream(answers) << "\nA:\n\n";  // Enter at the new data disk, A: confirmed
  const std::string program = std::string(KAV_BIN_DIR) + "/kavutil";
  const fs::path cpTarget = scratch / "cp";
  std::vector<std::string> cpArgs = {"cp"};
  for (const fs::path& p : oldFiles) cpArgs.push_back(p.string());
  cpArgs.push_back(cpTarget.string());

  Run bestUpdate, bestCp;
  bestUpdate.seconds = bestCp.seconds = 1e30;
  bool ok = true;
  for (int r = 0; r < runs && ok; ++r) {
    // A fresh new database each time: only the installation's own files stay.
    for (const auto& e : fs::directory_iterator(install)) {
      if (std::find(installFiles.begin(), installFiles.end(), e.path()) == installFiles.end()) fs::remove(e.path());
    }
    const Run u = Spawn({program, "B"}, install.string(), answers, kav::demo::DriveMap(root));
    fs::remove_all(cpTarget);
    fs::create_directory(cpTarget);
    const Run c = Spawn(cpArgs, scratch.string(), "", "");
    if (u.status != 0 || c.status != 0 || !fs::exists(install / ("KA1J" + std::to_string(disk.files) + ".DAT"))) {
      std::fprintf(stderr, "update_bench: a run failed (kavutil %d, cp %d)\n", u.status, c.status);
      ok = false;
    }
    if (u.seconds < bestUpdate.seconds) bestUpdate.seconds = u.seconds;
    if (c.seconds < bestCp.seconds) bestCp.seconds = c.seconds;
    bestUpdate.peakKiB = std::max(bestUpdate.peakKiB, u.peakKiB);
    bestCp.peakKiB = std::max(bestCp.peakKiB, c.peakKiB);
  }
  if (ok) {
    std::printf("%-28s %5d files %8.1f MiB   update %8.3f s   cp %8.3f s   ratio %5.2f   "
                "peak memory: update %6ld KiB, cp %6ld KiB\n",
                disk.name, static_cast<int>(oldFiles.size()), static_cast<double>(total) / 1048576.0,
                bestUpdate.seconds, bestCp.seconds, bestUpdate.seconds / bestCp.seconds,
                bestUpdate.peakKiB, bestCp.peakKiB);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Disk disks[] = {{"998 bids of 64 KiB", 998, 64 * 1024}, {"3 bids of 40 MiB", 3, 40u * 1024 * 1024}};
  bool ok = true;
  for (const Disk& d : disks) ok = Measure(d, runs) && ok;
  return ok ? 0 : 1;
}
