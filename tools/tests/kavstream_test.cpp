// The text form of stream files: compiling, dumping, and the kavstream tool itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "channels/streamcodec.h"
#include "common/fields.h"
#include "common/mbf.h"
#include "streamtext/streamtext.h"

namespace kav {
namespace {

using streamtext::Compile;
using streamtext::Dump;

// The values are int so that bytes above 127 can be listed without a narrowing error; appending
// one by one keeps NUL bytes in the string.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(static_cast<unsigned char>(b));
  return s;
}

// EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns a
// value. After a failed compile the caller goes on with whatever file holds.
std::string Compiled(const std::string& source) {
  std::string file, error;
  EXPECT_TRUE(Compile(source, file, error)) << error;
  return file;
}

// Builds the expected file by hand, in records of 128 bytes: the number of streams, the directory,
// then the data. The data is filled up with 255 to a whole record.
TEST(StreamSource, LaysOutTheFileAndEncodesValues) {
  const std::string file = Compiled(R"(
    # two streams, the second one crossing into the next record
    stream 1 "AB" 5 -300 1.5 "" "Q" "[" "Q":n 5:b 5:w 5:r byte 0x80 eos end
    stream 2 ")" + std::string(130, '-').substr(0, 120) + R"(" 70000 end
  )");
  std::string head = Int16Bytes(2);
  head.resize(128, '\0');
  // A directory entry is a 16-bit record number and a byte position, both counted from 1. Stream 1
  // takes 30 bytes of record 3, so stream 2 starts at byte 31 of the same record.
  std::string dir = Int16Bytes(3) + Bytes({1}) + Int16Bytes(3) + Bytes({31});
  dir.resize(128, '\0');
  // A small number is one byte, 177 plus the value (5 gives 182), and a single character is its
  // code plus 161 ("Q", 81, gives 242). Tags 252, 253 and 254 introduce a byte, a 16-bit integer
  // and a real; a counted text starts with its length, and 255 ends the stream. The suffixes :n,
  // :b, :w and :r force the longer forms. "[" gives 91 + 161 = 252, the same value as the byte
  // tag.
  const std::string one = Bytes({2, 'A', 'B', 182, 253, 0xD4, 0xFE, 254}) + FloatToMbf(1.5f) +
                          Bytes({0, 242, 252, 1, 'Q', 252, 133, 253, 5, 0, 254}) + FloatToMbf(5) +
                          Bytes({0x80, 255, 255});
  ASSERT_EQ(one.size(), 30u);
  // 70000 does not fit 16 bits and is stored as a real. The two streams take 30 + 127 = 157 bytes,
  // so the second runs over into record 4 and the data is filled up to 256.
  std::string data = one + Bytes({120}) + std::string(120, '-') + Bytes({254}) + FloatToMbf(70000) + Bytes({255});
  data.resize(256, '\xFF');
  EXPECT_EQ(file, head + dir + data);
}

// Formats and blocks are streams with a fixed frame: a title text, their numbers and texts, then
// "END" and 255. The expected bytes use the one-byte forms, 177 plus the value for numbers and the
// code plus 161 for a single character.
TEST(StreamSource, FormatsAndBlocksAndTheirLayout) {
  const std::string file = Compiled(R"(
    format 10 file 21 terms -30 0 conversion 1
      field 1 -4 1 20
      field 5 8 0 -7
    end
    block 52
      3 2 "#1.5"
    end
    streams 360
  )");
  // 187, 198, 147, 177, 178 are 10, 21, -30, 0 and 1. Each field opens with 247, the letter V (86
  // + 161), followed by its four numbers.
  std::string expected_format = Bytes({11}) + "FILE FORMAT" + Bytes({187, 198, 147, 177, 178}) + Bytes({247, 178, 173, 178, 197}) +
                                Bytes({247, 182, 185, 177, 170}) + Bytes({3}) + "END" + Bytes({255});
  // The rows of a block are closed by two zeros (177, 177) ahead of "END".
  std::string expected_block = Bytes({13}) + "EV INIT BLOCK" + Bytes({180, 179, 4}) + "#1.5" + Bytes({177, 177, 3}) + "END" +
                               Bytes({255});
  // The `streams` line sets the count, even though the highest stream in use is 352.
  EXPECT_EQ(Int16At(file, 0), 360);
  const auto head = streamcodec::ReadHead(file);
  const auto format = streamcodec::FindStream(head.n, head.directory, 10);
  // Block 52 is stored as stream 352, that is 300 plus the block number.
  const auto block = streamcodec::FindStream(head.n, head.directory, 352);
  ASSERT_TRUE(format && block);
  // Turns the 1-based record and byte into a file offset: record 3, byte 31 becomes 2 x 128 + 30 =
  // 286.
  const auto at = [&](const streamcodec::StreamStart& s) {
    return static_cast<std::size_t>((s.record - 1) * 128 + s.byte - 1);
  };
  EXPECT_EQ(file.substr(at(*format), expected_format.size()), expected_format);
  EXPECT_EQ(file.substr(at(*block), expected_block.size()), expected_block);
  EXPECT_EQ(file.size() % 128, 0u);
}

TEST(StreamSource, ErrorsNameTheLine) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"stream 1\n \"open", "line 2: text without its closing quote"},
      {"stream 1 300:b end", "line 1: 300:b must be a whole number from -128 to 127"},
      {"stream 1 1.5:w end", "line 1: 1.5:w must be a whole number from -32768 to 32767"},
      {"stream 1 1e39 end", "line 1: number 1e39 too large for a stored real"},
      {"stream 1 \"\":n end", "line 1: an empty text has no counted form"},
      {"stream 1 end\nstream 1 end", "line 2: stream 1 given twice"},
      {"stream 421 end", "line 1: a stream number (a whole number from 1 to 420), found 421"},
      {"format 10 file 3\n field 1 2 3\nend", "line 3: expected a number, found end"},
      {"block 1 3 2 end", "line 1: expected a text in quotes, found end"},
      {"block 1 3 2 \"#1\"", "line 1: expected end at the end of the source"},
      {"stream 1 \"\\q\" end", "line 1: unknown escape in a text (use \\\", \\\\ or \\xHH)"},
      {"stream 1 12x end", "line 1: unexpected character after 12"},
      {"files 3", "line 1: expected streams, format, block, stream, size or raw, found files"},
      {"streams 500", "the number of streams must be 0 to 420"},
  };
  for (const auto& c : cases) {
    std::string file, error;
    EXPECT_FALSE(Compile(c.source, file, error)) << c.source;
    EXPECT_EQ(error, c.error) << c.source;
  }
  // 129 is one byte over the longest text a source may give.
  std::string file, error;
  EXPECT_FALSE(Compile("stream 1 \"" + std::string(129, 'x') + "\" end", file, error));
  EXPECT_EQ(error, "line 1: text longer than 128 bytes");
}

