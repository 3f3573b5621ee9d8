#pragma once
// Ending the program: thrown from wherever the program decides to end, caught in main, so that
// files close and the terminal is restored on every way out.
namespace kav::platform {

struct ProgramEnd {
  int exitCode = 0;
};

}  // namespace kav::platform
