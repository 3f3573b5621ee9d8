// Typespecs and the validation of typed answers: the system's own typespecs, every message, and
// the settings that validation reads.
#include "input/vfmtpkg.h"
#include "input/vfmtpkg_registers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/mbf.h"
#include "input/gutlpkg.h"

namespace kav {
namespace {

using namespace std::string_literals;

// The limit used, with either sign, where a typespec names no minimum or maximum. It is a real
// limit: fifty nines are refused against it, and it is written out in full in that message.
constexpr float kOpen = 1e15f;

// A context with the typespec tables, started as the program starts them.
struct Started {
  // Both members exist before this body runs, so the typespec object is already tied to the
  // context when the tables are filled. It is made from ctx and must stay declared after it.
  Started() {
    InitNumberSettings(ctx);
    InitTypespecTables(ctx);
    InitTypespecLimits(ctx);
  }
  Context ctx;
  Typespecs typespecs{ctx};
};

// The routine takes the typespec from the record and leaves its result in ctx.field.
void Parse(Context& ctx, const std::string& spec) {
  ctx.record = spec;
  ParseTypespec(ctx);
}

// The record carries the typespec first and the answer second, so the answer can be put there just
// after the parse. ValidateEntry takes its rules from the field that the parse filled. A failed
// ASSERT_EQ leaves this helper alone, not the test that called it.
void Validate(Context& ctx, const std::string& spec, const std::string& answer) {
  Parse(ctx, spec);
  ASSERT_EQ(ctx.errorCode, 0) << spec;
  ctx.record = answer;
  ctx.errorCode = 0;
  ValidateEntry(ctx);
}

// Stored numbers are compared as bytes in Microsoft binary format, so an expected result must
// match exactly and not just nearly.
std::string R(float v) { return FloatToMbf(v); }
// Builds the stored form of dates and times, one byte for each part. A list is used because a
// string literal would end at a zero byte, as in midnight.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// ---- typespecs ----

struct SpecCase {
  std::string spec;
  char type;
  // Width 0 means no limit on the length, and decimals of -7 means that the number of decimals is
  // not restricted.
  float width, minimum, maximum, decimals;
  std::string chars, help;
};

void ExpectField(const Context& ctx, const SpecCase& c) {
  const FieldDescription& f = ctx.field;
  EXPECT_EQ(f.type, c.type);
  EXPECT_FLOAT_EQ(f.width, c.width);
  EXPECT_FLOAT_EQ(f.minimum, c.minimum);
  EXPECT_FLOAT_EQ(f.maximum, c.maximum);
  EXPECT_FLOAT_EQ(f.decimals, c.decimals);
  EXPECT_EQ(f.chars, c.chars);
  EXPECT_EQ(f.help, c.help);
}

TEST(ParseTypespec, WorkedExamplesAndGrammar) {
  // "%3>0<255(N)" splits into type %, width 3, minimum 0, maximum 255 and switch N. In brackets
  // the first bar divides characters from help, so later bars belong to the help, and a second
  // bracket replaces both parts of the first. Limits may come in either order, a bare > means 0,
  // and a semicolon ends the typespec. With no decimals given, # gets -7 and % gets 0.
  const SpecCase cases[] = {
      {"N2(:)", 'N', 2, -kOpen, kOpen, 0, ":", ""},
      {"N40(\\)", 'N', 40, -kOpen, kOpen, 0, "\\", ""},
      {"N60(!\\:.)", 'N', 60, -kOpen, kOpen, 0, "!\\:.", ""},
      {"%3>0<255(N)", '%', 3, 0, 255, 0, "N", ""},
      {"E1(EFH|E=Existing, F=Floppy, H=Hard-disk)", 'E', 1, -kOpen, kOpen, 0, "EFH",
       "E=Existing, F=Floppy, H=Hard-disk"},
      {"I", 'I', 0, -kOpen, kOpen, 0, "", ""},
      {"Y3", 'Y', 3, -kOpen, kOpen, 0, "", ""},
      {"$2", '$', 2, -kOpen, kOpen, 0, "", ""},
      {"n2(:)", 'N', 2, -kOpen, kOpen, 0, ":", ""},
      {"#", '#', 0, -kOpen, kOpen, -7, "", ""},
      {"#.0", '#', 0, -kOpen, kOpen, 0, "", ""},
      {"#8.2", '#', 8, -kOpen, kOpen, 2, "", ""},
      {"%>-1.5<2.5e1", '%', 0, -1.5f, 25, 0, "", ""},
      {"%3 >0, <255 ,(N)", '%', 3, 0, 255, 0, "N", ""},
      {"$(AB|one)(CD|two)", '$', 0, -kOpen, kOpen, 0, "CD", "two"},
      {"$(AB|one)(CD)", '$', 0, -kOpen, kOpen, 0, "CD", ""},
      {"$(a|b|c)", '$', 0, -kOpen, kOpen, 0, "a", "b|c"},
      {"$>(X)", '$', 0, 0, kOpen, 0, "X", ""},
      {"L<8>1", 'L', 0, 1, 8, 0, "", ""},
      {"A10;(no closing", 'A', 10, -kOpen, kOpen, 0, "", ""},
      {"$1e1", '$', 10, -kOpen, kOpen, 0, "", ""},
      {"$5x<3", '$', 5, -kOpen, 3, 0, "", ""},  // a stray character is passed over
      {"", 0, 0, -kOpen, kOpen, 0, "", ""},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.spec);
    Started started;
    Context& ctx = started.ctx;
    // Parsing reads several numbers but must leave the value register alone, so a mark is set here
    // and checked below.
    ctx.value = 42;
    Parse(ctx, c.spec);
    EXPECT_EQ(ctx.errorCode, 0);
    EXPECT_EQ(ctx.errorMessage, "");
    EXPECT_FLOAT_EQ(ctx.value, 42);
    ExpectField(ctx, c);
  }
}

TEST(ParseTypespec, FailuresAndWhatStaysInEffect) {
  Started started;
  Context& ctx = started.ctx;
  // The bracket is never closed. Width and minimum were read before the fault and stay in the
  // field, but the unfinished "abc" is not kept.
  Parse(ctx, "$5>2(abc");
  EXPECT_EQ(ctx.errorCode, -1);
  EXPECT_EQ(ctx.errorMessage, "Closing paren needed");
  ExpectField(ctx, {"", '$', 5, 2, kOpen, 0, "", ""});

  Parse(ctx, "N2(:)");
  // An unknown type is refused before anything is stored, so the field still describes N2(:) from
  // the line above.
  Parse(ctx, "Q5(X)");
  EXPECT_EQ(ctx.errorCode, -1);
  EXPECT_EQ(ctx.errorMessage, "Unknown type");
  ExpectField(ctx, {"", 'N', 2, -kOpen, kOpen, 0, ":", ""});

  // The type must be the very first character: a blank or NUL in front of a valid N is not
  // skipped.
  for (const std::string& spec : {"1"s, " N"s, "\xe9"s, "\0N"s}) {
    Parse(ctx, spec);
    EXPECT_EQ(ctx.errorMessage, "Unknown type") << spec;
  }
  // A later successful parse clears the message.
  Parse(ctx, "Y");
  EXPECT_EQ(ctx.errorCode, 0);
  EXPECT_EQ(ctx.errorMessage, "");
}

TEST(PrepareFieldType, CompletesYesNoConfirmationAndRealTypes) {
  // Y is forced to NY and its own help, whatever the typespec says. V keeps characters it was
  // given, and uses them as help when there is none. B loses its decimals setting, so ".2" becomes
  // -7.
  const SpecCase cases[] = {
      {"Y(AB|xx)", 'Y', 0, -kOpen, kOpen, 0, "NY", "Yes or No"},
      {"V(AB)", 'V', 0, -kOpen, kOpen, 0, "AB", "AB"},
      {"V", 'V', 0, -kOpen, kOpen, 0, "NY", "Yes or No"},
      {"V(AB|A or B)", 'V', 0, -kOpen, kOpen, 0, "AB", "A or B"},
      {"B.2", 'B', 0, -kOpen, kOpen, -7, "", ""},
      {"B", 'B', 0, -kOpen, kOpen, -7, "", ""},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.spec);
    Started started;
    Context& ctx = started.ctx;
    Parse(ctx, c.spec);
    PrepareFieldType(ctx);
    ExpectField(ctx, c);
  }
  Started started;
  Context& ctx = started.ctx;
  Parse(ctx, "L");
  PrepareFieldType(ctx);
  // The index counts from 1 and matches the place of L in the list %#B$AEYNVDT*LCI.
  EXPECT_EQ(ctx.field.typeIndex, 13);
}

