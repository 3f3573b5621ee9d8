// The keep table: start-up entries, init blocks from the stream file, keep references.
#include "input/keeppkg.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "channels/strmpkg.h"
#include "channels/strmpkg_registers.h"
#include "channels/tests/channels_env.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "streamtext/streamtext.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::ExitCodeOf;

class KeepTableTest : public ::testing::Test {
 protected:
  // The number settings, file layer and keep table are started before the streams, and a test can
  // then open a stream file. Starting the keep table fills entries 1 and 2, which the first test
  // checks.
  KeepTableTest() {
    InitNumberSettings(ctx);
    InitFileLayer(ctx);
    InitKeepTable(ctx);
    InitStreams(ctx);
  }

  // Makes the stream file from its text source and opens it.
  void Streams(const std::string& source) {
    // ASSERT_TRUE leaves just this helper when the source does not compile; the calling test
    // carries on with no stream file open.
    std::string file, error;
    ASSERT_TRUE(streamtext::Compile(source, file, error)) << error;
    env.host.writeFile("/c/KAVINIT.DAT", file);
    OpenStreamFile(ctx, 13, "KAVINIT.DAT");
  }
  // Takes the absolute entry number, without the base offset, and does not check the pointer, so n
  // must be within the table, 1 to 2000.
  std::string& Entry(int n) { return *ctx.keep.at(n); }
  template <class F>
  std::string Ends(F&& f) {
    // For calls that must end the program. The exit code has to be 0, and the reason is then read
    // from the message left in the context.
    EXPECT_EQ(ExitCodeOf(std::forward<F>(f)), 0) << "the program did not end";
    return ctx.errorMessage;
  }

  // Must stay declared before ctx, which refers to the context inside it.
  testing::ChannelsEnv env;
  Context& ctx = env.ctx;
};

TEST_F(KeepTableTest, StartsWithTrueAndFalse) {
  // True is kept as -1 and false as 0, both as reals in Microsoft binary format. Entries not set
  // at start-up are empty strings.
  EXPECT_EQ(Entry(1), FloatToMbf(-1));
  EXPECT_EQ(Entry(2), FloatToMbf(0));
  EXPECT_EQ(Entry(3), "");
}

TEST_F(KeepTableTest, InitBlockItems) {
  // An item gives a first entry, a count and a value whose first character tells its kind: # a
  // number, $ a text, B a code sequence, @ a copy of another entry. A positive entry has the base
  // added, so with base 40 the item "3 2" fills 43 and 44; a negative one is absolute, so -3 fills
  // 3 and 4.
  Streams(R"(
    block 1
      3 2 "#1.5"
      -3 2 "#2.25"
      10 1 "$HELLO"
      11 1 "$"
      12 1 "B27,69"
      13 1 "B999"
      20 0 "#9"
      21 -4 "#9"
      22 3 "@14"
      25 1 "#  -1.5E2xyz"
    end
    block 2
    end
  )");
  // The source of the copy has to be filled before the block is loaded. The "old" marks tell an
  // entry that was left alone, 61 with its count of -4, from one that was overwritten, 62.
  Entry(14) = "\x01\x02";
  Entry(61) = "old";
  Entry(62) = "old";
  ctx.keep.base = 40;
  LoadInitBlock(ctx, 1);
  EXPECT_EQ(Entry(43), FloatToMbf(1.5f));
  EXPECT_EQ(Entry(44), FloatToMbf(1.5f));
  EXPECT_EQ(Entry(3), FloatToMbf(2.25f));  // absolute, whatever the base offset
  EXPECT_EQ(Entry(4), FloatToMbf(2.25f));
  EXPECT_EQ(Entry(50), "HELLO");
  EXPECT_EQ(Entry(51), "");
  EXPECT_EQ(Entry(52), "\x1B\x45");
  EXPECT_EQ(Entry(53), "");  // a refused code sequence gives an empty entry
  EXPECT_EQ(Entry(60), "");  // counts of 0 and less store nothing
  EXPECT_EQ(Entry(61), "old");
  for (int e : {62, 63, 64}) EXPECT_EQ(Entry(e), "\x01\x02");  // a copy of absolute entry 14
  // The number is read from the front of the text, and the letters after it are ignored.
  EXPECT_EQ(Entry(65), FloatToMbf(-150));

  const std::string before = Entry(43);
  LoadInitBlock(ctx, 2);  // header, then 0 0 END: nothing changes
  EXPECT_EQ(Entry(43), before);
  EXPECT_EQ(Entry(42), "");
}

