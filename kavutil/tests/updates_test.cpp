// The database update from release 1.5 on the demo installation in memory, with old disks that
// the tests lay out themselves: the dialogues, the master converted section by section, the
// cost factors, the files copied or created, the dry run and the bids that need an extra disk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/fields.h"
#include "common/keeptable.h"
#include "commpkg/commpkg.h"
#include "kavutil/dbupdate.h"
#include "kavutil/kavutil.h"
#include "kavutil/tests/update_env.h"
#include "testsupport/console_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::ExitCodeOf;
using testing::I2;
using testing::kInstall;
using testing::kOldData;
using testing::kOwnDisk;
using testing::Nuls;
using testing::OldMaster;
using testing::R4;
using testing::RecordOf;
using testing::UpdateEnv;

// The usual answers: Enter at the new data disk, A: for the old data disk, confirmed.
void TypeUsualAnswers(UpdateEnv& env) { env.type({"", "A:", ""}); }

// Runs UpdateDatabaseOnly on the scripted context. The tests that use it type their answers first,
// expect -1 and print ctx.errorMessage when they get something else.
int RunB(UpdateEnv& env) { return ExitCodeOf([&] { UpdateDatabaseOnly(env.ctx); }); }

// Every old record that a section copy reads holds "R" and its number, then bytes that differ
// from record to record; the cost records hold the factor at 21.
std::string OldRecord(int r) {
  // Adding 1000 and dropping the first digit pads the number to three digits: record 7 starts with
  // "R007". Tags stay distinct up to record 999, which covers the 592 used here.
  std::string s = "R" + std::to_string(1000 + r).substr(1);
  // Fills the 20 bytes after the tag, up to the fixed 24 of a master record. Record 2 goes on with
  // 14, 27, 40 and so on, so a copy that is off by a record or shifted by a byte shows in the
  // comparison.
  for (int j = 0; s.size() < 24; ++j) s += static_cast<char>((r * 7 + j * 13) & 0xFF);
  return s;
}

OldMaster TaggedMaster() {
  // 592 records because the three jobs take the last ones, 590 to 592; another job count would
  // need another size.
  OldMaster m(592, 3, 16, 200, 1600);  // 3 jobs, 16 divisions
  // Starts at 2 to keep the header words that the constructor laid into record 1.
  for (int r = 2; r <= 592; ++r) m.lay(r, 1, OldRecord(r));
  // Has to follow the tagging, which fills all 24 bytes of a record: the four-byte factor replaces
  // positions 21 to 24 of these 250 records. A factor of 1 is stored as 0 in the new cost file.
  for (int r = 290; r <= 539; ++r) m.lay(r, 21, R4(1));
  return m;
}