// ---- validation ----

struct Case {
  std::string spec;
  std::string answer;
  int code;
  std::string message;  // when refused
  std::string stored;   // when accepted
};

// Takes the context by value and copies it again for each case, so settings made by the test reach
// all cases but no field or error passes between them. Where a caller writes Started().ctx, the
// temporary lives until this call has returned.
void RunCases(Context ctx, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec + " answer [" + c.answer + "]");
    Context each = ctx;
    Validate(each, c.spec, c.answer);
    EXPECT_EQ(each.errorCode, c.code);
    if (c.code == 0) {
      EXPECT_EQ(each.errorMessage, "");
      EXPECT_EQ(each.record, c.stored);
    } else {
      EXPECT_EQ(each.errorMessage, c.message);
    }
  }
}

// The part after the colon is the help text of the typespec, repeated word for word.
const std::string kChoice = "Indicate choice by: E=Existing, F=Floppy, H=Hard-disk";
const std::string kPathStart = "Path must begin with \\ or .";

TEST(ValidateEntry, TheSystemsOwnTypespecs) {
  // A choice is stored as its place in the character list, counted from 0: E gives 0, F gives 1
  // and H gives 2. Yes and no follow the same rule on "NY", so no is 0 and yes is 1.
  const std::string e1 = "E1(EFH|E=Existing, F=Floppy, H=Hard-disk)";
  // For N types, blanks go, letters are raised and slashes turn into backslashes, so " c: \kav 20
  // " becomes "C:\KAV20". The characters in brackets permit a drive or a path, and "!" lets a path
  // begin with a name. For numbers, one letter from A to J, or @, recalls a register before
  // look-alikes are tried: "B" is register 2, not 8, while "O" and "L" read as 0 and 1. With (N)
  // an empty answer stays empty.
  RunCases(Started().ctx, {
      // Raw text is taken exactly as typed; only a width refuses it.
      {"I", "  a,b\t\0\xff "s, 0, "", "  a,b\t\0\xff "s},
      {"I3", " a ", 0, "", " a "},
      {"I3", "abcd", 2, "Enter up to 3 characters", ""},
      {"Y", "YES", 0, "", R(1)},
      {"Y", "y", 0, "", R(1)},
      {"Y", "yep", 0, "", R(1)},
      {"Y", "no", 0, "", R(0)},
      {"Y", " n ", 0, "", R(0)},
      {"Y", "O", 12, "Indicate choice by: Yes or No", ""},
      {"Y", "", 12, "Indicate choice by: Yes or No", ""},
      {"Y3", "yes", 0, "", R(1)},
      {"Y3", "yeah", 2, "Enter up to 3 characters", ""},
      {"$2", "aB ", 0, "", "aB"},
      {"$2", " ab", 2, "Enter up to 2 characters", ""},
      {"$2", "", 0, "", ""},
      {"N2(:)", "c", 0, "", "C"},
      {"N2(:)", "c:", 0, "", "C"},
      {"N2(:)", "", 0, "", ""},
      {"N2(:)", "AB", 28, "Illegal drive letter", ""},
      {"N2(:)", "1", 28, "Illegal drive letter", ""},
      {"N2(:)", ":C", 28, "Illegal drive letter", ""},
      {"N2(:)", "C:\\", 2, "Enter up to 2 characters", ""},
      {"N40(\\)", "\\kav20\\data", 0, "", "\\KAV20\\DATA"},
      {"N40(\\)", "/KAV20", 0, "", "\\KAV20"},
      {"N40(\\)", "C:\\KAV20", 27, "Drive letter not allowed here", ""},
      {"N40(\\)", "\\KAV.20", 10, "Illegal character(s) entered: .", ""},
      {"N40(\\)", "KAV20", 22, kPathStart, ""},
      {"N40(:\\.)", "a", 0, "", "A:"},
      {"N40(:\\.)", "D:\\KAV20", 0, "", "D:\\KAV20"},
      {"N40(:\\.)", "C:/KAV20", 0, "", "C:\\KAV20"},
      {"N40(:\\.)", "X:", 0, "", "X:"},
      {"N40(:\\.)", " c: \\kav 20 ", 0, "", "C:\\KAV20"},
      {"N40(:\\.)", "..\\KAV", 0, "", "..\\KAV"},
      {"N40(:\\.)", "KAV20", 22, kPathStart, ""},
      {"N40(:\\.)", "1:\\X", 28, "Illegal drive letter", ""},
      {"N40(:\\.)", "C\\X:", 28, "Illegal drive letter", ""},
      {"N40(:\\.)", "C:\\K*", 10, "Illegal character(s) entered: *", ""},
      {"N40(:\\.)", std::string(41, '\\'), 2, "Enter up to 40 characters", ""},
      {"N60(!\\:.)", "kav20", 0, "", "KAV20"},
      {"N60(!\\:.)", "KAV20\\DATA", 0, "", "KAV20\\DATA"},
      {"N60(!\\:.)", "AB:", 28, "Illegal drive letter", ""},
      {"N60(!\\:.)", "K?", 10, "Illegal character(s) entered: ?", ""},
      {"%3>0<255(N)", "", 0, "", ""},
      {"%3>0<255(N)", "12", 0, "", R(12)},
      {"%3>0<255(N)", " 2 5", 0, "", R(25)},
      {"%3>0<255(N)", "1O", 0, "", R(10)},
      {"%3>0<255(N)", "O", 0, "", R(0)},
      {"%3>0<255(N)", "L", 0, "", R(1)},
      {"%3>0<255(N)", "B", 0, "", ""},  // register 2, empty
      {"%3>0<255(N)", "256", 1, "Enter number between 0 and 255", ""},
      {"%3>0<255(N)", "-1", 1, "Enter number between 0 and 255", ""},
      {"%3>0<255(N)", "1234", 2, "Enter up to 3 characters", ""},
      {"%3>0<255(N)", "1.5", 4, "Decimal point not allowed", ""},
      {"%3>0<255(N)", "x", 3, "Illegal entry", ""},
      {e1, "h", 0, "", R(2)},
      {e1, "e", 0, "", R(0)},
      {e1, "F", 0, "", R(1)},
      {e1, "hard", 2, "Enter up to 1 characters", ""},
      {e1, "x", 12, kChoice, ""},
      {e1, "", 12, kChoice, ""},
  });
}

