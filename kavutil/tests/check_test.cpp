// kavutil --check on the demo installation, in memory and on the real host: the exact report,
// one kind of fault at a time, and nothing written anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/fields.h"
#include "kavutil/check.h"
#include "kavutil/dbupdate.h"
#include "kavutil/kavutil.h"
#include "kavutil/tests/update_env.h"
#include "testsupport/test_env.h"
#include "platform/hostfs.h"
#include "platform/sysvals.h"
#include "testsupport/host_scratch.h"
#include "tools/kavdemo/demogen.h"

namespace kav {
namespace {

// The report on the fresh demo installation below root.
std::string DemoReport(const std::string& root) {
  // The expected text is put together here by hand, not with the checker's own code, and is
  // compared whole, so the runs of blanks between columns count as well.
  const std::string c = root + "/C", i = root + "/C/KAV20";
  // Drive C is current with folder \KAV20 because both users of this report start there:
  // MemoryDemo sets its working directory, and the real-host test changes to the folder first.
  std::string out =
      "drive A:  ready                     " + root + "/A\n"
      "drive B:  ready                     " + root + "/B\n"
      "drive C:  ready                     " + c + "  current, folder \\KAV20\n"
      "folder C:\\KAV20  writable  " + i + "\n";
  // The names carry blanks up to 11 characters for the name column. The paths need them without:
  // "MONO.COL   " is printed padded after "file", but its path ends in "MONO.COL".
  for (const char* name : {"KAVUSER.DAT", "KAVINIT.DAT", "KAVSITE.DAT", "COLOR.COL  ", "MONO.COL   "}) {
    std::string n = name;
    n.erase(n.find_last_not_of(' ') + 1);
    out += "file " + std::string(name) + "  found    C:\\KAV20\\" + n + "  " + i + "/" + n + "\n";
  }
  // CONFIG.SYS is expected in the root of drive C, not in the installation folder like the files
  // around it.
  out += "file CONFIG.SYS   found    C:\\CONFIG.SYS  " + c + "/CONFIG.SYS\n";
  // The fresh demo has no database files. Their lines say "missing" but also "not needed by
  // KAVUTIL", and such lines leave the result sound. The pattern KA1J*.DAT names no single file,
  // so its host column shows just the folder.
  for (const char* name : {"KA1MAST.DAT", "KA1ITEM.DAT", "KA1J*.DAT  ", "KA1MASM.DAT", "KA1MBUD.DAT", "KA1MSUG.DAT",
                           "KA1COST.DAT", "KA1VEND.DAT"}) {
    std::string n = name;
    n.erase(n.find_last_not_of(' ') + 1);
    out += "file " + std::string(name) + "  missing  C:\\KAV20\\" + n + "  " + (n == "KA1J*.DAT" ? i : i + "/" + n) +
           "  not needed by KAVUTIL\n";
  }
  // The order here is the row order of the report, and the first value is the path's number, which
  // differs from it: the sixth entry prints as "path row  6 (number  5)". The texts are padded to
  // 28 characters.
  const std::vector<std::pair<int, std::string>> rows = {
      {8, "Starter System Database     "}, {2, "Full DB: Master, Asms, Buds "}, {14, "         Costs and Adjs     "},
      {3, "         Items              "}, {4, "         Bids               "}, {5, "Report Text File Output     "},
      {6, "Bid Note Files              "}, {12, "Formulas                    "}, {9, "Sample Databases            "},
      {11, "Help Information            "}, {7, "Program Initialization      "}, {10, "Programs                    "},
      {13, "Program Data and Reports    "}, {1, "Spreadsheet Interface Output"}, {15, "Budget Interface File Output"},
      {16, "Budget Interface Receiver   "}, {17, "Vendor Interface File Output"}, {18, "Vendor Interface Receiver   "}};
  // Pads to two places, so 6 gives " 6" and 14 gives "14". The keys in the test cases rely on
  // this: "path row  1" with two blanks matches row 1 but not rows 10 to 18.
  auto two = [](std::size_t n) { return std::string(n < 10 ? " " : "") + std::to_string(n); };
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const auto& [n, text] = rows[row];
    out += "path row " + two(row + 1) + " (number " + two(static_cast<std::size_t>(n)) + ") " + text +
           " C:\\KAV20     " + i + "  exists\n";
  }
  return out + "result: sound\n";
}

// The report without its fault marks: each fault line starts with "FAULT " and the fault lines
// stand again, in order, just above the result line, as many as the result counts. A report
// that breaks this comes back with a line saying so.
std::string Unmarked(const std::string& report) {
  // Lets a report with faults be compared with an edited DemoReport, which has neither marks nor
  // the repeated list, while still proving that the marks, the list and the count agree.
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> marked;
  // Index of the last line, taken as the result; an empty report gives 0 and so avoids wrapping
  // below zero.
  std::size_t end = lines.size() - (lines.empty() ? 0 : 1);  // the result line
  for (std::size_t i = 0; i < end; ++i) {
    if (lines[i].rfind("FAULT ", 0) == 0) marked.push_back(lines[i]);
  }
  // Half the marked lines are the list again.
  const std::size_t count = marked.size() / 2;
  // An odd number of marked lines means that some fault is not there twice. With one fault, marked
  // holds two lines, count is 1, and the list is the single line at end - 1.
  bool sound = marked.size() % 2 == 0 && end >= count;
  // The list has to repeat the faults in the order they first appeared, directly above the result
  // with nothing in between.
  for (std::size_t k = 0; sound && k < count; ++k) sound = lines[end - count + k] == marked[k];
  const std::string result = end < lines.size() ? lines[end] : "";
  const std::string said = count == 0 ? "result: sound"
                                      : "result: not sound, " + std::to_string(count) + (count == 1 ? " fault" : " faults");
  // The added first line makes the caller's comparison fail, and the whole report after it shows
  // why.
  if (!sound || result != said) return "fault marks do not add up\n" + report;
  std::string out;
  for (std::size_t i = 0; i < end - count; ++i) {
    // Stops before the list, so each fault remains once, in its own place, with the six characters
    // of "FAULT " cut off.
    out += (lines[i].rfind("FAULT ", 0) == 0 ? lines[i].substr(6) : lines[i]) + "\n";
  }
  return out + result + "\n";
}

// The report with the lines that start with a key replaced and the result line put in.
std::string Changed(std::string report, const std::map<std::string, std::string>& lines, const std::string& result) {
  // The key need only match the start of a line, but the replacement stands for the whole line. A
  // key that matches nothing changes nothing, and the comparison then shows the difference.
  std::istringstream in(report);
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.rfind("result: ", 0) == 0) line = "result: " + result;
    for (const auto& [key, with] : lines) {
      if (line.rfind(key, 0) == 0) line = with;
    }
    out += line + "\n";
  }
  return out;
}

