// KAVUTIL: the real host stand-ins around the program.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/context.h"
#include "kavutil/check.h"
#include "kavutil/kavutil.h"
#include "kavutil/programcontext.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "platform/sysvals.h"

namespace {

// Writes text to standard output; false when it cannot be written (a full disk, a closed pipe).
bool WrittenOut(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

int Run(int argc, char** argv) {
  using namespace kav;
  // --exit-codes may stand anywhere; the rest of the command line is the program's as given.
  std::vector<char*> args{argv[0]};
  bool scriptCodes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kExitCodesOption) == 0)
      scriptCodes = true;
    else
      args.push_back(argv[i]);
  }
  if (scriptCodes) platform::EndInterruptsWith(kInterruptExitCode);
  const int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  if (auto answer = HostSwitch(count, args.data())) {
    if (answer->toErrorStream) {
      std::fputs(answer->text.c_str(), stderr);
      return answer->exitCode;
    }
    return WrittenOut(answer->text) ? answer->exitCode : kOutputFailedCode;
  }
  // The environment as the system values read it (on Windows in Unicode, like the host's paths).
  std::unique_ptr<platform::SystemValues> system = platform::MakeRealSystemValues(count, args.data());
  const std::string drives = system->getEnv("KAVDRIVES").value_or("");
  const std::string currentDir = system->getEnv("KAVCWD").value_or("");
  std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
  if (count == 2 && std::strcmp(args[1], "--check") == 0) {
    std::string report;
    const int code = CheckInstallation(*host, drives, *system, report);
    return WrittenOut(report) ? code : kOutputFailedCode;
  }
  platform::DosFileSystem dos(*host, drives, currentDir);
  // Said before the screen is taken over, and again among the lines kept after the end, which
  // the screen does not hide.
  std::vector<std::string> warnings;
  for (const std::string& warning : dos.warnings()) {
    warnings.push_back("kavutil: " + warning);
    std::fprintf(stderr, "%s\n", warnings.back().c_str());
  }
  std::unique_ptr<platform::ConsoleBackend> backend = platform::MakeStdioBackend();
  platform::Console console(*backend);

  int code = 0;
  {
    ProgramContext program(dos, console, *system);
    Context& ctx = program.ctx;
    try {
      code = RunKavutil(ctx);
      if (scriptCodes) code = ScriptExitCode(platform::EndReason::Finished, false);
    } catch (const platform::ProgramEnd& end) {
      code = scriptCodes ? ScriptExitCode(end.reason, console.inputEnded()) : end.exitCode;
      platform::PaintProgramEnd(console, end);
      console.keepAtEnd(end.keptLines);
    }
    if (!warnings.empty()) {
      std::vector<std::string> kept = warnings;
      kept.insert(kept.end(), console.keptLines().begin(), console.keptLines().end());
      console.keepAtEnd(std::move(kept));
    }
    console.flush();
  }  // the program's context goes here, and with its file layer every file still open closes
  console.restore();
  // A transcript that could not be written all is a failure, whatever the program did.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return kOutputFailedCode;
  return code;
}

}  // namespace

// A failure other than the program's own end (no memory, a thread that cannot start) unwinds to
// here: the console's back end has put the terminal back on the way, and the reason is printed
// where the user sees it.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavutil: ended by a fault: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "kavutil: ended by a fault\n");
  }
  return 2;
}
