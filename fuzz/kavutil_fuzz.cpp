// The whole of KAVUTIL on the demo installation with an arbitrary command tail and arbitrary
// typed answers: every menu function, editor, update and dialogue meets hostile input, then
// the end of input. The program must end (never ask again and again after the end of input)
// and close every file it opened.
//
// Input: the command tail, then the answers, each on a line of its own.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "fuzz/demo_files.h"
#include "fuzz/fuzz_env.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "tools/kavdemo/demogen.h"

using namespace kav;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = fuzz::SplitLines(input, 400);

  platform::MemoryHostFs host;
  fuzz::PutDemo(host);
  host.setMaxOpenFiles(24);
  {
    platform::DosFileSystem dos(host, demo::DriveMap("/demo"));
    fuzz::BoundedKeys keys;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      keys.addLine(lines[i]);
      if (!lines[i].empty()) keys.addKey(static_cast<unsigned char>(lines[i][0]));
    }
    platform::Console console(keys);
    platform::FakeSystemValues sys;
    sys.tail = lines.empty() ? std::string() : lines[0];
    sys.env["COMSPEC"] = "C:\\COMMAND.COM";
    Context ctx;
    ctx.dos = &dos;
    ctx.console = &console;
    ctx.system = &sys;
    fuzz::Run(ctx, [&] { RunKavutil(ctx); });
  }
  KAV_FUZZ_CHECK(host.openFiles() == 0);
  return 0;
}