TEST(ValidateEntry, NumberSwitches) {
  // With both $ and %, one number carries two meanings: amounts are stored negative and
  // percentages positive. "$50" becomes -50 and is checked against the minimum -500, and "25" or
  // "25%" is checked against the maximum 100. A typed minus is therefore refused, and the message
  // shows the minimum without its sign.
  const std::string amount = "Enter $ amount up to 500 or % up to 100";
  // With the / switch the sign tells how a factor is used: "*3", "x3" and "3" store 3, while "/4"
  // and "\4" store -4. The range is checked on the size without the sign, so "/20" is refused
  // against 10 just like "20".
  const std::string factor = "Enter factor between 0.5 and 10";
  // E1 turns an answer starting with E into 255 and E2 into 32767, both without a range check;
  // without the switch a lone E recalls register 5. A % type with two decimals stores hundredths,
  // so 3.14 becomes 314. An empty answer counts as 0 and still has to pass the range.
  RunCases(Started().ctx, {
      {"#(E1)", "END", 0, "", R(255)},
      {"%(E2)", "e", 0, "", R(32767)},
      {"#>0<10(E1)", "E", 0, "", R(255)},  // no range check
      {"#", "EX", 3, "Illegal entry", ""},
      {"#", "E", 0, "", R(0)},  // register 5, empty
      {"#", "", 0, "", R(0)},
      {"#(B)", "", 0, "", R(0)},
      {"#>1(B)", "", 1, "Enter number between 1 and 1000000000000000", ""},
      {"#>-1.5", "-2", 1, "Enter number between -1.5 and 1000000000000000", ""},
      {"#<-1e15", "1", 1, "Enter number between -1000000000000000 and -1000000000000000", ""},
      {"#($)", "$12.50", 0, "", R(12.5f)},
      {"#($)", "12.50$", 0, "", R(12.5f)},
      {"#", "$12", 3, "Illegal entry", ""},
      {"#(%)", "25%", 0, "", R(25)},
      {"#", "25%", 3, "Illegal entry", ""},
      {"#>-500<100($%)", "$50", 0, "", R(-50)},
      {"#>-500<100($%)", "$500", 0, "", R(-500)},
      {"#>-500<100($%)", "25", 0, "", R(25)},
      {"#>-500<100($%)", "25%", 0, "", R(25)},
      {"#>-500<100($%)", "-5", 8, amount, ""},
      {"#>-500<100($%)", "$600", 8, amount, ""},
      {"#>-500<100($%)", "150", 8, amount, ""},
      {"#>.5<10(/)", "*3", 0, "", R(3)},
      {"#>.5<10(/)", "x3", 0, "", R(3)},
      {"#>.5<10(/)", "/4", 0, "", R(-4)},
      {"#>.5<10(/)", "\\4", 0, "", R(-4)},
      {"#>.5<10(/)", "3", 0, "", R(3)},
      {"#>.5<10(/)", "-4", 21, "Factor cannot be negative", ""},
      {"#>.5<10(/)", "20", 20, factor, ""},
      {"#>.5<10(/)", "/20", 20, factor, ""},
      {"#>.5<10(/)", "*0.25", 20, factor, ""},
      {"%6.2", "3.14", 0, "", R(314)},
      {"%6.2", "-2.5", 0, "", R(-250)},
      {"%6.2", "3.141", 5, "Too many digits after decimal point", ""},
      {"%6.2", "1.2.3", 3, "Illegal entry", ""},
      {"#", "3.14159", 0, "", R(3.14159f)},
      {"#", "1,234", 0, "", R(1234)},
      {"B.0", "3.14159", 0, "", R(3.14159f)},
      {"#", std::string(50, '9'), 1,
       "Enter number between -1000000000000000 and 1000000000000000", ""},
  });
}

