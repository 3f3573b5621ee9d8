// The settings groups' members on a memory host alone: a group that cannot be read or written is
// a status, nothing ends, and a failed read leaves the group's values as they were.
#include <gtest/gtest.h>

#include <string>

#include "common/abort.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "files/filepkg.h"
#include "settings/settings.h"
#include "settings/tests/settings_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

// Runs the settings groups against a memory host whose user file has the right length and holds
// nothing but the letter X. The tests set known values, make the host fail on that path, call the
// members, and compare the returned status and a text snapshot of the shared values. The error
// code 7 and the message "before" are markers: they show whether a call touched the program's
// error report. The file must be opened before the host fault is set, so that the fault meets the
// read, write or length call and not the open.
class SettingsGroupsTest : public ::testing::Test {
 protected:
  SettingsGroupsTest() {
    env.host.writeFile("/c/KAVUSER.DAT", std::string(kUserFileLength, 'X'));
    ctx.errorCode = 7;
    ctx.errorMessage = "before";
  }
  // A failed ASSERT ends only this helper, so the calling test would still run on.
  void OpenUser() { ASSERT_TRUE(FilesOf(ctx).open(kUserFile, "KAVUSER.DAT", 128, kMustExist).status.ok()); }
  // The values every user group moves, one of each group, as one text.
  std::string Values() {
    const SettingsState& st = Settings(ctx);
    // Path 15 is included because a completed read of the path group fills it from path 1 when
    // empty; a failed read must return before that step.
    return st.header + "|" + std::to_string(st.record3A) + "|" + st.record4TextA + "|" +
           std::to_string(st.colours[1]) + "|" + st.codeText + "|" + std::to_string(st.values[1]) + "|" +
           ctx.paths[1] + "|" + ctx.paths[15] + "|" + ctx.validation.currencySymbol + "|" +
           std::to_string(KeepReal(ctx, keep::kDatabaseSet)) + "|" +
           std::to_string(KeepReal(ctx, keep::kUserRecord4Byte90));
  }
  // The values differ from what the file would give: a header taken from it would be fourteen X's,
  // not HEADER.
  void SetValues() {
    SettingsState& st = Settings(ctx);
    st.header = "HEADER";
    st.record3A = 3;
    st.record4TextA = "FOUR";
    st.colours[1] = 5;
    st.codeText = "CODE";
    st.values[1] = 8.5f;
    // Clearing the table first leaves path 15 empty while path 1 is set, so a default applied too
    // early shows in the snapshot.
    ctx.paths = {};
    ctx.paths[1] = "C:\\ONE";
    ctx.validation.currencySymbol = "$";
    SetKeepReal(ctx, keep::kDatabaseSet, 1);
    SetKeepReal(ctx, keep::kUserRecord4Byte90, 4);
  }

  // Must stay declared before ctx, which is bound to a member of it during construction.
  testing::SettingsEnv env;
  Context& ctx = env.ctx;
};

// Groups 2 and 7 are left out since they move no record and so have no failure to return.
constexpr int kUserGroups[] = {kGroupRecord1, kGroupRecord3, kGroupRecord4, kGroupColours,
                               kGroupCodeText, kGroupValues, kGroupPaths};

TEST_F(SettingsGroupsTest, AGroupThatCannotBeReadIsAStatusAndKeepsItsValues) {
  SetValues();
  const std::string before = Values();
  const struct {
    const char* why;
    bool open;
    StatusKind kind;
  } cases[] = {
      {"the user file is not open", false, StatusKind::BadRequest},
      {"the host fails the read", true, StatusKind::HostFailure},
  };
  for (const auto& c : cases) {
    // The closed-file case has to come first, as nothing closes the file again once this branch
    // has opened it.
    if (c.open) {
      OpenUser();
      env.host.failPath("/c/KAVUSER.DAT", platform::FsError::IoError);
    }
    for (int group : kUserGroups) {
      const Status s = SettingsOf(ctx).read(group, 1);
      EXPECT_EQ(s.kind, c.kind) << c.why << ", group " << group;
      EXPECT_EQ(Values(), before) << c.why << ", group " << group;
    }
  }
  EXPECT_EQ(ctx.errorCode, 7);  // a member leaves the report to its caller
  EXPECT_EQ(ctx.errorMessage, "before");
}

TEST_F(SettingsGroupsTest, AGroupThatCannotBeWrittenIsAStatus) {
  OpenUser();
  env.host.failPath("/c/KAVUSER.DAT", platform::FsError::IoError);
  for (int group : kUserGroups) {
    EXPECT_EQ(SettingsOf(ctx).write(group, 1).kind, StatusKind::HostFailure) << group;
  }
  // The fault is lifted so that the host's own bytes can be compared with the initial contents,
  // which would reveal even a partial write.
  env.host.failPath("/c/KAVUSER.DAT", platform::FsError::None);
  std::string bytes;
  env.host.readFile("/c/KAVUSER.DAT", bytes);
  EXPECT_EQ(bytes, std::string(kUserFileLength, 'X'));
  EXPECT_EQ(ctx.errorCode, 7);
}

TEST_F(SettingsGroupsTest, TheGroupsStatusIsAppliedAsTheDesignsRoutinesApplyIt) {
  const Status failed{StatusKind::HostFailure, 57, "Cannot read KAVUSER.DAT: I/O error"};
  const Status badTemplate{StatusKind::BadData, settingserror::kBadTemplate,
                           "0 maximum divisions - bad template"};
  const struct {
    Status status;
    bool errorReturn;
    bool ends;
    float code;
    std::string message;
  } cases[] = {
      {{}, false, false, 7, "before"},  // Ok leaves the report as it was
      {badTemplate, false, false, 1, "0 maximum divisions - bad template"},
      {failed, true, false, 57, failed.text},
      {failed, false, true, 57, failed.text},
  };
  for (const auto& c : cases) {
    // Each case starts from the markers again, since the one before may have left its own code,
    // such as 1 from the bad template.
    ctx.errorCode = 7;
    ctx.errorMessage = "before";
    ctx.io.errorReturn = c.errorReturn;
    bool ok = false;
    const int exit = testing::ExitCodeOf([&] { ok = HandleSettingsStatus(ctx, c.status); });
    EXPECT_EQ(exit, c.ends ? 0 : -1) << c.message;
    // When the call ends the program, ok is never assigned, so it is checked only for calls that
    // return.
    if (!c.ends) {
      EXPECT_EQ(ok, c.status.ok()) << c.message;
    }
    EXPECT_EQ(ctx.errorCode, c.code) << c.message;
    EXPECT_EQ(ctx.errorMessage, c.message);
  }
}

TEST_F(SettingsGroupsTest, TheDamageNoteOfAHostWithoutALengthIsAStatus) {
  OpenUser();
  // The file has 18 * 128 = 2304 bytes, the expected length, so the note is empty.
  EXPECT_EQ(SettingsOf(ctx).damageNote().value, "");
  env.host.failPath("/c/KAVUSER.DAT", platform::FsError::IoError);
  const Result<std::string> note = SettingsOf(ctx).damageNote();
  EXPECT_EQ(note.status.kind, StatusKind::HostFailure);
  EXPECT_EQ(ctx.errorCode, 7);
}

}  // namespace
}  // namespace kav
