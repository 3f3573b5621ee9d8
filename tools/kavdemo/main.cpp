// kavdemo: writes a fresh demo installation from the demo sources, or dumps an installation
// back into such sources.
//
//   kavdemo SOURCE-DIR OUT-DIR [--images]
//   kavdemo dump INSTALLATION-DIR OUT-DIR [--old-data DIR] [--old-program DIR] [--boot DIR]
//
// SOURCE-DIR is the repository's demo/ folder (or a dump); OUT-DIR is made when missing and must
// not hold the folders A, B or C yet (nor A.img and B.img, the old disks as 1.44 MB floppy images
// with --images). Prints the drive map for KAVDRIVES and the folder to start
// the program in. The dump reads INSTALLATION-DIR (and the folders of the options) without
// changing anything there and writes the sources into OUT-DIR, which must be missing or empty.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"
#include "tools/kavdemo/demodump.h"
#include "tools/kavdemo/demogen.h"

namespace {

int Usage() {
  std::fputs("Usage: kavdemo SOURCE-DIR OUT-DIR [--images]\n"
             "       kavdemo dump INSTALLATION-DIR OUT-DIR [--old-data DIR] [--old-program DIR] [--boot DIR]\n"
             "Writes the demo installation (C:\\KAV20), its boot disk (C:) and the release 1.5\n"
             "old data disk (A:) and old program disk (B:) below OUT-DIR, the old disks as\n"
             "floppy images A.img and B.img with --images; or writes the sources of an\n"
             "installation (and of the old disks and the boot disk) into OUT-DIR.\n",
             stderr);
  return 2;
}

bool Absolute(const char* path, std::string& out) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) {
    std::fprintf(stderr, "kavdemo: bad folder %s\n", path);
    return false;
  }
  out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return true;
}

int Dump(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) return Usage();
  kav::demo::DumpFolders folders;
  std::string install, out;
  if (!Absolute(argv[2], install) || !Absolute(argv[3], out)) return 1;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    std::string* target = option == "--old-data" ? &folders.oldData
                          : option == "--old-program" ? &folders.oldProgram
                          : option == "--boot" ? &folders.boot
                                               : nullptr;
    if (target == nullptr) return Usage();
    if (!Absolute(argv[i + 1], *target)) return 1;
  }
  std::error_code ec;
  if (std::filesystem::exists(out, ec) && !std::filesystem::is_empty(out, ec)) {
    std::fprintf(stderr, "kavdemo: %s is not empty: the dump is written into a new or empty folder\n", out.c_str());
    return 1;
  }
  std::unique_ptr<kav::platform::HostFs> host = kav::platform::MakeRealHostFs();
  kav::demo::Sources sources;
  std::vector<std::string> notes;
  std::string error;
  if (!kav::demo::DumpInstallation(*host, install, folders, sources, notes, error)) {
    std::fprintf(stderr, "kavdemo: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& note : notes) std::fprintf(stderr, "kavdemo: %s\n", note.c_str());
  if (!kav::demo::SaveSources(sources, out, error)) {
    std::fprintf(stderr, "kavdemo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "dump") return Dump(argc, argv);
  const bool images = argc == 4 && std::string(argv[3]) == "--images";
  if (argc != 3 && !images) return Usage();
  std::string root;
  if (!Absolute(argv[2], root)) return 1;
  std::unique_ptr<kav::platform::HostFs> host = kav::platform::MakeRealHostFs();
  std::string error;
  if (!kav::demo::WriteDemo(std::string(argv[1]), *host, root, error, images)) {
    std::fprintf(stderr, "kavdemo: %s\n", error.c_str());
    return 1;
  }
  std::printf("KAVDRIVES=%s\n", kav::demo::DriveMap(root, images).c_str());
  std::printf("start in %s/C/%s\n", root.c_str(), kav::demo::kInstallDir);
  return 0;
}
