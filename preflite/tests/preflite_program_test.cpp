// The built program, run with drives mapped onto temporary folders: exact output bytes and
// exit codes for each check kind and answer kind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/host_scratch.h"
#include "testsupport/local_time.h"
#include "testsupport/sanitizers.h"
#include "testsupport/tmux_session.h"
#include "testsupport/tree_snapshot.h"

// Runs the built preflite binary as a child process and compares its standard output, standard
// error and exit code with expected text. The fixture makes a temporary folder tree and describes
// it as a drive list; Preflite hands that list to RunProgram, which forks, starts the program and
// collects the result, and RunTable repeats this for a list of cases. Files and links must exist
// before the run that looks at them. Figures that belong to the host are matched by form only, or
// pinned with a tmpfs or process limits, and such a test is skipped where the host cannot provide
// them.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kav::testing::LocalTime;

// The defaults describe a run that did not finish, so the empty value returned when no pipe can be
// made fails a check of exited and matches no real exit code.
struct ProgramRun {
  bool exited = false;  // ended normally (not killed by a signal)
  int code = -1;
  std::string out;
  std::string err;  // what is wrong with the command line; a sanitizer report would land here too
};

// A process limit (setrlimit) the program starts under.
struct Limit {
  // The value of bytes becomes both the soft and the hard limit, so the program cannot raise it
  // again.
  int resource;
  rlim_t bytes;
};

// Runs the program in cwd with KAVDRIVES set to drives and the limits lowered; returns its exit
// and its stdout.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& drives,
                      const fs::path& cwd, const fs::path& errFile, const std::vector<Limit>& limits = {}) {
  const std::string program = std::string(KAV_BIN_DIR) + "/preflite";
  // The inherited KAVDRIVES entry is dropped before the new one is added. With two entries of the
  // same name, a lookup could find the caller's drives instead of the test's.
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("KAVDRIVES=", 0) != 0) envText.emplace_back(*e);
  }
  envText.push_back("KAVDRIVES=" + drives);
  // execve wants mutable char pointers and a null pointer at the end. The pointers refer to the
  // strings in program and args, so those must stay alive and unchanged until the child has
  // started.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The pointers are taken only after envText has its last entry. A later push_back could move the
  // strings and leave the earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  // The child makes only system calls between fork and execve; everything that allocates memory
  // was prepared before the fork.
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    // Standard error goes to a file, not to a second pipe, so the parent can drain one pipe to its
    // end without the child blocking on another. O_TRUNC removes the text of the previous run.
    const int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errFd >= 0) dup2(errFd, STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Codes 126 and 127 lie outside the program's own 0 to 5, so a failed set-up cannot pass for a
    // result. _exit leaves without flushing the output buffers copied from the test process, which
    // would print their text twice.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const Limit& l : limits) {
      // The limits come last before execve because they survive it: the new program starts under
      // them, while the steps above still ran without them.
      const rlimit value{l.bytes, l.bytes};
      if (setrlimit(l.resource, &value) != 0) _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails, since on success it does not return.
    _exit(127);
  }
  // The parent must give up its own write end before it reads. While one writer is still open,
  // read waits for more data instead of returning 0, and the loop below would hang.
  close(pipeFds[1]);
  ProgramRun run;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  // The wait comes after the pipe has been drained. In the other order, a child that writes more
  // than the pipe holds would block on its output while the parent blocks here.
  waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status);
  // An exit status lies between 0 and 255, so -1 marks a run that a signal ended.
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  // The file is read only now that the child has ended, so its text is complete. If it cannot be
  // opened, err stays empty.
  std::ifstream errIn(errFile);
  run.err.assign(std::istreambuf_iterator<char>(errIn), std::istreambuf_iterator<char>());
  return run;
}


