#pragma once
// A fresh program context on in-memory stand-ins, for tests. The module objects a test needs
// come from its layer's fixture (the layer's tests/*_env.h) as the Modules argument: this header
// keeps only the host stand-ins and the context, so it links no layer above common.
//
//   TestEnv env;                       // C: is the memory folder /c, working directory /c
//   env.host.writeFile("/c/KAVUSER.DAT", bytes);
//   env.keys.addLine("Y");
//   SomeRoutine(env.ctx);
//   EXPECT_EQ(env.screen().rowText(1), ...);
#include <initializer_list>
#include <memory>
#include <string>

#include "common/context.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/program_end.h"
#include "platform/sysvals.h"

namespace kav::testing {

// No module objects: for tests of the common layer.
struct NoModules {
  explicit NoModules(Context&) {}
};

// The context on in-memory stand-ins with the keyboard back end Keys (see console_env.h for
// one that keeps the screen at every read) and the module objects Modules, built for the
// context after it and taken down before it.
template <class Keys, class Modules = NoModules>
struct BasicTestEnv {
  explicit BasicTestEnv(const std::string& drives = "C=/c")
      : host(), dos((prepare(host), host), drives), console(keys) {
    ctx.dos = &dos;
    ctx.console = &console;
    ctx.system = &sys;
  }
  platform::Screen& screen() { return console.screen(); }
  // Lines for the keyboard to give, in order.
  void type(std::initializer_list<std::string> lines) {
    for (const std::string& l : lines) keys.addLine(l);
  }

  platform::MemoryHostFs host;
  platform::DosFileSystem dos;
  Keys keys;
  platform::Console console;
  platform::FakeSystemValues sys;
  Context ctx;
  Modules modules{ctx};

 private:
  static void prepare(platform::MemoryHostFs& h) {
    h.makeDir("/c");
    h.setWorkingDirectory("/c");
  }
};

using TestEnv = BasicTestEnv<platform::FakeConsoleBackend>;

// The stand-ins of a context on the real host instead: the real host under the drive map given,
// the keyboard back end Keys, the console and the system values; wire puts them into a context.
template <class Keys>
struct RealHostParts {
  explicit RealHostParts(const std::string& drives) : host(platform::MakeRealHostFs()), dos(*host, drives), console(keys) {}
  void wire(Context& ctx) {
    ctx.dos = &dos;
    ctx.console = &console;
    ctx.system = &sys;
  }

  std::unique_ptr<platform::HostFs> host;
  platform::DosFileSystem dos;
  Keys keys;
  platform::Console console;
  platform::FakeSystemValues sys;
};

// Runs f and returns the exit code it ended the program with, or -1 when it returned normally.
template <class F>
int ExitCodeOf(F&& f) {
  try {
    f();
  } catch (const platform::ProgramEnd& e) {
    return e.exitCode;
  }
  return -1;
}

// ExitCodeOf with the end painted on console as main paints it, for tests that look at the
// screen after the program ended.
template <class F>
int ExitCodeOf(platform::Console& console, F&& f) {
  try {
    f();
  } catch (const platform::ProgramEnd& e) {
    platform::PaintProgramEnd(console, e);
    return e.exitCode;
  }
  return -1;
}

}  // namespace kav::testing
