// Colour files: names, the written bytes, free-form reading, files that cannot be read, and the
// built-in sets that stand in for MONO.COL and COLOR.COL.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ins2pkg/colourfiles.h"
#include "settings/settings.h"
#include "settings/tests/settings_env.h"
#include "testsupport/test_env.h"

namespace kav {
namespace {

using testing::SettingsEnv;
using Table = std::array<int, kColourCount + 1>;

// Entry i gets first + i, so neighbouring entries differ and tables with different starts differ
// in each entry. The starts used here go up to 100, which gives 160 at most, so the wrap at 256
// does not come into play. Entry 0 stays 0.
Table Numbered(int first) {
  Table t{};
  for (int i = 1; i <= kColourCount; ++i) t[static_cast<std::size_t>(i)] = (first + i) % 256;
  return t;
}

std::string FileOf(const Table& t) {
  std::string s = "KAVENDRIAL COLORS V3.0\r\n";
  for (int i = 1; i <= kColourCount; ++i) {
    const int v = t[static_cast<std::size_t>(i)];
    // A minus sign takes the place of the leading blank: 101 becomes " 101 " and -5 becomes "-5 ".
    s += (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v) + " \r\n";
  }
  return s;
}

std::string Read(SettingsEnv& env, const std::string& path) {
  std::string b;
  // The marker keeps a file that is not there apart from one that is empty.
  return env.host.readFile(path, b) ? b : "<missing>";
}

TEST(ColourFiles, NamesAreNormalised) {
  // Blanks and tabs at both ends go, letters become capitals, and .COL is added only when the name
  // has no dot. "a." has one, so it stays without an extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"myset", "MYSET.COL"},        {" my.set ", "MY.SET"},   {"\tMono\t", "MONO.COL"},
      {R"(c:\kav20\x)", R"(C:\KAV20\X.COL)"}, {"a.", "A."},
  };
  for (const auto& [given, want] : cases) EXPECT_EQ(NormaliseColourFileName(given), want) << given;
}

TEST(ColourFiles, SaveWritesAllSixtyEntriesOneALineAndLoadReadsThemBack) {
  SettingsEnv env;
  Table t = Numbered(100);
  t[7] = 0;       // entries of no item go into the file as well
  t[60] = -5;
  Settings(env.ctx).colours = t;
  std::string name = "myset";
  ASSERT_TRUE(SaveColourFile(env.ctx, name));
  // The name is passed in and out: the caller gets back the form that was really used, which the
  // editor's messages show.
  EXPECT_EQ(name, "MYSET.COL");
  const std::string bytes = Read(env, "/c/MYSET.COL");
  EXPECT_EQ(bytes, FileOf(t));
  // The header is 22 characters and its line end 2, so the first number starts at offset 24. Entry
  // 1 of Numbered(100) is 101.
  EXPECT_EQ(bytes.substr(24, 7), " 101 \r\n");
  EXPECT_EQ(bytes.substr(bytes.size() - 5), "-5 \r\n");

  name = "my.set";
  ASSERT_TRUE(SaveColourFile(env.ctx, name));
  EXPECT_EQ(name, "MY.SET");
  EXPECT_EQ(Read(env, "/c/MY.SET"), FileOf(t));

  // The table is overwritten before the load, so the comparison below can pass only with values
  // that came from the file, the -5 of entry 60 included.
  Settings(env.ctx).colours = Numbered(0);
  name = " myset ";
  ASSERT_TRUE(LoadColourFile(env.ctx, name));
  EXPECT_EQ(name, "MYSET.COL");
  EXPECT_EQ(Settings(env.ctx).colours, t);
}

TEST(ColourFiles, NumbersAreReadInFreeForm) {
  Table want{};
  for (int i = 1; i <= kColourCount; ++i) want[static_cast<std::size_t>(i)] = i;
  std::string oneLine = "ANY HEADER AT ALL\n";
  // A comma after each third number and two blanks after the others, all on one line: "1  2  3,4
  // 5  6,".
  for (int i = 1; i <= kColourCount; ++i) oneLine += std::to_string(i) + (i % 3 == 0 ? "," : "  ");
  std::string lf;  // line ends without CR, a trailing Ctrl-Z and rubbish after it
  for (int i = 0; i <= kColourCount; ++i) lf += (i == 0 ? std::string("H") : std::to_string(i)) + "\n";
  lf += "\x1a" "rubbish";
  std::string extra = FileOf(want) + " 99 \r\nmore\r\n";  // what follows the 60 numbers is not read
  std::string fractions = "H\r\n";
  // The file holds 0.5, 1.5, 2.5 and so on, and 1, 2, 3 are expected. Halves must go up each time;
  // rounding to the even neighbour would turn 0.5 into 0 and 2.5 into 2.
  for (int i = 1; i <= kColourCount; ++i) fractions += std::to_string(i - 1) + ".5 ";  // rounded up

  for (const std::string& file : {oneLine, lf, extra, fractions}) {
    SettingsEnv env;
    env.host.writeFile("/c/IN.COL", file);
    std::string name = "in";
    ASSERT_TRUE(LoadColourFile(env.ctx, name)) << file;
    EXPECT_EQ(Settings(env.ctx).colours, want) << file;
  }
}

TEST(ColourFiles, MissingShortOrGarbledFileFailsAndChangesNothing) {
  const Table good = Numbered(0);
  std::string short59 = FileOf(good);
  // Entry i is i in this table, so the last line is " 60 " and cutting there leaves 59 numbers.
  short59.resize(short59.rfind(" 60 \r\n"));
  std::string garbled = FileOf(good);
  // The zero of 30 becomes the letter O.
  garbled.replace(garbled.find(" 30 "), 4, " 3O ");
  std::string tooLarge = FileOf(good);
  tooLarge.replace(tooLarge.find(" 30 "), 4, " 300 ");
  // In the Ctrl-Z case the first 100 bytes hold the header and the lines of entries 1-14, so the
  // remaining numbers lie behind the end mark and must not be counted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"header only", "KAVENDRIAL COLORS V3.0\r\n"},
      {"59 numbers", short59},
      {"a letter in a number", garbled},
      {"a value beyond one byte", tooLarge},
      {"cut by Ctrl-Z", FileOf(good).substr(0, 100) + "\x1a" + FileOf(good).substr(100)},
  };
  for (const auto& [what, file] : cases) {
    SettingsEnv env;
    env.host.writeFile("/c/BAD.COL", file);
    // Entry i is 77 + i here and i in the files, so a load that stored numbers before noticing the
    // error would be seen.
    const Table before = Numbered(77);
    Settings(env.ctx).colours = before;
    std::string name = "bad";
    EXPECT_FALSE(LoadColourFile(env.ctx, name)) << what;
    // The name is normalised even when the load fails; the editor's error message needs it in that
    // form.
    EXPECT_EQ(name, "BAD.COL");
    EXPECT_EQ(Settings(env.ctx).colours, before) << what;
  }
  SettingsEnv env;
  std::string name = "absent";
  EXPECT_FALSE(LoadColourFile(env.ctx, name));
  name = "X:NOSUCH";
  EXPECT_FALSE(LoadColourFile(env.ctx, name));
}

