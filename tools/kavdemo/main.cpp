// kavdemo: writes a fresh demo installation from the demo sources.
//
//   kavdemo SOURCE-DIR OUT-DIR
//
// SOURCE-DIR is the repository's demo/ folder; OUT-DIR is made when missing and must not hold
// the folders A, B or C yet. Prints the drive map for KAVDRIVES and the folder to start the
// program in.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/hostfs.h"
#include "tools/kavdemo/demogen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: kavdemo SOURCE-DIR OUT-DIR\n"
               "Writes the demo installation (C:\\KAV20), its boot disk (C:) and the release 1.5\n"
               "old data disk (A:) and old program disk (B:) below OUT-DIR.\n",
               stderr);
    return 2;
  }
  std::error_code ec;
  const std::filesystem::path out = std::filesystem::absolute(argv[2], ec);
  if (ec) {
    std::fprintf(stderr, "kavdemo: bad folder %s\n", argv[2]);
    return 1;
  }
  const std::string root = out.lexically_normal().string();
  std::unique_ptr<kav::platform::HostFs> host = kav::platform::MakeRealHostFs();
  std::string error;
  if (!kav::demo::WriteDemo(argv[1], *host, root, error)) {
    std::fprintf(stderr, "kavdemo: %s\n", error.c_str());
    return 1;
  }
  std::printf("KAVDRIVES=%s\n", kav::demo::DriveMap(root).c_str());
  std::printf("start in %s/C/%s\n", root.c_str(), kav::demo::kInstallDir);
  return 0;
}