// The report with every path line put through f (an empty result drops the line).
std::string EachPathLine(const std::string& report, const std::function<std::string(const std::string&)>& f) {
  // Used after Changed, so a line that Changed has turned into something not starting with "path
  // row " passes untouched. That is how "path table not read" survives while the remaining path
  // lines are dropped.
  std::istringstream in(report);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("path row ", 0) == 0) line = f(line);
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

// Each object holds its own copy of the demo, so a fault laid in one case cannot reach the next.
struct MemoryDemo {
  MemoryDemo() {
    std::string error;
    // EXPECT and not ASSERT, because a failing ASSERT returns from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", host, "/demo", error)) << error;
    host.setWorkingDirectory("/demo/C/KAV20");
  }
  // Bytes laid over a file of the demo.
  void lay(const std::string& path, std::size_t at, const std::string& bytes) {
    // The length of the file stays the same only while the new bytes end within it; past the end
    // the file grows, and a start beyond the end throws. The length matters, since the check also
    // reports settings files of a wrong length.
    std::string file;
    ASSERT_TRUE(host.readFile(path, file)) << path;
    file.replace(at, bytes.size(), bytes);
    host.writeFile(path, file);
  }
  platform::MemoryHostFs host;
  platform::FakeSystemValues sys;
};

const std::string kI = "/demo/C/KAV20";

