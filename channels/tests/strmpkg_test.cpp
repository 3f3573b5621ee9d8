// The stream reader against hand-made stream files and files made from the text source, whole
// and damaged.
#include "channels/strmpkg.h"
#include "channels/strmpkg_registers.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "channels/streamcodec.h"
#include "channels/tests/channels_env.h"
#include "common/fields.h"
#include "common/mbf.h"
#include "common/numtext.h"
#include "files/filepkg.h"
#include "files/filepkg_registers.h"
#include "streamtext/streamtext.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::ExitCodeOf;

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(static_cast<unsigned char>(b));
  return s;
}

// Fills up to whole 128-byte records: 5 bytes give 132 / 128 * 128 = 128, and 128 stay 128. The
// fill 255 is the end-of-stream tag, so a stream without its own end still stops after its last
// value.
std::string Pad(std::string s, char fill = '\xFF') {
  s.resize((s.size() + 127) / 128 * 128, fill);
  return s;
}

// Record 1 with N, then directory records with the given entries (stream, record, byte).
std::string HeadAndDirectory(int n, int dirRecords, const std::vector<std::tuple<int, int, int>>& entries) {
  std::string head = Pad(Int16Bytes(static_cast<std::int16_t>(n)), '\0');
  std::string dir(static_cast<std::size_t>(dirRecords) * 128, '\0');
  for (const auto& [s, record, byte] : entries) {
    // A directory record has 42 entries of 3 bytes, the last 2 of its 128 bytes staying NUL.
    // Stream 43 gives 42 / 42 * 128 + 0 = 128, the start of the second record. dirRecords must
    // cover the highest stream, or its entry would fall outside the directory.
    const auto at = static_cast<std::size_t>((s - 1) / 42 * 128 + (s - 1) % 42 * 3);
    dir.replace(at, 3, Int16Bytes(static_cast<std::int16_t>(record)) + Bytes({byte}));
  }
  return head + dir;
}

// A file with stream 1 starting at record 3, byte 1.
std::string OneStream(const std::string& tokens) { return HeadAndDirectory(1, 1, {{1, 3, 1}}) + Pad(tokens); }

// Open puts the bytes on the test drive and opens them as channel 13, SelectStream goes to the
// start of a stream, and each read moves one value on. Text comes back in ctx.record and a number
// in ctx.value; a failure ends the program and leaves its message in ctx. One test uses the
// Streams members instead, which return a status.
class StreamReader : public ::testing::Test {
 protected:
  StreamReader() {
    InitFileLayer(ctx);
    InitStreams(ctx);
  }

  void Open(const std::string& bytes) {
    env.host.writeFile("/c/KAVINIT.DAT", bytes);
    OpenStreamFile(ctx, 13, "KAVINIT.DAT");
  }
  // Runs f, which must end the program; gives the message.
  template <class F>
  std::string Ends(F&& f) {
    // The exit code is 0 for each of these failures, so the message and the error code tell them
    // apart.
    EXPECT_EQ(ExitCodeOf(std::forward<F>(f)), 0) << "the program did not end";
    return ctx.errorMessage;
  }
  std::string Text() {
    ReadStreamText(ctx);
    return ctx.record;
  }
  float Number() {
    ReadStreamNumber(ctx);
    return ctx.value;
  }
  void Read(bool asText) {
    if (asText) {
      ReadStreamText(ctx);
    } else {
      ReadStreamNumber(ctx);
    }
  }

  testing::ChannelsEnv env;
  // Refers into env, so env has to be declared before it.
  Context& ctx = env.ctx;
};