// Drives C: and D: on temporary folders, E: mapped onto a folder that is missing; the program
// runs in C:'s folder.
class PrefliteProgram : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
  // writable buffer and templ holds the real path afterwards.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "preflite-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    fs::create_directories(root_ / "c");
    fs::create_directories(root_ / "d");
    // Each entry is a letter, an equals sign and a folder, with semicolons between entries. The
    // folder nodisk is never created, which makes E: a drive that is mapped but has no disk.
    drives_ = "C=" + (root_ / "c").string() + ";D=" + (root_ / "d").string() +
              ";E=" + (root_ / "nodisk").string();
  }
  // The error_code form of remove_all reports a failure through ec instead of throwing out of the
  // teardown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The path is relative to root_, not to a drive: "c/FILE.DAT" is C:\FILE.DAT, while a bare name
  // lies outside all the drives. The temporary stream closes at the end of its statement, before
  // utimes; a later write would replace the time stamp just set.
  void MakeFile(const fs::path& rel, std::int64_t mtime) {
    const fs::path p = root_ / rel;
    std::ofstream(p) << "x";
    const timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    ASSERT_EQ(utimes(p.c_str(), times), 0);
  }
  // stderr.txt lies beside the drive folders, so no check can come across it on a drive. Each run
  // overwrites it, and its text survives only in the returned ProgramRun.
  ProgramRun Preflite(const std::vector<std::string>& args, const std::vector<Limit>& limits = {}) {
    return RunProgram(args, drives_, root_ / "c", root_ / "stderr.txt", limits);
  }

  // A case that leaves out err still demands something: standard error must then be empty.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err = "";  // standard error
  };
  // The brackets keep empty arguments visible in a failure report: the arguments "fc" and "" show
  // as [fc][]. A run killed by a signal ends the table at once, while a wrong code or text lets
  // the remaining cases go on.
  void RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::string label;
      for (const auto& a : c.args) label += "[" + a + "]";
      SCOPED_TRACE(label);
      const ProgramRun got = Preflite(c.args);
      ASSERT_TRUE(got.exited);
      EXPECT_EQ(got.code, c.code);
      EXPECT_EQ(got.out, c.out);
      EXPECT_EQ(got.err, c.err);
    }
  }

  fs::path root_;
  std::string drives_;
};

// Having no arguments shares code 4 with a bad command line but is the one that prints the usage
// on standard output. The expected text has no line end after its last line.
TEST_F(PrefliteProgram, UsageWithoutArguments) {
  const ProgramRun got = Preflite({});
  EXPECT_EQ(got.code, 4);
  EXPECT_EQ(got.out,
            "\n"
            "\nThe format for calling this check routine is:\n"
            "\n    PREFLITE  { m|s|f|d } { c|v|t } [Drive/Path] [Size/Date] [Verb] [Noun]"
            "\n      Where:\n"
            "\n        m = Memory space    s = Space on disk"
            "\n        f = File Date       d = Directory exists"
            "\n        c = Check ( Returns only errorlevel ) "
            "\n        v = Verify( Returns errorlevel and a message )"
            "\n        t = Tell  ( Returns a message only )\n"
            "\n        Date is passed in format of MM/DD/YY"
            "\n          Verb and Noun are text such as 'run' 'kavendrial'\n"
            "\n        Error levels are:"
            "\n            0 = OK"
            "\n            1 = Not enough space or file more recent"
            "\n            2 = Invalid Drive or file is earlier"
            "\n            3 = Invalid File"
            "\n            4 = General Failure ( Check Parameters )");
}

// The kind letter comes first and the answer letter second, so "cm" is refused although both
// letters are valid the other way round. One empty argument is not the same as no arguments: it
// prints no usage.
TEST_F(PrefliteProgram, WrongLettersAreGeneralFailures) {
  RunTable({
      {{"x"}, 4, ""},
      {{"m"}, 4, ""},
      {{""}, 4, ""},
      {{"xc", "100"}, 4, ""},
      {{"mx", "100"}, 4, ""},
      {{"cm", "100"}, 4, ""},
  });
}

