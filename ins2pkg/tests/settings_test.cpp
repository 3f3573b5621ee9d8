// The settings groups through real record files: what each group reads, what a write changes
// and what it keeps, and the site groups through record formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "channels/packpkg.h"
#include "channels/packpkg_registers.h"
#include "channels/strmpkg.h"
#include "channels/strmpkg_registers.h"
#include "common/fields.h"
#include "common/filenumbers.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "files/filecrt.h"
#include "files/filepkg.h"
#include "files/filepkg_registers.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"
#include "ins2pkg/paths.h"
#include "settings/settings.h"
#include "settings/settings_registers.h"
#include "settings/tests/settings_env.h"
#include "streamtext/streamtext.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

// Reads and writes the settings groups through open channels and compares the resulting files byte
// for byte. A UserFile model holds the 18 user records of 128 bytes; a test stores it, opens it,
// reads groups into the context and the settings state, changes values, writes groups back and
// compares the file once the channels are closed. The site tests first compile two record formats
// into a stream file, because groups 10 and 11 reach the 204-byte site records through them. File
// lengths, the code suffix and the path descriptions are checked by direct calls that need no
// files.
std::string I2(int v) { return Int16Bytes(static_cast<std::int16_t>(v)); }
std::string R4(float v) { return FloatToMbf(v); }
std::string Nul(int n) { return std::string(static_cast<std::size_t>(n), '\0'); }
// Fills with blanks up to n bytes, but also cuts a longer text to n without notice.
std::string Rec(std::string s, int n = 128) {
  s.resize(static_cast<std::size_t>(n), ' ');
  return s;
}
// Record and position both count from 1: record 5, position 92 with records of 128 bytes is offset
// 4 * 128 + 91 = 603.
std::string Slice(const std::string& file, int record, int length, int from, int n) {
  return file.substr(static_cast<std::size_t>((record - 1) * length + from - 1), static_cast<std::size_t>(n));
}

// A user file as the settings groups write it (texts NUL-padded, records blank-filled), with
// something in the unused records 2 and 12 and in the bytes after the colour record's tail.
struct UserFile {
  // Entry 0 is unused and left out by bytes(), so an index is a record number. Each other entry
  // must be exactly 128 bytes long, or all records after it shift.
  std::vector<std::string> records = std::vector<std::string>(19);

