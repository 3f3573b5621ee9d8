#pragma once
// The module objects of the channels layer and below, for its tests and those of the layers
// above.
#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "common/context.h"
#include "input/tests/input_env.h"
#include "testsupport/test_env.h"

namespace kav::testing {

struct ChannelModules : InputModules {
  explicit ChannelModules(Context& ctx) : InputModules(ctx), channels(ctx), formats(ctx), streams(ctx) {}
  Channels channels;
  Formats formats;
  Streams streams;
};

// The context on in-memory stand-ins with the modules up to the stream reader.
using ChannelsEnv = BasicTestEnv<platform::FakeConsoleBackend, ChannelModules>;

}  // namespace kav::testing
