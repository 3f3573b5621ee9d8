// The dump after every editor and update has changed the demo installation: generating from it
// gives every file of the installation, the old disks and the boot disk back byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ins2pkg/coloureditor.h"
#include "ins2pkg/configsys.h"
#include "ins2pkg/install.h"
#include "ins2pkg/patheditor.h"
#include "kavutil/companyinfo.h"
#include "kavutil/dbupdate.h"
#include "kavutil/kavutil.h"
#include "kavutil/tests/update_env.h"
#include "testsupport/test_env.h"
#include "tools/kavdemo/demodump.h"

namespace kav {
namespace {

using testing::ExitCodeOf;
using testing::UpdateEnv;

// Every file below a folder of the memory host, by its path below /demo; drive D: left out.
void Files(platform::MemoryHostFs& host, const std::string& folder, std::map<std::string, std::string>& out) {
  std::vector<std::string> names;
  host.listDir(folder, names);
  for (const std::string& n : names) {
    const std::string path = folder + "/" + n;
    if (path == "/demo/D") continue;
    platform::HostStat st;
    host.stat(path, st);
    if (st.isDir) {
      Files(host, path, out);
    } else {
      host.readFile(path, out[path]);
    }
  }
}

std::map<std::string, std::string> Files(platform::MemoryHostFs& host) {
  std::map<std::string, std::string> out;
  Files(host, "/demo", out);
  return out;
}

// Dumps the installation of env and writes it again into a fresh host: the same files.
void ExpectRoundTrip(UpdateEnv& env, const std::string& after) {
  SCOPED_TRACE(after);
  demo::Sources sources;
  std::vector<std::string> notes;
  std::string error;
  ASSERT_TRUE(demo::DumpInstallation(env.host, "/demo/C/KAV20", {"/demo/A", "/demo/B", "/demo/C"}, sources, notes, error))
      << error;
  platform::MemoryHostFs again;
  ASSERT_TRUE(demo::WriteDemo(sources, again, "/demo", error)) << error;
  const auto want = Files(env.host), got = Files(again);
  for (const auto& [path, bytes] : want) {
    EXPECT_TRUE(got.count(path) != 0 && got.at(path) == bytes) << path << " differs or is missing";
  }
  for (const auto& [path, bytes] : got) EXPECT_EQ(want.count(path), 1u) << path << " is one too many";
}

TEST(DumpRoundTrip, HoldsAfterEveryEditorAndUpdate) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  env.sys.env["KAMODE"] = "HARD";
  env.sys.env["KADRIVE1"] = "C";
  const struct {
    const char* name;
    std::vector<std::string> answers;
    std::function<void(Context&)> function;
    int exitCode = -1;  // -1: it returns
  } steps[] = {
      {"the database update", {"", "A:", ""}, UpdateDatabaseOnly},
      {"the company-information update", {"B:", ""}, UpdateCompanyInfo},
      {"the path editor", {"F", "A", "B", "E", "y"}, RunPathEditor},
      {"the colour editor", {"5", "99", "S", "myset", "E", "Y"}, RunColourEditor},
      {"the new-system installation", {"n", ""}, InstallNewSystem},
      {"the CONFIG.SYS fix", {"H", "C", "\\KAV20", "", "", ""}, [&env](Context& ctx) {
         // Too few files open at once and too few in CONFIG.SYS, so the fix rewrites it.
         env.host.writeFile("/demo/C/CONFIG.SYS", "FILES=8\r\nBUFFERS=20\r\n");
         env.host.setMaxOpenFiles(10);
         AskAndFixConfig(ctx);
       },
       0},
  };
  ExpectRoundTrip(env, "the demo");
  for (const auto& step : steps) {
    const auto before = Files(env.host);
    for (const std::string& a : step.answers) env.keys.addLine(a);
    EXPECT_EQ(ExitCodeOf([&] { step.function(env.ctx); }), step.exitCode) << step.name << ": " << env.ctx.errorMessage;
    env.host.setMaxOpenFiles(-1);
    EXPECT_TRUE(Files(env.host) != before) << step.name << " changed nothing";
    ExpectRoundTrip(env, step.name);
  }
}

}  // namespace
}  // namespace kav