TEST_F(PrefliteProgram, FileDates) {
  // Same day at both ends of it, so only the calendar day counts.
  MakeFile("c/FILE.DAT", LocalTime(1991, 3, 5, 0, 0, 30));
  // The name is lower case on disk and asked for as LATE.DAT below, so the lookup must ignore
  // case. Messages repeat the name as typed, not as stored.
  MakeFile("c/late.dat", LocalTime(1991, 3, 5, 23, 59, 30));
  // This file shows how a short year reads: 03/05/05 equals its date in 2005, while 03/05/1991
  // makes it the later one and gives code 1.
  MakeFile("d/NEW.DAT", LocalTime(2005, 3, 5, 8, 0, 0));
  // A directory is reported like a missing file, with code 3, although the path exists. The tell
  // answer differs from the others: it ends with 0 even when there is no file to describe.
  fs::create_directories(root_ / "c" / "KAV20");
  RunTable({
      {{"fc", "FILE.DAT", "03/05/91"}, 0, ""},
      {{"FC", "LATE.DAT", "03/05/91"}, 0, ""},
      {{"fc", "FILE.DAT", "03/04/91"}, 1, ""},
      {{"fc", "FILE.DAT", "03/06/91"}, 2, ""},
      {{"fc", "D:\\NEW.DAT", "03/05/05"}, 0, ""},
      {{"fc", "d:new.dat", "3/5/2005"}, 0, ""},
      {{"fc", "D:\\NEW.DAT", "03/05/1991"}, 1, ""},
      {{"fv", "FILE.DAT", "03/05/91"}, 0, "\nFile dates are identical."},
      {{"fv", "late.dat", "12/31/90"}, 1, "\nlate.dat has a later date."},
      {{"fv", "C:\\FILE.DAT", "01/01/00"}, 2, "\nC:\\FILE.DAT has an earlier date."},
      {{"fv", "NOFILE.DAT", "01/01/90"}, 3, "\nInvalid file specification."},
      {{"fv", "KAV20", "01/01/90"}, 3, "\nInvalid file specification."},
      {{"fv", "Q:\\FILE.DAT", "01/01/90"}, 3, "\nInvalid file specification."},
      {{"fv", "E:\\FILE.DAT", "01/01/90"}, 3, "\nInvalid file specification."},
      {{"ft", "FILE.DAT"}, 0, "\nThe date stamp for FILE.DAT is 3/5/1991."},
      {{"fT", "D:\\NEW.DAT", "junk"}, 0, "\nThe date stamp for D:\\NEW.DAT is 3/5/2005."},
      {{"ft", "NOFILE.DAT"}, 0, "\nInvalid drive specification."},
      {{"fc", "FILE.DAT"}, 4, ""},
      {{"fv", "FILE.DAT", "03051991"}, 4, "", "preflite: argument 3: \"03051991\" is not a date as MM/DD/YY\n"},
      {{"fv", "FILE.DAT", "03/05"}, 4, "", "preflite: argument 3: \"03/05\" is not a date as MM/DD/YY\n"},
  });
}

TEST_F(PrefliteProgram, ReferenceDatesAreStrict) {
  // Noon keeps the stamp well away from both ends of the day, so the results below depend only on
  // how the reference date is read.
  MakeFile("c/FILE.DAT", LocalTime(1991, 3, 5, 12, 0, 0));
  // Anything but month/day/year in digits, with a day that month has, is a bad command line.
  for (const char* date :
       {"02/30/99", "//", "-1/-1/-1", "13/01/91", "00/10/91", "03/00/91", "03/32/91", "04/31/91",
        "02/29/91", "02/29/1900", "02/29/2100", "+3/5/91", " 3/5/91", "3/5/91 ", "3/5/", "/5/91",
        "3//91", "3/5/91/1", "3/5/9a", "3.0/5/91", "3/5/-91", "99999999999999999999/1/91"}) {
    // The leap-day entries follow the century rule: 1900 and 2100 divide by 100 but not by 400, so
    // they have no 29 February, whereas the table further down accepts it for 2000.
    SCOPED_TRACE(date);
    // An argument longer than 40 characters is expected cut to 40 and followed by three dots. The
    // longest date in this list has 25 characters, so these cases expect it whole. The check
    // answer gives the same code but stays silent.
    RunTable({{{"fv", "FILE.DAT", date}, 4, "", "preflite: argument 3: \"" + std::string(date).substr(0, 40) +
                                                    (std::strlen(date) > 40 ? "..." : "") +
                                                    "\" is not a date as MM/DD/YY\n"},
              {{"fc", "FILE.DAT", date}, 4, ""}});
  }
  // Short years turn at 80. The file is from 1991, so code 2 for 12/31/79 means the year was read
  // as 2079, and code 1 for 01/01/80 means 1980. The value decides, not the number of digits: 0091
  // is 1991 too. A year too long for an integer must count as far in the future, not wrap round to
  // an early one.
  RunTable({
      {{"fc", "FILE.DAT", "03/05/91"}, 0, ""},
      {{"fc", "FILE.DAT", "0003/0005/0091"}, 0, ""},
      {{"fc", "FILE.DAT", "3/5/1991"}, 0, ""},
      {{"fc", "FILE.DAT", "04/30/91"}, 2, ""},
      {{"fc", "FILE.DAT", "02/28/91"}, 1, ""},
      {{"fc", "FILE.DAT", "02/29/00"}, 2, ""},
      {{"fc", "FILE.DAT", "02/29/96"}, 2, ""},
      {{"fc", "FILE.DAT", "2/29/2000"}, 2, ""},
      {{"fc", "FILE.DAT", "12/31/79"}, 2, ""},
      {{"fc", "FILE.DAT", "01/01/80"}, 1, ""},
      {{"fc", "FILE.DAT", "3/5/99999999999999999999999"}, 2, ""},
      // A bad date is a bad command line even where the file is missing.
      {{"fv", "NOFILE.DAT", "02/30/99"}, 4, "", "preflite: argument 3: \"02/30/99\" is not a date as MM/DD/YY\n"},
      // The tell answer reads no date.
      {{"ft", "FILE.DAT", "02/30/99"}, 0, "\nThe date stamp for FILE.DAT is 3/5/1991."},
  });
}