  UserFile() {
    // The header takes 2 + 7 + 5 = 14 bytes and 54 NULs follow, so the byte 7 stands at position
    // 69, -300 at 74-75 and the two reals at 76 and 80.
    records[1] = Rec(I2(20) + "KAVUSER" + Nul(5) + Nul(54) + "\x07\x01\x01" + Nul(2) + I2(-300) +
                     R4(1.5f) + R4(-2.25f));
    records[2] = Rec("RECORD TWO IS NOT A GROUP");
    records[3] = Rec("\x05 \x09" + FixedText("TEXT A", 30) + Nul(1) + FixedText("TEXT B", 30) + "C" +
                     FixedText("TEXT D", 30) + "E" + FixedText("TEXTF", 8));
    std::string r4 = FixedText("FOUR A", 30) + FixedText("FOUR B", 30) + R4(1) + R4(2) + R4(-3) + R4(0.5f);
    r4 += std::string("\xA3") + "\x03\x01\x02\x01" + "." + "\x0A\x0B\x0C\x0D\x0E" + "\x7F" + "\x10" + "\x01" +
          "\x11\x12\x13\x14";
    records[4] = Rec(r4);
    std::string r5;
    // The values run from 101 to 160 and so pass 127; a read that took the bytes as signed would
    // give negative colours.
    for (int i = 1; i <= 60; ++i) r5 += static_cast<char>(i + 100);
    r5 += std::string("TAIL\0\xFF", 6) + std::string(25, 'T');
    records[5] = r5 + std::string(128 - 91, 'J');  // bytes 92-128 that a write blanks
    for (int r = 6; r <= 8; ++r) {
      std::string code;
      // As 7 has no factor in common with 256, the 128 bytes of a record all differ, and a lost or
      // shifted byte shows.
      for (int i = 0; i < 128; ++i) code += static_cast<char>((r * 31 + i * 7) % 256);
      records[static_cast<std::size_t>(r)] = code;
    }
    for (int r = 9; r <= 11; ++r) {
      std::string values;
      // 32 reals of four bytes fill a record. The values go in quarters from 0.25 to 24, which
      // binary reals hold exactly, so the tests may compare them for equality.
      for (int j = 0; j < 32; ++j) values += R4(static_cast<float>((r - 9) * 32 + j + 1) / 4.0f);
      records[static_cast<std::size_t>(r)] = values;
    }
    records[12] = Rec("RECORD TWELVE IS NOT A GROUP");
    for (int k = 0; k < 6; ++k) {
      std::string r;
      for (int j = 1; j <= 3; ++j) r += FixedText("C:\\P" + std::to_string(3 * k + j), 42);
      records[static_cast<std::size_t>(13 + k)] = Rec(r);
    }
  }
  // Path 17, for example, goes to record 13 + 16 / 3 = 18, at offset (16 % 3) * 42 = 42. The text
  // is padded with blanks, unlike the NULs of the constructor, so tests can store either kind of
  // padding.
  void path(int n, const std::string& bytes) {
    std::string& r = records[static_cast<std::size_t>(13 + (n - 1) / 3)];
    r.replace(static_cast<std::size_t>(((n - 1) % 3) * 42), 42, Rec(bytes, 42));
  }
  std::string bytes() const {
    std::string all;
    for (std::size_t r = 1; r < records.size(); ++r) all += records[r];
    return all;
  }
};

// Gives each test its own context with the file tables loaded and the channel layers started, and
// helpers to store, open, close and fetch the files. Tests call CloseAll before they look at a
// written file.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    LoadFileTables(ctx);
    InitChannelLayers(ctx);
  }
  void PutUser(const UserFile& f) { env.host.writeFile("/c/KAVUSER.DAT", f.bytes()); }
  std::string Get(const std::string& name) {
    std::string bytes;
    env.host.readFile("/c/" + name, bytes);
    return bytes;
  }
  void OpenUser() { OpenChannel(ctx, kUserFile, kMustExist); }
  void CloseAll() {
    CloseSettingsFiles(ctx);
    // With file number 0, CloseFiles closes all that is still open. That includes stream file 13,
    // which CloseSettingsFiles leaves alone.
    ctx.io.fileNumber = 0;
    CloseFiles(ctx);
  }
  // Closes every file and starts the channels and formats afresh, as a new run would.
  void Restart() {
    CloseAll();
    InitChannels(ctx);
    // The site tests store this file; after a restart its formats have to be opened again before
    // groups 10 and 11 can be used. The plain user tests have no such file and skip the step.
    if (env.host.exists("/c/KAVINIT.DAT")) OpenStreamFile(ctx, 13, "KAVINIT.DAT");
  }
  void ReadAll() {
    for (int g = 1; g <= 9; ++g) ReadSettingsGroup(ctx, g, 1);
  }

  kav::testing::SettingsEnv env;
  // This refers to a member of env, so env must stay declared before it.
  Context& ctx = env.ctx;
};

