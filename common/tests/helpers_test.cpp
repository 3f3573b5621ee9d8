// The common helpers: comparisons, step rounding, field readers, text shaping, keep-table
// readers, path prefixes and database file names.
#include "common/fields.h"
#include "common/filenames.h"
#include "common/keeptable.h"
#include "common/numbers.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include "common/mbf.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using std::string_literals::operator""s;

TEST(Compare, StrictToleranceAndIntegerTests) {
  Context ctx;
  EXPECT_TRUE(NearlyEqual(ctx, 1.0f, 1.0000004f));
  EXPECT_FALSE(NearlyEqual(ctx, 1.0f, 1.000001f));
  EXPECT_TRUE(ClearlyLess(ctx, 1.0f, 1.000001f));
  EXPECT_FALSE(ClearlyLess(ctx, 1.0f, 1.0000004f));
  EXPECT_TRUE(ClearlyGreater(ctx, 1.000001f, 1.0f));
  EXPECT_FALSE(ClearlyGreater(ctx, 1.0000004f, 1.0f));
  EXPECT_TRUE(NearlyZero(ctx, -4e-7f));
  EXPECT_FALSE(NearlyZero(ctx, 6e-7f));
  // A difference equal to the tolerance is not "nearly".
  ctx.num.compareTolerance = 0.5f;
  EXPECT_FALSE(NearlyEqual(ctx, 1.0f, 1.5f));
  EXPECT_FALSE(NearlyZero(ctx, 0.5f));
  EXPECT_FALSE(ClearlyLess(ctx, 1.0f, 1.5f));
  // INT is floor: -0.5 is not zero, 0.9 is.
  EXPECT_TRUE(IsZero(0.9f));
  EXPECT_FALSE(IsZero(-0.5f));
  EXPECT_TRUE(IsNonZero(-0.5f));
  EXPECT_FALSE(IsNonZero(0.99f));
}

TEST(Arithmetic, PartsFactorsAndWords) {
  EXPECT_EQ(PositivePart(-3.0f), 0.0f);
  EXPECT_EQ(PositivePart(2.5f), 2.5f);
  EXPECT_EQ(MinOf(3.0f, -2.0f), -2.0f);
  EXPECT_EQ(MaxOf(3.0f, -2.0f), 3.0f);
  EXPECT_EQ(MinOf(1e10f, 1.0f), 1.0f);
  // A negative factor is a divisor, -4 giving 1/4; 0 gives the neutral 1, and a positive value
  // passes unchanged.
  EXPECT_EQ(FactorValue(-4.0f), 0.25f);
  EXPECT_EQ(FactorValue(0.0f), 1.0f);
  EXPECT_EQ(FactorValue(1.5f), 1.5f);
  // Words above 32767 wrap by 65536: 65535 - 65536 = -1 and 32768 - 65536 = -32768, while 32767 is
  // the last one kept as it is. WordFromSigned adds the 65536 back.
  EXPECT_EQ(SignedFromWord(65535.0f), -1);
  EXPECT_EQ(SignedFromWord(32768.0f), -32768);
  EXPECT_EQ(SignedFromWord(32767.0f), 32767);
  EXPECT_EQ(WordFromSigned(-1), 65535.0f);
  EXPECT_EQ(WordFromSigned(-32768), 32768.0f);
  EXPECT_EQ(WordFromSigned(12), 12.0f);
}

