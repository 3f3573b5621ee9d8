// Colour-file loading on an arbitrary file: a file that loads sets every colour within the
// range the user file can store, saves again and loads back to the same table; a file that
// does not load leaves the colour table as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_env.h"
#include "ins2pkg/colourfiles.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kav;
  fuzz::Program p;
  Context& ctx = p.ctx;
  p.put("MINE.COL", std::string(reinterpret_cast<const char*>(data), size));
  auto& colours = Settings(ctx).colours;
  for (int i = 1; i <= kColourCount; ++i) colours[static_cast<std::size_t>(i)] = i;
  const auto before = colours;

  fuzz::Run(ctx, [&] {
    std::string name = " mine ";
    if (!LoadColourFile(ctx, name)) {
      KAV_FUZZ_CHECK(colours == before);
      return;
    }
    KAV_FUZZ_CHECK(name == "MINE.COL");
    for (int i = 1; i <= kColourCount; ++i) {
      const int c = colours[static_cast<std::size_t>(i)];
      KAV_FUZZ_CHECK(c >= -255 && c <= 255);
    }
    const auto loaded = colours;
    std::string copy = "COPY";
    KAV_FUZZ_CHECK(SaveColourFile(ctx, copy));
    colours = before;
    KAV_FUZZ_CHECK(LoadColourFile(ctx, copy));
    KAV_FUZZ_CHECK(colours == loaded);
  });
  return 0;
}