TEST_F(SettingsTest, UserGroupsReadEveryFieldByPosition) {
  PutUser(UserFile());
  OpenUser();
  ReadAll();
  const SettingsState& st = Settings(ctx);
  EXPECT_EQ(st.header, I2(20) + "KAVUSER" + Nul(5));
  EXPECT_EQ(st.record1A, 7);
  EXPECT_EQ(KeepReal(ctx, 13), 1);
  EXPECT_EQ(KeepReal(ctx, 14), 1);
  EXPECT_EQ(st.record1B, -300);
  EXPECT_EQ(st.record1C, 1.5f);
  EXPECT_EQ(st.record1D, -2.25f);

  EXPECT_EQ(st.record3A, 5);
  EXPECT_EQ(st.record3B, 9);
  const std::array<std::string, 6> texts3{"TEXT A", "TEXT B", "C", "TEXT D", "E", "TEXTF"};
  EXPECT_EQ(st.record3Text, texts3);

  EXPECT_EQ(st.record4TextA, "FOUR A");
  EXPECT_EQ(st.record4TextB, "FOUR B");
  EXPECT_EQ(st.record4Real, (std::array<float, 4>{1, 2, -3, 0.5f}));
  EXPECT_EQ(ctx.validation.currencySymbol, "\xA3");
  EXPECT_EQ(ctx.validation.moneyDecimals, 3);
  EXPECT_EQ(ctx.validation.symbolAfter, 1);
  EXPECT_EQ(ctx.validation.symbolBlanks, 2);
  EXPECT_EQ(ctx.validation.dateOrder, 1);
  EXPECT_EQ(ctx.validation.dateSeparator, ".");
  // The sixth number stays 0 because the byte 0x7F between 14 and 16 is read as the text record4F.
  // The 0x01 after 16 is likewise no number of this list but goes to keep entry 17.
  EXPECT_EQ(st.record4Value, (std::array<int, 11>{10, 11, 12, 13, 14, 0, 16, 17, 18, 19, 20}));
  EXPECT_EQ(st.record4F, "\x7F");
  EXPECT_EQ(KeepReal(ctx, 17), 1);

  for (int i = 1; i <= 60; ++i) EXPECT_EQ(st.colours[static_cast<std::size_t>(i)], i + 100) << i;
  EXPECT_EQ(st.colourTail, std::string("TAIL\0\xFF", 6) + std::string(25, 'T'));

  const UserFile f;
  // Records 6-8 give 384 characters, and the read adds the fixed suffix, which is not in the file.
  EXPECT_EQ(st.codeText, f.records[6] + f.records[7] + f.records[8] + std::string(CodeSuffix()));
  for (int i = 1; i <= 96; ++i) EXPECT_EQ(st.values[static_cast<std::size_t>(i)], static_cast<float>(i) / 4.0f) << i;
  for (int n = 1; n <= 18; ++n) EXPECT_EQ(ctx.paths[static_cast<std::size_t>(n)], "C:\\P" + std::to_string(n)) << n;
}

TEST(SettingsFileLength, OnlyTheLayoutsLengthIsSound) {
  struct Case {
    std::uint64_t length;
    std::string user;  // the user file's fault
    std::string site;  // the site file's fault
  };
  // The one sound user length is 18 * 128 = 2,304; 2,176 and 2,432 are one record less and one
  // more. A site file may have any number of whole records, so 204 and 12 * 204 = 2,448 pass, but
  // an empty file is a fault for both.
  const std::vector<Case> cases = {
      {0, "0 bytes, expected 2,304", "0 bytes, expected whole records of 204"},
      {203, "203 bytes, expected 2,304", "203 bytes, expected whole records of 204"},
      {204, "204 bytes, expected 2,304", ""},
      {300, "300 bytes, expected 2,304", "300 bytes, expected whole records of 204"},
      {2176, "2,176 bytes, expected 2,304", "2,176 bytes, expected whole records of 204"},
      {2304, "", "2,304 bytes, expected whole records of 204"},
      {2432, "2,432 bytes, expected 2,304", "2,432 bytes, expected whole records of 204"},
      {2448, "2,448 bytes, expected 2,304", ""},
      {1234567, "1,234,567 bytes, expected 2,304", "1,234,567 bytes, expected whole records of 204"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserFileLengthFault(c.length), c.user) << c.length;
    EXPECT_EQ(SiteFileLengthFault(c.length), c.site) << c.length;
  }
}

