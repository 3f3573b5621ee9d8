// Header checks of found files and the counter write-back on closing.
#include "channels/fileheader.h"
#include "channels/fileheader_registers.h"

#include <gtest/gtest.h>

#include "channels/tests/channel_fixture.h"
#include "common/fields.h"

namespace kav::channeltest {
namespace {

// Each test writes a hand-made file, opens it by number so that its header is checked and loaded
// into keep entries, and looks at the entries or at the bytes after closing. A counter is loaded
// twice, as the current value and as a copy; closing compares the two and writes the counter when
// they differ.
class FileHeaders : public ChannelTest {
 protected:
  // Opens file number f through its channel (must exist).
  void Open(int f) { OpenChannel(ctx, f, kMustExist); }
  std::string OpenFails(int f) { return AbortMessage([&] { Open(f); }); }

  // Three records of 24 bytes: identification, counts, and eight two-byte values, of which the
  // fourth is a pair of blanks.
  std::string Master(int version, const std::string& id, int divisions = 16) {
    return Rec(I2(version) + id, 24) +
           Rec(Nul(2) + I2(7) + I2(divisions) + I2(40) + I2(1600) + I2(25) + Nul(7) + I2(250), 24) +
           Rec(I2(4) + I2(20) + I2(180) + "  " + I2(430) + I2(455) + I2(467) + I2(492), 24);
  }
  // Must run before file 2 is opened, because opening works out derived values with the maximum
  // divisions in entry 31.
  void Template(float maxDivisions, float k32, float k33) {
    Keep(31, maxDivisions);
    Keep(32, k32);
    Keep(33, k33);
  }
};

TEST_F(FileHeaders, RefusedHeadersAndTheirMessages) {
  struct Case {
    const char* name;
    int file;
    std::string bytes;
    std::string message;
  };
  // Versions are stored times ten, so 22 is shown as 2.2 and 15 as 1.5. In KA1J.DAT the letter
  // decides: n is refused as 1.1, while x opens in a later test. The one-byte KAVUSER.DAT has no
  // identification bytes, so no codes follow the colon.
  const Case cases[] = {
      {"KA1MAST.DAT", 2, Master(20, "KA1MAST"), "You must run the KAVUTIL program to update your Database"},
      {"KA1MAST.DAT", 2, Master(22, "KA1MAST"), "C:KA1MAST.DAT is V2.2, not 2.1"},
      {"KA1MAST.DAT", 2, Master(21, "KA1MASTS"), "C:KA1MAST.DAT is not a Database Master File"},
      {"KA1MBUD.DAT", 6, Rec(I2(20) + "AB", 36), "Bad ID code in file C:KA1MBUD.DAT: 65 66"},
      // The identification is checked before the version.
      {"KA1MBUD.DAT", 6, Rec(I2(15) + "AB", 36), "Bad ID code in file C:KA1MBUD.DAT: 65 66"},
      {"KA1MBUD.DAT", 6, Rec(I2(15) + "KA1MBUD", 36), "C:KA1MBUD.DAT is version 1.5, not 2"},
      {"KA1VEND.DAT", 7, Rec(I2(20) + "KA1VEND", 64), "C:KA1VEND.DAT is version 2, not 3"},
      {"KA1J.DAT", 4, Rec(I2(3) + "    n", 8), "C:KA1J.DAT is version 1.1, not 1.2"},
      {"KAVSITE.DAT", 21, Rec(Nul(5) + I2(20) + " KAVSITX", 204), "Bad ID code in file C:KAVSITE.DAT"},
      {"KAVSITE.DAT", 21, Rec(Nul(5) + I2(21) + " KAVSITE", 204), "C:KAVSITE.DAT is not version 2"},
      {"KAVSYS.DAT", 23, Rec(Nul(22) + I2(20) + "KAVSYZ", 204), "Bad ID code in file C:KAVSYS.DAT"},
      {"KAVUSER.DAT", 20, "\x14", "Bad ID code in file C:KAVUSER.DAT:"},
  };
  for (const Case& c : cases) {
    Restart();
    Put(c.name, c.bytes);
    EXPECT_EQ(OpenFails(c.file), c.message) << c.name;
  }
}

TEST_F(FileHeaders, IdentificationPaddedWithBlanksOrNulsPasses) {
  // The length is given for the third string because the literal alone would stop at its first
  // NUL.
  for (const std::string& pad : {std::string(5, ' '), Nul(5), std::string("\t\0 \0\t", 5)}) {
    Restart();
    Put("KA1MBUD.DAT", Rec(I2(20) + "KA1MBUD" + pad, 36));
    Open(6);
    EXPECT_TRUE(ChannelFlag(ctx, 6));
  }
}

TEST_F(FileHeaders, MasterLoadsCountsAndDerivedValues) {
  Template(16, 30, 160);
  Put("KA1MAST.DAT", Master(21, "KA1MAST"));
  Open(2);
  EXPECT_EQ(KeepValue(110), 7);
  EXPECT_EQ(KeepValue(3), 7);
  EXPECT_EQ(KeepValue(111), 16);
  EXPECT_EQ(KeepValue(112), 40);
  EXPECT_EQ(KeepValue(113), 1600);
  EXPECT_EQ(KeepValue(129), 25);
  EXPECT_EQ(KeepValue(114), 250);
  EXPECT_EQ(ctx.validation.divisionCount, 16);
  EXPECT_EQ(ctx.validation.itemCount, 10);
  EXPECT_EQ(ctx.validation.usableItemCount, 1);
  EXPECT_EQ(KeepValue(145), 16909);
  EXPECT_EQ(KeepValue(146), 169);
  EXPECT_EQ(KeepValue(142), 30);
  const float sections[] = {4, 20, 180, 8224, 430, 455, 467};  // the two blanks read as 8224
  for (int i = 0; i < 7; ++i) EXPECT_EQ(KeepValue(116 + i), sections[i]) << "keep " << 116 + i;
  // The eighth value of the record goes to 144, not to entry 123 after the others.
  EXPECT_EQ(KeepValue(144), 492);
}

TEST_F(FileHeaders, DamagedMasterCountsAreReportedNotDivided) {
  struct Case {
    int divisions;
    float maxDivisions;
    const char* message;
  };
  // The first three blame the file for its division count; in the last the count is good and entry
  // 31 is 0, so the message names the template.
  const Case cases[] = {
      {0, 16, "C:KA1MAST.DAT is a damaged Database Master File"},
      {-3, 16, "C:KA1MAST.DAT is a damaged Database Master File"},
      {40, 16, "C:KA1MAST.DAT is a damaged Database Master File"},  // keep 145 beyond 16 bits
      {16, 0, "0 maximum divisions - bad template"},
  };
  for (const Case& c : cases) {
    Restart();
    Template(c.maxDivisions, 30, 160);
    Put("KA1MAST.DAT", Master(21, "KA1MAST", c.divisions));
    EXPECT_EQ(OpenFails(2), c.message) << "divisions " << c.divisions;
  }
}

TEST_F(FileHeaders, HeaderCountsGoToCurrentValueAndLoadedCopy) {
  Put("KAVSYS.DAT", Rec(Nul(22) + I2(20) + "KAVSYS      " + I2(27), 204));
  Open(23);
  // The file holds ten less than the entry: 27 is loaded as 37.
  EXPECT_EQ(KeepValue(137), 37);
  EXPECT_EQ(KeepValue(139), 37);

  Put("KA1COST.DAT", Rec(I2(20) + "KA1COST     " + I2(40) + I2(250) + I2(252), 37));
  Open(15);
  EXPECT_EQ(KeepValue(115), 40);
  EXPECT_EQ(KeepValue(5), 40);
  EXPECT_EQ(KeepValue(141), 250);
  EXPECT_EQ(KeepValue(140), 252);

  Put("KA1J.DAT", Rec(I2(12) + "    x", 8));
  Open(4);
  EXPECT_EQ(KeepValue(134), 12);
  EXPECT_EQ(KeepValue(4), 12);
}

TEST_F(FileHeaders, ClosingWritesBackOnlyChangedCounters) {
  const std::string costs = Rec(I2(20) + "KA1COST     " + I2(40) + I2(250) + I2(252), 37) + Nul(37);
  Put("KA1COST.DAT", costs);
  Open(15);
  // Both values equal, but unlike the file: an unchanged counter is not written at all.
  Keep(115, 99);
  Keep(5, 99);
  CloseChannels(ctx, 15);
  EXPECT_EQ(Get("KA1COST.DAT"), costs);

  Open(15);
  // Opening again has set entry 5 to the 40 of the file, so 41 now differs from it.
  Keep(115, 41);
  CloseChannels(ctx, 15);
  std::string expected = costs;
  // The count follows 2 bytes of version and 12 of identification; the second record must stay as
  // it was.
  expected.replace(14, 2, I2(41));
  EXPECT_EQ(Get("KA1COST.DAT"), expected);
  // The copy takes the new value too, so a further close finds no change.
  EXPECT_EQ(KeepValue(5), 41);

  Put("KAVSYS.DAT", Rec(Nul(22) + I2(20) + "KAVSYS      " + I2(27), 204));
  Open(23);
  Keep(137, 50);
  CloseChannels(ctx, 23);
  // IntAt counts bytes from 1, and 22 + 2 + 12 come before the count. 50 goes back as 40, ten
  // less.
  EXPECT_EQ(IntAt(Get("KAVSYS.DAT"), 37), 40);

  Template(16, 30, 160);
  Put("KA1MAST.DAT", Master(21, "KA1MAST"));
  Open(2);
  Keep(110, 8);
  CloseChannels(ctx, 2);
  const std::string master = Get("KA1MAST.DAT");
  EXPECT_EQ(IntAt(master, 24 + 3), 8);
  EXPECT_EQ(master.substr(0, 24), Master(21, "KA1MAST").substr(0, 24));
}

TEST_F(FileHeaders, SaveHeaderCountersWritesBackForTheCurrentFileNumber) {
  const std::string costs = Rec(I2(20) + "KA1COST     " + I2(40) + I2(250) + I2(252), 37);
  Put("KA1COST.DAT", costs);
  Open(15);  // the current file number is now 15
  Keep(115, 41);
  // Takes no file number: it works on the one left by the last open, and the value reaches the
  // file while the channel is still open.
  SaveHeaderCounters(ctx);
  EXPECT_EQ(IntAt(Get("KA1COST.DAT"), 15), 41);
}

}  // namespace
}  // namespace kav::channeltest
