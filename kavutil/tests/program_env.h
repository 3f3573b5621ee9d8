#pragma once
// The context on in-memory stand-ins with the program's module objects, for the tests of the
// program's own layer.
#include "kavutil/programcontext.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav::testing {

// The keyboard keeps the screen at every read (console_env.h).
using ProgramConsoleEnv = BasicTestEnv<SnapshotBackend, ProgramModules>;

}  // namespace kav::testing
