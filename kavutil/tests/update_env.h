#pragma once
// The demo installation written into memory for the update tests: C:\KAV20 the installation
// (and the working directory), A: the old data disk, B: the old program disk, D: a disk of its
// own whose capacity the test sets. The keyboard is scripted, keeps the whole transcript and a
// copy of the screen at every read, and can change the world just before a read.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/fields.h"
#include "common/mbf.h"
#include "commpkg/commpkg.h"
#include "kavutil/kavutil.h"
#include "kavutil/oldrelease.h"
#include "kavutil/programcontext.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/hostfs_forward.h"
#include "platform/sysvals.h"
#include "tools/kavdemo/demogen.h"

namespace kav::testing {

inline constexpr const char* kDemoRoot = "/demo";
inline const std::string kInstall = "/demo/C/KAV20/";
inline const std::string kOldData = "/demo/A/";
inline const std::string kOldProgram = "/demo/B/";
inline const std::string kOwnDisk = "/demo/D/";

// The memory host, except that the folder of drive D: is a disk of its own: its free space is
// its capacity less what its files hold.
class OwnDiskHost : public platform::ForwardingHostFs {
 public:
  explicit OwnDiskHost(platform::MemoryHostFs& inner) : ForwardingHostFs(inner) {}
  std::uint64_t capacity = 0;

  platform::FsError space(const platform::HostPath& p, std::uint64_t& freeBytes, std::uint64_t& total) override {
    const std::string root = kOwnDisk.substr(0, kOwnDisk.size() - 1);
    if (p.full().rfind(root, 0) != 0) return inner().space(p, freeBytes, total);
    std::uint64_t used = 0;
    std::vector<std::string> names;
    inner().listDir(root, names);
    for (const std::string& n : names) {
      platform::HostStat st;
      if (inner().stat(root + "/" + n, st) == platform::FsError::None && !st.isDir) used += st.size;
    }
    total = capacity;
    freeBytes = used < capacity ? capacity - used : 0;
    return platform::FsError::None;
  }
  // Told the folders each time what was written is made durable.
  std::function<void(const std::vector<platform::HostPath>&)> onSync;
  platform::FsError syncVolumes(const std::vector<platform::HostPath>& folders) override {
    if (onSync) onSync(folders);
    return inner().syncVolumes(folders);
  }
};

// Keeps the transcript: printed text, line ends, typed lines; a clear screen shows as "<clear>".
class TranscriptBackend : public platform::FakeConsoleBackend {
 public:
  std::function<void(int)> beforeRead;  // called with the number of the read (from 0)
  std::vector<platform::Screen> shots;   // the screen at each read
  std::string transcript;

  std::optional<std::string> readLine(platform::Screen& screen) override {
    shots.push_back(screen);
    if (beforeRead) beforeRead(static_cast<int>(shots.size()) - 1);
    std::optional<std::string> line = FakeConsoleBackend::readLine(screen);
    if (line) transcript += *line;
    return line;
  }
  void printed(const platform::Screen&, std::string_view text, int, int) override { transcript += text; }
  void lineEnded(const platform::Screen&) override { transcript += "\n"; }
  void cleared(const platform::Screen&) override { transcript += "<clear>\n"; }
};

struct UpdateEnv {
  UpdateEnv() : disk(host), console(keys) {
    std::string error;
    written = demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", host, kDemoRoot, error);
    EXPECT_TRUE(written) << error;
    host.makeDir(kOwnDisk.substr(0, kOwnDisk.size() - 1));
    host.setWorkingDirectory(kInstall.substr(0, kInstall.size() - 1));
    dos = std::make_unique<platform::DosFileSystem>(
        disk, demo::DriveMap(kDemoRoot) + ";D=" + kOwnDisk.substr(0, kOwnDisk.size() - 1));
    ctx.dos = dos.get();
    ctx.console = &console;
    ctx.system = &sys;
    StartModules(ctx);
  }
  void type(std::initializer_list<std::string> lines) {
    for (const std::string& l : lines) keys.addLine(l);
  }
  std::string get(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(host.readFile(path, bytes)) << path;
    return bytes;
  }
  bool has(const std::string& path) { return host.exists(path); }
  void put(const std::string& path, const std::string& bytes) { host.writeFile(path, bytes); }
  void remove(const std::string& path) { host.remove(path); }
  // Every file of a folder with its bytes.
  std::map<std::string, std::string> files(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::vector<std::string> names;
    host.listDir(folder.substr(0, folder.size() - 1), names);
    for (const std::string& n : names) host.readFile(folder + n, out[n]);
    return out;
  }

  bool written = false;
  platform::MemoryHostFs host;
  OwnDiskHost disk;
  std::unique_ptr<platform::DosFileSystem> dos;
  TranscriptBackend keys;
  platform::Console console;
  platform::FakeSystemValues sys;  // today is 5 March 1991
  ProgramContext program;
  Context& ctx = program.ctx;
};

// Record n (from 1) of a file of fixed-length records; NUL bytes past the end.
inline std::string RecordOf(const std::string& file, int length, int n) {
  const auto at = static_cast<std::size_t>((n - 1) * length);
  std::string r = at < file.size() ? file.substr(at, static_cast<std::size_t>(length)) : std::string();
  r.resize(static_cast<std::size_t>(length), '\0');
  return r;
}

inline std::string I2(int v) { return Int16Bytes(static_cast<std::int16_t>(v)); }
inline std::string R4(float v) { return FloatToMbf(v); }
inline std::string Nuls(std::size_t n) { return std::string(n, '\0'); }

// A release 1.5 master file: `count` records of 24 bytes, record 1 holding the four header
// words as the old release stored them (less k x the header offset).
struct OldMaster {
  OldMaster(int count, int w1, int w2, int w3, int w4) : bytes(static_cast<std::size_t>(count) * 24, '\0') {
    const int words[] = {w1, w2, w3, w4};
    for (int k = 1; k <= 4; ++k) lay(1, 3 + 2 * (k - 1), I2(words[k - 1] - k * kOldMasterHeaderOffset));
  }
  void lay(int record, int position, const std::string& field) {
    bytes.replace(static_cast<std::size_t>((record - 1) * 24 + position - 1), field.size(), field);
  }
  std::string bytes;
};

}  // namespace kav::testing