TEST(UpdateDatabase, AsksAgainForTheSamePathAndForADiskWithoutAMaster) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  // C:\KAV20 is path 2 itself, C: the same folder (the current directory), B: has an empty
  // master, which it keeps.
  env.put(testing::kOldProgram + "KA1MAST.DAT", "");
  // After the Enter for the new data disk, each path is followed by an Enter that confirms it:
  // three refused paths, then A:. A refusal leads back to the path question, not to the first
  // prompt.
  env.type({"", "C:\\KAV20", "", "C:", "", "B:", "", "A:", ""});
  ASSERT_EQ(RunB(env), -1) << env.ctx.errorMessage;
  EXPECT_TRUE(env.has(testing::kOldProgram + "KA1MAST.DAT"));
  // The whole dialogue is compared, so the order of the messages counts too. A typed line stands
  // right after its prompt, and a bare Enter adds no text of its own.
  EXPECT_EQ(env.keys.transcript,
            "Updating old database\n"
            "\n"
            "<clear>\n"
            "Place the New DATA WORK Disk in Drive C:\n"
            "Press <Enter> to continue or enter 'ABORT' to return to DOS \n"
            "What is the Drive letter or path to be used for Old Data Disk? C:\\KAV20\n"
            "The Drive letter or path to be used for Old Data Disk is C:\\KAV20\n"
            "Is that correct <yes> ? \n"
            "\n"
            "          ===  Old and new databases must be in different paths  ===\n"
            "\n"
            "What is the Drive letter or path to be used for Old Data Disk? C:\n"
            "The Drive letter or path to be used for Old Data Disk is C:\n"
            "Is that correct <yes> ? \n"
            "\n"
            "          ===  Old and new databases must be in different paths  ===\n"
            "\n"
            "What is the Drive letter or path to be used for Old Data Disk? B:\n"
            "The Drive letter or path to be used for Old Data Disk is B:\n"
            "Is that correct <yes> ? \n"
            "That's not an Old Data Disk.\n"
            "What is the Drive letter or path to be used for Old Data Disk? A:\n"
            "The Drive letter or path to be used for Old Data Disk is A:\n"
            "Is that correct <yes> ? \n"
            "\n"
            "           ===  Update in progress -- please wait a few minutes  ===\n"
            "\n"
            "\n"
            "           ===  Items being copied -- please wait a few minutes  ===\n"
            "\n"
            "\n"
            "                      ===  Items copied successfully  ===\n"
            "\n"
            "\n"
            "        ===  Assemblies being copied -- please wait a few minutes  ===\n"
            "\n"
            "\n"
            "                   ===  Assemblies copied successfully  ===\n"
            "\n"
            "\n"
            "          ===  Budgets being copied -- please wait a few minutes  ===\n"
            "\n"
            "\n"
            "                     ===  Budgets copied successfully  ===\n"
            "\n"
            "\n"
            "           ===  Bids being copied -- Please wait a few minutes  ===\n"
            "\n"
            "\n"
            "                           ===  Update Complete  ===\n"
            "\n");
}

TEST(UpdateDatabase, ConvertsTheOldMasterSectionBySection) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  env.put(kOldData + "KA1MAST.DAT", TaggedMaster().bytes);
  TypeUsualAnswers(env);
  ASSERT_EQ(RunB(env), -1) << env.ctx.errorMessage;

  const Context& ctx = env.ctx;
  // Pairs of a keep table entry and its value after the run. Entries 110 to 113 are the four
  // header words given to TaggedMaster, without the offset they are stored with.
  const int keep[][2] = {{110, 3}, {111, 16}, {112, 200}, {113, 1600}, {114, 250}, {129, 25}};
  for (const auto& [entry, value] : keep) EXPECT_EQ(KeepReal(ctx, entry), value) << entry;

  const std::string master = env.get(kInstall + "KA1MAST.DAT");
  // The jobs go to records 492, 493 and 494, so the file ends there: 494 x 24 = 11856 bytes.
  ASSERT_EQ(master.size(), 494u * 24) << "492 records and the three jobs after the last";
  // The fields add up to 21 bytes: 2 + 5 x 2 + 7 + 2. The last three bytes of the record are left
  // out of the comparison.
  EXPECT_EQ(RecordOf(master, 24, 2).substr(0, 21),
            Nuls(2) + I2(3) + I2(16) + I2(200) + I2(1600) + I2(25) + Nuls(7) + I2(250));
  // Apart from the two blanks, these are record numbers that lead to the sections checked below:
  // 4, 20, 180, 430, 455 and 492 are the first records of the loops and names that follow. 16
  // divisions from record 4 on make the next section start at 20.
  EXPECT_EQ(RecordOf(master, 24, 3).substr(0, 16),
            I2(4) + I2(20) + I2(180) + "  " + I2(430) + I2(455) + I2(467) + I2(492));

  // What each new record must hold, from record 4 on.
  std::map<int, std::string> expected;
  // Every record starts out as NUL and the sections then overwrite theirs, so the gaps are checked
  // as well: records 279 to 429, for example, must be empty.
  for (int n = 4; n <= 494; ++n) expected[n] = Nuls(24);
  // The first three sections are copied byte for byte under new numbers: old 3 to 18 become 4 to
  // 19, old 19 to 178 become 20 to 179, and old 190 to 288 become 180 to 278.
  for (int i = 1; i <= 16; ++i) expected[4 + i - 1] = OldRecord(3 + i - 1);
  for (int i = 1; i <= 160; ++i) expected[20 + i - 1] = OldRecord(19 + i - 1);
  for (int i = 1; i <= 99; ++i) expected[180 + i - 1] = OldRecord(190 + i - 1);
  // Old records 180 to 188 change their layout on the way to 430 to 438. The first 8 bytes stay, 8
  // blanks follow, and the two integers at 21 and 23 become four-byte reals, the second divided by
  // 100: 150 would become 1.5. That makes 8 + 8 + 4 + 4 = 24 bytes.
  for (int i = 1; i <= 9; ++i) {
    const std::string old = OldRecord(180 + i - 1);
    expected[430 + i - 1] = old.substr(0, 8) + std::string(8, ' ') +
                            R4(static_cast<float>(IntAt(old, 21))) +
                            R4(static_cast<float>(IntAt(old, 23)) / 100.0f);
  }
  // A record made by the update instead of copied: the name padded to 8, a byte of 1 at position
  // 18, the rest NUL. The name may have at most 8 characters, as the unsigned subtraction would
  // wrap for a longer one.
  auto named = [](const std::string& name) {
    return name + std::string(8 - name.size(), ' ') + Nuls(9) + "\x01" + Nuls(6);
  };
  // The names take the first two and the last two of records 455 to 466; the eight between them
  // stay NUL.
  expected[455] = named("Bond");
  expected[456] = named("Profit");
  expected[465] = named("Tax");
  expected[466] = named("Burden");
  // As many records as the old header has jobs, taken from the end of the old master.
  for (int i = 1; i <= 3; ++i) expected[492 + i - 1] = OldRecord(590 + i - 1);
  for (const auto& [n, bytes] : expected) EXPECT_EQ(RecordOf(master, 24, n), bytes) << "record " << n;
}