TEST(ValidateEntry, TextChoicesMarksAndCodeSequences) {
  // These two stand on either side of a limit: help of 39 characters is shown in the message, help
  // of 40 is replaced by "Choose by first letter".
  const std::string long40(40, 'h');
  const std::string long39(39, 'h');
  // For text types > is the least length, and 1.5 is rounded to 2. The confirmation type V wants
  // YES in full, but a single n will do for no. In a choice, a backslash in the list stands for
  // the empty answer, and a letter that starts a word of the help but is not listed gives -1. The
  // * type stores 1 for any text and 0 for none, and ~ swaps the two. For L and C the limits count
  // the resulting bytes, not the typed characters.
  RunCases(Started().ctx, {
      {"", "  any text ", 0, "", "any text"},
      {"$", " lead  ", 0, "", " lead"},
      {"A", " mixed Case ", 0, "", "MIXED CASE"},
      {"$>3", "abc", 0, "", "abc"},
      {"$>3", "ab", 17, "Enter at least 3 characters", ""},
      {"$>1.5", "a", 17, "Enter at least 2 characters", ""},
      {"$>1", " ", 16, "Entry required", ""},
      {"A>1", "", 16, "Entry required", ""},
      {"N>1", "", 16, "Entry required", ""},
      {"A(ABC)", "cab", 0, "", "CAB"},
      {"$(ABC)", "cab", 0, "", "cab"},
      {"A(ABC)", "abx", 10, "Illegal character(s) entered: X", ""},
      {"N8", "A:B", 27, "Drive letter not allowed here", ""},
      {"N8", "A\\B", 28, "Path not allowed here", ""},
      {"N8", "a.b", 10, "Illegal character(s) entered: .", ""},
      {"N8", "$&#@!%`'", 0, "", "$&#@!%`'"},
      {"V", "Y", 11, "Spell out YES", ""},
      {"V", "yep", 11, "Spell out YES", ""},
      {"V", "YES", 0, "", R(1)},
      {"V", "n", 0, "", R(0)},
      {"V", "x", 12, "Indicate choice by: Yes or No", ""},
      {"V(AB)", "a", 0, "", R(0)},
      {"V(AB)", "B", 12, "Indicate choice by: AB", ""},
      {"E(AB\\|A=Alpha B=Beta)", "", 0, "", R(2)},
      {"E(AB|Alpha Beta Gamma)", "g", 0, "", R(-1)},
      {"E(AB|Alpha Beta)", "l", 12, "Indicate choice by: Alpha Beta", ""},
      {"E(AB|" + long40 + ")", "x", 12, "Choose by first letter", ""},
      {"E(AB|" + long39 + ")", "x", 12, "Indicate choice by: " + long39, ""},
      {"*", "x", 0, "", R(1)},
      {"*", "", 0, "", R(0)},
      {"*(~)", "", 0, "", R(1)},
      {"*(~)", "x", 0, "", R(0)},
      {"L", "27,69", 0, "", "\x1b\x45"},
      {"C<2", " 27 , 69 ", 0, "", "\x1b\x45"},
      {"L", "", 0, "", ""},
      {"L<1", "27,69", 24, "Code Sequence cannot exceed 1 characters", ""},
      {"L>1", "", 16, "Entry Required", ""},
      {"L>0", "", 0, "", ""},
      {"L", "300", 23, "Numbers in code sequence must be between 0 and 255", ""},
      {"C", "27 E", 25, "Illegal character in Code Sequence", ""},
  });
}