TEST_F(PrefliteProgram, DirectoriesAndFiles) {
  fs::create_directories(root_ / "c" / "KAV20");
  MakeFile("c/KAV20/KAVUSER.DAT", LocalTime(1991, 3, 5, 12, 0, 0));
  // This file really exists one level above the root of C:, so "..\OUTSIDE.DAT" would find it if
  // the parent step were handed to the host as it stands.
  MakeFile("OUTSIDE.DAT", LocalTime(1991, 3, 5, 12, 0, 0));  // beside C:'s folder, not on it
  // Parent steps stop at the root of the drive, which is why four of them before KAV20 still end
  // at C:\KAV20. Verify is silent when the path exists and gives 2 when it does not; tell puts
  // both answers into words and ends with 0.
  RunTable({
      {{"dc", "C:\\"}, 0, ""},
      {{"dc", "\\KAV20"}, 0, ""},
      {{"dv", "C:\\KAV20\\KAVUSER.DAT"}, 0, ""},
      {{"dt", "kav20/kavuser.dat"}, 0, "\nDirectory and/or filename DOES exist."},
      {{"dt", "D:"}, 0, "\nDirectory and/or filename DOES exist."},
      {{"dv", "C:\\NODIR"}, 2, "\nDirectory and/or filename is NOT VALID."},
      {{"dt", "C:\\NODIR"}, 0, "\nDirectory and/or filename DOES NOT exist."},
      {{"dv", "..\\OUTSIDE.DAT"}, 2, "\nDirectory and/or filename is NOT VALID."},
      {{"dc", "C:\\..\\..\\..\\KAV20"}, 0, ""},
      {{"dc", "Q:\\"}, 2, ""},
      {{"dt", "E:\\"}, 0, "\nDirectory and/or filename DOES NOT exist."},
  });
}

TEST_F(PrefliteProgram, LinksLeadingOutOfTheDriveAreNotThere) {
  fs::create_directories(root_ / "outside");
  MakeFile("outside/PASSWD", LocalTime(1991, 3, 5, 12, 0, 0));
  fs::create_directories(root_ / "c" / "KAV20");
  MakeFile("c/KAV20/KAVUSER.DAT", LocalTime(1991, 3, 5, 12, 0, 0));
  // The link's text is resolved from the folder that holds it, so "../outside" read from c leads
  // to root_/outside. This one is relative and the next absolute, and both must be treated as
  // absent.
  fs::create_directory_symlink("../outside", root_ / "c" / "EXT");
  fs::create_symlink(root_ / "outside" / "PASSWD", root_ / "c" / "PASSWD");
  // These two links, one relative and one absolute, stay inside C: and must keep working. The rule
  // turns on where a link ends, not on whether the path contains one.
  fs::create_directory_symlink("KAV20", root_ / "c" / "DATA");
  fs::create_symlink(root_ / "c" / "KAV20" / "KAVUSER.DAT", root_ / "c" / "USER.DAT");
  // Taken before the runs and compared after them, to show that the checks leave the folder
  // outside the drive as it was.
  const auto before = kav::testing::SnapshotTree((root_ / "outside").string());
  RunTable({
      {{"ft", "C:\\EXT\\PASSWD"}, 0, "\nInvalid drive specification."},
      {{"ft", "C:\\PASSWD"}, 0, "\nInvalid drive specification."},
      {{"dt", "C:\\EXT"}, 0, "\nDirectory and/or filename DOES NOT exist."},
      {{"dv", "C:\\EXT\\PASSWD"}, 2, "\nDirectory and/or filename is NOT VALID."},
      {{"fv", "PASSWD", "03/05/91"}, 3, "\nInvalid file specification."},
      {{"ft", "C:\\DATA\\KAVUSER.DAT"}, 0, "\nThe date stamp for C:\\DATA\\KAVUSER.DAT is 3/5/1991."},
      {{"ft", "USER.DAT"}, 0, "\nThe date stamp for USER.DAT is 3/5/1991."},
      {{"dt", "C:\\DATA"}, 0, "\nDirectory and/or filename DOES exist."},
  });
  EXPECT_EQ(kav::testing::SnapshotTree((root_ / "outside").string()), before);
}