TEST_F(StreamReader, EveryTagReadAsTextAndAsNumber) {
  struct Step {
    bool asText;
    std::string text;  // expected text, or the message when `fails`
    float number = 0;
    bool fails = false;
  };
  // Failing steps come last in their case. The number after "at" in a message counts the values of
  // the stream from 1, not bytes.
  auto T = [](std::string s) { return Step{true, std::move(s)}; };
  auto N = [](float v) { return Step{false, "", v}; };
  auto FailT = [](std::string m) { return Step{true, std::move(m), 0, true}; };
  auto FailN = [](std::string m) { return Step{false, std::move(m), 0, true}; };
  // A tag of 1 to 128 is the length of the text after it, and 0 is an empty text or the number 0.
  // From 129 to 225 the tag is the number plus 177, so 200 is 23 and 129 is -48. From 226 to 251
  // it is a letter's code plus 161, so 230 is E, code 69.
  const struct {
    // Read as a number, 252 takes one more byte, the value plus 128, so 133 gives 5; read as text
    // it is [ alone, and 133 is then a tag of its own, -44. 253 takes a two-byte integer, low byte
    // first: D4 FE is -300. 254 takes a four-byte float, which is 0 when its last byte is 0.
    std::string tokens;
    std::vector<Step> steps;
  } cases[] = {
      {Bytes({0, 0}), {T(""), N(0)}},
      {Bytes({3}) + "ABC" + Bytes({128}) + std::string(128, 'x'), {T("ABC"), T(std::string(128, 'x'))}},
      {Bytes({200, 129, 225}), {N(23), N(-48), N(48)}},
      {Bytes({200}), {FailT("String missing at 1 in b-stream # 1")}},
      {Bytes({230, 226, 251}), {T("E"), T("A"), T("Z")}},
      {Bytes({230}), {FailN("# missing at 1 in b-stream # 1")}},
      {Bytes({3}) + "ABC", {FailN("# missing at 1 in b-stream # 1")}},
      {Bytes({252, 133}), {T("["), N(-44)}},  // as a text tag 252 is one byte
      {Bytes({252, 133}), {N(5), FailN("End of stream at 2 in b-stream # 1")}},
      {Bytes({252, 0, 252, 255}), {N(-128), N(127)}},
      {Bytes({253, 0xD4, 0xFE, 253, 0xFF, 0x7F}), {N(-300), N(32767)}},
      {Bytes({254}) + FloatToMbf(1.5f) + Bytes({254, 9, 9, 9, 0}), {N(1.5f), N(0)}},
      {Bytes({253}), {FailT("String missing at 1 in b-stream # 1")}},
      {Bytes({254}), {FailT("String missing at 1 in b-stream # 1")}},
      {Bytes({181, 181, 181}), {N(4), N(4), N(4), FailT("End of stream at 4 in b-stream # 1")}},
  };
  for (const auto& c : cases) {
    Open(OneStream(c.tokens));
    SelectStream(ctx, 1);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(::testing::PrintToString(c.tokens) + " step " + std::to_string(i));
      if (s.fails) {
        EXPECT_EQ(Ends([&] { Read(s.asText); }), s.text);
      } else if (s.asText) {
        EXPECT_EQ(Text(), s.text);
      } else {
        EXPECT_EQ(Number(), s.number);
      }
    }
  }
}

// 1 is the end of the stream, 2 a missing number and 5 a missing text. Later tests cover 3 for no
// open file, 4 for no selected stream and 6 for a missing one.
TEST_F(StreamReader, FailuresCarryTheirCodes) {
  const struct {
    std::string tokens;
    bool asText;
    float code;
  } cases[] = {
      {Bytes({255}), true, 1}, {Bytes({230}), false, 2}, {Bytes({200}), true, 5},
  };
  for (const auto& c : cases) {
    Open(OneStream(c.tokens));
    SelectStream(ctx, 1);
    Ends([&] { Read(c.asText); });
    EXPECT_EQ(ctx.errorCode, c.code);
  }
}

TEST_F(StreamReader, ValuesStraddleRecords) {
  // A 10-byte text at byte 125 of record 3 runs on to byte 7 of record 4; the next value
  // starts at byte 8. Stream 2 has a 2-byte integer tag at byte 128.
  std::string r3(124, '\xFF');
  r3 += Bytes({10}) + "ABC";
  std::string r4 = "DEFGHIJ" + Bytes({181, 255});
  std::string r5(127, '\xFF');
  r5 += Bytes({253});
  std::string r6 = Int16Bytes(-1234) + Bytes({255});
  // r3 and r5 are whole records already. The count and one directory record come first, so r3 is
  // record 3 and r5 record 5, as the entries say.
  Open(HeadAndDirectory(2, 1, {{1, 3, 125}, {2, 5, 128}}) + r3 + Pad(r4) + r5 + Pad(r6));
  SelectStream(ctx, 1);
  EXPECT_EQ(Text(), "ABCDEFGHIJ");
  EXPECT_EQ(Number(), 4);
  EXPECT_EQ(Ends([&] { Number(); }), "End of stream at 3 in b-stream # 1");
  SelectStream(ctx, 2);
  EXPECT_EQ(Number(), -1234);
  SelectStream(ctx, 1);  // selecting again starts from the beginning
  EXPECT_EQ(Text(), "ABCDEFGHIJ");
}