TEST(ValidateEntry, DatesAndTimes) {
  // One message serves all faults in a date, with the order and separator of the current settings.
  const std::string mdy = "Illegal Date.  Use format: MM/DD/YY";
  // Dates are stored as year, month, day whatever the order typed: 2/29/88 gives 88, 2, 29. The
  // day is checked against the month and leap years, so 2/29/87 is refused and 2/29/00 is
  // accepted. Years 80, 82 and 84 are refused, while 85 and 00 pass. An empty date needs the
  // minimum 0 and gives three zero bytes. Times are stored as hour and minute; 24:00 becomes 0, 0,
  // and an hour alone gets minute 0.
  RunCases(Started().ctx, {
      {"D", "2/29/88", 0, "", Bytes({88, 2, 29})},
      {"D", "1/5/88", 0, "", Bytes({88, 1, 5})},
      {"D", "1.5.88", 0, "", Bytes({88, 1, 5})},
      {"D", "1-5-88", 0, "", Bytes({88, 1, 5})},
      {"D", " 1 / 5 / 88 ", 0, "", Bytes({88, 1, 5})},
      {"D", "2/29/00", 0, "", Bytes({0, 2, 29})},
      {"D", "12/31/99", 0, "", Bytes({99, 12, 31})},
      {"D", "1/1/85", 0, "", Bytes({85, 1, 1})},
      {"D>0", "", 0, "", Bytes({0, 0, 0})},
      {"D", "", 16, "Entry required", ""},
      {"D", "2/29/87", 14, mdy, ""},
      {"D", "2/30/88", 14, mdy, ""},
      {"D", "4/31/88", 14, mdy, ""},
      {"D", "6/31/88", 14, mdy, ""},
      {"D", "1/1/80", 14, mdy, ""},
      {"D", "1/1/82", 14, mdy, ""},
      {"D", "1/1/84", 14, mdy, ""},
      {"D", "1/5/88x", 14, mdy, ""},
      {"D", "13/1/88", 14, mdy, ""},
      {"D", "0/5/88", 14, mdy, ""},
      {"D", "1/5", 14, mdy, ""},
      {"D", "1/5/", 14, mdy, ""},
      {"D", "1/5/100", 14, mdy, ""},
      {"D", "1 5 88", 14, mdy, ""},
      {"T", "24:00", 0, "", Bytes({0, 0})},
      {"T", "9", 0, "", Bytes({9, 0})},
      {"T", "", 0, "", Bytes({0, 0})},
      {"T", "9.30", 0, "", Bytes({9, 30})},
      {"T", "23:59", 0, "", Bytes({23, 59})},
      {"T", "9:30pm", 0, "", Bytes({9, 30})},
      {"T", "12:60", 19, "Illegal time", ""},
      {"T", "25", 19, "Illegal time", ""},
      {"T", "9:", 19, "Illegal time", ""},
      {"T", "x", 19, "Illegal time", ""},
      {"T", "23 59", 19, "Illegal time", ""},
  });
}

