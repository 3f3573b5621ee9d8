// Header checks on arbitrary files: any file opened through its channel, then the before-close
// step writing changed header counters back.
//
// Input: one byte choosing the file number (1-30), three 4-byte reals for keep entries 31-33
// (the site values the master check reads), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "channels/packpkg.h"
#include "channels/packpkg_registers.h"
#include "common/filenames.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kav;
  if (size < 13) return 0;
  const int f = 1 + data[0] % 30;
  const std::string site(reinterpret_cast<const char*>(data + 1), 12);
  const std::string file(reinterpret_cast<const char*>(data + 13), size - 13);

  fuzz::Program p;
  Context& ctx = p.ctx;
  SetKeepReal(ctx, keep::kDatabaseSet, 1);
  for (int i = 0; i < 3; ++i) {
    SetKeepText(ctx, keep::kTemplateMaxDivisions + i, site.substr(static_cast<std::size_t>(4 * i), 4));
  }
  const std::string name = DatabaseFileName(ctx, f, 1);
  if (ctx.files[static_cast<std::size_t>(f)].baseName.empty() || name.empty()) return 0;
  p.put(name, file);

  fuzz::Run(ctx, [&] {
    OpenChannel(ctx, f, kMustExist);
    // Every header counter changed, so that the before-close step writes each one back.
    for (int entry : {110, 134, 132, 115, 135, 130, 131, 136, 137})
      SetKeepReal(ctx, entry, KeepReal(ctx, entry) + 1);
    CloseChannels(ctx, 0);
  });
  return 0;
}
