// The dump on arbitrary user, site and init files: a set the program opens (every user-file
// group, the init stream file, the site settings, every template, both init blocks) dumps into
// sources that generate the same three files byte for byte; a set it refuses is refused by the
// dump with the program's message.
//
// Input: KAVUSER.DAT, the part separator, KAVSITE.DAT, the part separator, KAVINIT.DAT.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_env.h"
#include "tools/kavdemo/demodump.h"
#include "tools/kavdemo/demogen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kav;
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 3);
  const std::string &user = parts[0], &site = parts[1], &init = parts[2];

  // The program opens the three files.
  std::string refusal;
  bool opens = false;
  {
    fuzz::Program p;
    p.put("KAVUSER.DAT", user);
    p.put("KAVSITE.DAT", site);
    p.put("KAVINIT.DAT", init);
    const int records = static_cast<int>((site.size() + 203) / 204);
    std::string step;
    opens = fuzz::Run(p.ctx, [&] { demo::OpenAsTheProgram(p.ctx, records, step); });
    if (!opens) refusal = p.ctx.errorMessage;
  }

  demo::Sources sources;
  std::string error;
  const bool dumped = demo::DumpInstallationFiles(init, user, site, sources, error);
  KAV_FUZZ_CHECK(dumped == opens);
  if (!opens) {
    KAV_FUZZ_CHECK(error == refusal);
    return 0;
  }
  demo::InstallationFiles again;
  KAV_FUZZ_CHECK(demo::BuildInstallationFiles(sources["kavinit.txt"], sources["kavuser.txt"], sources["kavsite.txt"],
                                              again, error));
  KAV_FUZZ_CHECK(again.user == user);
  KAV_FUZZ_CHECK(again.site == site);
  KAV_FUZZ_CHECK(again.init == init);
  return 0;
}