TEST(CodeSuffix, IsTheTwelveFixedEntries) {
  std::string expected;
  const std::vector<std::pair<int, std::string>> entries = {
      {90, "@i"}, {120, "^1"}, {121, "^2"}, {122, "^3"}, {123, "^4"}, {124, "^5"},
      {125, "^6"}, {126, "^7"}, {127, "^8"}, {128, "^9"}, {129, "^0"}, {131, "^="}};
  // An entry is a backslash, the code as one character and two characters of text, so the twelve
  // make 48 characters. Code 130 has no entry.
  for (const auto& [code, text] : entries) expected += "\\" + std::string(1, static_cast<char>(code)) + text;
  EXPECT_EQ(std::string(CodeSuffix()), expected);
}

TEST_F(SettingsTest, WritingEveryUserGroupAfterReadingItKeepsTheFile) {
  UserFile f;
  f.records[5].replace(91, 37, std::string(37, ' '));  // a write blanks bytes 92-128
  PutUser(f);
  OpenUser();
  ReadAll();
  // The code text in memory is now longer than its three records by the suffix, so the write has
  // to drop that again. Records 2 and 12 belong to no group and must come through untouched.
  for (int g = 1; g <= 9; ++g) WriteSettingsGroup(ctx, g, 1);
  CloseAll();
  EXPECT_EQ(Get("KAVUSER.DAT"), f.bytes());
}

TEST_F(SettingsTest, WritesChangeOnlyTheirRecordsAndFields) {
  const UserFile f;
  PutUser(f);
  OpenUser();
  ReadAll();
  SettingsState& st = Settings(ctx);
  st.colours[1] = -5;
  // 48 characters of suffix and 500 more make 548, so the write has to cut the text at the end of
  // record 8 and not run on into the reals of record 9.
  st.codeText = std::string(CodeSuffix()) + std::string(500, 'X');  // longer than 384
  ctx.paths[4] = std::string(50, 'L');
  ctx.paths[18] = "";
  for (int g : {5, 6, 9}) WriteSettingsGroup(ctx, g, 1);
  CloseAll();

  const std::string out = Get("KAVUSER.DAT");
  ASSERT_EQ(out.size(), f.bytes().size());
  // All groups were read but just 5, 6 and 9 written, so these eight records must be exactly as
  // stored.
  for (int r : {1, 2, 3, 4, 9, 10, 11, 12}) {
    EXPECT_EQ(Slice(out, r, 128, 1, 128), f.records[static_cast<std::size_t>(r)]) << "record " << r;
  }
  // Record 5: the absolute value of each colour, the tail as read, then blanks.
  EXPECT_EQ(Slice(out, 5, 128, 1, 1), "\x05");
  EXPECT_EQ(Slice(out, 5, 128, 2, 90), f.records[5].substr(1, 90));
  EXPECT_EQ(Slice(out, 5, 128, 92, 37), std::string(37, ' '));
  // Records 6-8: the first 384 characters only.
  EXPECT_EQ(Slice(out, 6, 128, 1, 384), st.codeText.substr(0, 384));
  // Paths: cut to 42, an empty one written as NULs.
  EXPECT_EQ(Slice(out, 14, 128, 1, 42), std::string(42, 'L'));
  // Path 18 is the third of record 18 and takes bytes 85-126; the two blanks that follow complete
  // the record.
  EXPECT_EQ(Slice(out, 18, 128, 85, 44), Nul(42) + "  ");
  EXPECT_EQ(Slice(out, 13, 128, 1, 126), f.records[13].substr(0, 126));
}