// The dump keeps a suffix where the plain form would compile to other bytes: 5:w stays, because a
// bare 5 becomes the single byte 182. Forms that give the same byte are not told apart, so `byte
// 200` returns as 23 (200 - 177). The real 0.1 is shown with nine significant digits, enough to
// give back the same 4-byte value.
TEST(StreamSource, DumpShowsFormatsBlocksAndValues) {
  const std::string source = R"(streams 400
format 10 file 21 terms -30 0 conversion 1
  field 1 -4 1 20
end
block 52
  3 2 "#1.5"
  -14 1 "B27,69"
end
stream 399
  "" "Q" "[" "Q":n "a\"b\\c\x01" 5:b 5:w 5:r -70000 0.1 byte 200
end
)";
  const std::string file = Compiled(source);
  const std::string dump = Dump(file);
  // Outside a format or block, tag 252 is shown as "[" (one byte): 5:b comes back as "[" -44,
  // the same bytes.
  EXPECT_EQ(dump.substr(dump.find('\n') + 1), R"(streams 400

format 10 file 21 terms -30 0 conversion 1
  field 1 -4 1 20
end

block 52
  3 2 "#1.5"
  -14 1 "B27,69"
end

stream 399
  "" "Q" "[" "Q":n "a\"b\\c\x01" "[" -44 5:w 5:r -70000 0.100000001 23
end
)") << dump;
  // The wording may differ from the source, but the bytes may not.
  EXPECT_EQ(Compiled(dump), file);
}

