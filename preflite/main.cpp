// PREFLITE: drives from KAVDRIVES, the arguments from the command line, messages to stdout.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/sysvals.h"
#include "preflite/preflite.h"

int main(int argc, char** argv) {
  using namespace kav::platform;
  try {
    std::unique_ptr<HostFs> host = MakeRealHostFs();
    std::unique_ptr<SystemValues> sys = MakeRealSystemValues(argc, argv);
    DosFileSystem dos(*host, sys->getEnv("KAVDRIVES").value_or(""), sys->getEnv("KAVCWD").value_or(""));
    // On standard error, so that what a batch file reads of the output stays as it was.
    for (const std::string& warning : dos.warnings()) std::cerr << "preflite: " << warning << "\n";
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int code = kav::preflite::RunPreflite(args, dos, *sys, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? code : kav::preflite::kOutputFailed;
  } catch (const std::exception& e) {
    // Whatever went wrong, the batch file sees a general failure rather than a crash (a code of
    // its own: the others are results of the check), and the user the reason.
    std::cerr << "preflite: ended by a fault: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "preflite: ended by a fault\n";
  }
  return kav::preflite::kGeneralFailure;
}
