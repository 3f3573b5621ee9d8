// MBF reals both ways, 16-bit integers and the one rounding rule.
#include "common/fields.h"
#include "common/mbf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kav {
namespace {

// Built byte by byte because the vectors contain zero bytes, at which a plain string literal would
// be cut short.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  // The unsigned type matters: a negative char would be widened to int and 0xFF would print as
  // FFFFFFFF, which does not fit the buffer of two digits, a blank and the NUL.
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

struct Vector {
  float value;
  std::string bytes;
};

TEST(Mbf, KnownVectorsBothWays) {
  // The mantissa comes low byte first, the sign is the top bit of the third byte and the exponent
  // is last. 10 is 0.625 x 2^4: the exponent byte is 0x80 + 4 = 0x84, and the mantissa's top byte
  // 0xA0 loses its leading 1, which is implied, leaving 0x20.
  const Vector vectors[] = {
      {1.0f, Bytes({0x00, 0x00, 0x00, 0x81})},       {0.5f, Bytes({0x00, 0x00, 0x00, 0x80})},
      {2.0f, Bytes({0x00, 0x00, 0x00, 0x82})},       {-1.0f, Bytes({0x00, 0x00, 0x80, 0x81})},
      {10.0f, Bytes({0x00, 0x00, 0x20, 0x84})},      {100.0f, Bytes({0x00, 0x00, 0x48, 0x87})},
      {9999999.0f, Bytes({0x7F, 0x96, 0x18, 0x98})}, {3.14159265f, Bytes({0xDB, 0x0F, 0x49, 0x82})},
      {0.1f, Bytes({0xCD, 0xCC, 0x4C, 0x7D})},       {1e7f, Bytes({0x80, 0x96, 0x18, 0x98})},
      {1e15f, Bytes({0xA9, 0x5F, 0x63, 0xB2})},      {-1e15f, Bytes({0xA9, 0x5F, 0xE3, 0xB2})},
      {0x1.fffffep126f, Bytes({0xFF, 0xFF, 0x7F, 0xFF})},   // the largest MBF value
      {-0x1.fffffep126f, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {0x1p-128f, Bytes({0x00, 0x00, 0x00, 0x01})},         // the smallest, a float subnormal
      {0x1p-127f, Bytes({0x00, 0x00, 0x00, 0x02})},
      {0.0f, Bytes({0x00, 0x00, 0x00, 0x00})},
  };
  for (const Vector& v : vectors) {
    // Starts false so that the test fails if FloatToMbf does not set it; the overflow test starts
    // it at true for the same reason.
    bool ok = false;
    EXPECT_EQ(Hex(FloatToMbf(v.value, &ok)), Hex(v.bytes)) << v.value;
    EXPECT_TRUE(ok) << v.value;
    EXPECT_EQ(MbfToFloat(v.bytes), v.value) << Hex(v.bytes);
  }
  EXPECT_FLOAT_EQ(MbfToFloat("ABCD"), 6.615626e-19f);
}

TEST(Mbf, ExponentZeroReadsZeroAndShortInputIsZeroFilled) {
  EXPECT_EQ(MbfToFloat(Bytes({0xFF, 0xFF, 0xFF, 0x00})), 0.0f);
  EXPECT_EQ(MbfToFloat(Bytes({0x12, 0x34, 0x56})), 0.0f);
  EXPECT_EQ(MbfToFloat(""), 0.0f);
  EXPECT_EQ(MbfToFloat(Bytes({0x00, 0x00, 0x00, 0x81, 0x55})), 1.0f);  // extra bytes ignored
}

TEST(Mbf, TooSmallBecomesZeroTooLargeIsReported) {
  // Half the smallest MBF value, the smallest float and -0 all become four zero bytes, without a
  // sign, and this still counts as success.
  for (float tiny : {0x1p-129f, -0x1p-129f, std::numeric_limits<float>::denorm_min(), -0.0f}) {
    bool ok = false;
    EXPECT_EQ(FloatToMbf(tiny, &ok), std::string(4, '\0')) << tiny;
    EXPECT_TRUE(ok);
  }
  const std::string largest = Bytes({0xFF, 0xFF, 0x7F, 0xFF});
  const std::string lowest = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
  const float inf = std::numeric_limits<float>::infinity();
  // 2^127 is the first float above the range. Values beyond it are held at the largest MBF value
  // of their own sign, NaN at the positive one, and ok reports the loss.
  const Vector overflows[] = {{0x1p127f, largest},
                              {std::numeric_limits<float>::max(), largest},
                              {inf, largest},
                              {-0x1p127f, lowest},
                              {-inf, lowest},
                              {std::numeric_limits<float>::quiet_NaN(), largest}};
  for (const Vector& v : overflows) {
    bool ok = true;
    EXPECT_EQ(Hex(FloatToMbf(v.value, &ok)), Hex(v.bytes)) << v.value;
    EXPECT_FALSE(ok) << v.value;
  }
}

// Every float in the MBF range survives the trip through MBF bit for bit, and every MBF value
// with an exponent of 3 or more survives the trip through float.
TEST(Mbf, RoundTripsAcrossTheRange) {
  // Runs over bit patterns from the smallest normal float up to, but not including, 2^127. The odd
  // step changes low and high mantissa bits alike, and each pattern is tried with both signs.
  for (std::uint32_t bits = 0x00800000u; bits < 0x7F000000u; bits += 0x00012345u) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const std::uint32_t b = bits | sign;
      float f;
      // Copies the bits instead of casting the pointer, which the aliasing rules forbid.
      std::memcpy(&f, &b, sizeof f);
      bool ok = false;
      const std::string m = FloatToMbf(f, &ok);
      ASSERT_TRUE(ok) << f;
      ASSERT_EQ(MbfToFloat(m), f) << f;
      ASSERT_EQ(FloatToMbf(MbfToFloat(m)), m) << Hex(m);
    }
  }
}