TEST_F(SettingsTest, PathsLoseTheirPaddingAndTheInterfacePathsDefaultToPath1) {
  UserFile f;
  f.path(1, "C:\\KAV20  ");
  f.path(3, "");
  f.path(5, std::string(42, 'Q'));
  f.path(6, "D:\\WITH TAB\t");
  // Empty paths are stored both ways, 16 as NULs and the others as blanks, and both must count as
  // empty. Path 17 gets a value on the next line and so must not take the default.
  for (int n = 15; n <= 18; ++n) f.path(n, n == 16 ? std::string(42, '\0') : "");
  f.path(17, "E:\\VEND");
  PutUser(f);
  OpenUser();
  ReadSettingsGroup(ctx, 9, 1);
  EXPECT_EQ(ctx.paths[1], "C:\\KAV20");
  EXPECT_EQ(ctx.paths[3], "") << "paths 1-14 stay empty: the current drive";
  EXPECT_EQ(ctx.paths[5], std::string(42, 'Q'));
  EXPECT_EQ(ctx.paths[6], "D:\\WITH TAB\t") << "only blanks are trimmed from record texts";
  EXPECT_EQ(ctx.paths[15], "C:\\KAV20");
  EXPECT_EQ(ctx.paths[16], "C:\\KAV20");
  EXPECT_EQ(ctx.paths[17], "E:\\VEND");
  EXPECT_EQ(ctx.paths[18], "C:\\KAV20");

  // Written and read again: the same 18 paths.
  const auto before = ctx.paths;
  WriteSettingsGroup(ctx, 9, 1);
  // The paths are cleared so that the second read has to supply them and leftovers in memory
  // cannot pass for it.
  ctx.paths = {};
  ReadSettingsGroup(ctx, 9, 1);
  EXPECT_EQ(ctx.paths, before);
}

TEST_F(SettingsTest, Groups2And7HoldNothing) {
  const UserFile f;
  PutUser(f);
  OpenUser();
  // A group that fetched a record would replace this marker, so it shows that groups 2 and 7 do no
  // reading at all.
  ctx.record = "UNTOUCHED";
  for (int g : {2, 7}) {
    ReadSettingsGroup(ctx, g, 1);
    WriteSettingsGroup(ctx, g, 1);
  }
  EXPECT_EQ(ctx.record, "UNTOUCHED");
  EXPECT_EQ(Settings(ctx).header, "");
  CloseAll();
  EXPECT_EQ(Get("KAVUSER.DAT"), f.bytes());
}

TEST(PathDescriptions, EighteenRowsNamingEveryPathOnce) {
  const auto rows = PathDescriptions();
  ASSERT_EQ(rows.size(), 18u);
  // The raw table ends with an entry of empty text, which is not among the 18 rows.
  EXPECT_TRUE(PathDescriptionTable().back().text.empty());
  std::array<int, 19> seen{};
  std::string floppyA;
  for (const PathDescription& r : rows) {
    ++seen[static_cast<std::size_t>(r.path)];
    if (r.floppy == 'A') floppyA += std::to_string(r.path) + " ";
  }
  for (int n = 1; n <= 18; ++n) EXPECT_EQ(seen[static_cast<std::size_t>(n)], 1) << n;
  // The numbers come in the order of the table rows, not sorted by path.
  EXPECT_EQ(floppyA, "12 11 7 10 13 16 18 ");
  EXPECT_EQ(rows[2].text, "         Costs and Adjs");
  EXPECT_EQ(rows[15].text, "Budget Interface Receiver   ");
}

// ---- The site groups, through formats of a stream file ----

constexpr const char* kFormats = R"(
format 10 file 21 terms 0 0 conversion 0
  field 1 -105 1 150
  field 6 -2 1 151
  field 8 -101 1 152
  field 9 -112 1 153
  field 21 10 1 42
  field 31 -1 1 15
end
format 11 file 21 terms 0 0 conversion 0
  field 1 -2 1 31
  field 3 -2 1 33
  field 5 -1 1 47
  field 6 -1 3 82
  field 9 20 1 30
end
)";

