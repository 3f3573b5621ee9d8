// Clean-up of typed text, typed numbers, numbers read in sequence, number texts, field fitting,
// allowed characters and code sequences.
#include "input/gutlpkg.h"
#include "input/gutlpkg_registers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/numtext.h"

namespace kav {
namespace {

using namespace std::string_literals;

// The limit the cases expect for huge input: sixty nines or 1e99 come back as this finite number,
// with their sign kept, and not as infinity. It is about half of the largest float, so a test for
// float infinity alone would miss values between the two.
constexpr float kLargest = 1.70141173e38f;

// Builds a context with the start-up number settings. The cases call it afresh so that an error
// code, a changed switch or a moved scan position cannot leak from one case into the next.
Context Fresh() {
  Context ctx;
  InitNumberSettings(ctx);
  return ctx;
}

// Ties a code to its exact message, so a case lists just the code. A code missing here gives "?",
// which makes the message comparison fail instead of passing unnoticed.
std::string MessageOf(int code) {
  switch (code) {
    case 0: return "";
    case 3: return "Illegal entry";
    case 4: return "Decimal point not allowed";
    case 5: return "Too many digits after decimal point";
    case 23: return "Numbers in code sequence must be between 0 and 255";
    case 25: return "Illegal character in Code Sequence";
    default: return "?";
  }
}

TEST(NumberSettings, StartUpValues) {
  Context ctx;
  // These three fields are set to other values first, so the checks below prove that start-up
  // writes them and does not merely rely on the defaults of a new context.
  ctx.num.lookalikes = false;
  ctx.num.grouping = false;
  ctx.num.defaultDigits = 3;
  InitNumberSettings(ctx);
  EXPECT_FLOAT_EQ(ctx.num.compareTolerance, 0.0000005f);
  EXPECT_FLOAT_EQ(ctx.num.roundTolerance, 0.001f);
  EXPECT_EQ(ctx.num.defaultDigits, 7);
  EXPECT_TRUE(ctx.num.lookalikes);
  EXPECT_TRUE(ctx.num.grouping);
}

TEST(TextCleanUp, BlanksNulsAndTabsAndCase) {
  struct Case {
    std::string in, trimmed, trailing, removed;
  };
  // NUL and tab count as blanks just like the space, and the s suffix keeps the NULs inside the
  // literals. In the first case trimming strips both ends but keeps the blank between a and b,
  // trailing trim leaves the front alone, and removal gives "ab".
  const Case cases[] = {
      {" \t\0a b\0\t "s, "a b", " \t\0a b"s, "ab"},
      {" \t\0 "s, "", "", ""},
      {"", "", "", ""},
      {"x", "x", "x", "x"},
  };
  for (const Case& c : cases) {
    Context ctx = Fresh();
    ctx.record = c.in;
    TrimBlanks(ctx);
    EXPECT_EQ(ctx.record, c.trimmed);
    // The routines change the record in place, so the input is put back before the next one runs.
    ctx.record = c.in;
    TrimTrailingBlanks(ctx);
    EXPECT_EQ(ctx.record, c.trailing);
    ctx.record = c.in;
    RemoveBlanks(ctx);
    EXPECT_EQ(ctx.record, c.removed);
  }
  Context ctx = Fresh();
  // The backquote and the brace sit directly before a and after z in ASCII, so they catch a range
  // that is one too wide. Bytes above 127 must pass unchanged.
  ctx.record = "az`{\xe9\x81@Z1"s;
  UpperCaseText(ctx);
  EXPECT_EQ(ctx.record, "AZ`{\xe9\x81@Z1"s);
}

// The record holds the typed text and the second argument sets the decimals allowed: 0 refuses a
// point with code 4, 2 refuses a third decimal with code 5, and -7 sets no such limit for 3.14159.
// The number arrives in ctx.value.
TEST(ParseNumberEntry, AnswersAndRefusals) {
  struct Case {
    std::string text;
    float decimals;
    int code;
    float value;
  };
  // Look-alike letters count as digits, so "ib" reads as 18. An empty answer and a lone minus are
  // zero, but a lone plus or a lone comma is refused. "1.2.3" shows the order of the checks: with
  // no decimals allowed the point itself is refused with code 4, and with two allowed the second
  // point makes it code 3.
  const Case cases[] = {
      {"12", 0, 0, 12},         {"12.5", 0, 4, 0},       {"O1", 0, 0, 1},
      {"1,000", 0, 0, 1000},    {"+7", 0, 0, 7},         {"+", 0, 3, 0},
      {"1E5", 0, 3, 0},         {"", 0, 0, 0},           {"-", 0, 0, 0},
      {"3.14", 2, 0, 3.14f},    {"3.141", 2, 5, 0},      {"1.2.3", 2, 3, 0},
      {"3.14159", -7, 0, 3.14159f}, {"1.2.3", 0, 4, 0},  {"  -12\t", 0, 0, -12},
      {"-.5", 1, 0, -0.5f},     {"ib", 0, 0, 18},        {"1 2", 0, 3, 0},
      {",", 0, 3, 0},           {"--1", 0, 3, 0},        {"12.", 2, 0, 12},
      {std::string(60, '9'), 0, 0, kLargest},
      {"-" + std::string(60, '9'), 0, 0, -kLargest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answer [" + c.text + "] decimals " + std::to_string(c.decimals));
    Context ctx = Fresh();
    // Neither zero nor an expected result, so the cases that answer 0 show that the value was
    // really written.
    ctx.value = 99;
    ctx.record = c.text;
    ParseNumberEntry(ctx, c.decimals);
    EXPECT_EQ(ctx.errorCode, c.code);
    // After a refusal the value is left unchecked, so the value column of those cases means
    // nothing.
    if (c.code != 0) {
      EXPECT_EQ(ctx.errorMessage, MessageOf(c.code));
    } else {
      EXPECT_FLOAT_EQ(ctx.value, c.value);
    }
  }
}

// The parse writes its cleaned text back over the answer: blanks at the ends go, the letter o is
// raised to a capital and then becomes the digit 0. A caller that needs the text as typed must
// keep a copy.
TEST(ParseNumberEntry, LeavesTheCleanedAnswer) {
  Context ctx = Fresh();
  ctx.record = "  o1 ";
  ParseNumberEntry(ctx, 0);
  EXPECT_EQ(ctx.record, "01");
}

TEST(FixDigitLookalikes, ByTheSwitches) {
  Context ctx = Fresh();
  std::string t = "OQDCILB,o1,2";
  FixDigitLookalikes(ctx, t);
  EXPECT_EQ(t, "0000118o12");
  ctx.num.lookalikes = false;
  ctx.num.grouping = false;
  t = "OQDCILB,o1,2";
  FixDigitLookalikes(ctx, t);
  EXPECT_EQ(t, "OQDCILB,o1,2");
}

// Scan positions count from 1. A successful read moves the position past the number and the blanks
// after it, ready for the next read; the position after a refusal is not checked.
TEST(ReadNumberAt, ReadsFromTheScanPosition) {
  struct Case {
    std::string record;
    int from;
    bool lookalikes, grouping;
    int code;
    float value;
    int next;
  };
  // In "  12 /34" the digits stand at 3 and 4, the blank at 5 is skipped too, and the next
  // position is 6, the slash. Reading on from 7 gives 34 and position 9, one past the end.
  // Positions count the characters of the record as it stands, so "1,234x" moves to 6 although the
  // comma is not part of the number.
  const Case cases[] = {
      {"  12 /34", 1, true, true, 0, 12, 6},
      {"  12 /34", 7, true, true, 0, 34, 9},
      {"12", 0, true, true, 3, 0, 0},
      {"12", 3, true, true, 3, 0, 0},
      {"12   ", 3, true, true, 3, 0, 0},  // only blanks left
      {"/3", 1, true, true, 3, 0, 0},
      {"1,234x", 1, true, true, 0, 1234, 6},
      {"1,234", 1, true, false, 0, 1, 2},
      {"1O", 1, true, true, 0, 10, 3},
      {"O", 1, false, true, 3, 0, 0},
      {"\t5", 1, true, true, 3, 0, 0},  // only the blank itself is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.record + "] from " + std::to_string(c.from));
    Context ctx = Fresh();
    ctx.num.lookalikes = c.lookalikes;
    ctx.num.grouping = c.grouping;
    ctx.record = c.record;
    ctx.num.scanPosition = c.from;
    ReadNumberAt(ctx);
    EXPECT_EQ(ctx.errorCode, c.code);
    if (c.code == 0) {
      EXPECT_FLOAT_EQ(ctx.value, c.value);
      EXPECT_EQ(ctx.num.scanPosition, c.next);
    } else {
      EXPECT_EQ(ctx.errorMessage, "Illegal entry");
    }
  }
}

// Zero or more decimals means that many places, and a negative count means significant digits:
// 1250 with -2 becomes 1300. Width 0 sets no limit, and a negative width limits by its size, as -4
// gives four stars.
TEST(FormatNumber, DecimalsSignificantDigitsAndWidth) {
  struct Case {
    float value, width, decimals;
    std::string text;
  };
  // Stars replace a number whose whole part, sign included, does not fit: -99 fits three
  // characters, -100 does not. Decimals are cut instead, so 12.345 in width 3 gives "12", without
  // a bare point at the end. Halves round away from zero.
  const Case cases[] = {
      {12.7f, 0, 0, "13"},
      {0.5f, 0, 0, "1"},
      {-0.5f, 0, 0, "-1"},
      {9.96f, 0, 1, "10.0"},
      {1234.5f, 0, 2, "1234.50"},
      {12, 0, 2, "12.00"},
      {12, 0, -7, "12"},
      {1250, 0, -2, "1300"},
      {999, 3, 0, "999"},
      {1000, 3, 0, "***"},
      {-99, 3, 0, "-99"},
      {-100, 3, 0, "***"},
      {12.345f, 3, 2, "12"},
      {0, 0, -7, "0"},
      {0, 0, 2, "0.00"},
      {2.5f, 0, 0, "3"},
      {-2.5f, 0, 0, "-3"},
      // Rounded on the digits of the 7-digit text: 1.005 is 1.00499999... inside.
      {1.005f, 0, 2, "1.01"},
      {0.125f, 0, 2, "0.13"},
      {0.5f, 0, -7, "0.5"},
      {-1.5f, 0, -7, "-1.5"},
      {1e15f, 0, -7, "1000000000000000"},
      {-1e15f, 0, -7, "-1000000000000000"},
      {1.5e7f, 0, 0, "15000000"},
      {12345678, 0, -7, "12345680"},
      {1.1e-7f, 0, 9, "0.000000110"},
      {0.0004f, 0, 2, "0.00"},
      {123456, -4, 0, "****"},
      {-5, 2, 0, "-5"},
      {5, 0, -1, "5"},
      // Rounding that gains a digit is checked against the width as written.
      {999.6f, 3, 0, "***"},
      // A value that rounds to zero shows no sign.
      {-0.4f, 0, 0, "0"},
      {-0.001f, 0, 2, "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " width " + std::to_string(c.width) + " decimals " +
                 std::to_string(c.decimals));
    Context ctx = Fresh();
    ctx.value = c.value;
    FormatNumber(ctx, c.width, c.decimals);
    EXPECT_EQ(ctx.record, c.text);
    // Formatting must leave the value register as it was; just the record receives the text.
    EXPECT_FLOAT_EQ(ctx.value, c.value);
  }
}

TEST(FormatNumber, ValuesOutsideTheStoredRangeAreWrittenAsTheLargest) {
  Context ctx = Fresh();
  // Infinity is written as the largest stored number in seven significant digits, 1701412 and 32
  // zeros. A value that is not a number is written as 0.
  ctx.value = INFINITY;
  FormatNumber(ctx, 0, 0);
  EXPECT_EQ(ctx.record, "1701412" + std::string(32, '0'));
  ctx.value = NAN;
  FormatNumber(ctx, 0, 0);
  EXPECT_EQ(ctx.record, "0");
  ctx.value = 1;
  FormatNumber(ctx, 5, 1e30f);  // any decimals: the width cuts the text
  EXPECT_EQ(ctx.record, "1.000");
}

// Unlike the entry parse, this reader refuses nothing: it takes the number at the front and
// ignores the rest, so "1-2" gives 1 and "e5" gives 0. Exponents are understood, and too large
// ones are clamped.
TEST(NumberHelpers, LeadingValueAndPlainText) {
  const std::pair<std::string, float> values[] = {
      {"3", 3},       {"1e", 1},      {"1e5", 100000}, {"+-", 0},   {"e5", 0},
      {"1-2", 1},     {"-1.5e+1", -15}, {".5", 0.5f},  {"1e99", kLargest},
      {"-1e99", -kLargest}, {"1e-99", 0}, {"", 0},     {".", 0},    {"5.", 5},
  };
  for (const auto& [text, v] : values) {
    EXPECT_FLOAT_EQ(LeadingDecimalValue(text), v) << text;
  }
  // The plain text has no exponent, however large or small the number, and keeps seven significant
  // digits: 12345678 comes out as 12345680.
  const std::pair<float, std::string> texts[] = {
      {1.5e7f, "15000000"}, {1.1e-7f, "0.00000011"}, {0.5f, "0.5"},
      {-1e15f, "-1000000000000000"}, {12345678, "12345680"}, {0, "0"}, {-2, "-2"},
  };
  for (const auto& [v, text] : texts) EXPECT_EQ(PlainNumberText(v), text) << v;
}

TEST(JustifyText, FitsTheTextToTheWidth) {
  struct Case {
    std::string fill;
    float width;
    std::string text, result, fillAfter;
  };
  // A positive width pads on the right and a negative one on the left: "42" at -5 with fill "0"
  // gets three zeros in front. Too long a text loses its right end under both signs. The fill
  // setting is normalised in passing, "" to a blank and "XY" to "X", but width 0 touches neither
  // text nor fill.
  const Case cases[] = {
      {"0", -5, "42", "00042", "0"},  {"", 3, "ABCDE", "ABC", " "},
      {"", 3, "AB", "AB ", " "},      {"", -3, "ABCDE", "ABC", " "},
      {"*", 0, "AB", "AB", "*"},      {"XY", 4, "A", "AXXX", "X"},
      {"", -2, "", "  ", " "},
  };
  for (const Case& c : cases) {
    Context ctx = Fresh();
    ctx.num.fill = c.fill;
    ctx.record = c.text;
    JustifyText(ctx, c.width);
    EXPECT_EQ(ctx.record, c.result) << c.text << " " << c.width;
    EXPECT_EQ(ctx.num.fill, c.fillAfter);
  }
}

TEST(CheckAllowedCharacters, CollectsEachRefusedCharacterOnce) {
  struct Case {
    std::string allowed, text;
    int code;
    std::string message;
  };
  // The text is compared in capitals but the record keeps its own case. For "abxyx", a and b pass,
  // then X and Y are listed in order of appearance and the second x is not repeated. An empty
  // allowed list switches the check off.
  const Case cases[] = {
      {"ABC", "abxyx", 10, "Illegal character(s) entered: XY"},
      {"ABC", "cab", 0, ""},
      {"", "xyz", 0, ""},
      {"ABC", "", 0, ""},
      {"ABC", "A\tB\xe9"s, 10, "Illegal character(s) entered: \t\xe9"s},
  };
  for (const Case& c : cases) {
    Context ctx = Fresh();
    ctx.record = c.text;
    CheckAllowedCharacters(ctx, c.allowed);
    EXPECT_EQ(ctx.errorCode, c.code) << c.text;
    EXPECT_EQ(ctx.errorMessage, c.message);
    EXPECT_EQ(ctx.record, c.text);
  }
}

TEST(ParseCodeSequence, CodesToBytes) {
  struct Case {
    std::string text;
    int code;
    std::string bytes;
  };
  // Each number becomes one byte, 27 and 69 giving hex 1b and 45. A minus between two numbers
  // separates them, but one at the front is refused. A missing number, as in "27,,69" or "27,", is
  // code 25, and one over 255 is code 23. An empty text is accepted, blanks alone are not.
  const Case cases[] = {
      {"27,69", 0, "\x1b\x45"},  {"27 69", 0, "\x1b\x45"},  {"27/69", 0, "\x1b\x45"},
      {"27 - 69", 0, "\x1b\x45"}, {"0;255", 0, "\0\xff"s},   {"1O", 0, "\x0a"},
      {"", 0, ""},               {"27,,69", 25, ""},         {"27,", 25, ""},
      {"300", 23, ""},           {"27 E", 25, ""},           {"-1", 25, ""},
      {"27 1000", 23, ""},       {"   ", 25, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    Context ctx = Fresh();
    ctx.record = c.text;
    ParseCodeSequence(ctx);
    EXPECT_EQ(ctx.errorCode, c.code);
    if (c.code != 0) {
      EXPECT_EQ(ctx.errorMessage, MessageOf(c.code));
    }
    // The bytes column is empty for the refused cases: a refusal clears the record, so no
    // half-converted sequence is left behind.
    EXPECT_EQ(ctx.record, c.bytes);
    EXPECT_TRUE(ctx.num.grouping);
  }
}

TEST(ParseCodeSequence, GivesTheGroupingSwitchBack) {
  for (bool grouping : {true, false}) {
    // One text for each way out: accepted, refused for its form, and refused for its range. The
    // comma separates codes here, while with grouping on it would join 27,69 into 2769, so the
    // switch must come back to the caller's setting on each path.
    for (const char* text : {"27,69", "27,,69", "300"}) {
      Context ctx = Fresh();
      ctx.num.grouping = grouping;
      ctx.record = text;
      ParseCodeSequence(ctx);
      EXPECT_EQ(ctx.num.grouping, grouping) << text;
    }
  }
  Context ctx = Fresh();
  ctx.record = "27,69";
  ParseCodeSequence(ctx);
  ctx.record = "1,234";
  ParseNumberEntry(ctx, 0);
  EXPECT_EQ(ctx.errorCode, 0);
  EXPECT_FLOAT_EQ(ctx.value, 1234);
}

TEST(CodeSequenceToText, BytesToCodes) {
  // Each code is right-aligned in three characters with one blank between codes, so hex 1b 45
  // gives " 27  69". The routine also clears an error code left from earlier, the 7 set below.
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b\x45", " 27  69"}, {"\xff\0\x07"s, "255   0   7"}, {"", ""}, {"\x05", "  5"}};
  for (const auto& [bytes, text] : cases) {
    Context ctx = Fresh();
    ctx.errorCode = 7;
    ctx.record = bytes;
    CodeSequenceToText(ctx);
    EXPECT_EQ(ctx.record, text);
    EXPECT_EQ(ctx.errorCode, 0);
  }
}

// Strange and long texts: every routine answers or refuses with its message.
TEST(NumberRoutines, StrangeTextsAreAnsweredOrRefused) {
  std::string controls;
  for (int c = 0; c < 32; ++c) controls += static_cast<char>(c);
  std::string high;
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  const std::vector<std::string> texts = {
      std::string(1000, '9'), "." + std::string(999, '9'), std::string(1000, ','),
      controls, high, "1e99999", std::string(1000, ' ') + "7", "9,9,9,9" + std::string(500, '9'),
  };
  for (const std::string& t : texts) {
    Context ctx = Fresh();
    // The context is shared by these calls, so the record is filled again before each one, as the
    // parse overwrites it.
    for (float decimals : {0.0f, 2.0f, -7.0f}) {
      ctx.record = t;
      ParseNumberEntry(ctx, decimals);
      // An infinite value with code 0 fails here, and so does a refusal that gives no message.
      EXPECT_TRUE(ctx.errorCode == 0 ? std::isfinite(ctx.value) : !ctx.errorMessage.empty());
    }
    ctx.record = t;
    ParseCodeSequence(ctx);
    EXPECT_TRUE(ctx.errorCode == 0 || !ctx.errorMessage.empty());
    ctx.record = t;
    ctx.num.scanPosition = 1;
    ReadNumberAt(ctx);
    EXPECT_TRUE(ctx.errorCode == 0 ? std::isfinite(ctx.value) : !ctx.errorMessage.empty());
  }
}

}  // namespace
}  // namespace kav
