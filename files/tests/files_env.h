#pragma once
// The module objects of the file layer, for its tests and those of the layers above.
#include "common/context.h"
#include "files/filepkg.h"
#include "testsupport/test_env.h"

namespace kav::testing {

struct FileModules {
  explicit FileModules(Context& ctx) : fileLayer(ctx) {}
  FileLayer fileLayer;
};

// The context on in-memory stand-ins with the file layer.
using FilesEnv = BasicTestEnv<platform::FakeConsoleBackend, FileModules>;

}  // namespace kav::testing