TEST(Check, TheDemoIsSoundAndNothingIsWritten) {
  MemoryDemo d;
  // Counted after the demo is laid out, as that writes to the same host. From here on the count
  // must stand still.
  const std::size_t writes = d.host.writes().size();
  std::string report;
  EXPECT_EQ(CheckInstallation(d.host, demo::DriveMap("/demo"), d.sys, report), 0);
  EXPECT_EQ(report, DemoReport("/demo"));
  EXPECT_EQ(d.host.writes().size(), writes);
}

// Each case damages one thing and states how the sound report changes. Not each change is a fault:
// a damaged colour file or a drive without its folder alters its line, but the result stays sound
// and the code 0.
TEST(Check, EachFaultHasItsLineAndTheMessageKavutilGives) {
  const std::string user = kI + "/KAVUSER.DAT", site = kI + "/KAVSITE.DAT";
  // An empty drives means the demo's own map, and lines is keyed by line starts. The two path
  // cases write 42-byte fields at 13 x 128 + 42 = 1706 and 13 x 128 + 84 = 1748 of the user file,
  // which show up as rows 6 and 7. The read-only folder gives 19 faults: its own line and the 18
  // path rows, whose last six characters, "exists", become "read-only".
  const struct Case {
    const char* name;
    std::function<void(MemoryDemo&)> change;
    std::string drives;
    std::map<std::string, std::string> lines;
    std::string result;
    std::function<std::string(const std::string&)> pathLines = nullptr;
  } cases[] = {
      {"missing init file", [](MemoryDemo& d) { d.host.remove(kI + "/KAVINIT.DAT"); }, "",
       {{"file KAVINIT.DAT", "file KAVINIT.DAT  missing  C:\\KAV20\\KAVINIT.DAT  " + kI +
                                 "/KAVINIT.DAT  open: \"File C:\\KAV20\\KAVINIT.DAT not found\""}},
       "not sound, 1 fault"},
      {"empty site file", [&](MemoryDemo& d) { d.host.writeFile(site, ""); }, "",
       {{"file KAVSITE.DAT", "file KAVSITE.DAT  missing  C:\\KAV20\\KAVSITE.DAT  " + kI +
                                 "/KAVSITE.DAT  disk check: \"Insert the HELP INFORMATION WORK disk in Drive C\""}},
       "not sound, 1 fault"},
      {"damaged site header", [&](MemoryDemo& d) { d.lay(site, 8, "KAVSITX"); }, "",
       {{"file KAVSITE.DAT", "file KAVSITE.DAT  damaged  C:\\KAV20\\KAVSITE.DAT  " + site +
                                 "  header check: \"Bad ID code in file C:KAVSITE.DAT\""}},
       "not sound, 1 fault"},
      {"damaged user header", [&](MemoryDemo& d) { d.lay(user, 2, std::string("AB") + std::string(10, '\0')); }, "",
       {{"file KAVUSER.DAT", "file KAVUSER.DAT  damaged  C:\\KAV20\\KAVUSER.DAT  " + user +
                                 "  header check: \"Bad ID code in file C:KAVUSER.DAT: 65 66\""},
        {"path row  1", "path table not read: KAVUSER.DAT is not sound"}},
       "not sound, 1 fault",
       [](const std::string& line) { return line.rfind("path table", 0) == 0 ? line : std::string(); }},
      {"damaged format in the init file", [&](MemoryDemo& d) { d.lay(kI + "/KAVINIT.DAT", 128 + 27, std::string(3, '\0')); }, "",
       {{"file KAVINIT.DAT", "file KAVINIT.DAT  damaged  C:\\KAV20\\KAVINIT.DAT  " + kI +
                                 "/KAVINIT.DAT  format 10: \"Bin Stream 10 missing\""}},
       "not sound, 1 fault"},
      {"damaged colour file", [&](MemoryDemo& d) { d.host.writeFile(kI + "/MONO.COL", "KAVENDRIAL COLORS V3.0\r\n1\r\n"); }, "",
       {{"file MONO.COL", "file MONO.COL     damaged  C:\\KAV20\\MONO.COL  " + kI +
                              "/MONO.COL  loading: \"Error: Could not read file MONO.COL\""}},
       "sound"},
      {"a drive without its folder", [](MemoryDemo&) {}, "A=/demo/A;B=/demo/X;C=/demo/C",
       {{"drive B:", "drive B:  no disk (folder missing)  /demo/X"}}, "sound"},
      {"a path on an unmapped drive", [&](MemoryDemo& d) { d.lay(user, 13 * 128 + 42, FixedText("D:\\REPORTS", 42)); }, "",
       {{"path row  6", "path row  6 (number  5) Report Text File Output      D:\\REPORTS   -  unmapped drive D:"}},
       "not sound, 1 fault"},
      {"a path to a missing folder", [&](MemoryDemo& d) { d.lay(user, 13 * 128 + 84, FixedText("C:\\KAV20\\NOTES", 42)); }, "",
       {{"path row  7", "path row  7 (number  6) Bid Note Files               C:\\KAV20\\NOTES " + kI + "/NOTES  missing"}},
       "not sound, 1 fault"},
      {"a read-only installation folder", [](MemoryDemo& d) { d.host.setReadOnly(kI, true); }, "",
       {{"folder ", "folder C:\\KAV20  read-only  " + kI +
                        "  disk check: \"Insert the HELP INFORMATION WORK disk in Drive C\""}},
       "not sound, 19 faults",
       [](const std::string& line) { return line.substr(0, line.size() - 6) + "read-only"; }},
  };
  for (const Case& c : cases) {
    MemoryDemo d;
    c.change(d);
    // Taken after the change, because most changes write to the host themselves.
    const std::size_t writes = d.host.writes().size();
    std::string report;
    const int code = CheckInstallation(d.host, c.drives.empty() ? demo::DriveMap("/demo") : c.drives, d.sys, report);
    // Whole lines are replaced first and the path lines edited second; the damaged user header
    // case depends on that order.
    std::string expected = Changed(DemoReport("/demo"), c.lines, c.result);
    if (c.pathLines) expected = EachPathLine(expected, c.pathLines);
    EXPECT_EQ(Unmarked(report), expected) << c.name;
    // The expected code follows from the result text, so a case cannot state the two at odds.
    EXPECT_EQ(code, c.result == "sound" ? 0 : 1) << c.name;
    EXPECT_EQ(d.host.writes().size(), writes) << c.name;
  }
}