TEST(Arithmetic, RoundingToAStep) {
  Context ctx;
  struct Case {
    float (*fn)(const Context&, float, float);
    float x, step, expected;
  };
  // Down and up mean towards and away from zero: -2.99 goes down to -2 and -3.01 up to -4. A value
  // within the rounding tolerance of a multiple snaps to it, so 2.9995 rounds down to 3 and 3.0005
  // up to 3, whereas 2.99 and 3.01 are too far off. The count of steps is what is rounded: 0.26 /
  // 0.25 = 1.04 goes up to 2 steps, 0.5.
  const Case cases[] = {
      {RoundToStep, 2.5f, 1, 3},          {RoundToStep, -2.5f, 1, -3},
      {RoundToStep, 2.4f, 1, 2},          {RoundToStep, 7.4f, 5, 5},
      {RoundDownToStep, 2.9995f, 1, 3},   {RoundDownToStep, 2.99f, 1, 2},
      {RoundDownToStep, -2.99f, 1, -2},   {RoundDownToStep, 12.0f, 5, 10},
      {RoundUpToStep, 10.2f, 5, 15},      {RoundUpToStep, 2.9995f, 1, 3},
      {RoundUpToStep, 3.0005f, 1, 3},     {RoundUpToStep, 3.01f, 1, 4},
      {RoundUpToStep, -3.01f, 1, -4},     {RoundUpToStep, 0.0f, 5, 0},
      {RoundUpToStep, 0.26f, 0.25f, 0.5f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.fn(ctx, c.x, c.step), c.expected) << c.x << " step " << c.step;
}

TEST(Fields, ReadersWithPositionsFromOne) {
  Context ctx;
  // Bytes 1 to 3 are 05 FF 80, 4 and 5 an integer, 6 to 9 an MBF real and 10 to 17 the text. The s
  // suffix keeps the embedded NULs, at which a plain literal would end.
  ctx.record = "\x05\xFF\x80"s + "\x34\x12" + FloatToMbf(-2.5f) + "NAME\0\0  "s;
  EXPECT_EQ(RecordByte(ctx, 1), 5);
  EXPECT_EQ(RecordByte(ctx, 2), 255);
  EXPECT_EQ(RecordOffsetByte(ctx, 3), 0);
  EXPECT_EQ(RecordOffsetByte(ctx, 1), -123);
  EXPECT_EQ(RecordInt(ctx, 4), 0x1234);
  EXPECT_EQ(RecordInt(ctx, 1), static_cast<std::int16_t>(0xFF05));
  EXPECT_EQ(RecordReal(ctx, 6), -2.5f);
  EXPECT_EQ(RecordText(ctx, 10, 8), "NAME");
  // Past the end everything reads 0 or empty.
  const int end = static_cast<int>(ctx.record.size());
  EXPECT_EQ(RecordByte(ctx, end + 1), 0);
  EXPECT_EQ(RecordByte(ctx, 0), 0);
  EXPECT_EQ(IntAt("\x07", 1), 7);
  EXPECT_EQ(RealAt("", 1), 0.0f);
  // The last MBF byte is the exponent, biased by 128 over a mantissa that starts at 0.5: 0x81
  // gives 0.5 x 2 = 1.
  EXPECT_EQ(RealAt("\0\0\0\x81"s, 1), 1.0f);
  EXPECT_EQ(RecordText(ctx, end + 1, 4), "");
}

TEST(Text, CutsPadsCollapsesAndOverlays) {
  EXPECT_EQ(TextAt("AB  C\0XYZ"s, 1, 9), "AB  C");
  EXPECT_EQ(TextAt("AB   ", 1, 5), "AB");
  EXPECT_EQ(TextAt("XXAB  CD", 3, 4), "AB");
  EXPECT_EQ(TextAt("ABC", 2, 10), "BC");
  EXPECT_EQ(FixedText("ABC", 5), "ABC\0\0"s);
  EXPECT_EQ(FixedText("ABCDEF", 4), "ABCD");
  EXPECT_EQ(CollapseBlanks("A   B  "), "A B ");
  EXPECT_EQ(CollapseBlanks("   A"), " A");
  struct Case {
    std::string (*fn)(std::string_view, std::string_view);
    const char* templ;
    const char* s;
    const char* expected;
  };
  const Case cases[] = {
      {OverlayLeft, "XXXX", "ab", "abXX"},         {OverlayRight, "XXXX", "ab", "XXab"},
      {OverlayLeft, "XXXX", "abcdef", "abcdef"},   {OverlayRight, "XXXX", "abcdef", "abcdef"},
      {OverlayCentre, "..........", "AB", "....AB...."},
      {OverlayCentre, ".........", "AB", "...AB...."},
      {OverlayCentre, "123456789", "AB", "123AB6789"},
      {OverlayCentre, "XXXX", "abcdef", "abcdef"}, {OverlayCentre, "XXX", "abc", "abc"},
      {OverlayLeft, "", "ab", "ab"},               {OverlayLeft, "XXXX", "", "XXXX"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.templ, c.s), c.expected) << c.templ << " / " << c.s;
  for (const char* yes : {"", "Y", "YE", "YES"}) EXPECT_TRUE(IsYes(yes)) << yes;
  for (const char* no : {"YEP", "N", "y", " YES", "YESS"}) EXPECT_FALSE(IsYes(no)) << no;
}

TEST(Text, AbortInAnyCaseWithNoBlanksDropped) {
  for (const char* abort : {"ABORT", "abort", "Abort"}) EXPECT_TRUE(IsAbort(abort)) << abort;
  // The blanks around an answer are the question's to drop, with its own trimmer.
  for (const char* other : {" ABORT", "ABORT\t", "ABORTED", "ABOR", ""}) EXPECT_FALSE(IsAbort(other)) << other;
  EXPECT_TRUE(IsAbort(TrimTypedBlanks(" abort\t")));
}

TEST(Keep, ReadsRealsIntsAndOptions) {
  Context ctx;
  EXPECT_EQ(KeepReal(ctx, 5), 0.0f);  // empty entry
  EXPECT_EQ(KeepReal(ctx, 0), 0.0f);  // out of range: empty
  EXPECT_EQ(KeepReal(ctx, KeepTable::kEntries + 1), 0.0f);
  EXPECT_TRUE(SetKeepReal(ctx, 7, 2.5f));
  EXPECT_FALSE(SetKeepReal(ctx, KeepTable::kEntries + 1, 1.0f));
  EXPECT_EQ(*ctx.keep.at(7), FloatToMbf(2.5f));
  EXPECT_EQ(KeepInt(ctx, 7), 3);  // rounded half away from zero
  SetKeepReal(ctx, 8, -2.5f);
  EXPECT_EQ(KeepInt(ctx, 8), -3);
  // The fill lands on the exponent byte, and an exponent of 0 makes the whole value 0 whatever the
  // 0x20 holds.
  EXPECT_TRUE(SetKeepText(ctx, 9, "\0\0\x20"s));  // shorter than four bytes: zero-filled, 0
  EXPECT_EQ(KeepReal(ctx, 9), 0.0f);
  SetKeepText(ctx, 10, "\0\0\0\x82" "TAIL"s);  // only the first four bytes count
  EXPECT_EQ(KeepReal(ctx, 10), 2.0f);

  // Relative numbers are added to the base: 2 reaches entry 7, 3 entry 8 and 4 entry 9, while -5
  // gives entry 0, which is out of range and so null.
  ctx.keep.base = 5;
  EXPECT_EQ(KeepRealRel(ctx, 2), 2.5f);
  EXPECT_EQ(KeepIntRel(ctx, 3), -3);
  ASSERT_NE(KeepRef(ctx, 4), nullptr);
  *KeepRef(ctx, 4) = FloatToMbf(9.0f);
  EXPECT_EQ(KeepReal(ctx, 9), 9.0f);
  EXPECT_EQ(KeepRef(ctx, -5), nullptr);

  // Options: 0 is always on; option x reads entry 50 + x.
  EXPECT_TRUE(OptionOn(ctx, 0.0f));
  EXPECT_FALSE(OptionOn(ctx, 3.0f));
  SetKeepReal(ctx, 53, -1.0f);
  EXPECT_TRUE(OptionOn(ctx, 3.0f));
  EXPECT_TRUE(OptionOn(ctx, 2.6f));  // 52.6 rounds to 53
  SetKeepReal(ctx, 54, 0.4f);        // rounds to 0: off
  EXPECT_FALSE(OptionOn(ctx, 4.0f));
}

TEST(Paths, PrefixesAndDriveNumbers) {
  testing::TestEnv env("D=/c");  // the working folder is drive D:
  const Context& ctx = env.ctx;
  struct Case {
    const char* d;
    const char* prefix;
  };
  // An empty path gives the current drive, and a single letter gains a colon with its case kept.
  // Other text gains a backslash unless it already ends in a colon or backslash; 5 is no letter,
  // so it is taken as a folder.
  const Case cases[] = {{"", "D:"},           {"C", "C:"},     {"c", "c:"},   {"C:", "C:"},
                        {"C:\\KAV20", "C:\\KAV20\\"}, {"\\", "\\"},  {"C:\\", "C:\\"},
                        {"5", "5\\"},         {"KAV", "KAV\\"}};
  for (const Case& c : cases) EXPECT_EQ(PathPrefix(ctx, c.d), c.prefix) << c.d;
  // A capital letter followed by a colon gives its place in the alphabet, A = 1 to Z = 26; a small
  // letter, a digit or a missing colon gives 0.
  EXPECT_EQ(DriveNumber("c:"), 0);
  EXPECT_EQ(DriveNumber("C:\\KAV20"), 3);
  EXPECT_EQ(DriveNumber("A:"), 1);
  EXPECT_EQ(DriveNumber("Z:"), 26);
  EXPECT_EQ(DriveNumber("C"), 0);
  EXPECT_EQ(DriveNumber("1:"), 0);
}

class FileNames : public ::testing::Test {
 protected:
  FileNames() {
    ctx.paths[2] = "B:";
    ctx.paths[4] = "A:\\START";
    ctx.paths[13] = "C:\\KAV20";
    ctx.files[2] = {"KA1MAST ", 1, 24, 2};
    ctx.files[8] = {"KAVREP  ", 0, 200, 13};
    ctx.files[21] = {"KAVSITE ", 0, 204, 0};
    // Set 1 of this database lies on path 2 and set 0 on path 4, so file 2 is looked for on B: or
    // in A:\START.
    ctx.databases[1] = {2, "MAST", 2, 4, "MASTER"};
  }
  testing::TestEnv env;
  // Must stay declared after env: members are initialised in the order of declaration, and this
  // reference is bound through env, which has to be constructed by then.
  Context& ctx = env.ctx;
};

TEST_F(FileNames, DirectoriesByDatabaseSet) {
  EXPECT_EQ(PathOfNumber(ctx, 0), "C:");
  EXPECT_EQ(PathOfNumber(ctx, 13), "C:\\KAV20\\");
  EXPECT_EQ(PathOfNumber(ctx, 5), "C:");  // an empty path is the current drive
  EXPECT_EQ(FileDirectory(ctx, 2, 1), "B:");
  EXPECT_EQ(FileDirectory(ctx, 2, 0), "A:\\START\\");
  EXPECT_EQ(FileDirectory(ctx, 8, 0), "C:\\KAV20\\");
  EXPECT_EQ(FileDirectory(ctx, 21, 1), "C:");
}

TEST_F(FileNames, DatabaseAndReportFileNames) {
  EXPECT_EQ(DatabaseFileName(ctx, 2, 1), "B:KA1MAST.DAT");
  // The set number replaces the third character of the stored name, and the blank that pads the
  // name is dropped: KA1MAST with set 0 gives KA0MAST.DAT.
  EXPECT_EQ(DatabaseFileName(ctx, 2, 0), "A:\\START\\KA0MAST.DAT");
  EXPECT_EQ(DatabaseFileName(ctx, 21, 1), "C:KAVSITE.DAT");
  struct Case {
    float set, k90;
    const char* name;
  };
  // The letter comes from keep entries 14 and 90, not from the set argument, which is 1 in each of
  // these calls. Entry 14 at 1 gives A or B and at 0 gives C or D, the earlier letter when entry
  // 90 is 1.
  const Case cases[] = {{1, 0, "C:\\KAV20\\KAVREPB.DAT"}, {1, 1, "C:\\KAV20\\KAVREPA.DAT"},
                        {0, 0, "C:\\KAV20\\KAVREPD.DAT"}, {0, 1, "C:\\KAV20\\KAVREPC.DAT"}};
  for (const Case& c : cases) {
    SetKeepReal(ctx, 14, c.set);
    SetKeepReal(ctx, 90, c.k90);
    EXPECT_EQ(DatabaseFileName(ctx, 8, 1), c.name) << c.set << " " << c.k90;
  }
  // CurrentFileName is given no set and takes it from entry 14, which the loop above has left at
  // 0.
  SetKeepReal(ctx, 14, 1);
  EXPECT_EQ(CurrentFileName(ctx, 2), "B:KA1MAST.DAT");
  SetKeepReal(ctx, 14, 0);
  EXPECT_EQ(CurrentFileName(ctx, 2), "A:\\START\\KA0MAST.DAT");
}

}  // namespace
}  // namespace kav
