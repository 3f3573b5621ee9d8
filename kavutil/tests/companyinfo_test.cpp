// The company-information update on the demo installation in memory, with old settings files
// laid out by the tests, checked in the site file it stores; and the file-group copy.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/keeptable.h"
#include "kavutil/companyinfo.h"
#include "kavutil/kavutil.h"
#include "kavutil/tests/update_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::ExitCodeOf;
using testing::I2;
using testing::kInstall;
using testing::kOldProgram;
using testing::Nuls;
using testing::RecordOf;
using testing::UpdateEnv;

// Bytes in one record of KAVSITE.DAT. Record n starts at byte (n - 1) * 204, so record 5, the
// template the tests look at, starts at byte 816.
constexpr int kSiteLength = 204;

// Record 1 of a release 1.5 settings file (250 bytes) with its texts and option integers.
struct OldSettings {
  OldSettings() : bytes(250, '\0') {}
  // Positions count from 1, so lay(17, ...) writes from byte 16 of the string. A field replaces as
  // many bytes as it has, which keeps the record at 250 bytes as long as the field ends inside it.
  // The object is returned so that calls can be chained.
  OldSettings& lay(int position, const std::string& field) {
    bytes.replace(static_cast<std::size_t>(position - 1), field.size(), field);
    return *this;
  }
  std::string bytes;
};

// Texts of formatted records are blank-padded.
std::string Padded(const std::string& text, std::size_t n) { return text + std::string(n - text.size(), ' '); }

// The result is -1 when the update returns to its caller instead of ending the program.
int RunO(UpdateEnv& env) { return ExitCodeOf([&] { UpdateCompanyInfo(env.ctx); }); }

TEST(UpdateCompanyInfo, CarriesTheOldSettingsIntoTheSiteFile) {
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";  // 35 characters
  struct Case {
    const char* name;
    int options;            // option bits 1-14
    char letter;            // keep 45: A from init block 53 (option 1), B from block 52
    int kind;               // keep 47 from the init block
    std::set<int> on;       // option switches (keep 51-84) stored as 1
  };
  // Option n has the value 2^(n-1), so 1024 is option 11, 8192 is option 14 and the first case
  // stores 9223. Between them the cases use all the options except 6, 10, 12 and 13.
  const Case cases[] = {
      {"options 1, 2, 3, 11 and 14", 1 + 2 + 4 + 1024 + 8192, 'A', 1, {51, 53, 60, 61, 62, 65, 66, 84}},
      {"options 4, 5, 7, 8 and 9", 8 + 16 + 64 + 128 + 256, 'B', 2, {51, 52, 53, 63, 80, 82, 83}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateEnv env;
    ASSERT_TRUE(env.written);
    OldSettings old;
    // The 35 characters laid at 39 end at 73 and the Z's begin at 74, so an update that read on to
    // the next NUL would carry Z's into the site file.
    old.lay(17, "ACME CO").lay(39, full).lay(74, "ZZZZZZZZ");  // the full text has no NUL after it
    // The integer at 88 has all 14 low bits set in both cases, so the expected switches can only
    // come out right if they are taken from the one at 82.
    old.lay(82, I2(c.options)).lay(88, I2(0x3FFF));
    old.lay(100, "12 OLD MILL ROAD    ").lay(135, "SHELBYVILLE").lay(170, "(555) 010-1500");
    env.put(kOldProgram + "KAVSET.DAT", old.bytes);
    env.type({"B:", ""});
    ASSERT_EQ(RunO(env), -1) << env.ctx.errorMessage;

    const std::string site = env.get(kInstall + "KAVSITE.DAT");
    const std::string settings = RecordOf(site, kSiteLength, 1);
    EXPECT_EQ(settings.substr(20, 10), Padded("ACME CO", 10));
    // The fields of record 1 follow each other without gaps: 30 + 35 gives 65 for the letter, then
    // 66 for the set-up byte and 67 for the first of three 35-byte texts.
    EXPECT_EQ(settings.substr(30, 35), full);
    EXPECT_EQ(settings[65], c.letter);
    EXPECT_EQ(settings[66], c.letter == 'A' ? 1 : 0) << "keep 15, the set-up";
    EXPECT_EQ(settings.substr(67, 35), Padded("12 OLD MILL ROAD", 35)) << "trailing blanks dropped";
    EXPECT_EQ(settings.substr(102, 35), Padded("SHELBYVILLE", 35));
    EXPECT_EQ(settings.substr(137, 35), Padded("(555) 010-1500", 35));

    const std::string templ = RecordOf(site, kSiteLength, 5);
    EXPECT_EQ(templ.substr(0, 16), "COMPANY STANDARD");
    EXPECT_EQ(templ.substr(30, 6), I2(16) + I2(200) + I2(1600));
    EXPECT_EQ(templ[40], c.kind);
    // Switches missing from the set must be 0, so a switch turned on by mistake fails too. Keep 51
    // is byte 41 of the record and keep 84 is byte 74.
    for (int entry = 51; entry <= 84; ++entry) {
      EXPECT_EQ(templ[static_cast<std::size_t>(41 + entry - 51)], c.on.count(entry) ? 1 : 0)
          << "keep " << entry;
    }
    EXPECT_EQ(env.files(kOldProgram).at("KAVSET.DAT"), old.bytes) << "only read";
  }
}

TEST(UpdateCompanyInfo, OptionTenCarriesNothingButBothGroupsAreStored) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  OldSettings old;
  // 512 is option 10, laid together with options 1 and 11, which would set switches if they were
  // carried.
  old.lay(17, "ACME CO").lay(39, "ACME").lay(82, I2(512 + 1 + 1024));
  env.put(kOldProgram + "KAVSET.DAT", old.bytes);
  // Option 1 off in template 5 beforehand: the update switches it on.
  std::string site = env.get(kInstall + "KAVSITE.DAT");
  // Byte 41 of record 5, at 4 * 204 + 41 = 857 in the file, is the switch of keep 51.
  site[4 * kSiteLength + 41] = 0;
  env.put(kInstall + "KAVSITE.DAT", site);
  env.type({"B:", ""});
  ASSERT_EQ(RunO(env), -1) << env.ctx.errorMessage;

  const std::string after = env.get(kInstall + "KAVSITE.DAT");
  EXPECT_EQ(RecordOf(after, kSiteLength, 1), RecordOf(site, kSiteLength, 1));
  // The expected template is the one from before the run with this single byte changed, so a
  // change to anything else in the record shows up.
  std::string templ = RecordOf(site, kSiteLength, 5);
  templ[41] = 1;
  EXPECT_EQ(RecordOf(after, kSiteLength, 5), templ);
  EXPECT_EQ(*env.ctx.keep.at(44), "DEMO CONSTRUCTION COMPANY");
  EXPECT_EQ(KeepReal(env.ctx, 65), 0) << "option 11 is not carried either";
}

