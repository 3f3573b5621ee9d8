// Record conversions on the keep table and the pack buffer.
#include <gtest/gtest.h>

#include "channels/fileheader.h"
#include "channels/packpkg.h"
#include "channels/tests/channel_fixture.h"
#include "common/mbf.h"
#include "common/numtext.h"

namespace kav::channeltest {
namespace {

// The highest absolute entry the tests set is 202, so entries from 300 up cannot overwrite a
// limit.
constexpr int kBase = 300;  // clear of the absolute limit entries

// The tests set entries relative to the base, put limits and switches at absolute entries, run a
// conversion and read the entries back. With the base at 300, e(n) below is keep entry 300 + n.
class Conversions : public ChannelTest {
 protected:
  Conversions() { ctx.keep.base = kBase; }
  void SetE(int k, float v) { Keep(kBase + k, v); }
  float E(int k) { return KeepValue(kBase + k); }
  std::string& Pack() { return PackBuffer(ctx); }
};

TEST_F(Conversions, Code1ReadOfTheOldLayout) {
  // The values differ so that the moves can be told apart: 5 goes from e(7) to e(6), 4 from e(9)
  // to e(8) and 8 from e(3) to e(2).
  SetE(3, 8);
  // 0 here marks the old layout; the later read tests put 1 for the current one.
  SetE(6, 0);
  SetE(7, 5);
  SetE(9, 4);
  SetE(13, 6);
  SetE(21, 9);
  Keep(65, 1);
  ConvertRecord(ctx, 1, false);
  EXPECT_EQ(E(6), 5);
  EXPECT_EQ(E(8), 4);
  EXPECT_EQ(*ctx.keep.at(kBase + 9), "HR");
  EXPECT_EQ(E(2), 8);
  EXPECT_EQ(E(3), 0);
  EXPECT_EQ(E(12), 6);  // from e(13) ...
  EXPECT_EQ(E(13), 1);  // ... then fixed
  EXPECT_EQ(E(19), 3);
  EXPECT_EQ(E(21), 1);
  // e(18) took the 0 of e(19), so the quantities were set up as well.
  EXPECT_EQ(E(18), 3);
  EXPECT_EQ(E(20), 1);
}

// A negative e(10) goes to e(16) as 2.5 when entry 65 is 1 and is dropped when it is 0. The second
// pass finds the 2.5 of the first in e(16), so the conversion must write the 0.
TEST_F(Conversions, Code1SplitsNegativeValues) {
  struct Case {
    float optionSwitch;
    float split;
  };
  for (const Case c : {Case{1, 2.5f}, Case{0, 0}}) {
    SetE(6, 1);   // current layout
    SetE(18, 3);  // quantities already set up
    SetE(10, -2.5f);
    SetE(11, 4);
    Keep(65, c.optionSwitch);
    ConvertRecord(ctx, 1, false);
    EXPECT_EQ(E(16), c.split);
    EXPECT_EQ(E(10), 0);
    EXPECT_EQ(E(17), 0);
    EXPECT_EQ(E(11), 4);
  }
}

TEST_F(Conversions, Code1QuantitiesOfARecordWithoutThem) {
  SetE(6, 1);
  SetE(18, 0);
  SetE(10, 1);
  SetE(14, 7);
  SetE(11, 3);
  SetE(15, 2);
  Keep(65, 1);
  ConvertRecord(ctx, 1, false);
  EXPECT_EQ(E(12), 1);
  EXPECT_EQ(E(13), 1);
  EXPECT_EQ(E(18), 3);
  EXPECT_EQ(E(21), 1);
  EXPECT_EQ(E(10), 0);   // -7, then split off
  EXPECT_EQ(E(16), 7);
  EXPECT_EQ(E(14), 0);
  EXPECT_EQ(E(11), 3);   // 3 is neither 0 nor 1: kept
  EXPECT_EQ(E(15), 2);
}

TEST_F(Conversions, Code1WriteFoldsSplitValuesBack) {
  Pack().assign(kPackBufferSize, 'x');
  SetE(16, 2.5f);
  SetE(17, 0);
  ConvertRecord(ctx, 1, true);
  EXPECT_EQ(Pack().substr(36, 4), FloatToMbf(-2.5f));
  // e(17) is 0, so its four bytes keep the fill.
  EXPECT_EQ(Pack().substr(40, 4), "xxxx");
  EXPECT_EQ(Pack().size(), static_cast<std::size_t>(kPackBufferSize));
}

TEST_F(Conversions, Code3SignFlag) {
  SetE(0, -7);
  ConvertRecord(ctx, 3, false);
  EXPECT_EQ(E(0), 7);
  EXPECT_EQ(E(4), -1);
  Pack().assign(kPackBufferSize, '\0');
  ConvertRecord(ctx, 3, true);
  EXPECT_EQ(Pack().substr(0, 2), I2(-7));

  // e(4) was -1 after the first read, so a positive value must reset the flag.
  SetE(0, 7);
  ConvertRecord(ctx, 3, false);
  EXPECT_EQ(E(4), 0);
}

TEST_F(Conversions, BaseOffsetMustBringTheEntriesIntoTheTable) {
  ctx.keep.base = 0;
  EXPECT_EQ(AbortMessage([&] { ConvertRecord(ctx, 3, false); }),
            "Keep base offset 0 does not fit conversion code 3");
  ctx.keep.base = KeepTable::kEntries - 10;
  // Code 5 reaches up to e(35), so a base 10 below the end is too high. NumText puts a blank
  // before a number that is not negative, hence none after "offset".
  EXPECT_EQ(AbortMessage([&] { ConvertRecord(ctx, 5, false); }),
            "Keep base offset" + NumText(static_cast<float>(KeepTable::kEntries - 10)) +
                " does not fit conversion code 5");
  ctx.keep.base = 0;
  ConvertRecord(ctx, 4, true);  // codes without a step for the direction do nothing
  ConvertRecord(ctx, 2, false);
}

TEST_F(Conversions, ClampRangeCases) {
  struct Case {
    float from, to;
    int lowest;
    float limitA, limitB;
    int toAll;
    float fromAfter, toAfter, flag;
  };
  // The smaller of the two limits counts, in either order. With 12 and 20 a start of 15 becomes 0;
  // with 20 and 12.4 an end of 30 becomes 0 and the flag 1. With 20 and 12 the range 1 to 12
  // covers everything, so its flag is 0.
  const Case cases[] = {
      {15, 255, 1, 12, 20, 255, 0, 255, 0},
      {3, 8, 1, 12, 20, 255, 3, 8, 1},
      {1, 30, 1, 20, 12.4f, 32767, 1, 0, 1},
      {1, 12, 1, 20, 12, 32767, 1, 12, 0},
      {13, 12, 1, 20, 12, 32767, 0, 12, 0},
  };
  for (const Case& c : cases) {
    SetE(1, c.from);
    SetE(2, c.to);
    Keep(201, c.limitA);
    Keep(202, c.limitB);
    ClampRange(ctx, 1, 2, c.lowest, 201, 202, 3, c.toAll);
    EXPECT_EQ(E(1), c.fromAfter) << "from " << c.from << " to " << c.to;
    EXPECT_EQ(E(2), c.toAfter) << "from " << c.from << " to " << c.to;
    EXPECT_EQ(E(3), c.flag) << "from " << c.from << " to " << c.to;
  }
}

TEST_F(Conversions, Codes4And5ClampAgainstTheDatabaseLimits) {
  Keep(129, 25);
  Keep(38, 20);
  Keep(145, 16909);
  Keep(48, 16909);
  Keep(112, 40);
  Keep(32, 30);
  Keep(114, 250);
  Keep(39, 250);
  // Code 4: ranges at 13-14, 15-16, 17-18, 19-20; flags at 1-4.
  const float code4[] = {1, 255, 1000, 32767, 0, 35, 0, 32767};
  for (int i = 0; i < 8; ++i) SetE(13 + i, code4[i]);
  ConvertRecord(ctx, 4, false);
  EXPECT_EQ(E(1), 0);
  EXPECT_EQ(E(2), 0);
  EXPECT_EQ(E(17), 0);
  EXPECT_EQ(E(18), 0);   // 35 is above the limit 30
  EXPECT_EQ(E(3), 1);    // 0 is below the limit: less than everything
  EXPECT_EQ(E(4), 0);

  // Code 5: ranges at 8-9, 10-11, 12-13, 14-15; the last flag is e(35).
  const float code5[] = {1, 255, 1000, 32767, 1, 30, 2, 32767};
  for (int i = 0; i < 8; ++i) SetE(8 + i, code5[i]);
  // Code 4 uses e(4) for a flag, code 5 does not: its fourth flag is in e(35), so the 7 must stay.
  SetE(4, 7);
  ConvertRecord(ctx, 5, false);
  EXPECT_EQ(E(1), 0);
  EXPECT_EQ(E(2), 0);
  // 1 to 30 ends exactly at the limit and so counts as everything; 2 to 32767 leaves out 1, so
  // e(35) is 1.
  EXPECT_EQ(E(3), 0);
  EXPECT_EQ(E(35), 1);
  EXPECT_EQ(E(4), 7);
}

}  // namespace
}  // namespace kav::channeltest