TEST_F(KeepTableTest, BadBlocksEndTheProgram) {
  // Block n is stream 300 + n, which is why block 52 meets the stream numbered 352 with the wrong
  // title. Block 2 would run from 1999 to 1999 + 5 - 1 = 2003, and the message names that last
  // entry. Stream 305 stops where its fourth value, the item text, should come.
  Streams(R"(
    format 1 file 18 end
    stream 352 "FILE FORMAT" end
    block 1 1 1 "X9" end
    block 2 1999 5 "#1" end
    block 3 5 1 "@2001" end
    block 4 -2 -1 "@2001" end
    stream 305 "EV INIT BLOCK" 1 1 end
  )");
  const struct {
    int block;
    std::string message;
  } cases[] = {
      {52, "Bad EV Init Stream 352= FILE FORMAT"},
      {1, "Bad Keep Init Type: X"},
      {2, "Keep entry 2003 out of range in EV Init Stream 302"},
      {3, "Keep entry 2001 out of range in EV Init Stream 303"},
      {5, "End of stream at 4 in b-stream # 305"},
      {6, "Bin Stream 306 missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ends([&] { LoadInitBlock(ctx, c.block); }), c.message);
  EXPECT_EQ(Entry(2000), "");  // nothing of the run that did not fit was stored

  // A count of 0 or less reads no entry, even an impossible one.
  EXPECT_EQ(ExitCodeOf([&] { LoadInitBlock(ctx, 4); }), -1);
}

// An init block as a list of values, and a failure at the end of it.
class ListedBlock : public InitBlockSource {
 public:
  ListedBlock(std::vector<std::variant<std::string, float>> values, Status end)
      : values_(std::move(values)), end_(std::move(end)) {}
  Result<std::string> text() override { return next<std::string>(); }
  Result<float> number() override { return next<float>(); }

 private:
  // Hands out the values in order. std::get throws if the reader asks for a text where the list
  // holds a number, so a list must follow the order of a block: the title, then entry, count and
  // text for each item.
  template <class T>
  Result<T> next() {
    // Once the list is used up, each further read returns the same failure.
    if (at_ == values_.size()) return {end_};
    return {{}, std::get<T>(values_[at_++])};
  }
  std::vector<std::variant<std::string, float>> values_;
  std::size_t at_ = 0;
  Status end_;
};

TEST(InitBlockReader, FaultsAreStatusesAndWhatWasStoredStays) {
  using V = std::vector<std::variant<std::string, float>>;
  // The number 1 marks this as the source's own failure. The reader must pass it on unchanged,
  // while the faults it finds itself carry number 0.
  const Status cut{StatusKind::BadData, 1, "End of stream"};
  const struct {
    V values;
    StatusKind kind;
    int number;
    std::string text;
  } cases[] = {
      {{std::string("FILE FORMAT")}, StatusKind::BadData, 0, "Bad EV Init Stream 352= FILE FORMAT"},
      {{std::string("EV INIT BLOCK"), 5.f, 1.f, std::string("$A"), 1.f, 1.f, std::string("X9")},
       StatusKind::BadData, 0, "Bad Keep Init Type: X"},
      {{std::string("EV INIT BLOCK"), 5.f, 1.f, std::string("$A"), 1999.f, 5.f, std::string("#1")},
       StatusKind::BadData, 0, "Keep entry 2003 out of range in EV Init Stream 352"},
      {{std::string("EV INIT BLOCK"), 5.f, 1.f, std::string("$A"), 6.f, 1.f, std::string("@2001")},
       StatusKind::BadData, 0, "Keep entry 2001 out of range in EV Init Stream 352"},
      {{std::string("EV INIT BLOCK"), 5.f, 1.f, std::string("$A"), 6.f}, StatusKind::BadData, 1,
       "End of stream"},
  };
  for (const auto& c : cases) {
    KeepTable keep;
    // With base 0 the entry numbers in the lists are the places in the table.
    keep.base = 0;
    ListedBlock in(c.values, cut);
    const Status s = ReadInitBlock(keep, NumberSettings{}, in, 352);
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.number, c.number) << c.text;
    EXPECT_EQ(s.text, c.text);
    // The one list with a single value fails at its title, before any item is read.
    EXPECT_EQ(*keep.at(5), c.values.size() > 1 ? "A" : "") << c.text;  // the run before the fault
    EXPECT_EQ(*keep.at(1999), "") << c.text;  // a run that does not fit stores nothing
    // Entry 6 is the target of the bad copy and of the item that is cut off, and neither may write
    // to it.
    EXPECT_EQ(*keep.at(6), "") << c.text;
  }
}

TEST(KeepReferenceOnATable, AReferenceOutOfRangeIsAStatus) {
  KeepTable keep;
  *keep.at(1) = FloatToMbf(-1);
  *keep.at(2000) = FloatToMbf(4.5f);
  const struct {
    float in;
    float out;
    std::string fault;
  } cases[] = {{-1, -1, ""}, {5, 5, ""}, {-2000.4f, 4.5f, ""}, {-3, 0, ""},
               {-2001, 0, "Keep entry 2001 out of range"}, {-0.2f, 0, "Keep entry 0 out of range"}};
  // Zero and positive numbers pass through. A negative one names an entry by its rounded size:
  // -2000.4 reads entry 2000, and -0.2 becomes entry 0, which is out of range. An empty entry, as
  // for -3, reads as 0.
  for (const auto& c : cases) {
    const Result<float> r = KeepReference(keep, c.in);
    EXPECT_EQ(r.status.text, c.fault) << c.in;
    if (c.fault.empty()) {
      EXPECT_EQ(r.value, c.out) << c.in;
    } else {
      EXPECT_EQ(r.status.kind, StatusKind::BadData) << c.in;
    }
  }
}

TEST_F(KeepTableTest, TheStreamMemberTouchesOnlyTheKeepTable) {
  Streams(R"(
    block 1 3 1 "$HELLO" end
    format 1 file 18 end
  )");
  // Marks in the registers: the member called below must leave them alone, whether it succeeds or
  // fails.
  ctx.record = "RECORD";
  ctx.value = 7;
  ctx.errorCode = 9;
  ctx.errorMessage = "before";
  ctx.keep.base = 40;
  // The member takes the full stream number, so the base is added here. It gets the keep table and
  // number settings as arguments and reports through its status, not through the error registers.
  const auto read = [&](int block) {
    return StreamsOf(ctx).readInitBlock(ctx.initBlockStreamBase + block, ctx.keep, ctx.num);
  };
  EXPECT_TRUE(read(1).ok());
  EXPECT_EQ(Entry(43), "HELLO");
  EXPECT_EQ(read(9).number, streamerror::kNoSuchStream);  // a missing stream is its status, nothing ends
  EXPECT_EQ(ctx.record, "RECORD");
  EXPECT_EQ(ctx.value, 7);
  EXPECT_EQ(ctx.errorCode, 9);
  EXPECT_EQ(ctx.errorMessage, "before");

  // The design's routine passes the block's values through the record buffer and the value
  // register.
  LoadInitBlock(ctx, 1);
  EXPECT_EQ(ctx.record, "END");
  EXPECT_EQ(ctx.value, 0);  // the count before END
  EXPECT_EQ(ctx.errorCode, 0);
  EXPECT_EQ(ctx.errorMessage, "");
}

TEST_F(KeepTableTest, KeepReferences) {
  SetKeepReal(ctx, 7, 12.5f);
  const struct {
    float in, out;
  } cases[] = {{-1, -1}, {-2, 0}, {5, 5}, {0, 0}, {-7, 12.5f}, {-6.6f, 12.5f}};
  // -6.6 is rounded to entry 7, not cut to 6, and so gives the 12.5 stored above. Entries 1 and 2
  // hold the start-up values -1 and 0.
  for (const auto& c : cases) {
    ctx.value = c.in;
    ResolveKeepReference(ctx);
    EXPECT_EQ(ctx.value, c.out) << c.in;
  }
  ctx.value = -2001;
  EXPECT_EQ(Ends([&] { ResolveKeepReference(ctx); }), "Keep entry 2001 out of range");
}

}  // namespace
}  // namespace kav