TEST(UpdateDatabase, ConvertsTheCostFactors) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  OldMaster old = TaggedMaster();
  // Old record 289 + i holds factor i, so these are factors 1 to 4; the others keep the 1 from
  // TaggedMaster. The new file stores a percentage, (factor - 1) x 100: 1.25 becomes 25.
  old.lay(290, 21, R4(1.25f));
  old.lay(291, 21, R4(0));
  old.lay(292, 21, R4(12));     // 1100: above 999.99
  old.lay(293, 21, R4(-0.5f));  // -150: below -99.999
  env.put(kOldData + "KA1MAST.DAT", old.bytes);
  TypeUsualAnswers(env);
  ASSERT_EQ(RunB(env), -1) << env.ctx.errorMessage;

  const std::string costs = env.get(kInstall + "KA1COST.DAT");
  // Record 1 is the header, records 2 to 251 hold the converted factors and 252 to 501 the old
  // ones; the file has one record more.
  ASSERT_EQ(costs.size(), 502u * 37);
  EXPECT_EQ(RecordOf(costs, 37, 1).substr(0, 20), I2(20) + "KA1COST     " + I2(250) + I2(250) + I2(252));
  // The date comes from the fake system values, so a change of their day has to be made here too.
  const std::string today = "\x5b\x03\x05";  // 91, 3, 5
  struct Case {
    int i;
    float old;
    bool blank;
    float stored;
  };
  // A factor of 0 is an exception: the formula would give -100, which is out of range, yet the
  // record is kept with 0 stored. The two factors out of range leave a blank record. Number 250
  // checks the end of the block.
  const Case cases[] = {{1, 1.25f, false, 25}, {2, 0, false, 0}, {3, 12, true, 0},
                        {4, -0.5f, true, 0},   {5, 1, false, 0},  {250, 1, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    // Positions 1 to 20 of the old record, without the factor at 21, then 10 NUL bytes. With the
    // four-byte real and the three date bytes this makes 37.
    const std::string head = OldRecord(289 + c.i).substr(0, 20) + Nuls(10);
    // The second block keeps the factor as it was, even where the converted record is blank.
    EXPECT_EQ(RecordOf(costs, 37, c.i + 251), head + R4(c.old) + today);
    // Blank means all 37 bytes, the name and the date included.
    EXPECT_EQ(RecordOf(costs, 37, c.i + 1), c.blank ? Nuls(37) : head + R4(c.stored) + today);
  }
}