// Adds the compiled formats as stream file 13. The file has to be stored before it can be opened,
// and opened before a site group is read.
class SiteTest : public SettingsTest {
 protected:
  SiteTest() {
    std::string file, error;
    EXPECT_TRUE(streamtext::Compile(kFormats, file, error)) << error;
    env.host.writeFile("/c/KAVINIT.DAT", file);
    OpenStreamFile(ctx, 13, "KAVINIT.DAT");
  }
  // The header takes 5 + 2 + 1 + 12 = 20 bytes, so the text of keep entry 42 begins at offset 20
  // of record 1.
  static std::string Header() { return Nul(5) + I2(20) + Nul(1) + FixedText("KAVSITE", 12); }
  void PutSite(const std::vector<std::string>& records) {
    std::string all;
    // A record may have at most 204 bytes: the fill count is unsigned and would wrap round to a
    // huge number for a longer one.
    for (std::string r : records) all += r.append(204 - r.size(), '\0');
    env.host.writeFile("/c/KAVSITE.DAT", all);
  }
  void OpenSite() { OpenChannel(ctx, kSiteFile, kMustExist); }
};

// Follows format 11: d goes to keep entry 31, e to 33, k47 to 47, and a, b and c to three entries
// from 82 on. These take 8 bytes, the text 20 and the NULs 176, together 204.
std::string TemplateRecord(int d, int e, int k47, int a, int b, int c) {
  std::string r = I2(d) + I2(e) + static_cast<char>(k47) + static_cast<char>(a) + static_cast<char>(b) +
                  static_cast<char>(c);
  return r + Rec("TEMPLATE", 20) + Nul(204 - 28);
}

TEST_F(SiteTest, TemplatesDeriveTheirKeepEntries) {
  struct Case {
    int d, e, k47, a, b, c;
    float k48, k47after, k49, k106;
    bool bad;
  };
  // Entry 49 is 10 * d + 9 in each row, so 12 gives 129. In the first three rows entry 48 is 100
  // times that plus e / d / 10 - 1: 960 / 12 = 80 gives 7, hence 12907. With d = 0 there is no
  // quotient to take.
  const std::vector<Case> cases = {
      {16, 160, 0, 1, 2, 4, 16900, 2, 169, 7, false},
      {16, 1600, 1, 0, 0, 0, 16909, 1, 169, 0, false},
      {12, 960, 3, 8, 8, 1, 12907, 2, 129, 9, false},
      {0, 160, 2, 0, 1, 0, 777, 2, 9, 1, true},  // entry 48 is left as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    // The file of the last pass must be closed before PutSite replaces it, and the formats opened
    // again for the next read.
    Restart();
    PutSite({Header(), TemplateRecord(c.d, c.e, c.k47, c.a, c.b, c.c)});
    OpenSite();
    // The value 777 is a marker: it must be overwritten in the first three cases and survive in
    // the fourth.
    SetKeepReal(ctx, 48, 777);
    // The error fields keep what an earlier pass left in them, so they are cleared before the read
    // under test.
    ctx.errorCode = 0;
    ctx.errorMessage.clear();
    ReadSettingsGroup(ctx, 11, 2);
    EXPECT_EQ(KeepReal(ctx, 48), c.k48);
    // Of the stored values 0 to 3, 1 stays 1 and the others come out as 2.
    EXPECT_EQ(KeepReal(ctx, 47), c.k47after);
    EXPECT_EQ(KeepReal(ctx, 49), c.k49);
    // The three bytes are joined bit by bit, not added: 8, 8 and 1 give 9 and not 17.
    EXPECT_EQ(KeepReal(ctx, 106), c.k106);
    EXPECT_EQ(ctx.errorCode, c.bad ? 1 : 0);
    EXPECT_EQ(ctx.errorMessage, c.bad ? "0 maximum divisions - bad template" : "");
    EXPECT_EQ(*ctx.keep.at(30), "TEMPLATE");
  }
}

// The load reports a template without divisions and goes on; closing the files afterwards does
// not end the program on that report.
TEST_F(SiteTest, ABadTemplateIsReportedAndTheFilesStillClose) {
  PutSite({Header(), TemplateRecord(0, 160, 2, 0, 1, 0)});
  OpenSite();
  ReadSettingsGroup(ctx, kGroupSiteTemplate, 2);
  ASSERT_EQ(ctx.errorMessage, "0 maximum divisions - bad template");
  // -1 means that the call returned. The message of the bad template is still in the context at
  // this point and must not be taken for a failure to close.
  EXPECT_EQ(testing::ExitCodeOf([&] { CloseSettingsFiles(ctx); }), -1);
  EXPECT_FALSE(ChannelFlag(ctx, kSiteFile));
}