TEST_F(StreamReader, MissingStreams) {
  // The data can be read in each case, so what makes the stream missing is the count or the
  // directory.
  const std::string data = Pad(Bytes({181, 255}));
  const struct {
    std::string file;
    int stream;
  } cases[] = {
      {HeadAndDirectory(5, 1, {{5, 3, 1}, {6, 3, 1}}) + data, 6},  // N + 1, though its entry is set
      {HeadAndDirectory(0, 1, {{1, 3, 1}}) + data, 1},             // N = 0: no directory records read
      {HeadAndDirectory(-3, 1, {{1, 3, 1}}) + data, 1},
      {HeadAndDirectory(5, 1, {{5, 3, 1}}) + data, 4},             // entry 0
      {HeadAndDirectory(5, 1, {{5, 3, 1}}) + data, 0},
      {HeadAndDirectory(5, 1, {{5, 3, 1}}) + data, -2},
      {HeadAndDirectory(5, 1, {{5, 9, 1}}) + data, 5},             // record past the end of the file
      {HeadAndDirectory(5, 1, {{5, -2, 1}}) + data, 5},
      {HeadAndDirectory(5, 1, {{5, 3, 0}}) + data, 5},             // byte outside 1-128
      {HeadAndDirectory(5, 1, {{5, 3, 129}}) + data, 5},
      {HeadAndDirectory(5, 0, {}), 5},                             // directory cut off
      {HeadAndDirectory(30000, 11, {{421, 13, 1}}) + data, 421},  // beyond the 10 directory records
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    Open(c.file);
    EXPECT_EQ(Ends([&] { SelectStream(ctx, c.stream); }), "Bin Stream" + NumText(static_cast<float>(c.stream)) + " missing");
    EXPECT_EQ(ctx.errorCode, 6);
  }
  // A file announcing more than 420 streams still gives the first 420.
  Open(HeadAndDirectory(30000, 10, {{420, 12, 1}}) + data);
  // 10 directory records of 42 entries give 420 streams; with the first record before them they
  // put the data in record 12.
  SelectStream(ctx, 420);
  EXPECT_EQ(Number(), 4);
}

TEST_F(StreamReader, NotOpenAndNotSelected) {
  EXPECT_EQ(Ends([&] { SelectStream(ctx, 5); }), "Stream file not open attempting to set stream # 5");
  EXPECT_EQ(ctx.errorCode, 3);
  EXPECT_EQ(Ends([&] { Text(); }), "Bin Stream file not open at 0 in b-stream # 0");
  EXPECT_EQ(Ends([&] { Number(); }), "Bin Stream file not open");
  EXPECT_EQ(ctx.errorCode, 3);

  Open(OneStream(Bytes({181})));
  // Opening selects nothing, and the message gives 0 for both position and stream until
  // SelectStream is called.
  EXPECT_EQ(Ends([&] { Text(); }), "Stream not selected at 0 in b-stream # 0");
  EXPECT_EQ(ctx.errorCode, 4);
  EXPECT_EQ(Ends([&] { Number(); }), "Stream not selected");

  // Closing all files closes the stream file too.
  ctx.io.fileNumber = 0;
  CloseFiles(ctx);
  EXPECT_EQ(Ends([&] { SelectStream(ctx, 1); }), "Stream file not open attempting to set stream # 1");

  EXPECT_EQ(Ends([&] { OpenStreamFile(ctx, 13, "NOFILE.DAT"); }), "File C:NOFILE.DAT not found");
}

// The object alone: each failure comes back as a status, the program goes on, and no shared
// value changes.
TEST_F(StreamReader, MembersGiveStatusesAndTouchNoSharedValue) {
  env.host.writeFile("/c/KAVINIT.DAT", OneStream(Bytes({3}) + "ABC" + Bytes({181, 255})));
  Streams& streams = *ctx.streams;
  ctx.errorCode = 9;
  ctx.errorMessage = "before";
  ctx.record = "record";
  ctx.value = 2;

  // The members take the name with its drive, which OpenStreamFile puts in front itself.
  const Status missing = streams.open(13, "C:NOFILE.DAT");
  EXPECT_EQ(missing.kind, StatusKind::NotFound);
  EXPECT_EQ(missing.text, "File C:NOFILE.DAT not found");
  EXPECT_EQ(streams.text().status.text, "Bin Stream file not open at 0 in b-stream # 0");
  ASSERT_TRUE(streams.open(13, "C:KAVINIT.DAT").ok());
  EXPECT_EQ(streams.number().status.number, streamerror::kNotSelected);
  EXPECT_EQ(streams.select(2).number, streamerror::kNoSuchStream);

  ASSERT_TRUE(streams.select(1).ok());
  const Result<float> wrong = streams.number();
  EXPECT_EQ(wrong.status.kind, StatusKind::BadData);
  EXPECT_EQ(wrong.status.text, "# missing at 1 in b-stream # 1");
  // After a failure the stream is selected again, which goes back to its first value.
  ASSERT_TRUE(streams.select(1).ok());
  EXPECT_EQ(streams.text().value, "ABC");
  EXPECT_EQ(streams.number().value, 4);
  const Status end = streams.text().status;
  EXPECT_EQ(end.number, streamerror::kEndOfStream);
  EXPECT_EQ(end.text, "End of stream at 3 in b-stream # 1");

  EXPECT_EQ(ctx.errorCode, 9);
  EXPECT_EQ(ctx.errorMessage, "before");
  EXPECT_EQ(ctx.record, "record");
  EXPECT_EQ(ctx.value, 2);
}

