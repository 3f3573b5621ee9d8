#pragma once
// The module objects of the settings layer and below: every module object, for the tests of the
// settings and of the layers above that work on a started program (the settings load, the
// dialogues, the installation and the editors).
#include "channels/tests/channels_env.h"
#include "common/context.h"
#include "settings/settings.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav::testing {

struct SettingsModules : ChannelModules {
  explicit SettingsModules(Context& ctx) : ChannelModules(ctx), settings(ctx) {}
  SettingsTables settings;
};

// The context on in-memory stand-ins with every module object.
using SettingsEnv = BasicTestEnv<platform::FakeConsoleBackend, SettingsModules>;
// The same with the keyboard that keeps the screen at every read.
using SettingsConsoleEnv = BasicTestEnv<SnapshotBackend, SettingsModules>;

}  // namespace kav::testing