// Streams in bytes that the text form has no section for come out byte for byte: tag 252 as a
// number, a stream that runs on into the next one, one cut off by the end of the file.
TEST(StreamSource, DumpOfAnyBytesCompilesBackToTheSameValues) {
  std::string head = Int16Bytes(3);
  head.resize(128, '\0');
  // The three streams start at bytes 1, 4 and 124 of record 3, which is why the data is filled up
  // to 123 bytes before the last one is added.
  std::string dir = Int16Bytes(3) + Bytes({1}) + Int16Bytes(3) + Bytes({4}) + Int16Bytes(3) + Bytes({124});
  dir.resize(128, '\0');
  // No 255 follows these three bytes, so stream 1 has no end of its own before stream 2 begins.
  std::string data = Bytes({252, 130, 181});          // stream 1, running on into stream 2
  data += Bytes({2, 'h', 'i', 253, 1, 0, 255});       // stream 2
  data.resize(123, '\xFF');
  // The length byte announces 20 characters, but the file ends after two.
  data += Bytes({20, 'x', 'y'});                      // stream 3: a text cut off by the end of the file
  const std::string file = head + dir + data;
  const std::string dump = Dump(file);
  EXPECT_NE(dump.find("runs on into the next stream"), std::string::npos) << dump;
  EXPECT_NE(dump.find("cut off by the end of the file"), std::string::npos) << dump;
  const std::string again = Compiled(dump);
  const auto h = streamcodec::ReadHead(again);
  // Each stream is looked up through its own file's directory, so the comparison does not depend
  // on where the compiled file places it.
  for (int s = 1; s <= 3; ++s) {
    const auto a = streamcodec::FindStream(3, dir, s);
    const auto b = streamcodec::FindStream(h.n, h.directory, s);
    ASSERT_TRUE(a && b) << s;
    const auto from = static_cast<std::size_t>((a->record - 1) * 128 + a->byte - 1);
    const auto to = static_cast<std::size_t>((b->record - 1) * 128 + b->byte - 1);
    // For stream 2 these are the six bytes ahead of its closing 255; the other two streams have
    // three bytes each and no 255.
    const std::size_t length = s == 2 ? 6 : 3;
    EXPECT_EQ(again.substr(to, length), file.substr(from, length)) << s;
  }
}

