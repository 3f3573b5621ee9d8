// The Windows host on the real Windows file system (under Wine in CI): files in a scratch folder
// of the temporary folder, host paths in their "/C:/..." form, the drive letters of Windows, and
// the system values.
#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/hostfs_image.h"
#include "platform/sysvals.h"

namespace kav::platform {
namespace {

namespace fs = std::filesystem;

// This test program started again as a second holder of a folder's lock (see
// TheFolderLockHasOneHolderAtATime): KAV_LOCK_CHILD is "probe HOSTPATH", which ends with 1 when
// the lock is taken by another and 0 when it was free, or "die HOSTPATH", which takes the lock
// and ends the process without letting go (2 when it could not take it).
const int kLockChild = [] {
  // This initializer runs before main, so a child process ends here and does not start the tests.
  const char* v = std::getenv("KAV_LOCK_CHILD");
  // An ordinary run leaves the value 0, which the lock test checks before it starts children.
  if (v == nullptr) return 0;
  const std::string arg(v);
  const std::size_t space = arg.find(' ');
  std::unique_ptr<HostFs> host = MakeRealHostFs();
  std::unique_ptr<HostLock> lock;
  bool busy = false;
  // Code 9 stands for a command without a space or a lock call that failed. A lock held by another
  // is no failure: the call returns None with busy set.
  if (space == std::string::npos || host->lockFolder(arg.substr(space + 1), lock, busy) != FsError::None)
    ::ExitProcess(9);
  if (arg.compare(0, space, "die") == 0) {
    if (!lock) ::ExitProcess(2);
    // release() gives up the pointer without running the destructor, which would let the lock go
    // in the ordinary way.
    lock.release();  // never let go: the end of the process must
    ::ExitProcess(0);
  }
  ::ExitProcess(busy ? 1 : 0);
}();

// Runs this program as a lock child; its exit code.
int RunLockChild(const std::string& what) {
  // The child is this same executable, so it has the same lock code and needs no second program.
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Each byte becomes one wide character, which keeps the command unchanged for ASCII paths.
  const std::wstring value(what.begin(), what.end());
  ::SetEnvironmentVariableW(L"KAV_LOCK_CHILD", value.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The quotes keep a program path with spaces together as one argument. CreateProcessW may write
  // into the command line, so it gets a buffer of its own and not a constant.
  std::wstring line = L"\"" + std::wstring(self) + L"\"";
  // The null environment argument lets the child inherit this process's variables. The lock
  // command is therefore set just before the call and removed right after it, so that no later
  // child picks it up.
  const BOOL started = ::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableW(L"KAV_LOCK_CHILD", nullptr);
  // No lock child ends with -1, so a failed start cannot pass for one of the expected codes.
  if (!started) return -1;
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

// Each test gets a new scratch folder with one subfolder "sub", a real host, and the folder's path
// in host form. Tests prepare and check files through the standard library or Windows itself, so
// the host is not judged by its own answers.
class Win32Host : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders.
    // Leftovers of an earlier process with the same id are removed next.
    base_ = fs::temp_directory_path() / ("kav-win32-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "sub");
    host_ = MakeRealHostFs();
    // The host's own conversion gives the root, so every path built by in() depends on hostFolder.
    root_ = host_->hostFolder(base_.string());
  }
  void TearDown() override {
    std::error_code ec;
    // Windows refuses to delete read-only files, and some tests leave such files behind, so the
    // attributes are reset before the folder is removed. The error code keeps a failure here from
    // throwing out of the clean-up.
    for (const auto& e : fs::recursive_directory_iterator(base_, ec))
      ::SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(base_, ec);
  }
  // The root and the part below it stay separate, which lets the host refuse a path that climbs
  // above the root.
  HostPath in(const std::string& below) const { return HostPath(root_, below); }
  // Binary mode keeps line ends as given. The temporary stream closes at the end of the statement,
  // so the file is complete before the host looks at it.
  void put(const std::string& rel, const std::string& bytes) { std::ofstream(base_ / rel, std::ios::binary) << bytes; }
  std::string get(const std::string& rel) {
    std::ifstream f(base_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  fs::path base_;
  std::unique_ptr<HostFs> host_;
  std::string root_;
};

TEST_F(Win32Host, HostPathsAreTheWindowsPathsInSlashForm) {
  // This guards the indexing below; the shortest form tested is a slash, a letter, a colon and one
  // more character.
  ASSERT_GE(root_.size(), 4u);
  EXPECT_EQ(root_[0], '/');
  EXPECT_EQ(root_[2], ':');
  EXPECT_EQ(root_.find('\\'), std::string::npos) << root_;
  // The ".." removes KAV, and the backslash at the end goes too.
  EXPECT_EQ(host_->hostFolder("C:\\KAV\\..\\DATA\\"), "/C:/DATA");
  // The case of the drive letter is kept as given; only the slash at the end is dropped.
  EXPECT_EQ(host_->hostFolder("c:/"), "/c:");
  EXPECT_EQ(host_->hostFolder("\\\\server\\share\\kav"), "/UNC/server/share/kav");
  // Messages show host paths the Windows way.
  EXPECT_EQ(host_->displayPath("/C:/KAV/USER.DAT"), "C:\\KAV\\USER.DAT");
  // The bare root gets a backslash, because "C:" alone means the current folder of that drive in
  // Windows.
  EXPECT_EQ(host_->displayPath("/C:"), "C:\\");
  EXPECT_EQ(host_->displayPath("/UNC/server/share/kav"), "\\\\server\\share\\kav");
  // A relative folder and a folder on the current drive are taken from Windows' current folder.
  const std::string cwd = host_->workingDirectory();
  EXPECT_EQ(host_->hostFolder("kav"), cwd + "/kav");
  // A path that starts with a backslash keeps the current drive but not its folder. The first
  // three characters of the host path, such as "/C:", are that drive.
  EXPECT_EQ(host_->hostFolder("\\kav"), cwd.substr(0, 3) + "/kav");
}

TEST_F(Win32Host, FilesArePositionedTruncatedReplacedAndRemoved) {
  std::unique_ptr<HostFile> f;
  ASSERT_EQ(host_->open(in("A.DAT"), HostOpen::CreateNewRW, f), FsError::None);
  ASSERT_EQ(f->write(0, "hello", 5), FsError::None);
  // Five bytes are followed by a write at offset 8, so bytes 5 to 7 are the hole and the size
  // becomes 9.
  ASSERT_EQ(f->write(8, "!", 1), FsError::None);  // a hole is filled with zero bytes
  std::uint64_t size = 0;
  ASSERT_EQ(f->size(size), FsError::None);
  EXPECT_EQ(size, 9u);
  char buf[16] = {};
  std::size_t got = 0;
  // Sixteen bytes are asked for from offset 3 and only six are there. That is a success with a
  // smaller count, and the read past the end below is a success with a count of 0.
  ASSERT_EQ(f->read(3, buf, sizeof buf, got), FsError::None);
  EXPECT_EQ(std::string(buf, got), std::string("lo\0\0\0!", 6));
  ASSERT_EQ(f->read(100, buf, sizeof buf, got), FsError::None);
  EXPECT_EQ(got, 0u) << "past the end";
  ASSERT_EQ(f->truncate(2), FsError::None);
  ASSERT_EQ(f->sync(), FsError::None);
  // The handle is closed before the standard library opens the file to check it.
  f.reset();
  EXPECT_EQ(get("A.DAT"), "he");

  EXPECT_EQ(host_->open(in("A.DAT"), HostOpen::CreateNewRW, f), FsError::AlreadyExists);
  ASSERT_EQ(host_->open(in("A.DAT"), HostOpen::TruncateRW, f), FsError::None);
  f.reset();
  EXPECT_EQ(get("A.DAT"), "");

  put("NEW.TMP", "new");
  put("OLD.DAT", "old");
  ASSERT_EQ(host_->rename(in("NEW.TMP"), in("OLD.DAT")), FsError::None) << "an existing target is replaced";
  EXPECT_EQ(get("OLD.DAT"), "new");
  EXPECT_FALSE(fs::exists(base_ / "NEW.TMP"));
  ASSERT_EQ(host_->remove(in("OLD.DAT")), FsError::None);
  EXPECT_FALSE(fs::exists(base_ / "OLD.DAT"));
}

// A missing last part is NotFound, a missing or unusable part before it is PathNotFound, and
// treating a folder as a file is AccessDenied. The DOS layer's callers rely on these differences.
TEST_F(Win32Host, FailuresAreTheDosKinds) {
  put("FILE", "x");
  std::unique_ptr<HostFile> f;
  HostStat st;
  EXPECT_EQ(host_->stat(in("NONE"), st), FsError::NotFound);
  EXPECT_EQ(host_->open(in("NONE"), HostOpen::Read, f), FsError::NotFound);
  EXPECT_EQ(host_->open(in("NODIR/X"), HostOpen::CreateRW, f), FsError::PathNotFound);
  EXPECT_EQ(host_->stat(in("FILE/X"), st), FsError::PathNotFound);
  EXPECT_EQ(host_->open(in("sub"), HostOpen::Read, f), FsError::AccessDenied) << "a folder is no file";
  EXPECT_EQ(host_->remove(in("sub")), FsError::AccessDenied);
  EXPECT_EQ(host_->remove(in("NONE")), FsError::NotFound);
  EXPECT_EQ(host_->makeDir(in("sub")), FsError::AlreadyExists);
  // FILE does exist, but the leading ".." would leave the root, so the path is refused and not
  // shortened to FILE.
  EXPECT_EQ(host_->stat(in("../FILE"), st), FsError::PathNotFound) << "nothing above the root";
  // Device names are ordinary names: the host paths are taken literally.
  ASSERT_EQ(host_->open(in("NUL.DAT"), HostOpen::CreateRW, f), FsError::None);
  ASSERT_EQ(f->write(0, "x", 1), FsError::None);
  f.reset();
  ASSERT_EQ(host_->stat(in("NUL.DAT"), st), FsError::None);
  // Writing to the device would also have succeeded, so the size of 1 is what shows that a real
  // file was made.
  EXPECT_EQ(st.size, 1u) << "a file, not the device";
  EXPECT_EQ(host_->remove(in("NUL.DAT")), FsError::None);  // the standard library could not
}

TEST_F(Win32Host, ReadOnlyAttributeProtectsTheFile) {
  put("RO.DAT", "keep");
  put("NEW.TMP", "new");
  ASSERT_TRUE(::SetFileAttributesW((base_ / "RO.DAT").c_str(), FILE_ATTRIBUTE_READONLY));
  HostStat st;
  ASSERT_EQ(host_->stat(in("RO.DAT"), st), FsError::None);
  EXPECT_TRUE(st.readOnly);
  // An ordinary file is checked as well, so that a host reporting every file as read-only would
  // fail.
  ASSERT_EQ(host_->stat(in("NEW.TMP"), st), FsError::None);
  EXPECT_FALSE(st.readOnly);
  std::unique_ptr<HostFile> f;
  EXPECT_EQ(host_->open(in("RO.DAT"), HostOpen::ReadWrite, f), FsError::AccessDenied);
  // The refusal has to come before the file is emptied, which the check of its contents below
  // confirms.
  EXPECT_EQ(host_->open(in("RO.DAT"), HostOpen::TruncateRW, f), FsError::AccessDenied);
  // Renaming normally replaces an existing target; the attribute of the target stops that, not one
  // of the source.
  EXPECT_EQ(host_->rename(in("NEW.TMP"), in("RO.DAT")), FsError::AccessDenied);
  EXPECT_EQ(host_->remove(in("RO.DAT")), FsError::AccessDenied);
  EXPECT_EQ(get("RO.DAT"), "keep");
  ASSERT_EQ(host_->open(in("RO.DAT"), HostOpen::Read, f), FsError::None);
}

TEST_F(Win32Host, FoldersTimesAndSpace) {
  ASSERT_EQ(host_->makeDir(in("NEW")), FsError::None);
  put("b.dat", "");
  put("A.DAT", "");
  std::vector<std::string> names;
  ASSERT_EQ(host_->listDir(in(""), names), FsError::None);
  // Byte order puts capitals before small letters, so NEW comes before b.dat, unlike an order that
  // ignores case. An empty path below the root lists the root itself.
  EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "NEW", "b.dat", "sub"})) << "in byte order";
  EXPECT_EQ(host_->listDir(in("NONE"), names), FsError::PathNotFound);

  ASSERT_EQ(host_->setMtime(in("A.DAT"), 668174400), FsError::None);  // 5 March 1991 12:00 UTC
  HostStat st;
  ASSERT_EQ(host_->stat(in("A.DAT"), st), FsError::None);
  EXPECT_EQ(st.mtime, 668174400);
  EXPECT_FALSE(st.isDir);
  ASSERT_EQ(host_->stat(in("NEW"), st), FsError::None);
  EXPECT_TRUE(st.isDir);

  std::uint64_t freeBytes = 0, total = 0;
  ASSERT_EQ(host_->space(in(""), freeBytes, total), FsError::None);
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  std::uint64_t unit = 0;
  ASSERT_EQ(host_->allocationUnit(in("A.DAT"), unit), FsError::None);
  EXPECT_GE(unit, 512u);
  // A power of two has a single bit set, so 4096 & 4095 is 0, while 6144 & 6143 leaves 4096.
  EXPECT_EQ(unit & (unit - 1), 0u) << unit << " is a power of two";
}

TEST_F(Win32Host, TheFolderLockHasOneHolderAtATime) {
  ASSERT_EQ(kLockChild, 0);
  // Returns whether the lock was obtained, and checks that a lock object comes back exactly when
  // the folder was not busy. Being busy is a normal answer with FsError::None.
  auto take = [&](const HostPath& where, std::unique_ptr<HostLock>& lock) {
    bool busy = false;
    EXPECT_EQ(host_->lockFolder(where, lock, busy), FsError::None);
    EXPECT_EQ(busy, lock == nullptr);
    return !busy;
  };
  // The child gets the full host path as text, since it has no HostPath of this fixture.
  const std::string sub = root_ + "/sub";
  std::unique_ptr<HostLock> first, second;
  ASSERT_TRUE(take(in("sub"), first));
  // The same process asks a second time, so the lock also keeps out another holder within one
  // process.
  EXPECT_FALSE(take(in("SUB"), second)) << "the same folder by another spelling";
  EXPECT_EQ(RunLockChild("probe " + sub), 1) << "another process";
  EXPECT_TRUE(take(in(""), second)) << "another folder has a lock of its own";
  second.reset();
  first.reset();
  EXPECT_EQ(RunLockChild("probe " + sub), 0) << "let go";
  // The probe child had taken the lock itself, so this also shows that its end freed it.
  ASSERT_TRUE(take(in("sub"), first));
  first.reset();
  // A holder whose process ends without letting go leaves the lock free.
  EXPECT_EQ(RunLockChild("die " + sub), 0);
  // The child's code 0 means it did hold the lock, since it ends with 2 otherwise; taking it here
  // shows that Windows freed it with the process.
  EXPECT_TRUE(take(in("sub"), first));
  // No file is made for it: the folder lists as before.
  std::vector<std::string> names;
  EXPECT_EQ(host_->listDir(in("sub"), names), FsError::None);
  EXPECT_TRUE(names.empty());
  bool busy = false;
  std::unique_ptr<HostLock> none;
  // A missing folder is NotFound for the lock, whereas listDir answers PathNotFound for one.
  EXPECT_EQ(host_->lockFolder(in("nosuch"), none, busy), FsError::NotFound);
}

TEST_F(Win32Host, AnImageFileHasOneLockHolderAndItsReadOnlyAttributeProtectsIt) {
  put("disk.img", "");
  {
    std::unique_ptr<HostFile> f;
    // The inner block closes this handle before the image is opened as a disk.
    ASSERT_EQ(host_->open(in("disk.img"), HostOpen::ReadWrite, f), FsError::None);
    ASSERT_EQ(FormatImage(*f, 1474560, "WIN"), FsError::None);
  }
  const std::string image = root_ + "/disk.img";
  std::unique_ptr<ImageHostFs> one, two;
  std::string fault;
  ASSERT_EQ(OpenImage(*host_, image, 0, one, fault), FsError::None) << fault;
  // Both opens succeed: opening an image takes no lock, and only lockFolder settles who may use
  // it.
  ASSERT_EQ(OpenImage(*host_, image, 0, two, fault), FsError::None) << fault;
  EXPECT_FALSE(one->writeProtected());
  ASSERT_EQ(one->makeDir(HostPath("A", "KAV20")), FsError::None);
  std::unique_ptr<HostLock> a, b;
  bool busy = false;
  ASSERT_EQ(one->lockFolder(HostPath("A", "KAV20"), a, busy), FsError::None);
  EXPECT_FALSE(busy);
  // The first user locked KAV20 and the second asks for the root, yet it is refused, because any
  // folder lock covers the whole image.
  ASSERT_EQ(two->lockFolder(HostPath("A", ""), b, busy), FsError::None);
  EXPECT_TRUE(busy) << "the image is one disk: a second user finds it busy";
  a.reset();
  // KAV20 was made through the other object, so the second one must read the image again when it
  // gets the lock; working from what it read at opening would miss the folder.
  ASSERT_EQ(two->lockFolder(HostPath("A", "KAV20"), b, busy), FsError::None);
  EXPECT_FALSE(busy) << "let go, and the folder made meanwhile is seen";
  b.reset();
  // A file's lock is not a folder's, nor the other way round.
  EXPECT_EQ(host_->lockFile(in("sub"), a, busy), FsError::AccessDenied);
  EXPECT_EQ(host_->lockFolder(in("disk.img"), a, busy), FsError::PathNotFound);
  one.reset();
  two.reset();
  // The read-only attribute makes the image a write-protected disk, left as it was.
  const std::string before = get("disk.img");
  ASSERT_TRUE(::SetFileAttributesW((base_ / "disk.img").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(OpenImage(*host_, image, 0, one, fault), FsError::None) << fault;
  EXPECT_TRUE(one->writeProtected());
  // The folder exists, so the refusal comes from the write protection and not from a missing name.
  EXPECT_EQ(one->remove(HostPath("A", "KAV20")), FsError::AccessDenied);
  one.reset();
  EXPECT_EQ(get("disk.img"), before);
}

TEST_F(Win32Host, WithoutAMapTheDrivesAreWindowsOwn) {
  // Windows' current folder is the scratch folder while the drives are taken.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back as soon as the DOS layer
  // has taken its drives and directory.
  fs::current_path(base_);
  const std::vector<HostDrive> drives = host_->hostDrives();
  const std::string cwd = host_->workingDirectory();
  DosFileSystem dos(*host_, "");
  fs::current_path(before);
  EXPECT_EQ(cwd, root_);
  ASSERT_FALSE(drives.empty());
  for (const HostDrive& d : drives) {
    EXPECT_EQ(d.root, std::string("/") + d.letter + ":");
    EXPECT_TRUE(dos.isMapped(d.letter)) << d.letter;
    EXPECT_EQ(dos.driveRoot(d.letter), d.root);
  }
  bool isDir = false;
  // One letter without a drive is enough. If Windows has every letter in use, nothing is checked
  // here.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (dos.isMapped(letter)) continue;
    EXPECT_EQ(dos.attributes(std::string(1, letter) + ":\\", isDir), FsError::InvalidDrive) << letter;
    break;
  }

  // The current drive is the working directory's, at its current folder there.
  EXPECT_EQ(dos.currentDrive(), cwd[1]);
  const DosResolved here = dos.resolve(".");
  ASSERT_EQ(here.error, FsError::None);
  EXPECT_EQ(here.hostPath, cwd);
  put("sub/kavuser.dat", "user");
  std::string text;
  // The process's current folder has been put back by now, so this path is found only because the
  // DOS layer keeps the directory it took when it was made.
  ASSERT_EQ(dos.readText("SUB\\KAVUSER.DAT", text), FsError::None);
  EXPECT_EQ(text, "user");
  DosDateTime when;
  ASSERT_EQ(host_->setMtime(in("sub/kavuser.dat"), 668174400), FsError::None);
  ASSERT_EQ(dos.lastChange("sub\\kavuser.dat", when), FsError::None);
  // The expected day and hour are worked out from the same seconds in the machine's own time zone,
  // so the check holds in any zone.
  const std::time_t t = 668174400;
  std::tm local{};
  ASSERT_NE(localtime_r(&t, &local), nullptr);
  EXPECT_EQ(when.day, local.tm_mday);
  EXPECT_EQ(when.hour, local.tm_hour) << "the last-write time in local time";
}

TEST_F(Win32Host, AMapStillMapsLettersOntoFolders) {
  // The map takes Windows paths with colons and backslashes, and driveRoot gives them back in host
  // form. The folder for B: is never made, so that drive is mapped but not ready.
  DosFileSystem dos(*host_, "A=" + base_.string() + ";B=" + (base_ / "nodisk").string());
  EXPECT_EQ(dos.driveRoot('A'), root_);
  put("sub/X.DAT", "x");
  bool isDir = false;
  EXPECT_EQ(dos.attributes("a:\\SUB\\x.dat", isDir), FsError::None);
  EXPECT_EQ(dos.attributes("B:\\", isDir), FsError::NotReady);
  EXPECT_EQ(dos.attributes("Q:\\", isDir), FsError::InvalidDrive);
  EXPECT_EQ(dos.driveRoot('C'), host_->workingDirectory()) << "an unmapped C: is the working directory";
}

TEST(Win32SystemValues, MemoryIsBoundedByAJobObjectLimit) {
  // The arguments are writable arrays ended by a null pointer, the form in which main receives
  // them.
  char name[] = "kavutil";
  char* argv[] = {name, nullptr};
  std::unique_ptr<SystemValues> sys = MakeRealSystemValues(1, argv);
  const std::uint64_t before = sys->freeMemory();
  EXPECT_GT(before, 0u);
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  ASSERT_TRUE(::K32GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                        sizeof counters));
  // 48 MiB, a limit small enough that it, and not the machine's memory, should decide the answer.
  constexpr std::uint64_t kRoom = 48ull << 20;
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  // The limit counts all private memory of the process, so what is already in use is added to
  // leave about 48 MiB free.
  limits.ProcessMemoryLimit = static_cast<SIZE_T>(counters.PrivateUsage + kRoom);
  ASSERT_TRUE(::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
  // A process cannot leave a job again, so the limit stays in force for whatever this program runs
  // afterwards.
  ASSERT_TRUE(::AssignProcessToJobObject(job, ::GetCurrentProcess()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION kept{};
  // Setting a limit can succeed without being kept, so it is read back before anything is
  // concluded from it.
  ASSERT_TRUE(::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &kept, sizeof kept, nullptr));
  if ((kept.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) == 0)
    GTEST_SKIP() << "this Windows keeps no memory limits of job objects (Wine 8 does not)";
  const std::uint64_t inJob = sys->freeMemory();
  // Memory use can move between the two measurements, so up to 52 MiB is accepted. The lower bound
  // of 24 MiB catches an answer that ignores the room left.
  EXPECT_LE(inJob, kRoom + (4u << 20)) << "before the job: " << before;
  EXPECT_GT(inJob, kRoom / 2);
}

TEST(Win32SystemValues, EnvironmentAndDate) {
  char name[] = "kavutil";
  char arg1[] = "B";
  char arg2[] = "x y";
  char* argv[] = {name, arg1, arg2, nullptr};
  std::unique_ptr<SystemValues> sys = MakeRealSystemValues(3, argv);
  // The program name is left out and the arguments are joined by single spaces, without quotes
  // around "x y".
  EXPECT_EQ(sys->commandTail(), "B x y");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"KAV_TEST_VALUE", L"Caf\u00e9"));
  // The wide character U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(sys->getEnv("KAV_TEST_VALUE"), "Caf\xc3\xa9") << "as UTF-8";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"KAV_TEST_VALUE", L""));
  // A variable set to nothing gives an empty string, while one that is not set gives no value at
  // all, so callers can tell them apart.
  EXPECT_EQ(sys->getEnv("KAV_TEST_VALUE"), "");
  EXPECT_EQ(sys->getEnv("KAV_TEST_NOT_SET"), std::nullopt);
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const Date d = sys->today();
  // The day is not compared, so midnight passing between the two calls matters only at the end of
  // a month.
  EXPECT_EQ(d.year, now.wYear);
  EXPECT_EQ(d.month, now.wMonth);
}

}  // namespace
}  // namespace kav::platform