TEST(ValidateEntry, DateOrderAndSeparatorsFromTheSettings) {
  Started dayFirstStarted;
  Context& dayFirst = dayFirstStarted.ctx;
  // Order 1 reads the day first. This changes the reading and the message, but the stored bytes
  // remain year, month, day.
  dayFirst.validation.dateOrder = 1;
  // The separator set here appears in the message, but a slash is still accepted in an answer.
  dayFirst.validation.dateSeparator = ".";
  RunCases(dayFirst, {
      {"D", "29.2.88", 0, "", Bytes({88, 2, 29})},
      {"D", "29/2/88", 0, "", Bytes({88, 2, 29})},
      {"D", "2.29.88", 14, "Illegal Date.  Use format: DD.MM.YY", ""},
  });
  Started dashesStarted;
  Context& dashes = dashesStarted.ctx;
  dashes.validation.dateSeparator = "-";
  // The configured time separator may be a letter, so it has to be recognised before the text
  // after the hour is refused.
  dashes.validation.timeSeparator = "h";
  RunCases(dashes, {
      {"D", "2/30/88", 14, "Illegal Date.  Use format: MM-DD-YY", ""},
      {"T", "9h30", 0, "", Bytes({9, 30})},
  });
}

TEST(ValidateEntry, MemoryRegisters) {
  Started started;
  Context& ctx = started.ctx;
  // Register 0 is recalled by @, 1 by A and so on up to 10 by J; K is past the end and is refused.
  ctx.validation.registers[0] = R(-2);
  ctx.validation.registers[1] = R(12.5f);
  // In this format the exponent is the last of four bytes. It is among the missing ones, so the
  // number reads as 0 whatever the bytes present hold.
  ctx.validation.registers[3] = "\x00\x81"s;  // short: the missing bytes read as zero
  ctx.validation.registers[10] = R(1.5e7f);
  // A recalled number goes through the same checks as a typed one: -2 fails the range 0 to 255,
  // and 12.5 fails where no decimals are allowed.
  RunCases(ctx, {
      {"#", "A", 0, "", R(12.5f)},
      {"#", "a", 0, "", R(12.5f)},
      {"#", "@", 0, "", R(-2)},
      {"#", "C", 0, "", R(0)},
      {"#", "J", 0, "", R(1.5e7f)},
      {"#", "K", 3, "Illegal entry", ""},
      {"#(N)", "B", 0, "", ""},
      {"%3>0<255(N)", "@", 1, "Enter number between 0 and 255", ""},
      {"%", "A", 4, "Decimal point not allowed", ""},
  });
}

