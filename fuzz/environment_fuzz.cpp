// The environment as KAVUTIL reads it, arbitrary: the drive map (KAVDRIVES), the current folder
// (KAVCWD), COMSPEC, KAMODE, KADRIVE1 and KADRIVE2, with a command tail and typed answers, on
// the demo installation, under host faults the input chooses (host_faults.h). The command line
// is run as main runs it (host switches, --check, the warnings about the map and the folder).
// The program ends at the end of input, closes every file, and changes nothing outside the
// folders of its drives (no DOS path leaves its drive's folder).
//
// Input lines: optionally "!!FAULTS", optionally "KAVCWD=FOLDER", then KAVDRIVES, COMSPEC,
// KAMODE, KADRIVE1, KADRIVE2, the command tail (split at blanks, the program's arguments), then
// answers ("!!FAULTS" answer lines change the host when the next answer is read).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/demo_files.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/host_faults.h"
#include "kavutil/kavutil.h"
#include "platform/console.h"
#include "platform/dosfs.h"

namespace {

using namespace kav;

bool Below(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.rfind(root, 0) == 0 && path.size() > root.size() && path[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = fuzz::SplitLines(input, 200);
  std::string faultLine;
  if (!lines.empty() && fuzz::IsFaultLine(lines[0])) {
    faultLine = lines[0];
    lines.erase(lines.begin());
  }
  std::string currentDir;  // KAVCWD
  if (!lines.empty() && lines[0].rfind("KAVCWD=", 0) == 0) {
    currentDir = lines[0].substr(7);
    lines.erase(lines.begin());
  }
  lines.resize(std::max<std::size_t>(lines.size(), 6));

  platform::MemoryHostFs host;
  fuzz::PutDemo(host);
  host.setMaxOpenFiles(24);
  std::vector<std::string> roots;
  {
    platform::DosFileSystem dos(host, lines[0], currentDir);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (dos.isMapped(letter)) roots.push_back(dos.driveRoot(letter));
    }
    fuzz::HostFaults faults(host, dos);
    faults.apply(faultLine);
    platform::FakeSystemValues sys;
    const char* const names[] = {"COMSPEC", "KAMODE", "KADRIVE1", "KADRIVE2"};
    for (int i = 0; i < 4; ++i) {
      if (!lines[static_cast<std::size_t>(i + 1)].empty()) sys.env[names[i]] = lines[static_cast<std::size_t>(i + 1)];
    }
    sys.tail = lines[5];
    {
      fuzz::ScriptedAnswers answers(std::vector<std::string>(lines.begin() + 6, lines.end()), &faults);
      fuzz::RunMainOn(host, dos, lines[0], answers, sys);
    }
    KAV_FUZZ_CHECK(host.openFiles() == 0);
    const std::vector<std::string>& writes = host.writes();
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (faults.own(i)) continue;
      bool inside = false;
      for (const std::string& root : roots) inside = inside || Below(writes[i], root);
      if (!inside) std::fprintf(stderr, "changed outside the drives: %s\n", writes[i].c_str());
      KAV_FUZZ_CHECK(inside);
    }
  }
  return 0;
}