// After the database update the database files are found and go through their header checks.
TEST(Check, AfterTheDatabaseUpdateItsFilesAreCheckedToo) {
  testing::UpdateEnv env;
  ASSERT_TRUE(env.written);
  env.type({"", "A:", ""});
  ASSERT_EQ(testing::ExitCodeOf([&] { UpdateDatabaseOnly(env.ctx); }), -1) << env.ctx.errorMessage;
  // The line break in front ties the match to the start of a line, so the report's very first line
  // cannot be found this way. A line that is not there gives an empty string, which fails the
  // comparison.
  auto lineOf = [](const std::string& report, const std::string& start) {
    const std::size_t at = report.find("\n" + start);
    return at == std::string::npos ? std::string() : report.substr(at + 1, report.find('\n', at + 1) - at - 1);
  };
  std::string report;
  // Sound, though the budgets file copied from the old disk keeps the old release's header.
  EXPECT_EQ(CheckInstallation(env.host, demo::DriveMap("/demo"), env.sys, report), 0) << report;
  // A damaged database file is reported with its message, yet the code above is still 0, because
  // its line ends in "not needed by KAVUTIL".
  EXPECT_EQ(lineOf(report, "file KA1MBUD.DAT"), "file KA1MBUD.DAT  damaged  C:\\KAV20\\KA1MBUD.DAT  " + kI +
                                                    "/KA1MBUD.DAT  header check: \"C:\\KAV20\\KA1MBUD.DAT is "
                                                    "version 1.5, not 2\"  not needed by KAVUTIL");
  EXPECT_EQ(lineOf(report, "file KA1MAST.DAT"), "file KA1MAST.DAT  found    C:\\KAV20\\KA1MAST.DAT  " + kI + "/KA1MAST.DAT");
  // Once such a file exists, the report names it in place of the pattern KA1J*.DAT that stands in
  // the fresh demo's report.
  EXPECT_EQ(lineOf(report, "file KA1J2.DAT"), "file KA1J2.DAT    found    C:\\KAV20\\KA1J2.DAT  " + kI + "/KA1J2.DAT");
  EXPECT_EQ(lineOf(report, "file KA1VEND.DAT"),
            "file KA1VEND.DAT  missing  C:\\KAV20\\KA1VEND.DAT  " + kI + "/KA1VEND.DAT  not needed by KAVUTIL");

  std::string master = env.get(kI + "/KA1MAST.DAT");
  // The length of 2 is needed, since the zero byte would otherwise end the string after one
  // character. The low byte comes first: 0x14 + 0 x 256 = 20.
  master.replace(0, 2, std::string("\x14\0", 2));  // version 20: the old release's layout
  env.put(kI + "/KA1MAST.DAT", master);
  // Still 0 although the master file is now damaged, for the same reason as the budgets file.
  EXPECT_EQ(CheckInstallation(env.host, demo::DriveMap("/demo"), env.sys, report), 0);
  EXPECT_EQ(lineOf(report, "file KA1MAST.DAT"), "file KA1MAST.DAT  damaged  C:\\KAV20\\KA1MAST.DAT  " + kI +
                                                    "/KA1MAST.DAT  header check: \"You must run the KAVUTIL program "
                                                    "to update your Database\"  not needed by KAVUTIL");
}