TEST_F(PrefliteProgram, DiskSpace) {
  // Only the drive part of the argument counts: "D:\ANY" succeeds although nothing called ANY
  // exists. An unmapped drive and a drive without its folder give the same answer, and a missing
  // size gives 4.
  RunTable({
      {{"st", "Q:"}, 0, "\nInvalid drive specification."},
      {{"sv", "q:", "100"}, 2, "\nDrive Q is not a valid drive."},
      {{"sc", "Q", "100"}, 2, ""},
      {{"sv", "E:", "100"}, 2, "\nDrive E is not a valid drive."},
      {{"sc", "C:", "1"}, 0, ""},
      {{"sv", "D:\\ANY", "0"}, 0, ""},
      {{"sc", "C:"}, 4, ""},
  });
  // The host's own figure: checked for its form only.
  const std::regex grouped("\nAvailable disk space is [1-9][0-9]{0,2}(,[0-9]{3})* bytes\\.");
  // Three ways to name a drive: a letter with a colon, a lone lower-case letter, and an empty
  // argument, which means the current drive. The pattern wants a first digit from 1 to 9, so the
  // host must have some space free.
  for (const char* drive : {"C:", "d", ""}) {
    SCOPED_TRACE(drive);
    const ProgramRun got = Preflite({"st", drive});
    EXPECT_EQ(got.code, 0);
    EXPECT_TRUE(std::regex_match(got.out, grouped)) << got.out;
  }
}

// Free space beyond 32 bits on a real disk: an empty tmpfs of a given size has exactly that much
// free. Mounting needs root; without it the test is skipped.
TEST_F(PrefliteProgram, DiskSpaceBeyond32BitsIsExact) {
  struct Disk {
    const char* size;
    std::vector<Case> cases;
  };
  // The two sizes show up a figure cut to 32 bits: 5 GiB would shrink to 1 GiB and 8 GiB to 0. The
  // same request for 6,000,000,000 bytes must fail on the first disk and pass on the second. The
  // size "-1" stands for 4,294,967,295 and therefore fits into 5 GiB.
  const std::vector<Disk> disks = {
      {"5G",
       {
           {{"st", "F:"}, 0, "\nAvailable disk space is 5,368,709,120 bytes."},
           {{"sc", "F:", "6000000000"}, 1, ""},
           {{"sv", "F:", "6000000000", "run", "kavendrial"}, 1,
            "\n6,000,000,000 bytes of disk space required on drive F to run kavendrial."
            "\nOnly 5,368,709,120 bytes now available.  Please delete some unneccessary "
            "\nfiles and/or directories or use a different hard disk.\n"},
           {{"sc", "F:", "5368709120"}, 0, ""},
           {{"sc", "F:", "5368709121"}, 1, ""},
           {{"sc", "F:", "-1"}, 0, ""},
           {{"sc", "F:", "99999999999999999999999"}, 1, ""},
       }},
      {"8G",
       {
           {{"st", "f"}, 0, "\nAvailable disk space is 8,589,934,592 bytes."},
           {{"sc", "F:", "6000000000"}, 0, ""},
           {{"sv", "F:\\", "8589934592"}, 0, ""},
           {{"sv", "F:", "8589934593", "copy", "bids"}, 1,
            "\n8,589,934,593 bytes of disk space required on drive F to copy bids."
            "\nOnly 8,589,934,592 bytes now available.  Please delete some unneccessary "
            "\nfiles and/or directories or use a different hard disk.\n"},
       }},
  };
  // Kept so that each round adds its F: to the plain list. Adding to drives_ itself would pile up
  // several F: entries.
  const std::string plainDrives = drives_;
  for (const Disk& disk : disks) {
    SCOPED_TRACE(disk.size);
    // Unmounts when the round ends in whatever way, including the return inside GTEST_SKIP, so the
    // disk is gone before TearDown deletes the tree. MNT_DETACH takes the mount out of the tree
    // even if something still uses it. The done flag prevents an unmount where no mount succeeded.
    struct Mounted {
      fs::path dir;
      bool done = false;
      ~Mounted() {
        if (done) umount2(dir.c_str(), MNT_DETACH);
      }
    } tmpfs{root_ / (std::string("big") + disk.size)};
    // The mount point has to exist before mount is called.
    fs::create_directories(tmpfs.dir);
    const std::string options = std::string("size=") + disk.size + ",mode=0755";
    tmpfs.done = mount("tmpfs", tmpfs.dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!tmpfs.done) GTEST_SKIP() << "cannot mount a tmpfs (root needed): " << std::strerror(errno);
    drives_ = plainDrives + ";F=" + tmpfs.dir.string();
    RunTable(disk.cases);
  }
  drives_ = plainDrives;
}