TEST(ColourFiles, SaveThatCannotWriteFailsAndKeepsTheOldFile) {
  SettingsEnv env;
  env.host.writeFile("/c/KEEP.COL", "old");
  env.host.setReadOnly("/c", true);
  std::string name = "keep";
  EXPECT_FALSE(SaveColourFile(env.ctx, name));
  EXPECT_EQ(Read(env, "/c/KEEP.COL"), "old");
  // The protection is lifted so that the second save can fail only because of the missing folder.
  env.host.setReadOnly("/c", false);
  name = R"(\NODIR\X)";
  EXPECT_FALSE(SaveColourFile(env.ctx, name));
  EXPECT_EQ(name, R"(\NODIR\X.COL)");
}

TEST(ColourFiles, StandardFilesOrTheBuiltInSets) {
  const std::array<int, 36> mono = {7, 15, 7, 7, 7, 7, 7, 240, 112, 7, 15, 112, 135, 112, 7, 135, 15, 112,
                                    7, 7, 7, 135, 7, 15, 7, 15, 7, 15, 112, 135, 7, 7, 112, 15, 112, 7};
  const std::array<int, 36> colour = {1, 10, 3, 4, 5, 14, 7, 199, 112, 23, 22, 112, 151, 71, 23, 225, 15, 96,
                                      40, 6, 7, 132, 2, 10, 6, 15, 14, 15, 96, 135, 7, 7, 112, 13, 112, 7};
  for (bool isMono : {true, false}) {
    SCOPED_TRACE(isMono ? "monochrome" : "colour");
    // Both loaders have the same signature, so one body serves for the two sets and their file
    // names.
    const auto load = isMono ? LoadMonochromeColours : LoadColourColours;
    const std::array<int, 36>& set = isMono ? mono : colour;
    const std::string file = isMono ? "MONO.COL" : "COLOR.COL";

    // Absent, or too short: entries 1-36 from the set, 37-60 as they were.
    for (const std::string& content : {std::string(), std::string("H\r\n 1 \r\n 2 \r\n")}) {
      SettingsEnv env;
      // An empty string stands for no file at all. The other content is a file with 2 of the 60
      // numbers, and neither of them may stay in the table.
      if (!content.empty()) env.host.writeFile("/c/" + file, content);
      // Values 51 to 110. Entries 37-60 must still be 87 to 110 after the built-in set is loaded.
      const Table before = Numbered(50);
      Settings(env.ctx).colours = before;
      load(env.ctx, "");
      Table want = before;
      for (int i = 1; i <= 36; ++i) want[static_cast<std::size_t>(i)] = set[static_cast<std::size_t>(i - 1)];
      EXPECT_EQ(Settings(env.ctx).colours, want);
    }
    // Present under the prefix: the whole file.
    SettingsEnv env;
    const Table inFile = Numbered(3);
    // The prefix is put straight before the file name, so it brings its own closing backslash.
    env.host.writeFile("/c/KAV20/" + file, FileOf(inFile));
    load(env.ctx, "C:\\KAV20\\");
    EXPECT_EQ(Settings(env.ctx).colours, inFile);
  }
}

}  // namespace
}  // namespace kav
