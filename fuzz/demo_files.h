#pragma once
// The demo installation in memory for the whole-program targets: written once from the demo
// sources, then copied onto a fresh memory host for every run. C:\KAV20 (the working
// directory) is the installation, A: the old data disk and B: the old program disk.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_env.h"
#include "platform/hostfs.h"
#include "tools/kavdemo/demogen.h"

namespace kav::fuzz {

// The demo installation's files, written once.
inline const std::map<std::string, std::string>& DemoFiles() {
  static const std::map<std::string, std::string> files = [] {
    platform::MemoryHostFs host;
    std::string error;
    if (!demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", host, "/demo", error)) {
      std::fprintf(stderr, "demo: %s\n", error.c_str());
      std::abort();
    }
    std::map<std::string, std::string> out;
    std::vector<std::string> stack = {"/demo"};
    while (!stack.empty()) {
      const std::string dir = stack.back();
      stack.pop_back();
      std::vector<std::string> names;
      host.listDir(dir, names);
      for (const std::string& n : names) {
        const std::string path = dir + "/" + n;
        platform::HostStat st;
        host.stat(path, st);
        if (st.isDir) {
          stack.push_back(path);
        } else {
          host.readFile(path, out[path]);
        }
      }
    }
    return out;
  }();
  return files;
}

// The demo on a fresh memory host, on a disk of Program::kDiskBytes.
inline void PutDemo(platform::MemoryHostFs& host) {
  for (const auto& [path, bytes] : DemoFiles()) host.writeFile(path, bytes);
  host.setWorkingDirectory("/demo/C/KAV20");
  host.setCapacity(Program::kDiskBytes);
}

}  // namespace kav::fuzz
