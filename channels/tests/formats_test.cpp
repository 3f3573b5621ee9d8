// Record formats: definitions from the stream file, and the field transfer both ways.
#include <gtest/gtest.h>

#include <vector>

#include "channels/packpkg.h"
#include "channels/tests/channel_fixture.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "common/numtext.h"

namespace kav::channeltest {
namespace {

using S = StreamFileBytes;

// position counts record bytes from 1 and type gives coding and width. repeat is the number of
// consecutive values, with 0 taken as 1. keep is the first keep entry, absolute when negative and
// otherwise added to the base.
struct Field {
  int position, type, repeat, keep;
};

// A format definition stream.
std::string Definition(int n, int file, int termA, int termB, int conversion,
                       const std::vector<Field>& fields, const std::string& end = "END") {
  // The loader wants this order: heading, format number, four more numbers, a V with four numbers
  // for each field, then END. A test gets a bad definition by passing a wrong number or end.
  std::string t = S::Text("FILE FORMAT") + S::Num(n) + S::Num(file) + S::Num(termA) + S::Num(termB) +
                  S::Num(conversion);
  for (const Field& f : fields) {
    t += S::Text("V") + S::Num(f.position) + S::Num(f.type) + S::Num(f.repeat) + S::Num(f.keep);
  }
  return t + S::Text(end);
}

// File 18 (KADDIR.DAT, records of 32 bytes) has no header, so any record can be a format's.
constexpr int kFile = 18;
constexpr int kLength = 32;

// Streams opens a file of format definitions as channel 13; a read or write of a format then moves
// fields between the keep table and records of KADDIR.DAT. The definition is loaded on the
// format's first use, so the stream file must be open by then.
class Formats : public ChannelTest {
 protected:
  void Streams(const StreamFileBytes& streams) {
    Put("KAVINIT.DAT", streams.bytes());
    OpenStreamFile(ctx, 13, "KAVINIT.DAT");
  }
  void OneFormat(int n, const std::vector<Field>& fields, int termA = 0, int termB = 0, int conversion = 0) {
    StreamFileBytes s;
    s.set(n, Definition(n, kFile, termA, termB, conversion, fields));
    Streams(s);
  }
  // The # filling shows which records were left alone, since a written record is NUL outside its
  // fields.
  void DataFile(int records) { Put("KADDIR.DAT", std::string(static_cast<std::size_t>(records * kLength), '#')); }
  // Record r of the format file as stored, after closing its channel (records are buffered).
  std::string Record(int r) {
    ctx.errorCode = 0;
    CloseChannels(ctx, kFile);
    return RecordOf(Get("KADDIR.DAT"), r, kLength);
  }
  void Text(int n, const std::string& s) { SetKeepText(ctx, n, s); }
  std::string Entry(int n) { return *ctx.keep.at(n); }
};

TEST_F(Formats, EveryFieldKindWrittenAndReadBack) {
  struct Case {
    int type;
    std::string value;     // keep entry before the write
    std::string written;   // bytes at the field's position
    std::string readBack;  // keep entry after reading the record again
  };
  const std::string fifteen = "ABCDEFGHIJKLMNO";
  // A positive type is text of that many bytes, filled with blanks or cut, and loses its trailing
  // blanks on the read. -3 and -105 fill with NULs, which stay in the value. -1010 and -7 begin
  // with a length byte that counts towards the width, so 10 bytes hold 9 of the 15 characters. -1
  // and -2 are integers, and 200.4 comes back as 200; -4 keeps the fraction. 0 and -50 transfer
  // nothing.
  const Case cases[] = {
      {8, "AB", "AB      ", "AB"},
      {3, "ABCDEF", "ABC", "ABC"},
      {-5, "AB \t", "AB \t ", "AB"},
      {-3, "AB", std::string("AB\0", 3), std::string("AB\0", 3)},
      {-6, "ABCDEFGH", "ABCDEF", "ABCDEF"},
      {-105, "AB", "AB" + Nul(3), "AB" + Nul(3)},
      {-1010, fifteen, "\x09" + fifteen.substr(0, 9), fifteen.substr(0, 9)},
      {-7, "AB", "\x02" "AB" + Nul(4), "AB"},
      {-1, FloatToMbf(200.4f), "\xC8", FloatToMbf(200)},
      {-2, FloatToMbf(-300), I2(-300), FloatToMbf(-300)},
      {-4, FloatToMbf(2.5f), FloatToMbf(2.5f), FloatToMbf(2.5f)},
      {-4, "", Nul(4), Nul(4)},
      {0, "AB", "", "AB"},
      {-50, "AB", "", "AB"},
  };
  for (const Case& c : cases) {
    Restart();
    OneFormat(7, {{5, c.type, 1, 20}});
    DataFile(2);
    ctx.keep.base = 0;
    Text(20, c.value);
    WriteFormattedRecord(ctx, 7, 1);
    // The four bytes before the field are NUL, not #: a write builds the whole record anew rather
    // than changing the stored one.
    const std::string expected = Nul(4) + c.written + Nul(kLength - 4 - static_cast<int>(c.written.size()));
    EXPECT_EQ(Record(1), expected) << "type " << c.type;
    EXPECT_EQ(Record(2), std::string(kLength, '#')) << "type " << c.type;
    // For types 0 and -50 this AB must survive the read.
    Text(20, "AB");
    ReadFormattedRecord(ctx, 7, 1);
    EXPECT_EQ(Entry(20), c.readBack) << "type " << c.type;
  }
}

TEST_F(Formats, ArraysAndKeepIndexes) {
  // Relative index 3 with base 40: entries 43, 44; absolute -7: entries 7, 8, 9; repeat 0 is 1.
  OneFormat(12, {{1, -1, 2, 3}, {3, -2, 3, -7}, {9, 2, 0, 10}});
  Put("KADDIR.DAT", Rec("\x05\x06" + I2(100) + I2(-2) + I2(300) + "XYZ", kLength));
  ctx.keep.base = 40;
  ReadFormattedRecord(ctx, 12, 1);
  EXPECT_EQ(KeepValue(43), 5);
  EXPECT_EQ(KeepValue(44), 6);
  EXPECT_EQ(KeepValue(7), 100);
  EXPECT_EQ(KeepValue(8), -2);
  EXPECT_EQ(KeepValue(9), 300);
  EXPECT_EQ(Entry(50), "XY");
  // Repeat 0 moves one value, so the Z is not read.
  EXPECT_EQ(Entry(51), "");
}

TEST_F(Formats, RecordNumberFromTheTwoTerms) {
  // value(-20) - value(2) + index, with keep entry 20 holding 5.
  OneFormat(3, {{1, 4, 1, 21}}, -20, 2);
  DataFile(8);
  Keep(20, 5);
  Text(21, "SIX");
  // 5 - 2 + 3 gives record 6. The negative term names the keep entry to look in, the positive one
  // is the number itself.
  WriteFormattedRecord(ctx, 3, 3);
  EXPECT_EQ(Record(6), "SIX " + Nul(kLength - 4));
  EXPECT_EQ(Record(5), std::string(kLength, '#'));

  Keep(20, 1);  // record 1 - 2 + 1 = 0
  EXPECT_EQ(AbortMessage([&] { WriteFormattedRecord(ctx, 3, 1); }),
            "Record # 0 out of range in File Format # 3");
}

TEST_F(Formats, DefinitionIsReadOnceAndKeptForTheRun) {
  OneFormat(10, {{1, 5, 1, 21}});
  DataFile(1);
  Text(21, "FIRST");
  WriteFormattedRecord(ctx, 10, 1);
  InitStreams(ctx);  // no stream file any more: a second load would end the program
  Text(21, "AGAIN");
  WriteFormattedRecord(ctx, 10, 1);
  EXPECT_EQ(Record(1).substr(0, 5), "AGAIN");
}

TEST_F(Formats, DefinitionErrors) {
  struct Case {
    int format;
    std::string stream;
    std::string message;
  };
  std::vector<Field> tooMany(kFieldListSize + 1, Field{1, 1, 1, 1});
  const Case cases[] = {
      {10, S::Text("FILE FORMATS") + S::Num(10), "File Format # 10 header is not FILE FORMAT"},
      {10, Definition(12, kFile, 0, 0, 0, {}), "File Stream # 10 contains format # 12"},
      {10, Definition(10, kFile, 0, 0, 0, {{1, 1, 1, 1}}, "ENDS"), "Bad File Format # 10 termination:ENDS"},
      {10, Definition(10, kFile, 0, 0, 0, {{0, 1, 1, 1}}), "Bad field position 0 in File Format # 10"},
      {10, Definition(10, kFile, 0, 0, 0, tooMany), "Field list full loading File Format # 10"},
  };
  for (const Case& c : cases) {
    Restart();
    StreamFileBytes s;
    s.set(c.format, c.stream);
    Streams(s);
    EXPECT_EQ(AbortMessage([&] { LoadRecordFormat(ctx, c.format); }), c.message);
    // A failed definition is not left half loaded.
    EXPECT_EQ(FormatStateOf(ctx).fieldCount, 0);
    // Fields are numbered from 1, so a first field of 0 marks a format that is not loaded.
    EXPECT_EQ(FormatStateOf(ctx).formats[10].firstField, 0);
  }
  for (int n : {0, 101, -3}) {
    EXPECT_EQ(AbortMessage([&] { LoadRecordFormat(ctx, n); }),
              "File Format #" + NumText(static_cast<float>(n)) + " out of range");
  }
}

TEST_F(Formats, FormatsShareTheFieldList) {
  StreamFileBytes s;
  s.set(1, Definition(1, kFile, 0, 0, 0, {{1, 2, 1, 1}, {3, 2, 1, 2}}));
  s.set(2, Definition(2, kFile, 0, 0, 0, {}));
  s.set(3, Definition(3, kFile, 0, 0, 0, {{5, 2, 1, 3}}));
  Streams(s);
  // Places in the list follow the order of loading, not the format number: format 3 takes 1,
  // format 1 takes 2 and 3.
  for (int n : {3, 1, 2}) LoadRecordFormat(ctx, n);
  const FormatState& st = FormatStateOf(ctx);
  EXPECT_EQ(st.formats[3].firstField, 1);
  EXPECT_EQ(st.formats[3].lastField, 1);
  EXPECT_EQ(st.formats[1].firstField, 2);
  EXPECT_EQ(st.formats[1].lastField, 3);
  EXPECT_EQ(st.formats[2].firstField, 4);
  // A format without fields ends one before its start, so a loop from first to last does nothing.
  EXPECT_EQ(st.formats[2].lastField, 3);
  EXPECT_EQ(st.fieldCount, 3);
}

TEST_F(Formats, ValuesThatDoNotFitTheirFieldAreReported) {
  struct Case {
    int type;
    float value;
    const char* message;
  };
  const Case cases[] = {
      {-1, 256, "Value 256 does not fit the field at byte 2 of File Format # 4"},
      {-1, -1, "Value-1 does not fit the field at byte 2 of File Format # 4"},
      {-2, 40000, "Value 40000 does not fit the field at byte 2 of File Format # 4"},
  };
  for (const Case& c : cases) {
    Restart();
    OneFormat(4, {{2, c.type, 1, 21}});
    DataFile(1);
    Keep(21, c.value);
    EXPECT_EQ(AbortMessage([&] { WriteFormattedRecord(ctx, 4, 1); }), c.message);
    EXPECT_EQ(Record(1), std::string(kLength, '#'));
  }
  Restart();
  // The index alone is still inside the table; it is base 1 that takes it one past the end, so the
  // check has to be made with the base of the moment.
  OneFormat(4, {{2, -2, 1, KeepTable::kEntries}});
  DataFile(1);
  ctx.keep.base = 1;
  EXPECT_EQ(AbortMessage([&] { ReadFormattedRecord(ctx, 4, 1); }),
            "Keep entry" + NumText(static_cast<float>(KeepTable::kEntries + 1)) + " out of range in File Format # 4");
}

TEST_F(Formats, MissingFileOfAFormat) {
  OneFormat(5, {{1, 1, 1, 21}});
  EXPECT_EQ(AbortMessage([&] { ReadFormattedRecord(ctx, 5, 1); }), "File C:KADDIR.DAT not found");
  // With errorReturn set the failure sets an error code and the call returns, leaving the entry as
  // it was.
  ctx.io.errorReturn = true;
  Text(21, "kept");
  ReadFormattedRecord(ctx, 5, 1);
  EXPECT_EQ(ctx.errorCode, 19);
  EXPECT_EQ(Entry(21), "kept");
}

TEST_F(Formats, ConversionRunsAfterTheFields) {
  // Code 3 splits the sign off the integer at bytes 1-2 on a read and puts it back on a write.
  OneFormat(6, {{1, -2, 1, 0}}, 0, 0, 3);
  DataFile(1);
  Put("KADDIR.DAT", Rec(I2(-7), kLength));
  // Index 0 is relative, so the integer goes to entry 60 and the sign flag of code 3 to 60 + 4.
  ctx.keep.base = 60;
  ReadFormattedRecord(ctx, 6, 1);
  EXPECT_EQ(KeepValue(60), 7);
  EXPECT_EQ(KeepValue(64), -1);
  // Entry 60 holds 7, so the minus in the record can come only from the conversion after the
  // fields.
  WriteFormattedRecord(ctx, 6, 1);
  EXPECT_EQ(Record(1), I2(-7) + Nul(kLength - 2));
}

// The formats' members alone: a bad definition, a value that does not fit and a missing file
// come back as statuses, the table, the keep table and the file stay as they were, the error
// code and message too, and nothing ends the program.
TEST_F(Formats, MembersGiveStatusesAndNeverEndTheProgram) {
  StreamFileBytes s;
  s.set(4, Definition(4, kFile, 0, 0, 0, {{2, -1, 1, 21}}));
  s.set(5, Definition(5, kFile, 0, 0, 0, {{1, 1, 1, 21}}, "ENDS"));
  Streams(s);
  // The full name is needed because Formats alone means the test class here.
  kav::Formats& formats = FormatsOf(ctx);
  // Marks that must still be there at the end: the members report through their Status alone.
  ctx.errorCode = 9;
  ctx.errorMessage = "before";
  struct Case {
    int format;
    StatusKind kind;
    std::string text;
  };
  // Format 5 has a wrong end, the stream file has no stream 6, and 0 is no format number.
  const Case bad[] = {
      {5, StatusKind::BadData, "Bad File Format # 5 termination:ENDS"},
      {6, StatusKind::BadData, "Bin Stream 6 missing"},
      {0, StatusKind::BadData, "File Format # 0 out of range"},
  };
  for (const Case& c : bad) {
    const Status loaded = formats.load(c.format);
    EXPECT_EQ(loaded.kind, c.kind) << c.text;
    EXPECT_EQ(loaded.text, c.text);
  }
  EXPECT_EQ(formats.table().fieldCount, 0);

  Text(21, "kept");
  const Status missing = formats.read(4, 1);
  EXPECT_EQ(missing.kind, StatusKind::NotFound);
  EXPECT_EQ(missing.text, "File C:KADDIR.DAT not found");
  EXPECT_EQ(Entry(21), "kept");

  DataFile(1);
  Keep(21, 300);
  const Status unfit = formats.write(4, 1);
  EXPECT_EQ(unfit.kind, StatusKind::BadData);
  EXPECT_EQ(unfit.text, "Value 300 does not fit the field at byte 2 of File Format # 4");
  EXPECT_EQ(Get("KADDIR.DAT"), std::string(kLength, '#')) << "nothing written";
  Keep(21, 7);
  ASSERT_TRUE(formats.write(4, 1).ok());
  Keep(21, 0);
  ASSERT_TRUE(formats.read(4, 1).ok());
  EXPECT_EQ(KeepValue(21), 7);
  // The pack buffer still holds the record; the field is at byte 2, so byte 1 is NUL.
  EXPECT_EQ(formats.pack().substr(0, 2), std::string("\0\x07", 2));

  EXPECT_EQ(ctx.errorCode, 9);
  EXPECT_EQ(ctx.errorMessage, "before");
}

}  // namespace
}  // namespace kav::channeltest