// Every entry below a folder: kind, mode, size, change time and bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  // Two of these maps are equal only if no entry was added, removed or altered in between. Access
  // times are left out, as reading a file may change them. The root folder itself is not among the
  // entries.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat describes a symbolic link itself and not its target. The change time of a folder also
    // gives away a file that was created in it and deleted again.
    lstat(e.path().c_str(), &st);
    std::string& v = out[e.path().string()];
    v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec);
    if (e.is_regular_file()) v += " " + testing::ReadHostFile(e.path().string());
  }
  return out;
}

// The program itself on the demo in a real folder: the same report, and not a byte, mode or
// time changed below the folder, also when the installation folder is write-protected.
TEST(Check, OnTheRealHostTheProgramChangesNothing) {
  testing::ScratchDir dir("kav-check");
  ASSERT_FALSE(dir.path.empty());
  // The temporary folder may be reached through a link. The resolved path keeps the expected host
  // paths the same as those the program finds.
  const std::string root = std::filesystem::canonical(dir.path).string();
  std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
  std::string error;
  ASSERT_TRUE(demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error)) << error;
  const std::string install = root + "/C/KAV20";
  // The cd makes C:\KAV20 the current folder, as the expected report says. COMSPEC is emptied for
  // this command so that a value from the tester's own environment does not reach the program.
  const std::string command = "cd " + testing::Quote(install) + " && KAVDRIVES=" + testing::Quote(demo::DriveMap(root)) +
                              " COMSPEC= " + testing::Quote(std::string(KAV_BIN_DIR) + "/kavutil") + " --check";
  // Taken after the demo is written and before the program first runs.
  const auto before = Tree(root);
  testing::ShellResult r = testing::Shell(command);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, DemoReport(root));
  EXPECT_EQ(Tree(root), before);

  ASSERT_EQ(chmod(install.c_str(), 0555), 0);
  // A new picture is needed, because the mode is part of it and the chmod has just changed that of
  // the installation folder.
  const auto protectedTree = Tree(root);
  r = testing::Shell(command);
  EXPECT_EQ(r.code, 1);
  // The same 19 faults as in memory, the folder's line and the 18 path rows, here found from the
  // real permissions.
  EXPECT_EQ(Unmarked(r.out), EachPathLine(Changed(DemoReport(root),
                                        {{"folder ", "folder C:\\KAV20  read-only  " + install +
                                                         "  disk check: \"Insert the HELP INFORMATION WORK disk in Drive C\""}},
                                        "not sound, 19 faults"),
                                [](const std::string& line) { return line.substr(0, line.size() - 6) + "read-only"; }));
  EXPECT_EQ(Tree(root), protectedTree);
  // Removing the files in the folder takes write permission on it, so the mode goes back before
  // dir ends its life. The checks above are EXPECTs, which do not leave the test, so a failure
  // there still gets here.
  chmod(install.c_str(), 0755);
}