TEST(UpdateCompanyInfo, RefusesTheCurrentDriveAndADiskWithoutSettings) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  // The same settings file now also lies in a folder of drive C:, so the third answer below can
  // succeed.
  env.put("/demo/C/OLD/KAVSET.DAT", env.get(kOldProgram + "KAVSET.DAT"));
  env.put(testing::kOldData + "KAVSET.DAT", "");  // empty: no settings, and it stays
  // Each path is followed by an empty line that accepts the default yes. C: alone is refused,
  // while C:\OLD on the same drive is accepted, because the paths are compared and not just the
  // drives.
  env.type({"C:", "", "A:", "", "c:\\old", ""});
  ASSERT_EQ(RunO(env), -1) << env.ctx.errorMessage;
  EXPECT_TRUE(env.has(testing::kOldData + "KAVSET.DAT"));
  EXPECT_EQ(env.keys.transcript,
            "<clear>\n"
            "What is the Drive letter or path to be used for Old Program Disk? C:\n"
            "The Drive letter or path to be used for Old Program Disk is C:\n"
            "Is that correct <yes> ? \n"
            "Old Program Disk cannot be on the same path as HELP INFORMATION WORK Disk\n"
            "What is the Drive letter or path to be used for Old Program Disk? A:\n"
            "The Drive letter or path to be used for Old Program Disk is A:\n"
            "Is that correct <yes> ? \n"
            "That's not an Old Program Disk.\n"
            "What is the Drive letter or path to be used for Old Program Disk? c:\\old\n"
            "The Drive letter or path to be used for Old Program Disk is C:\\OLD\n"
            "Is that correct <yes> ? \n");
  // The option 10 test finds DEMO CONSTRUCTION COMPANY here, so this other name shows that the
  // settings in C:\OLD were read.
  EXPECT_EQ(*env.ctx.keep.at(44), "DEMO BUILDERS OF RELEASE 1.5");
}

TEST(CopyFileGroup, APatternThatMatchesNothingStillShowsBothBanners) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  // The title makes a text of 48 characters, which Banner starts in column (70 - 48) / 2 = 11,
  // after ten blanks. The closing text has 26 characters and starts in column 22.
  CopyFileGroup(env.ctx, 1, 2, "A:", "C:\\KAV20\\", "ka1zz*.dat", "Extras");
  EXPECT_EQ(env.keys.transcript,
            "\n"
            "          ===  Extras being copied -- please wait a few minutes  ===\n"
            "\n"
            "\n"
            "                     ===  Extras copied successfully  ===\n"
            "\n");
  // Emptied so that the next check sees the output of the second copy alone.
  env.keys.transcript.clear();
  CopyFileGroup(env.ctx, 1, 2, "A:", "C:\\KAV20\\", "ka1j1.dat", "");
  EXPECT_EQ(env.keys.transcript, "") << "no title, no banners";
  EXPECT_TRUE(env.has(kInstall + "KA1J1.DAT"));
}

}  // namespace
}  // namespace kav