TEST_F(PrefliteProgram, Memory) {
  // Sizes 0 and 1 are small enough for the host's real figure not to matter. Without a size the
  // check cannot be answered, which is a bad command line.
  RunTable({
      {{"mc", "0"}, 0, ""},
      {{"mv", "1", "run", "kavendrial"}, 0, ""},
      {{"mc"}, 4, ""},
  });
  const ProgramRun got = Preflite({"MT"});
  EXPECT_EQ(got.code, 0);
  EXPECT_TRUE(std::regex_match(
      got.out, std::regex("\nAvailable memory is [1-9][0-9]{0,2}(,[0-9]{3})* bytes\\.")))
      << got.out;
}

TEST_F(PrefliteProgram, HelpAndVersionForPeopleAtAShell) {
  const ProgramRun help = Preflite({"--help"});
  EXPECT_EQ(help.code, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the whole text.
  EXPECT_EQ(help.out.rfind("Usage: preflite ", 0), 0u) << help.out;
  for (const char* part : {"\n  preflite dv C:\\KAV20 ", "\n  preflite sc C: 360000 ", "\n  0  OK\n",
                           "\n  1  not enough memory or disk space", "\n  2  invalid drive",
                           "\n  3  invalid file", "\n  4  general failure", "KAVDRIVES"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  // To a pipe, like every message, without a line end after it.
  EXPECT_NE(help.out.back(), '\n');
  // The short spellings must give the same bytes as --help, so they are compared with its output
  // and not with a second copy of the text.
  EXPECT_EQ(Preflite({"-h"}).out, help.out);
  EXPECT_EQ(Preflite({"/?"}).out, help.out);
  EXPECT_EQ(Preflite({"-?"}).out, help.out);
  // This block follows the error line for a bad option that starts with two dashes, and such a
  // command ends with 2. Other unknown arguments that start with a dash or slash end with 4 and
  // get the one-line hint instead.
  const std::string usage =
      "Usage: preflite KIND+ANSWER [ARGUMENTS...]\n"
      "  preflite m{c|v|t} SIZE [VERB NOUN]\n"
      "  preflite s{c|v|t} DRIVE SIZE [VERB NOUN]\n"
      "  preflite f{c|v|t} FILE MM/DD/YY\n"
      "  preflite d{c|v|t} PATH\n"
      "Run 'preflite --help' for the whole text.\n";
  const std::string hint = " (--help prints the usage, --version the version)\n";
  // Long options are matched by exact case, so --HELP is unknown, although the check letters work
  // in either case. An option beside another argument is refused even when the option itself
  // exists.
  RunTable({
      {{"--version"}, 0, "PREFLITE R2.3A-5"},
      // Only as the one argument; batch files never pass them.
      {{"--help", "dv"}, 2, "", "preflite: --help stands alone on the command line\n" + usage},
      {{"--version", "x"}, 2, "", "preflite: --version stands alone on the command line\n" + usage},
      {{"--HELP"}, 2, "", "preflite: unknown option --HELP\n" + usage},
      {{"--chek"}, 2, "", "preflite: unknown option --chek\n" + usage},
      {{"--"}, 2, "", "preflite: unknown option --\n" + usage},
      // No check starts with - or /: still the general failure with nothing on the output, as
      // the check letters have it, and a hint on standard error.
      {{"-v"}, 4, "", "preflite: unknown option -v" + hint},
      {{"-V"}, 4, "", "preflite: unknown option -V" + hint},
      {{"/?", "x"}, 4, "", "preflite: unknown option /?" + hint},
  });
}

// A size or a date the answer needs and cannot read: the general failure, said on standard
// error by the answers that talk; the check answer stays silent.
TEST_F(PrefliteProgram, BadArgumentsAreNamedByTheAnswersThatTalk) {
  MakeFile("c/FILE.DAT", LocalTime(1991, 3, 5, 12, 0, 0));
  // Arguments count from 1 with the check letters as the first. The size is therefore argument 2
  // for memory, but argument 3 for disk space, where the drive comes before it.
  RunTable({
      {{"fv", "FILE.DAT", "02/30/99"}, 4, "", "preflite: argument 3: \"02/30/99\" is not a date as MM/DD/YY\n"},
      {{"fv", "FILE.DAT"}, 4, "", "preflite: argument 3: the date (MM/DD/YY) is missing\n"},
      {{"mv"}, 4, "", "preflite: argument 2: the size in bytes is missing\n"},
      {{"sv", "C:"}, 4, "", "preflite: argument 3: the size in bytes is missing\n"},
      {{"fc", "FILE.DAT", "02/30/99"}, 4, ""},
      {{"mc"}, 4, ""},
      {{"sc", "C:"}, 4, ""},
      // The tell answer reads neither, so nothing is wrong.
      {{"ft", "FILE.DAT", "02/30/99"}, 0, "\nThe date stamp for FILE.DAT is 3/5/1991."},
  });
}

TEST_F(PrefliteProgram, AnOutputThatCannotBeWrittenIsAFailure) {
  // Each entry is pasted unquoted into a shell line, so "dt C:/" becomes two arguments; the
  // forward slash avoids the shell's treatment of backslashes. All four would end with 0 if their
  // output could be written.
  for (const char* args : {"--help", "--version", "dt C:/", "mt"}) {
    // Writes to /dev/full fail as on a full disk. The program's own output is redirected, so the
    // only text that comes back is the exit code printed by echo.
    const kav::testing::ShellResult r =
        kav::testing::Shell("KAVDRIVES=" + kav::testing::Quote(drives_) + " " +
                            kav::testing::Quote(std::string(KAV_BIN_DIR) + "/preflite") + " " + args +
                            " >/dev/full 2>/dev/null; echo $?");
    EXPECT_EQ(r.out, "5\n") << args;
  }
}

// In a terminal the output ends with one line end, so the shell prompt starts on a line of its
// own; output that already ends with one, or no output, gets none.
TEST_F(PrefliteProgram, InATerminalTheOutputEndsTheLine) {
  KAV_SKIP_WITHOUT_TMUX();
  using namespace kav::testing;
  const std::string program = Quote(BuiltProgram("preflite"));
  // The four runs cover output without a line end, no output at all, output that already ends its
  // line, and the version. They share one screen, so an extra or absent line end shows as a
  // shifted line.
  const std::string line = "export KAVDRIVES=" + Quote(drives_) + "; " + program + " dv C:/NODIR; " +
                           program + " dc C:/; " + program + " sv C: 99999999999999999 run it; " +
                           program + " --version";
  TmuxSession term(root_.string());
  ASSERT_TRUE(term.start((root_ / "c").string(), line));
  ASSERT_TRUE(term.waitForExit()) << term.pane();
  EXPECT_EQ(term.exitLine(), "EXIT=0\n");
  const std::string pane = term.pane();
  // Keeps only what was printed before the shell came back. If the marker is not found, substr
  // returns the whole pane and the match below fails with it.
  const std::string shown = pane.substr(0, pane.find(TmuxSession::kShellBack));
  // The blank after "unneccessary" may be there or not, because a captured terminal line can lose
  // its trailing blanks.
  EXPECT_TRUE(std::regex_match(
      shown, std::regex("\nDirectory and/or filename is NOT VALID\\.\n"
                        "\n99,999,999,999,999,999 bytes of disk space required on drive C to run it\\.\n"
                        "Only [0-9,]+ bytes now available\\.  Please delete some unneccessary *\n"
                        "files and/or directories or use a different hard disk\\.\n"
                        "PREFLITE R2\\.3A-5\n")))
      << pane;
  // The same through a pipe: byte for byte as batch files see it.
  EXPECT_EQ(Preflite({"dv", "C:/NODIR"}).out, "\nDirectory and/or filename is NOT VALID.");
  EXPECT_EQ(Preflite({"--version"}).out, "PREFLITE R2.3A-5");
}

// Started under a lowered address-space or data-size limit, the program counts only what the
// limit leaves it, less what it already uses itself (a few megabytes). A sanitizer build
// reserves more address space than any such limit allows, so it skips this.
TEST_F(PrefliteProgram, MemoryUnderProcessLimits) {
  if (KAV_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
  constexpr rlim_t kMiB = 1024 * 1024;
  // The unlimited run is the control: only if 600,000,000 bytes are available without a limit can
  // a later refusal be put down to the limit. The figure is above the largest limit used here, 512
  // MiB or 536,870,912 bytes.
  const ProgramRun unlimited = Preflite({"mc", "600000000"});
  if (unlimited.code != 0) GTEST_SKIP() << "this host leaves less than 600,000,000 bytes";
  struct LimitCase {
    const char* name;
    std::vector<Limit> limits;
    rlim_t limit;  // the smallest of them
  };
  // When both limits are set the smaller one must decide, so the last case expects figures below
  // 256 MiB. The limit field is filled in by hand and has to match the smallest entry of its list.
  const std::vector<LimitCase> cases = {
      {"address space", {{RLIMIT_AS, 512 * kMiB}}, 512 * kMiB},
      {"data size", {{RLIMIT_DATA, 300 * kMiB}}, 300 * kMiB},
      {"both", {{RLIMIT_AS, 400 * kMiB}, {RLIMIT_DATA, 256 * kMiB}}, 256 * kMiB},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The full limit must be refused, because the running program already uses part of it. With 64
    // MiB taken off the request must pass: for 512 MiB that is 536,870,912 refused and 469,762,048
    // accepted.
    const auto required = std::to_string(c.limit);
    const auto within = std::to_string(c.limit - 64 * kMiB);
    for (const auto& [args, code] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"mc", "600000000"}, 1}, {{"mc", required}, 1}, {{"mc", within}, 0}, {{"mv", within}, 0}}) {
      const ProgramRun got = Preflite(args, c.limits);
      ASSERT_TRUE(got.exited);
      EXPECT_EQ(got.code, code) << args[1];
      EXPECT_EQ(got.out, "");
    }
    const ProgramRun told = Preflite({"mt"}, c.limits);
    // The match keeps iterators into told.out, so told has to live as long as figure is read.
    std::smatch figure;
    ASSERT_TRUE(std::regex_match(told.out, figure, std::regex("\nAvailable memory is ([0-9,]+) bytes\\.")))
        << told.out;
    // The commas must go first, because stoull stops at the first character that is not a digit:
    // "469,762,048" would read as 469.
    const std::string digits = std::regex_replace(figure[1].str(), std::regex(","), "");
    const auto bytes = std::stoull(digits);
    EXPECT_LT(bytes, c.limit);
    EXPECT_GT(bytes, c.limit - 64 * kMiB);
    // The pattern wants three full groups of digits. Even the smallest limit less the 64 MiB
    // margin leaves 201,326,592 bytes, so the figure has nine digits in each case.
    const ProgramRun verified = Preflite({"mv", "600000000", "run", "kavendrial"}, c.limits);
    EXPECT_EQ(verified.code, 1);
    EXPECT_TRUE(std::regex_search(verified.out, std::regex("\nYou have only [0-9]{3},[0-9]{3},[0-9]{3} available\\.")))
        << verified.out;
  }
}

TEST_F(PrefliteProgram, BadInputEndsWithACodeFromZeroToFour) {
  MakeFile("c/FILE.DAT", LocalTime(1991, 3, 5, 12, 0, 0));
  // Long, but each argument within what the host lets a program be started with.
  const std::string longText(100000, 'A');
  // Comes to 105,004 characters, below the 128 KiB that Linux allows for a single argument. Both
  // the folder name and the last name are far longer than a file system accepts.
  const std::string longPath = "C:\\" + std::string(5000, 'D') + "\\" + longText;
  std::string deep = "C:";
  // Builds 2,000 parent steps, far more than the path has levels.
  for (int i = 0; i < 2000; ++i) deep += "\\..";
  const std::vector<std::vector<std::string>> cases = {
      {longText},
      {"mv", longText, longText, longText},
      {"sv", longText, longText, longText, longText},
      {"sv", "C:", "12x4", "run", "it"},
      {"mc", "--5"},
      {"fv", longPath, "03/05/91"},
      {"fv", "FILE.DAT", "13/45/99"},
      {"fv", "FILE.DAT", "99999999999999999999/-1/+"},
      {"fv", "FILE.DAT", "//"},
      {"fv", "FILE.DAT", std::string(30000, '9') + "/" + std::string(30000, '9') + "/9"},
      {"ft", longPath},
      {"dv", longPath},
      {"dv", deep},
      {"dv", "Z:\\..\\.."},
      {"dt", "C:\\*.*"},
      {"dv", "C:\\FILE.DAT\\MORE"},
      {"fc", "..", "01/01/90"},
      {"sv", ":", "1"},
      {"sv", "\xff:", "1"},
      {"mv", "1", "a", "b", "c", "d", "e", "f"},
  };
  // Only the range of the code is checked, not a particular one. The trace gives the case number
  // because the arguments can run to 100,000 characters. The date of 60,003 characters also tests
  // that the error line quotes a shortened argument: 40 characters, the dots and the fixed words
  // come to 71, within the 80 allowed below.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const ProgramRun got = Preflite(cases[i]);
    ASSERT_TRUE(got.exited);
    EXPECT_GE(got.code, 0);
    EXPECT_LE(got.code, 4);
    // At most the one line that names a bad argument.
    EXPECT_TRUE(got.err.empty() || std::regex_match(got.err, std::regex("preflite: argument 3: [^\n]{1,80}\n")))
        << got.err;
  }
}

}  // namespace