// Whatever the bytes, the dump compiles back to exactly them: a file of the tool's own layout
// needs no raw lines, one of another layout (the demo's, moved about) or of no layout gets them.
TEST(StreamSource, DumpCompilesBackByteForByte) {
  std::string demo;
  {
    std::ifstream in(std::string(KAV_SOURCE_DIR) + "/demo/kavinit.txt");
    demo = Compiled(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  EXPECT_EQ(Dump(demo).find("raw "), std::string::npos) << Dump(demo);
  // The changes touch three places: a directory entry, an extra record at the end, and a byte of
  // record 1 behind the stream count.
  std::string moved = demo;
  moved[128] = static_cast<char>(moved[128] + 1);  // stream 1 starts a record later
  moved += std::string(128, '\x07');
  moved[5] = 'x';
  std::uint32_t seed = 99;
  // A fixed seed makes the same files on every run, so a failure can be repeated. The bytes are
  // taken from the top of the number, as the low bits of such a generator repeat after short
  // periods.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  // Besides the demo and its altered copy: an empty file, one too short to hold the count, and one
  // that ends 44 bytes into its third record.
  std::vector<std::string> files = {demo, moved, "", std::string(1, '\x01'), demo.substr(0, 300)};
  for (int size : {2, 128, 129, 300, 1000, 5000}) {
    for (int round = 0; round < 10; ++round) {
      std::string file(static_cast<std::size_t>(size), '\0');
      for (char& c : file) c = static_cast<char>(next() >> 24);
      // Byte 1 is the high byte of the stream count; 0 or 1 there keeps the count below 512, where
      // a random one could be huge or negative.
      if (round % 2 == 0) file[1] = static_cast<char>(next() % 2);
      files.push_back(file);
    }
  }
  for (const std::string& file : files) {
    const std::string dump = Dump(file);
    std::string again, error;
    ASSERT_TRUE(Compile(dump, again, error)) << error << "\n" << dump;
    EXPECT_EQ(again, file) << dump;
  }
}

// A file is accepted once one directory entry points into its data, so three announced streams
// with one present will do. The length is judged ahead of the count: 100 NUL bytes are reported as
// too short, not as announcing no streams.
TEST(StreamSource, TellsFilesThatAreNoStreamFiles) {
  // The version word is read as the stream count, 20; the NUL directory entries then name record
  // 0, which does not exist.
  std::string user = Int16Bytes(20) + "KAVUSER";  // a user file: version 20, then NUL records
  user.resize(18 * 128, '\0');
  std::string site = std::string(5, '\0') + Int16Bytes(20);  // a site file: N = 0
  site.resize(204, '\0');
  std::string outside = Compiled("stream 1 5 end");
  outside.resize(256);  // the stream's data cut away
  const struct {
    std::string file;
    std::optional<std::string> why;
  } cases[] = {
      {Compiled("stream 1 5 end"), std::nullopt},
      {Compiled("streams 3 stream 2 5 end"), std::nullopt},
      {user, "none of its 20 streams has a directory entry that points into its data"},
      {site, "it announces no streams (N = 0)"},
      {Int16Bytes(-3) + std::string(126, '\0'), "it announces no streams (N =-3)"},
      {std::string(100, '\0'), "it is shorter than one 128-byte record"},
      {outside, "none of its 1 streams has a directory entry that points into its data"},
  };
  for (const auto& c : cases) EXPECT_EQ(streamtext::NotAStreamFile(c.file), c.why) << Dump(c.file);
}

// Asks just for a result that begins with the heading comment, even for an empty file. The sizes
// 127, 128 and 129 lie around the end of the first record.
TEST(StreamSource, DumpOfGarbageNeverFails) {
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int size : {0, 1, 2, 127, 128, 129, 300, 1000, 5000}) {
    for (int round = 0; round < 20; ++round) {
      std::string file(static_cast<std::size_t>(size), '\0');
      for (char& c : file) c = static_cast<char>(next() >> 24);
      if (size >= 2 && round % 2 == 0) file[1] = static_cast<char>(next() % 2);  // N that reaches the data
      const std::string dump = Dump(file);
      // rfind with position 0 can match only at the start, so this is a test for a prefix.
      EXPECT_EQ(dump.rfind("# stream file of ", 0), 0u);
    }
  }
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(KavstreamTool, CompilesAndDumps) {
  // mkdtemp writes the chosen name over the X characters, so templ must be changeable and dir is
  // set after the call.
  std::string templ = (std::filesystem::temp_directory_path() / "kavstreamXXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const std::filesystem::path dir = templ;
  const std::string tool = std::string(KAV_BIN_DIR) + "/kavstream";
  {
    // The unnamed streams are destroyed at the end of their statements, which closes the files
    // before the tool reads them.
    std::ofstream(dir / "init.txt") << "block 52\n  3 2 \"#1.5\"\nend\n";
    std::ofstream(dir / "bad.txt") << "block 52\n  3 2\n";
  }
  // The command runs through the shell, which does the redirections in args. system returns a wait
  // status, and WEXITSTATUS takes the exit code out of it.
  auto run = [&](const std::string& args) {
    const int status = std::system((tool + " " + args).c_str());
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(run("compile " + (dir / "init.txt").string() + " " + (dir / "INIT.DAT").string()), 0);
  EXPECT_EQ(ReadFile(dir / "INIT.DAT"), Compiled("block 52\n  3 2 \"#1.5\"\nend\n"));
  EXPECT_EQ(run("dump " + (dir / "INIT.DAT").string() + " > " + (dir / "out.txt").string()), 0);
  EXPECT_NE(ReadFile(dir / "out.txt").find("block 52\n  3 2 \"#1.5\"\nend\n"), std::string::npos);
  EXPECT_EQ(run("compile " + (dir / "bad.txt").string() + " " + (dir / "BAD.DAT").string() + " 2> " +
                (dir / "err.txt").string()),
            1);
  EXPECT_EQ(ReadFile(dir / "err.txt"), (dir / "bad.txt").string() + ": line 3: expected a text in quotes at the end of the source\n");
  // A failed compile must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "BAD.DAT"));
  std::string user = Int16Bytes(20) + "KAVUSER";
  user.resize(18 * 128, '\0');
  std::ofstream(dir / "KAVUSER.DAT", std::ios::binary) << user;
  EXPECT_EQ(run("dump " + (dir / "KAVUSER.DAT").string() + " > " + (dir / "out.txt").string() + " 2> " +
                (dir / "err.txt").string()),
            1);
  // The shell emptied out.txt, which held the earlier dump; a refused file adds nothing to
  // standard output.
  EXPECT_EQ(ReadFile(dir / "out.txt"), "");
  EXPECT_EQ(ReadFile(dir / "err.txt"), "kavstream: " + (dir / "KAVUSER.DAT").string() +
                                           " is not a stream file: none of its 20 streams has a directory "
                                           "entry that points into its data\n");
  // An unknown command gets the usage text and exit code 2, apart from the 1 of a refused file.
  EXPECT_EQ(run("frobnicate 2> /dev/null"), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kav
