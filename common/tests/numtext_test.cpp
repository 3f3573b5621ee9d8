// Numbers printed the way BASIC prints them.
#include "common/numtext.h"

#include <gtest/gtest.h>

namespace kav {
namespace {

TEST(BasicStr, FixedAndENotation) {
  struct Case {
    float v;
    const char* text;
  };
  // Plain digits are used as long as seven of them are enough. 9999999 fits but 10000000 turns
  // into 1E+07; 1.1e-06 needs seven decimals and stays .0000011, while 1.1e-07 would need eight
  // and turns into 1.1E-07. In the tie cases rounding to even would give 1234568, so they tell the
  // two rules apart.
  const Case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {1.0f, " 1"},
      {-1.5f, "-1.5"},
      {100.0f, " 100"},
      {123.456f, " 123.456"},
      {0.1f, " .1"},
      {0.5f, " .5"},
      {-0.001f, "-.001"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {0.001f, " .001"},
      {2.5e-05f, " .000025"},
      {1.1e-06f, " .0000011"},
      {1e-07f, " .0000001"},
      {1.1e-07f, " 1.1E-07"},
      {1e-08f, " 1E-08"},
      {1e15f, " 1E+15"},
      {-1e15f, "-1E+15"},
      {0x1.fffffep126f, " 1.701412E+38"},
      {0x1p-128f, " 2.938736E-39"},
      // An exact tie at the 7th digit rounds half away from zero.
      {1234568.5f, " 1234569"},
      {-1234568.5f, "-1234569"},
  };
  for (const Case& c : cases) EXPECT_EQ(BasicStr(c.v), c.text) << c.v;
}

TEST(BasicStr, MessageAndItemForms) {
  // The minus sign takes the place of the leading blank.
  EXPECT_EQ(NumText(5.0f), " 5");
  EXPECT_EQ(NumText(-5.0f), "-5");
  EXPECT_EQ(NumItem(1.0f), " 1 ");
  EXPECT_EQ(NumItem(-2.25f), "-2.25 ");
}

}  // namespace
}  // namespace kav