TEST(ValidateEntry, CurrencySymbolFromTheSettings) {
  Started poundStarted;
  Context& pound = poundStarted.ctx;
  // A single byte above 127 serves as the symbol, both in front of a typed amount and in the
  // refusal message. In the answer below the literal is split after the escape, because the digits
  // 50 would otherwise be read as part of the hex number.
  pound.validation.currencySymbol = "\x9c";
  RunCases(pound, {
      {"#>-500<100($%)", "\x9c" "50", 0, "", R(-50)},
      {"#>-500<100($%)", "150", 8, "Enter \x9c amount up to 500 or % up to 100", ""},
  });
  Started noneStarted;
  Context& none = noneStarted.ctx;
  // With no symbol set, the $ switch has nothing to match: "$50" is refused, while the plain
  // number still works.
  none.validation.currencySymbol = "";
  RunCases(none, {{"#($)", "$50", 3, "Illegal entry", ""}, {"#($)", "50", 0, "", R(50)}});
}

TEST(ValidateEntry, ItemNumbersAgainstTheCounts) {
  Started countsStarted;
  Context& counts = countsStarted.ctx;
  // The whole part of an item number is the division, here 1 to 16, and the last two of the three
  // decimals are the item.
  counts.validation.divisionCount = 16;
  // Items count from 0, so fifty of them end at 49: 12.345 is item 45 and passes, 12.350 is item
  // 50 and is refused. The first decimal is free, as 16.949 shows.
  counts.validation.usableItemCount = 50;
  // Zero is accepted without a division check, unless the minimum rules it out as in "#>1.3(I)".
  RunCases(counts, {
      {"#.3(I)", "12.345", 0, "", R(12.345f)},
      {"#.3(I)", "16.949", 0, "", R(16.949f)},
      {"#.3(I)", "0", 0, "", R(0)},
      {"#.3(I)", "17.1", 21, "Divisions numbered 1 to 16", ""},
      {"#.3(I)", "0.5", 21, "Divisions numbered 1 to 16", ""},
      {"#>1.3(I)", "0", 21, "Divisions numbered 1 to 16", ""},
      {"#.3(I)", "12.350", 22, "Items numbered xx.x00 to xx.x49", ""},
  });
  // With the start-up counts there is one division with one item, so 1.3 passes as item 00 and
  // 1.301 is already too high.
  RunCases(Started().ctx, {
      {"#.3(I)", "1.3", 0, "", R(1.3f)},
      {"#.3(I)", "1.301", 22, "Items numbered xx.x00 to xx.x00", ""},
      {"#.3(I)", "2", 21, "Divisions numbered 1 to 1", ""},
  });
}

TEST(ValidateEntry, ClearsTheMessageAndWorksWithoutStartUp) {
  Context ctx;  // the tables come with the module's object when no start-up ran
  Typespecs typespecs(ctx);
  // The number settings do not come from the typespec object and still have to be started here.
  InitNumberSettings(ctx);
  ctx.errorMessage = "old";
  Validate(ctx, "N2(:)", "c");
  EXPECT_EQ(ctx.errorCode, 0);
  EXPECT_EQ(ctx.errorMessage, "");
  EXPECT_EQ(ctx.record, "C");
}

