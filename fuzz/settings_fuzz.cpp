// The settings load on arbitrary user, site and init files: the work-disk check, user-file
// groups 1-9 with the header check, the init stream file, site record 1 and one template
// through the record formats. What loads is written back through the groups; a user file
// written back once is written back again unchanged.
//
// Input: KAVUSER.DAT, the part separator, KAVSITE.DAT, the part separator, KAVINIT.DAT.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "commpkg/commpkg.h"
#include "fuzz/fuzz_env.h"
#include "settings/settings.h"
#include "settings/settings_registers.h"

namespace {

// Loads the settings and writes every group back; the user and site files after that, or
// false when the program ended on the way.
bool LoadAndWriteBack(const std::string& user, const std::string& site, const std::string& init,
                      std::string& userOut, std::string& siteOut) {
  using namespace kav;
  fuzz::Program p;
  Context& ctx = p.ctx;
  SetKeepReal(ctx, keep::kDatabaseSet, 1);
  p.put("KAVUSER.DAT", user);
  p.put("KAVSITE.DAT", site);
  p.put("KAVINIT.DAT", init);
  p.env.host.makeDir("/c/KAV20");  // where the demo's path table puts the init file
  p.put("C:\\KAV20\\KAVINIT.DAT", init);
  const bool done = fuzz::Run(ctx, [&] {
    LoadSystemSettings(ctx, 2, kInitFile, "KAVINIT.DAT");
    for (int group : {kGroupRecord1, kGroupRecord3, kGroupRecord4, kGroupColours, kGroupCodeText,
                      kGroupValues, kGroupPaths, kGroupSite}) {
      WriteSettingsGroup(ctx, group, 1);
    }
    WriteSettingsGroup(ctx, kGroupSiteTemplate, 2);
    CloseSettingsFiles(ctx);
  });
  if (!done) return false;
  const bool read = p.env.host.readFile("/c/KAVUSER.DAT", userOut) && p.env.host.readFile("/c/KAVSITE.DAT", siteOut);
  KAV_FUZZ_CHECK(read);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = kav::fuzz::SplitParts(data, size, 3);
  std::string user1, site1, user2, site2;
  if (!LoadAndWriteBack(parts[0], parts[1], parts[2], user1, site1)) return 0;
  // The user file's groups have fixed layouts, so a user file written back loads and is
  // written back unchanged. (The site file is laid out by the init file's formats, which may
  // put anything anywhere, its header included.)
  KAV_FUZZ_CHECK(LoadAndWriteBack(user1, parts[1], parts[2], user2, site2));
  KAV_FUZZ_CHECK(user2 == user1);
  return 0;
}