TEST(UpdateDatabase, CopiesOrCreatesTheOtherFilesAndOnlyReadsTheOldDisk) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  std::string items;
  for (int i = 0; i < 1000; ++i) items += static_cast<char>('A' + i % 26);
  env.put(kOldData + "KA1ITEM.DAT", items);
  env.remove(kOldData + "KA1MASM.DAT");
  env.put(kOldData + "KA1MBUD.DAT", "");  // empty: no budgets to copy
  env.put(kOldData + "KA1J9.DAT", "");    // an empty bid file
  // Taken after the old disk is laid out and before the run. It serves both to show that nothing
  // there changed and as the source of the expected bids.
  const auto before = env.files(kOldData);
  TypeUsualAnswers(env);
  ASSERT_EQ(RunB(env), -1) << env.ctx.errorMessage;
  EXPECT_EQ(env.files(kOldData), before) << "the old data disk is as it was";

  // 1000 bytes need 8 records of 128, which is 1024, hence 24 NUL bytes at the end.
  EXPECT_EQ(env.get(kInstall + "KA1ITEM.DAT"), items + Nuls(24)) << "whole records of 128 bytes";
  // A created file has the size of its own records, 200 x 63 = 12600 bytes, and is not filled up
  // to a multiple of 128 as a copied one is.
  EXPECT_EQ(env.get(kInstall + "KA1MASM.DAT"), Nuls(200 * 63)) << "created: 200 assemblies";
  const std::string budgets = env.get(kInstall + "KA1MBUD.DAT");
  // The old file is there but empty, and the result is a new file with a header record, not an
  // empty copy.
  EXPECT_EQ(budgets.size(), 202u * 36);
  EXPECT_EQ(RecordOf(budgets, 36, 1), I2(20) + "KA1MBUD" + std::string(27, ' '));
  const std::string suggestions = env.get(kInstall + "KA1MSUG.DAT");
  EXPECT_EQ(suggestions.size(), 81u * 38);
  EXPECT_EQ(RecordOf(suggestions, 38, 1).substr(0, 9), I2(20) + "KA1MSUG");
  for (const char* bid : {"KA1J1.DAT", "KA1J2.DAT", "KA1J3.DAT"}) {
    std::string old = before.at(bid);
    // Rounds up to whole records of 128 bytes: 129 becomes 256, while 128 stays 128.
    old.resize((old.size() + 127) / 128 * 128, '\0');
    EXPECT_EQ(env.get(kInstall + bid), old) << bid;
  }
  EXPECT_FALSE(env.has(kInstall + "KA1J9.DAT"));
}

TEST(UpdateDatabase, RunsFromAWriteProtectedOldDisk) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  env.put(kOldData + "KA1J9.DAT", "");
  // Set after the empty bid is put there, since the folder takes no writes from then on. Passing
  // over that bid must therefore work without changing the old disk.
  env.host.setReadOnly("/demo/A", true);
  const auto before = env.files(kOldData);
  TypeUsualAnswers(env);
  ASSERT_EQ(RunB(env), -1) << env.ctx.errorMessage;
  EXPECT_EQ(env.files(kOldData), before);
  EXPECT_TRUE(env.has(kInstall + "KA1J3.DAT"));
}

TEST(UpdateDatabase, TheDryRunSkipsOnlyTheNextFileGroupCopy) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  // The word typed in place of the first Enter turns the dry run on; the dialogue then goes on as
  // usual.
  env.type({"wzj", "A:", ""});
  ASSERT_EQ(RunB(env), -1) << env.ctx.errorMessage;
  const std::string& t = env.keys.transcript;
  EXPECT_NE(t.find("===  Items being copied -- please wait a few minutes  ===\n\n"
                   "Would be copying\n\n"
                   "                      ===  Items copied successfully  ===\n"),
            std::string::npos)
      << t;
  // The first and the last occurrence are the same one, so the message was printed once.
  EXPECT_EQ(t.find("Would be copying"), t.rfind("Would be copying"));
  EXPECT_FALSE(env.has(kInstall + "KA1ITEM.DAT"));
  std::string assemblies = env.get(testing::kOldData + "KA1MASM.DAT");
  assemblies.resize((assemblies.size() + 127) / 128 * 128, '\0');
  EXPECT_EQ(env.get(kInstall + "KA1MASM.DAT"), assemblies) << "the next copy runs";
  // The flag is used up by the items, the first group copied, which is why the assemblies are
  // written.
  EXPECT_FALSE(env.ctx.dryRun);
}

