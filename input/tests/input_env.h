#pragma once
// The module objects of the input layer and below, for its tests and those of the layers above.
#include "common/context.h"
#include "files/tests/files_env.h"
#include "input/vfmtpkg.h"
#include "testsupport/test_env.h"

namespace kav::testing {

struct InputModules : FileModules {
  explicit InputModules(Context& ctx) : FileModules(ctx), typespecs(ctx) {}
  Typespecs typespecs;
};

}  // namespace kav::testing
