#pragma once
// The built program on a real 80 x 25 terminal under tmux, in a scratch folder that is its
// drive C:, with a user file and a site file in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ins2pkg/tests/editors_fixture.h"
#include "testsupport/host_scratch.h"
#include "testsupport/tmux_session.h"

namespace kav::editortest {

class EditorTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    KAV_SKIP_WITHOUT_TMUX();
    ASSERT_TRUE(std::filesystem::exists(program)) << "the kavutil program must be built first";
    ASSERT_FALSE(dir.path.empty());
  }

  // Writes the user file and the site file, then starts the program with the arguments.
  bool start(const UserFile& u, const std::string& args) { return start(u.bytes(), args); }
  // The same with the user file's bytes as given (a damaged file).
  bool start(const std::string& userBytes, const std::string& args) {
    dir.write("KAVUSER.DAT", userBytes);
    dir.write("KAVSITE.DAT", std::string(204, 'S'));
    return run.start(dir.path, testing::ProgramLine(program, {{"KAVDRIVES", "C=" + dir.path}}, args));
  }

  const std::string program = testing::BuiltProgram("kavutil");
  testing::ScratchDir dir{"kav-editors"};  // its files read "<missing>" when there are none
  testing::TmuxSession run{dir.path};
};

}  // namespace kav::editortest