TEST(UpdateDatabase, BidsThatDoNotFitAskForAnExtraDiskBeforeTheyAreCopied) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  for (const char* bid : {"KA1J1.DAT", "KA1J2.DAT", "KA1J3.DAT"}) env.remove(kOldData + bid);
  // 40000 bytes count as 40960, 1025 bytes as 1024: both fit into 41985 bytes, with one to spare.
  const std::map<std::string, std::string> bids = {{"KA1J1.DAT", std::string(40000, '1')},
                                                   {"KA1J2.DAT", std::string(1025, '2')},
                                                   {"KA1J3.DAT", std::string(100000, '3')},
                                                   {"KA1J4.DAT", std::string(300000, '4')}};
  for (const auto& [name, bytes] : bids) env.put(kOldData + name, bytes);
  // Limits drive D: alone; the installation on C: is not measured against it. The two counts add
  // up to 41984, one byte below this capacity.
  env.disk.capacity = 41985;

  // At each EXTRA BIDS prompt: note what the full disk holds, then put in an empty disk.
  std::vector<std::vector<std::string>> swapped;
  // Reads 0 to 2 are the new data disk, the old disk's path and its confirmation; reads 3 and 4
  // are the prompts for an extra disk.
  env.keys.beforeRead = [&](int read) {
    if (read < 3) return;
    std::vector<std::string> names;
    const std::string folder = "/demo/D" + std::to_string(read);
    // The files of the full disk move to a folder named after the read, /demo/D3 or /demo/D4,
    // where they can still be checked. files() returns a copy, so removing them inside the loop
    // does not disturb it.
    for (const auto& [name, bytes] : env.files(kOwnDisk)) {
      names.push_back(name);
      env.put(folder + "/" + name, bytes);
      env.remove(kOwnDisk + name);
    }
    swapped.push_back(names);
    // Runs before the Enter is handed over, so the update finds the empty, larger disk when it
    // goes on.
    env.disk.capacity = 400000;
  };
  env.type({"", "A:", "", "", ""});

  LoadSystemSettings(env.ctx, 0, 13, "kavinit.dat");
  // Set after the settings are loaded, so that D: holds whatever they say. It sends the bids to
  // the disk with the limited capacity.
  env.ctx.paths[4] = "D:";
  ASSERT_EQ(ExitCodeOf([&] { UpdateDatabase(env.ctx); }), -1) << env.ctx.errorMessage;

  // Three reads of the usual dialogue and two extra disks. The screen at index 3 is therefore the
  // first request for one.
  ASSERT_EQ(env.keys.shots.size(), 5u) << env.keys.transcript;
  const std::vector<std::string> rows = testing::Rows(env.keys.shots[3]);
  EXPECT_EQ(std::vector<std::string>(rows.end() - 4, rows.end()),
            (std::vector<std::string>{
                "There is not room for all of your release 1.5 database on your release",
                "2.0 Data Work disk.", "Place the EXTRA BIDS Disk in Drive D:",
                "Press <Enter> to continue or enter 'ABORT' to return to DOS"}));
  // The bid that does not fit is copied onto the extra disk, and counts there: 100352 of its
  // 400000 bytes leave no room for the 300032 of the next one.
  EXPECT_EQ(swapped, (std::vector<std::vector<std::string>>{{"KA1J1.DAT", "KA1J2.DAT"}, {"KA1J3.DAT"}}));
  // The disk in the drive at the end is the third one, and it holds the last bid alone.
  EXPECT_EQ(env.files(kOwnDisk).size(), 1u);
  EXPECT_EQ(env.get(kOwnDisk + "KA1J4.DAT"), bids.at("KA1J4.DAT") + Nuls(32));
  // The first disk, moved away at read 3. 1025 bytes are written as 9 records of 128, 1152 bytes,
  // although the bid was counted as 1024.
  EXPECT_EQ(env.get("/demo/D3/KA1J2.DAT"), bids.at("KA1J2.DAT") + Nuls(127));
}

