// KAVUTIL: the real host stand-ins around the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/context.h"
#include "kavutil/check.h"
#include "kavutil/kavutil.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "platform/sysvals.h"

int main(int argc, char** argv) {
  using namespace kav;
  if (auto text = HostSwitchText(argc, argv)) {
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
  const char* drives = std::getenv("KAVDRIVES");
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) {
    std::string report;
    const int code = CheckInstallation(*host, drives != nullptr ? drives : "",
                                       *platform::MakeRealSystemValues(argc, argv), report);
    std::fputs(report.c_str(), stdout);
    return code;
  }
  platform::DosFileSystem dos(*host, drives != nullptr ? drives : "");
  std::unique_ptr<platform::ConsoleBackend> backend = platform::MakeStdioBackend();
  platform::Console console(*backend);
  std::unique_ptr<platform::SystemValues> system = platform::MakeRealSystemValues(argc, argv);

  int code = 0;
  {
    Context ctx;
    ctx.dos = &dos;
    ctx.console = &console;
    ctx.system = system.get();
    try {
      code = RunKavutil(ctx);
    } catch (const platform::ProgramEnd& end) {
      code = end.exitCode;
    }
    console.flush();
  }  // the context's files close here
  console.restore();
  return code;
}
