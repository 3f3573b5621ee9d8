// The file and database tables, and the contents of newly created database files.
#include "files/filecrt.h"

#include <gtest/gtest.h>

#include "channels/fileheader.h"
#include "channels/fileheader_registers.h"
#include "channels/tests/channel_fixture.h"
#include "common/abort.h"
#include "common/filenames.h"
#include "common/mbf.h"
#include "platform/dosfs.h"
#include "testsupport/counting_host.h"

namespace kav::channeltest {
namespace {

TEST(FileTables, RowsOfBothTables) {
  Context ctx;
  LoadFileTables(ctx);
  struct Row {
    int file;
    const char* name;
    int database, length, path;
  };
  // Each row is looked up by its file number, so the tables are indexed from 1. Names are compared
  // with their padding to eight characters, and an unnamed row has an empty name instead of
  // blanks.
  const Row rows[] = {{1, "", 0, 0, 0},          {2, "KA1MAST ", 1, 24, 2}, {4, "KA1J1   ", 3, 8, 4},
                      {8, "KAVREP  ", 0, 200, 13}, {9, "", 0, 0, 17},       {17, "KAVPRINT", 0, 170, 13},
                      {21, "KAVSITE ", 0, 204, 0}, {25, "KAVPARAM", 0, 50, 12}, {30, "", 0, 0, 1}};
  for (const Row& r : rows) {
    const FileRow& row = ctx.files[static_cast<std::size_t>(r.file)];
    EXPECT_EQ(row.baseName, r.name) << "file " << r.file;
    EXPECT_EQ(row.database, r.database) << "file " << r.file;
    EXPECT_EQ(row.recordLength, r.length) << "file " << r.file;
    EXPECT_EQ(row.path, r.path) << "file " << r.file;
  }
  // The two tables refer to each other: file row 4 above names database 3, and database row 3 must
  // name file 4 in return.
  EXPECT_EQ(ctx.databases[3].file, 4);
  EXPECT_EQ(ctx.databases[3].code, "J");
  EXPECT_EQ(ctx.databases[7].code, "COST");
  EXPECT_EQ(ctx.databases[7].livePath, 14);
  EXPECT_EQ(ctx.databases[7].starterPath, 8);
  EXPECT_EQ(ctx.databases[7].title, "COSTS/ADJUSTMENTS");
  EXPECT_EQ(ctx.databases[8].file, 7);
}

// Drives creation through the shared values in ctx.io. Entries set with Keep before Create decide
// how many records a file gets, so each test sets the ones its file depends on.
class FileCreation : public ChannelTest {
 protected:
  // Opens file f empty through the file layer and writes its initial contents.
  void Create(int f, bool fill = true) {
    ctx.io.fileNumber = f;
    ctx.io.fileName = DatabaseFileName(ctx, f, 1);
    ctx.io.recordLength = ctx.files[static_cast<std::size_t>(f)].recordLength;
    // Replace mode makes the file start empty, so the size and contents checked afterwards come
    // from this creation alone.
    ctx.io.openMode = kReplace;
    OpenFile(ctx);
    // Passing false makes a refusal end the program whatever the error-return switch says. The
    // close below is then skipped, and a test expecting the refusal has to close the channel
    // itself.
    ApplyStatus(ctx, CreateDatabaseFile(ctx, f, fill), false);
    CloseFiles(ctx);
  }
  // Sizes that give a master file of 492 records; tests change single entries afterwards.
  void MasterKeep() {
    Keep(110, 7);
    Keep(111, 16);
    Keep(112, 40);
    Keep(113, 1600);
    Keep(114, 250);
    Keep(129, 25);
  }
};

TEST_F(FileCreation, MasterSectionTableAndNamedRecords) {
  MasterKeep();
  Create(2);
  const std::string file = Get("KA1MAST.DAT");
  ASSERT_EQ(file.size(), 492u * 24);
  EXPECT_EQ(RecordOf(file, 1, 24), Rec(I2(21) + "KA1MAST", 24));
  EXPECT_EQ(RecordOf(file, 2, 24),
            Rec(Nul(2) + I2(7) + I2(16) + I2(40) + I2(1600) + I2(25) + Nul(7) + I2(250), 24));
  // Record 3 holds section positions. The steps 4 to 20, 180 to 430 and 430 to 455 are 16, 250 and
  // 25, equal to entries 111, 114 and 129; the last number, 492, is the file's record count.
  EXPECT_EQ(RecordOf(file, 3, 24),
            Rec(I2(4) + I2(20) + I2(180) + "  " + I2(430) + I2(455) + I2(467) + I2(492), 24));
  // Creation also leaves two of these positions in the kept entries. The named records 465 and 466
  // lie between them, at 455 + 10 and 455 + 11.
  EXPECT_EQ(KeepValue(121), 455);
  EXPECT_EQ(KeepValue(122), 467);
  EXPECT_EQ(RecordOf(file, 465, 24), "TAX/BRDN" + Nul(16));
  EXPECT_EQ(RecordOf(file, 466, 24), "OVERHEAD" + Nul(16));
  for (int r : {4, 100, 464, 467, 492}) EXPECT_EQ(RecordOf(file, r, 24), Nul(24)) << "record " << r;
}

TEST_F(FileCreation, CostsBudgetsAndVendors) {
  Keep(115, 250);
  Keep(141, 250);
  Create(15);
  const std::string costs = Get("KA1COST.DAT");
  // One header record, 250 + 250 records for entries 115 and 141, and one more give 502. The 252
  // in the header is 250 + 2.
  ASSERT_EQ(costs.size(), 502u * 37);
  EXPECT_EQ(RecordOf(costs, 1, 37), Rec(I2(20) + "KA1COST     " + I2(250) + I2(250) + I2(252), 37));
  for (int r : {2, 251, 502}) EXPECT_EQ(RecordOf(costs, r, 37), Nul(37)) << "record " << r;

  Create(6);
  const std::string budgets = Get("KA1MBUD.DAT");
  ASSERT_EQ(budgets.size(), 202u * 36);
  EXPECT_EQ(RecordOf(budgets, 1, 36), I2(20) + "KA1MBUD" + std::string(27, ' '));

  Keep(132, 10);
  Create(7);
  const std::string vendors = Get("KA1VEND.DAT");
  // Entry 132 is 10 and the file has 10 + 2 records.
  ASSERT_EQ(vendors.size(), 12u * 64);
  EXPECT_EQ(RecordOf(vendors, 1, 64), Rec(I2(30) + "KA1VEND     " + I2(10), 64));
}

TEST_F(FileCreation, ItemsSuggestionsAndReportTemplates) {
  Keep(113, 3);
  Create(3);
  const std::string items = Get("KA1ITEM.DAT");
  ASSERT_EQ(items.size(), 3u * 64);
  // This file has no header: record 1 is already an item. The literal is split after \x01 because
  // a hex escape takes in following hex digits, E and A among them, and NUL bytes come from Nul
  // because a literal would end at one.
  const std::string item = Nul(28) + "EA\x01" + Nul(1) + "EA" + Nul(10) + FloatToMbf(1) + Nul(10) +
                           "\x03" + Nul(1) + I2(1) + I2(0);
  ASSERT_EQ(item.size(), 64u);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(RecordOf(items, r, 64), item) << "record " << r;

  Create(12);
  const std::string sug = Get("KA1MSUG.DAT");
  ASSERT_EQ(sug.size(), 81u * 38);
  // Records 41 and 42 are the two sides of a boundary: the first is all NUL, the second carries
  // starting values.
  EXPECT_EQ(RecordOf(sug, 41, 38), Nul(38));
  EXPECT_EQ(RecordOf(sug, 42, 38), Rec(Nul(26) + FloatToMbf(1) + "\x03" + I2(1) + Nul(2), 38));

  Keep(14, 1);
  Keep(90, 0);
  Keep(111, 16);
  Keep(112, 40);
  Keep(113, 1600);
  Keep(114, 250);
  Keep(125, 2);
  Keep(126, 1);
  Keep(129, 25);
  Create(8);
  const std::string rep = Get("KAVREPB.DAT");
  // The header plus 2 + 1 records, from entries 125 and 126. The header's last two numbers fit the
  // layout: the first group starts at record 2, the second at 2 + 2 = 4.
  ASSERT_EQ(rep.size(), 4u * 200);
  EXPECT_EQ(RecordOf(rep, 1, 200), Rec(I2(20) + "KA1REP      " + I2(2) + I2(1) + I2(2) + I2(4), 200));
  const std::string first = Nul(39) + "\x01" + "\x19" + I2(1000) + I2(16909) + I2(1) + I2(40) +
                            I2(1) + I2(250) + Nul(50);
  EXPECT_EQ(RecordOf(rep, 2, 200), Rec(first, 200));
  EXPECT_EQ(RecordOf(rep, 3, 200), Rec(first, 200));
  std::string second = first.substr(0, 80);
  // Offsets 45 and 49 are the two-byte 1s standing before the 40 and the 250. Replacing two bytes
  // by two keeps every later field in place.
  second.replace(45, 2, I2(0));
  second.replace(49, 2, I2(0));
  second += std::string("\x01\x01\x05") + std::string(8, '\x01') + Nul(20) + std::string(3, '\x01') +
            Nul(20) + I2(132) + Nul(23);
  EXPECT_EQ(RecordOf(rep, 4, 200), Rec(second, 200));
}

TEST_F(FileCreation, FilesWithoutInitialiserStayEmpty) {
  for (int f : {13, 21}) {
    Create(f);
    // The name starts with a drive such as "C:", which substr(2) removes because Get takes the
    // bare file name.
    EXPECT_EQ(Get(DatabaseFileName(ctx, f, 1).substr(2)), "") << "file " << f;
  }
}

TEST_F(FileCreation, WithoutFillOnlyHeadersAndLastRecord) {
  Create(6, false);
  const std::string budgets = Get("KA1MBUD.DAT");
  // The size is the same as with filling, since writing the last record, 202, extends the file to
  // its full length.
  ASSERT_EQ(budgets.size(), 202u * 36);
  EXPECT_EQ(RecordOf(budgets, 1, 36), I2(20) + "KA1MBUD" + std::string(27, ' '));
  EXPECT_EQ(RecordOf(budgets, 202, 36), Nul(36));
}

// Each new file goes to the disk in blocks of many records, not one host write per record.
TEST_F(FileCreation, FilesAreWrittenInLargeBlocks) {
  MasterKeep();
  Keep(115, 250);
  Keep(141, 250);
  testing::CountingHost host;
  host.makeDir("/c");
  host.setWorkingDirectory("/c");
  platform::DosFileSystem dos(host, "C=/c");
  // The file layer looks up ctx.dos at each call, so the swap takes effect without building the
  // layer again.
  ctx.dos = &dos;
  for (const int f : {2, 3, 15}) {
    host.writes = 0;
    Create(f);
    std::string bytes;
    host.readFile("/c/" + DatabaseFileName(ctx, f, 1).substr(2), bytes);
    const auto length = static_cast<std::size_t>(ctx.files[static_cast<std::size_t>(f)].recordLength);
    // Guards the next check: with few records, one write per record would pass as well.
    EXPECT_GT(bytes.size() / length, 400u) << "file " << f;
    // File 3 has 1600 records of 64 bytes, 102400 in all, so 102400 / 65536 + 2 allows 3 writes.
    // File 2 has 11808 bytes and may use 2.
    EXPECT_LE(host.writes, static_cast<int>(bytes.size() / 65536) + 2) << "file " << f;
  }
  // The local file system and host end with this test while the context lives on in the fixture,
  // so the pointer must go back first.
  ctx.dos = &env.dos;
}

// What creation writes passes the header check of the same file number.
TEST_F(FileCreation, NewFilesPassTheirHeaderCheck) {
  MasterKeep();
  Keep(31, 16);
  Keep(32, 30);
  Keep(33, 1600);
  Keep(115, 5);
  Keep(141, 5);
  Keep(134, 3);
  Keep(132, 4);
  Keep(125, 1);
  Keep(126, 1);
  // File 3 is left out because it has no header record to check.
  for (int f : {2, 4, 6, 7, 8, 12, 15}) {
    Create(f);
    ctx.io.fileNumber = f;
    ctx.io.fileName = DatabaseFileName(ctx, f, 1);
    ctx.io.recordLength = ctx.files[static_cast<std::size_t>(f)].recordLength;
    ctx.io.openMode = kMustExist;
    OpenFile(ctx);
    EXPECT_EQ(kav::testing::ExitCodeOf([&] { CheckFileHeader(ctx); }), -1)
        << "file " << f << ": " << ctx.errorMessage;
    CloseFiles(ctx);
  }
  EXPECT_EQ(KeepValue(134), 3);
  EXPECT_EQ(KeepValue(132), 4);
  EXPECT_EQ(KeepValue(121), 455);
}

TEST_F(FileCreation, AbsurdSizingValuesAreRefused) {
  struct Case {
    int file;
    int entry;
    float value;
    const char* message;
  };
  const Case cases[] = {
      {2, 111, -5, "Cannot create C:KA1MAST.DAT: section sizes out of range"},
      {2, 114, 32700, "Cannot create C:KA1MAST.DAT: section sizes out of range"},
      {2, 111, 3000, "Cannot create C:KA1MAST.DAT: section sizes out of range"},
      {3, 113, 0, "Cannot create C:KA1ITEM.DAT: record count out of range"},
      {3, 113, 1e9f, "Cannot create C:KA1ITEM.DAT: record count out of range"},
      {15, 115, -400, "Cannot create C:KA1COST.DAT: record count out of range"},
      {7, 132, 40000, "Cannot create C:KA1VEND.DAT: record count out of range"},
      {8, 111, 0, "Cannot create C:KAVREPB.DAT: division counts out of range"},
  };
  // All sizes are set again for each case, since the case before spoiled one of them; the bad
  // value goes in last so that it is not overwritten.
  for (const Case& c : cases) {
    MasterKeep();
    Keep(115, 250);
    Keep(141, 250);
    Keep(113, 100);
    Keep(125, 1);
    Keep(126, 1);
    Keep(c.entry, c.value);
    EXPECT_EQ(AbortMessage([&] { Create(c.file); }), c.message) << "file " << c.file;
    // The refusal left Create before its own close, so the channel is still open here.
    CloseFiles(ctx);
    // An empty result shows that the sizes are checked before the first record is written.
    EXPECT_EQ(Get(DatabaseFileName(ctx, c.file, 1).substr(2)), "") << "file " << c.file;
  }
}

}  // namespace
}  // namespace kav::channeltest