TEST(UpdateDatabase, AnUpdateOnOneDiskSyncsOnceWhenEverythingIsWritten) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  // At each sync: the new database's files then, and whether the update said it was complete.
  std::vector<std::string> seen;
  // Called before the sync is carried out, so the line shows what had been written by then.
  env.disk.onSync = [&](const std::vector<platform::HostPath>&) {
    std::string line;
    for (const auto& [name, bytes] : env.files(kInstall))
      if (name.rfind("KA1", 0) == 0) line += name + " ";
    if (env.keys.transcript.find("Update Complete") != std::string::npos) line += "(after Update Complete)";
    seen.push_back(line);
  };
  TypeUsualAnswers(env);
  ASSERT_EQ(RunB(env), -1) << env.ctx.errorMessage;
  EXPECT_NE(env.keys.transcript.find("Items copied successfully"), std::string::npos);
  // A single entry means a single sync. It lists the whole new database and lacks the note about
  // the message, so the sync came before "Update Complete".
  EXPECT_EQ(seen, (std::vector<std::string>{"KA1COST.DAT KA1ITEM.DAT KA1J1.DAT KA1J2.DAT KA1J3.DAT KA1MASM.DAT "
                                            "KA1MAST.DAT KA1MBUD.DAT KA1MSUG.DAT "}));
}

TEST(UpdateDatabase, WhatIsOnADiskIsMadeDurableBeforeItIsChangedAndBeforeTheUpdateIsComplete) {
  UpdateEnv env;
  ASSERT_TRUE(env.written);
  for (const char* bid : {"KA1J1.DAT", "KA1J2.DAT", "KA1J3.DAT"}) env.remove(kOldData + bid);
  env.put(kOldData + "KA1J1.DAT", std::string(40000, '1'));
  env.put(kOldData + "KA1J2.DAT", std::string(40000, '2'));
  env.disk.capacity = 41985;  // the second bid goes onto an extra disk
  // At each sync: the bids on D: then, and whether the update said it was complete before.
  std::vector<std::string> seen;
  // The line starts with "D:" if the bids' folder is among those to be synced and with "-" if not,
  // so a sync of other folders alone would show.
  env.disk.onSync = [&](const std::vector<platform::HostPath>& folders) {
    bool bidsFolder = false;
    for (const platform::HostPath& f : folders) bidsFolder = bidsFolder || f.full() == "/demo/D";
    std::string line = bidsFolder ? "D:" : "-";
    for (const auto& [name, bytes] : env.files(kOwnDisk)) line += " " + name;
    if (env.keys.transcript.find("Update Complete") != std::string::npos) line += " (after Update Complete)";
    seen.push_back(line);
  };
  env.keys.beforeRead = [&](int read) {
    // Swaps the disk at the first request for an extra one by emptying D:. A sync that came only
    // after this prompt would no longer list KA1J1.DAT.
    if (read != 3) return;
    for (const auto& [name, bytes] : env.files(kOwnDisk)) env.remove(kOwnDisk + name);
    env.disk.capacity = 400000;
  };
  env.type({"", "A:", "", "", ""});
  LoadSystemSettings(env.ctx, 0, 13, "kavinit.dat");
  env.ctx.paths[4] = "D:";
  ASSERT_EQ(ExitCodeOf([&] { UpdateDatabase(env.ctx); }), -1) << env.ctx.errorMessage;
  // Two syncs and no more: the first disk before the extra disk is asked for, and the extra disk
  // at the end (the file groups copied before the bids wait for those).
  EXPECT_EQ(seen, (std::vector<std::string>{"D: KA1J1.DAT", "D: KA1J2.DAT"}));
}

}  // namespace
}  // namespace kav