TEST_F(StreamReader, ReadsFilesMadeFromTheTextSource) {
  std::string file, error;
  ASSERT_TRUE(streamtext::Compile(R"(
    format 10 file 21 terms 1 0 conversion 2
      field 5 -1010 3 -20
    end
    block 52
      -14 1 "#1"
    end
    stream 400 "" "A" "[" "E":n 7:w 300 -5:b 2.5 1e30 end
  )", file, error)) << error;
  Open(file);
  SelectStream(ctx, 10);
  EXPECT_EQ(Text(), "FILE FORMAT");
  for (float v : {10.0f, 21.0f, 1.0f, 0.0f, 2.0f}) EXPECT_EQ(Number(), v);
  EXPECT_EQ(Text(), "V");
  for (float v : {5.0f, -1010.0f, 3.0f, -20.0f}) EXPECT_EQ(Number(), v);
  EXPECT_EQ(Text(), "END");
  // Block 52 is stream 300 + 52, with the heading EV INIT BLOCK put in front.
  SelectStream(ctx, 352);
  EXPECT_EQ(Text(), "EV INIT BLOCK");
  EXPECT_EQ(Number(), -14);
  EXPECT_EQ(Number(), 1);
  EXPECT_EQ(Text(), "#1");
  SelectStream(ctx, 400);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Text(), "A");
  EXPECT_EQ(Text(), "[");
  // The suffixes in the source leave the values alone: "E":n is still read as E, 7:w as 7 and -5:b
  // as -5.
  EXPECT_EQ(Text(), "E");
  for (float v : {7.0f, 300.0f, -5.0f, 2.5f, 1e30f}) EXPECT_EQ(Number(), v);
  // Texts and numbers count together: four texts and five numbers have been read.
  EXPECT_EQ(Ends([&] { Number(); }), "End of stream at 10 in b-stream # 400");
}

// A good file, then the same file cut short at every length and damaged at every byte: every
// stream read to its failure ends the program with a stream message, without reading more
// values than the file has bytes.
TEST_F(StreamReader, DamagedFilesEndWithAStreamMessage) {
  std::string good, error;
  ASSERT_TRUE(streamtext::Compile(R"(
    format 1 file 18 terms 0 0 conversion 0
      field 1 8 1 20
    end
    stream 3 "TEXT WITH SOME LENGTH TO CROSS A RECORD BOUNDARY" 1000 2.5 "Z" end
    stream 5 "EV INIT BLOCK" 3 2 "#1.5" 0 0 "END" end
  )", good, error)) << error;
  auto damaged = std::vector<std::string>{};
  for (std::size_t n = 0; n < good.size(); ++n) damaged.push_back(good.substr(0, n));
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Values at the borders between kinds of tag: 128 is the longest text, 129 the lowest small
    // number, and 252 to 255 are the long forms and the end.
    for (int b : {0, 1, 100, 128, 129, 200, 252, 253, 254, 255}) {
      std::string d = good;
      d[at] = static_cast<char>(b);
      damaged.push_back(d);
    }
  }
  const std::vector<std::string> messages = {"End of stream at", "# missing at", "String missing at", "Bin Stream",
                                             "File C:KAVINIT.DAT not found"};
  for (const std::string& file : damaged) {
    const int n = IntAt(file, 1);
    // n is the count as it stands in the damaged file, so n + 1 lies just past it.
    for (int s : {1, 3, 5, n + 1}) {
      InitStreams(ctx);
      std::size_t reads = 0;
      const int code = ExitCodeOf([&] {
        Open(file);
        SelectStream(ctx, s);
        // The failing read ends the program and so this loop; the assertion below returns from the
        // lambda if no read fails.
        for (;;) {
          ++reads;
          Read(reads % 2 == 1);
          // A value takes at least one byte, so more reads than bytes would mean that the reader
          // stands still or goes round.
          ASSERT_LE(reads, file.size()) << "reading does not end";
        }
      });
      ASSERT_EQ(code, 0);
      bool known = false;
      // rfind with 0 looks at the start alone, so it tests whether the message begins with m.
      for (const std::string& m : messages) known = known || ctx.errorMessage.rfind(m, 0) == 0;
      ASSERT_TRUE(known) << ctx.errorMessage;
    }
  }
}

}  // namespace
}  // namespace kav