TEST(Int16, LittleEndianBothWays) {
  EXPECT_EQ(Int16Bytes(-1), Bytes({0xFF, 0xFF}));
  EXPECT_EQ(Int16Bytes(0x1234), Bytes({0x34, 0x12}));
  EXPECT_EQ(Int16Bytes(-32768), Bytes({0x00, 0x80}));
  EXPECT_EQ(Int16At(Bytes({0x00, 0x34, 0x12}), 1), 0x1234);
  EXPECT_EQ(Int16At(Bytes({0xFE, 0xFF}), 0), -2);
  EXPECT_EQ(Int16At(Bytes({0x34}), 0), 0x34);  // the missing high byte reads 0
  // A position past the end reads 0 for both bytes.
  EXPECT_EQ(Int16At(Bytes({0x34}), 5), 0);
}

TEST(Rounding, HalfAwayFromZeroSaturatedTo16Bits) {
  struct Case {
    double x;
    std::int16_t expected;
    bool overflow;
  };
  // Range is judged after rounding: 32767.4 rounds to 32767 and fits, while 32767.5 rounds to
  // 32768 and is held at 32767 with overflow set. NaN gives 0 and also counts as overflow.
  // 0.49999997 must stay 0, though adding 0.5 to it in single precision would give 1.
  const Case cases[] = {
      {2.5, 3, false},         {-2.5, -3, false},        {3.5, 4, false},
      {0.49999997, 0, false},  {-0.5, -1, false},        {1.4999, 1, false},
      {32767.4, 32767, false}, {32767.5, 32767, true},   {-32768.4, -32768, false},
      {-32768.5, -32768, true}, {1e10, 32767, true},     {-1e10, -32768, true},
      {std::nan(""), 0, true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so RoundToInt16 has to write it in both
    // outcomes.
    bool overflow = !c.overflow;
    EXPECT_EQ(RoundToInt16(c.x, &overflow), c.expected) << c.x;
    EXPECT_EQ(overflow, c.overflow) << c.x;
  }
  EXPECT_EQ(RoundHalfAway(-1.5), -2.0);
  // RoundHalfAway itself has no 16-bit limit; only RoundToInt16 holds the value in range.
  EXPECT_EQ(RoundHalfAway(100000.5), 100001.0);
}

}  // namespace
}  // namespace kav