// The member gives the template without divisions as its status, the rest derived; the report
// is left to its caller.
TEST_F(SiteTest, TheTemplateMemberGivesABadTemplateAsItsStatus) {
  PutSite({Header(), TemplateRecord(0, 160, 2, 0, 1, 0)});
  OpenSite();
  // The error fields are given values of their own, so the checks below would notice if the member
  // wrote to them.
  ctx.errorCode = 7;
  ctx.errorMessage = "before";
  const Status s = SettingsOf(ctx).read(kGroupSiteTemplate, 2);
  EXPECT_EQ(s.number, settingserror::kBadTemplate);
  EXPECT_EQ(s.text, "0 maximum divisions - bad template");
  // The template is refused, but entry 49 is still worked out: 10 * 0 + 9 = 9.
  EXPECT_EQ(KeepReal(ctx, 49), 9);
  EXPECT_EQ(ctx.errorCode, 7);
  EXPECT_EQ(ctx.errorMessage, "before");
  EXPECT_TRUE(SettingsOf(ctx).read(kGroupSite, 1).ok());
}

TEST_F(SiteTest, SiteGroupsWriteBackWhatTheyReadAndTheHeaderStays) {
  const std::string settings = Header() + FixedText("ACME      ", 10) + "\x01";
  // Byte 5 has to be 1 or 2 in a template that is read and written back. A read turns 0 or 3 into
  // 2, and the file would then differ from what was stored.
  const std::string t2 = TemplateRecord(16, 160, 1, 0, 0, 0);
  const std::string t3 = TemplateRecord(12, 960, 2, 1, 0, 0);
  PutSite({settings, t2, t3});
  const std::string before = Get("KAVSITE.DAT");
  OpenSite();
  ReadSettingsGroup(ctx, 10, 1);
  EXPECT_EQ(*ctx.keep.at(42), "ACME");
  ReadSettingsGroup(ctx, 11, 3);
  WriteSettingsGroup(ctx, 10, 1);
  WriteSettingsGroup(ctx, 11, 3);
  CloseAll();
  EXPECT_EQ(Get("KAVSITE.DAT"), before);

  // A changed value changes its field and nothing else; the file still opens.
  Restart();
  OpenSite();
  ReadSettingsGroup(ctx, 10, 1);
  SetKeepText(ctx, 42, "NEWCO");
  SetKeepReal(ctx, 31, 14);
  WriteSettingsGroup(ctx, 10, 1);
  // Group 11 was not read again after the restart. The keep table lives in the context and still
  // holds the values of record 3, so the write puts those back with 14 in entry 31.
  WriteSettingsGroup(ctx, 11, 3);
  CloseAll();
  std::string expected = before;
  expected.replace(20, 10, "NEWCO     ");
  // Record 3 begins at 2 * 204 = 408, and entry 31 is its first two bytes. Nothing else in the
  // template may change.
  expected.replace(2 * 204, 2, I2(14));
  EXPECT_EQ(Get("KAVSITE.DAT"), expected);
  Restart();
  OpenSite();
  // The write to record 1 must have left the header intact, or the site file could not be opened
  // again.
  EXPECT_TRUE(ChannelFlag(ctx, kSiteFile));
}

TEST_F(SiteTest, CloseSettingsFilesClosesTheUserAndSiteFiles) {
  PutUser(UserFile());
  PutSite({Header()});
  OpenUser();
  OpenSite();
  CloseSettingsFiles(ctx);
  EXPECT_FALSE(ChannelFlag(ctx, kUserFile));
  EXPECT_FALSE(ChannelFlag(ctx, kSiteFile));
  EXPECT_TRUE(FilesOf(ctx).isOpen(13)) << "the stream file is not a settings file";
}

}  // namespace
}  // namespace kav