// A settings file cut short reads as empty records without a word: --check names it with the
// length found and expected, marks the fault and lists it again above the result.
TEST(Check, ASettingsFileOfAnotherLengthIsDamagedAndTheFaultIsMarked) {
  // The lines here include the "FAULT " mark, as this test searches the report as it comes and
  // does not put it through Unmarked.
  struct Case {
    const char* file;
    std::size_t length;
    std::string line;
  };
  // The expected 2,304 bytes are 18 records of 128. One case cuts the file short and one makes it
  // a record too long, 19 x 128 = 2,432. For the site file any whole number of records would do,
  // but 300 lies between 204 and 408.
  const Case cases[] = {
      {"KAVUSER.DAT", 300,
       "FAULT file KAVUSER.DAT  damaged  C:\\KAV20\\KAVUSER.DAT  /demo/C/KAV20/KAVUSER.DAT  length: \"300 bytes, "
       "expected 2,304\""},
      {"KAVUSER.DAT", 2432,
       "FAULT file KAVUSER.DAT  damaged  C:\\KAV20\\KAVUSER.DAT  /demo/C/KAV20/KAVUSER.DAT  length: \"2,432 bytes, "
       "expected 2,304\""},
      {"KAVSITE.DAT", 300,
       "FAULT file KAVSITE.DAT  damaged  C:\\KAV20\\KAVSITE.DAT  /demo/C/KAV20/KAVSITE.DAT  length: \"300 bytes, "
       "expected whole records of 204\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MemoryDemo d;
    std::string bytes;
    ASSERT_TRUE(d.host.readFile(std::string(kI) + "/" + c.file, bytes));
    // Cuts the file or fills it up with blanks; the bytes that remain at the start are unchanged,
    // so the header is not what is at fault.
    bytes.resize(c.length, ' ');
    d.host.writeFile(std::string(kI) + "/" + c.file, bytes);
    std::string report;
    EXPECT_EQ(CheckInstallation(d.host, demo::DriveMap("/demo"), d.sys, report), 1);
    // The line breaks on both sides ask for the complete line, with nothing before the mark or
    // after the message.
    EXPECT_NE(report.find("\n" + c.line + "\n"), std::string::npos) << report;
    // Listed again just above the result.
    const std::string end = "\n" + c.line + "\nresult: not sound, 1 fault\n";
    // Without this the subtraction below would wrap around for a short report, and substr would
    // throw instead of failing the test.
    ASSERT_GE(report.size(), end.size());
    EXPECT_EQ(report.substr(report.size() - end.size()), end) << report;
  }
}

}  // namespace
}  // namespace kav