// Strange typespecs and answers: each answer is accepted or refused with a message.
TEST(ValidateEntry, StrangeTypespecsAndAnswers) {
  std::string controls;
  for (int c = 0; c < 32; ++c) controls += static_cast<char>(c);
  std::string high;
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  // Unclosed and repeated brackets, huge widths and decimals, reversed limits and stacked
  // switches. Some of these fail to parse, and validation is run after them all the same.
  std::vector<std::string> specs = {"", "(", "((((", std::string(1000, '<'), "%" + std::string(1000, '9'),
                                    "#.99999(I$%/E1E2NB)", "%.-99999", "$-5", "N" + high,
                                    "D" + controls, "L<1e99>-1e99", "E(|)", "V(\\)", "T;",
                                    "*" + std::string(1000, '('), "A(" + std::string(1000, 'x') + ")"};
  // Adds each type on its own, without width, limits or characters, so that each one also meets
  // the odd answers with its defaults.
  for (char t : std::string("%#B$AEYNVDT*LCI")) specs.push_back(std::string(1, t));
  const std::vector<std::string> answers = {
      "", std::string(1000, '9'), std::string(1000, 'A'), controls, high, "@", "J", "E",
      "-", "$", "%", "/", "*", "1/2/3/4", "99:99", "255,255," + std::string(500, '1'),
      std::string(1000, ' '), "1e9999", "." + std::string(900, '5'),
  };
  for (const std::string& spec : specs) {
    Started started;
    Context& ctx = started.ctx;
    // The answer "J" recalls this register, which brings the most negative stored number into the
    // range checks and their messages.
    ctx.validation.registers[10] = R(-1.70141173e38f);
    ctx.record = spec;
    ParseTypespec(ctx);
    // A failed parse leaves the field with what was read before the fault or what was there
    // earlier, and the answers below are checked against that.
    EXPECT_TRUE(ctx.errorCode == 0 || (ctx.errorCode == -1 && !ctx.errorMessage.empty()));
    for (const std::string& answer : answers) {
      ctx.record = answer;
      // The context is kept across the answers, so the code of the last refusal is cleared first.
      ctx.errorCode = 0;
      ValidateEntry(ctx);
      EXPECT_TRUE(ctx.errorCode == 0 || !ctx.errorMessage.empty()) << spec << " / " << answer;
    }
  }
}

// The typed functions under the routines need no context: the stored form, the number read and
// the refusal come back as values.
TEST(CheckAnswer, GivesTheStoredFormTheValueAndTheRefusal) {
  // Tables and settings made by default are enough here; no start-up routine has to run before
  // these functions.
  const TypespecState tables;
  const ValidationSettings settings;
  NumberSettings num;
  struct TypedCase {
    std::string spec, answer;
    int code;
    std::string stored;  // when accepted
    // Empty when no number was read, which is different from a number that is 0.
    std::optional<float> value;
  };
  // The value is reported even with a refusal: 300 breaks the range with code 1 but comes back. A
  // date gives 99, its year, which is the last number read. Texts, code sequences, an empty number
  // and a failed choice have no value.
  const TypedCase cases[] = {
      {"N2(:)", "c", 0, "C", std::nullopt},
      {"%3>0<255(N)", "", 0, "", std::nullopt},
      {"%3>0<255(N)", "300", 1, "", 300},  // refused, with the number it read
      {"Y3", "yes", 0, R(1), 1},
      {"E1(EFH|E=Existing, F=Floppy, H=Hard-disk)", "x", 12, "", std::nullopt},
      {"D", "12/31/99", 0, Bytes({99, 12, 31}), 99},
      {"L", "27,69", 0, "\x1b\x45", std::nullopt},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.spec + " answer [" + c.answer + "]");
    FieldDescription field;
    ASSERT_TRUE(ReadTypespec(c.spec, tables, field).ok());
    const CheckedAnswer a = CheckAnswer(c.answer, field, tables, settings, num);
    EXPECT_EQ(a.status.number, c.code);
    EXPECT_EQ(a.status.kind, c.code == 0 ? StatusKind::Ok : StatusKind::Refused);
    // What the stored form holds after a refusal is left open, so it is compared for accepted
    // answers alone.
    if (c.code == 0) {
      EXPECT_EQ(a.stored, c.stored);
    }
    EXPECT_EQ(a.value, c.value);
  }
  FieldDescription field;
  // A bad typespec has the same status kind as a refused answer; the number -1 and the text tell
  // it apart.
  const Status bad = ReadTypespec("Q5", tables, field);
  EXPECT_EQ(bad.kind, StatusKind::Refused);
  EXPECT_EQ(bad.number, -1);
  EXPECT_EQ(bad.text, "Unknown type");
}

}  // namespace
}  // namespace kav
