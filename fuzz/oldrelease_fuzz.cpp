// The files of release 1.5 that the updates read, arbitrary: the whole update (database and
// company information) runs on the demo installation with its usual answers. The old disks are
// only read, whatever they hold, and every file opened is closed with the program.
//
// Input: ka1mast.dat, ka1item.dat, ka1masm.dat, ka1mbud.dat, one bid file ka1j1.dat (old data
// disk A:) and kavset.dat (old program disk B:), joined by the part separator.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/demo_files.h"
#include "fuzz/fuzz_env.h"
#include "platform/console.h"
#include "platform/dosfs.h"

namespace {

using namespace kav;

constexpr const char* kOldFiles[] = {"/demo/A/KA1MAST.DAT", "/demo/A/KA1ITEM.DAT", "/demo/A/KA1MASM.DAT",
                                     "/demo/A/KA1MBUD.DAT", "/demo/A/KA1J1.DAT", "/demo/B/KAVSET.DAT"};

// Every file below a folder with its bytes.
std::map<std::string, std::string> FilesBelow(platform::MemoryHostFs& host, const std::string& dir) {
  std::map<std::string, std::string> out;
  std::vector<std::string> names;
  host.listDir(dir, names);
  for (const std::string& n : names) host.readFile(dir + "/" + n, out[n]);
  return out;
}

// The usual answers of the update, then the end of input.
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, std::size(kOldFiles));
  platform::MemoryHostFs host;
  fuzz::PutDemo(host);
  for (const char* bid : {"/demo/A/KA1J2.DAT", "/demo/A/KA1J3.DAT"}) host.remove(bid);
  for (std::size_t i = 0; i < std::size(kOldFiles); ++i) {
    if (parts[i].empty())
      host.remove(kOldFiles[i]);
    else
      host.writeFile(kOldFiles[i], parts[i]);
  }
  const auto oldData = FilesBelow(host, "/demo/A");
  const auto oldProgram = FilesBelow(host, "/demo/B");
  {
    platform::DosFileSystem dos(host, demo::DriveMap("/demo"));
    fuzz::BoundedKeys keys;
    for (const char* line : {"B:", "", "", "A:", "", "", "", "", "", ""}) keys.addLine(line);
    platform::FakeSystemValues sys;
    sys.tail = "U";
    fuzz::RunKavutilOn(dos, keys, sys);
  }
  KAV_FUZZ_CHECK(host.openFiles() == 0);
  KAV_FUZZ_CHECK(FilesBelow(host, "/demo/A") == oldData);
  KAV_FUZZ_CHECK(FilesBelow(host, "/demo/B") == oldProgram);
  return 0;
}
