// kavutil --check on the demo installation with files, drive map, environment and host faults
// from the input: the check reports one finding a line and ends with its result, answers 0
// exactly when the result is sound, closes every file and changes nothing at all on the host.
//
// Input: parts joined by "@@" lines. The first part's lines: optionally "!!FAULTS"
// (host_faults.h; exchanges and blank disks are made before the check), the drive map
// (KAVDRIVES; empty: the demo's), then NAME=VALUE environment lines. Every further part is a
// file put into the installation before the check: its first line the DOS name (relative to
// C:\KAV20, or with a drive and folder), the rest its bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/demo_files.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/host_faults.h"
#include "kavutil/check.h"
#include "platform/dosfs.h"
#include "tools/kavdemo/demogen.h"

using namespace kav;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 8);
  std::vector<std::string> lines = fuzz::SplitLines(parts[0], 40);
  std::string faultLine;
  if (!lines.empty() && fuzz::IsFaultLine(lines[0])) {
    faultLine = lines[0];
    lines.erase(lines.begin());
  }
  lines.resize(std::max<std::size_t>(lines.size(), 1));
  const std::string drives = lines[0].empty() ? demo::DriveMap("/demo") : lines[0];

  platform::MemoryHostFs host;
  fuzz::PutDemo(host);
  platform::FakeSystemValues sys;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t eq = lines[i].find('=');
    if (eq != std::string::npos && eq > 0) sys.env[lines[i].substr(0, eq)] = lines[i].substr(eq + 1);
  }
  {
    platform::DosFileSystem demoDrives(host, demo::DriveMap("/demo"));
    for (std::size_t p = 1; p < parts.size(); ++p) {
      const std::size_t nl = parts[p].find('\n');
      if (parts[p].empty() || nl == 0) continue;
      const platform::DosResolved r = demoDrives.resolve(parts[p].substr(0, nl));
      if (r.error == platform::FsError::None && !r.hostPath.empty() && !r.isDir)
        host.writeFile(r.hostPath, nl == std::string::npos ? std::string() : parts[p].substr(nl + 1));
    }
    platform::DosFileSystem dos(host, drives);
    fuzz::HostFaults faults(host, dos);
    faults.apply(faultLine);
    const std::size_t before = host.writes().size();

    std::string report;
    const int code = CheckInstallation(host, drives, sys, report);
    KAV_FUZZ_CHECK(code == 0 || code == 1);
    KAV_FUZZ_CHECK(!report.empty() && report.back() == '\n');
    const std::size_t last = report.rfind('\n', report.size() - 2);
    const std::string result = report.substr(last == std::string::npos ? 0 : last + 1);
    KAV_FUZZ_CHECK(result.rfind("result: ", 0) == 0);
    KAV_FUZZ_CHECK((code == 0) == (result == "result: sound\n"));
    KAV_FUZZ_CHECK(host.openFiles() == 0);
    for (std::size_t i = before; i < host.writes().size(); ++i) {
      std::fprintf(stderr, "the check changed %s\n", host.writes()[i].c_str());
      KAV_FUZZ_CHECK(false);
    }
  }
  return 0;
}
