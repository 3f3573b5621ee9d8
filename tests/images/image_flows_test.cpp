// The programs' flows on disk images, through the built programs, each against the same flow on
// folders: the demo installation written twice, once left in folders and once copied into
// images made by mkfs.fat (the old disks as 1.44 MB floppies, C: as a FAT16 hard disk) with
// mcopy. After each flow fsck.fat finds every image clean, and the files read back with mcopy
// equal those the folder run left, byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"
#include "testsupport/host_scratch.h"
#include "testsupport/mbr.h"
#include "testsupport/sanitizers.h"
#include "testsupport/tmux_session.h"
#include "tools/kavdemo/demogen.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // relative path -> bytes; folders end in "/"

Tree ReadTree(const fs::path& top) {
  Tree out;
  if (!fs::exists(top)) return out;
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    const std::string rel = fs::relative(e.path(), top).string();
    out[rel + (e.is_directory() ? "/" : "")] = e.is_directory() ? "" : ReadHostFile(e.path().string());
  }
  return out;
}

bool HaveTools() { return Shell("command -v mkfs.fat && command -v fsck.fat && command -v mcopy").code == 0; }

#define KAV_SKIP_WITHOUT_FAT_TOOLS()                                      \
  do {                                                                    \
    if (!HaveTools()) GTEST_SKIP() << "dosfstools and mtools are needed"; \
  } while (false)

// mtools reads images of any geometry without asking.
const std::string kMtools = "MTOOLS_SKIP_CHECK=1 ";

// An image of kb kilobytes made by mkfs.fat, with the files of a folder put in by mcopy.
bool MakeImage(const std::string& image, const std::string& options, int kb, const std::string& from) {
  if (Shell("mkfs.fat -C " + options + " " + Quote(image) + " " + std::to_string(kb) + " >/dev/null 2>&1").code != 0)
    return false;
  if (fs::is_empty(from)) return true;
  return Shell("cd " + Quote(from) + " && " + kMtools + "mcopy -s -m -i " + Quote(image) + " * :: 2>&1").code == 0;
}

// The files of an image, read back with mcopy.
Tree ImageTree(const std::string& image, const std::string& scratch) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  Shell(kMtools + "mcopy -s -n -m -i " + Quote(image) + " '::*' " + Quote(scratch) + " 2>/dev/null");
  Tree t = ReadTree(scratch);
  fs::remove_all(scratch);
  return t;
}

// fsck.fat's verdict: "" when the image is clean, else what it says.
std::string FsckFaults(const std::string& image) {
  const ShellResult r = Shell("fsck.fat -n " + Quote(image) + " 2>&1");
  if (r.code == 0 && r.out.find("differ") == std::string::npos && r.out.find("Free cluster") == std::string::npos)
    return "";
  return r.out.empty() ? "fsck.fat failed" : r.out;
}

std::string ImageBytes(const std::string& image) { return ReadHostFile(image); }

// The demo twice below a scratch folder: f/ in folders, i/ as images A.img, B.img and C.img.
struct Twin {
  explicit Twin(const std::function<void(const std::string& root)>& prepare = nullptr) {
    if (dir.path.empty()) {
      error = "no scratch folder";
      return;
    }
    std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
    for (const std::string& root : {folders(), imageRoot()}) {
      if (!demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, root, error)) return;
      if (prepare) prepare(root);
    }
    const struct {
      const char* disk;
      const char* options;
      int kb;
    } disks[] = {{"A", "-n OLDDATA", 1440}, {"B", "-n OLDPROGRAM", 1440}, {"C", "-F 16 -n BOOT", 20480}};
    for (const auto& d : disks) {
      const std::string folder = imageRoot() + "/" + d.disk;
      if (!MakeImage(image(d.disk), d.options, d.kb, folder)) {
        error = std::string("cannot make the image of ") + d.disk;
        return;
      }
      fs::remove_all(folder);
    }
    fs::create_directory(work());
    ok = true;
  }

  std::string folders() const { return dir.path + "/f"; }
  std::string imageRoot() const { return dir.path + "/i"; }
  std::string image(const std::string& disk) const { return imageRoot() + "/" + disk + ".img"; }
  // D: is a folder in both runs, for flows that need a folder as the current drive.
  std::string work() const { return dir.path + "/w"; }
  std::string imageMap() const {
    return "A=" + image("A") + ";B=" + image("B") + ";C=" + image("C") + ";D=" + work();
  }

  // The shell command (in a subshell of its own) that runs program with args in the folder
  // installation, or on the images (started outside them, the current folder given by KAVCWD).
  std::string onFolders(const std::string& program, const std::string& args, const Environment& env = {}) const {
    Environment all = {{"KAVDRIVES", demo::DriveMap(folders()) + ";D=" + work()}};
    all.insert(all.end(), env.begin(), env.end());
    return "(cd " + Quote(folders() + "/C/" + demo::kInstallDir) + " && " + ProgramLine(program, all, args) + ")";
  }
  // exec: the shell becomes the program (whose process id is then the shell's).
  std::string onImages(const std::string& program, const std::string& args, const Environment& env = {},
                       bool exec = false) const {
    Environment all = {{"KAVDRIVES", imageMap()}, {"KAVCWD", "C:\\KAV20"}};
    all.insert(all.end(), env.begin(), env.end());
    return "(cd " + Quote(dir.path) + " && " + (exec ? "exec env " : "") + ProgramLine(program, all, args) + ")";
  }

  // What the flow left: the folders' files, and the images' read back.
  Tree folderDisk(const std::string& disk) const { return ReadTree(folders() + "/" + disk); }
  Tree imageDisk(const std::string& disk) const { return ImageTree(image(disk), dir.path + "/readback"); }

  ScratchDir dir{"kav-images"};
  bool ok = false;
  std::string error;
};

const std::string kKavutil = BuiltProgram("kavutil");
const std::string kPreflite = BuiltProgram("preflite");

// The menu answers of the combined update (U): the old program disk in B:, the data work disk,
// the old data disk in A:.
constexpr const char* kUpdateAnswers = "U\\nb:\\n\\n\\nA:\\n\\nE\\n";

struct Flow {
  const char* what;
  const char* args;     // the command tail
  const char* answers;  // typed lines, for printf
  Environment env;
  const char* shell = "";      // before the program, in the same shell (a lowered limit)
  const char* done = nullptr;  // a text the transcript shows when the flow did its work
};

TEST(ImageFlows, EachFlowLeavesOnTheImagesWhatItLeavesInFolders) {
  KAV_SKIP_WITHOUT_FAT_TOOLS();
  ASSERT_TRUE(fs::exists(kKavutil)) << "build the kavutil program first";
  const Flow flows[] = {
      {"the combined update from old disk images", "", kUpdateAnswers, {}, "", "Update Complete"},
      {"the database update alone", "B", "\\nA:\\n\\n", {}, "", "Update Complete"},
      // Files on an image take no handles of the host: the open-file check runs on the folder D:
      // (and finds the limit lowered), the boot disk C: is the image.
      {"the CONFIG.SYS fix on the boot disk image", "F", "y\\n\\n\\nn\\n\\n",
       {{"COMSPEC", "C:\\COMMAND.COM"}, {"KAVCWD", "D:\\"}}, "ulimit -n 16; ", "MODIFYING Boot Disk ... FINISHED."},
      // The installation checks the open files in the folder it installs into, here the image.
      {"the installation onto the hard disk image", "N", "n\\n\\nn\\n",
       {{"KAMODE", "HARD"}, {"KADRIVE1", "C"}, {"COMSPEC", "C:\\COMMAND.COM"}}, "",
       "Your Boot Disk is already configured correctly."},
      {"the colour editor, saving a colour file and the user file", "C", "2\\n4\\nS\\nMYCOLS\\nE\\nY\\n", {}, "",
       "SAVE THESE AS CURRENT COLORS?"},
      {"the path editor", "P", "H\\n7\\nE\\nY\\n", {}, "", "SAVE CHANGES?"},
  };
  for (const Flow& flow : flows) {
    SCOPED_TRACE(flow.what);
    // With no descriptor left the sanitizers' run-time cannot probe memory (it needs a pipe) and
    // reports the program's next virtual call as a fault: the limit is lowered in plain builds only.
    if (*flow.shell != '\0' && KAV_ADDRESS_SANITIZER) continue;
    // A CONFIG.SYS that allows too few files, so that the fix must write it.
    const Twin twin([](const std::string& root) { WriteHostFile(root + "/C/CONFIG.SYS", "BUFFERS=20\r\nFILES=8\r\n"); });
    ASSERT_TRUE(twin.ok) << twin.error;
    const std::string oldData = ImageBytes(twin.image("A")), oldProgram = ImageBytes(twin.image("B"));
    const Tree before = twin.folderDisk("C");
    const std::string input = std::string("printf '") + flow.answers + "' | ";
    const ShellResult onFolders =
        Shell(std::string("(") + flow.shell + input + twin.onFolders(kKavutil, flow.args, flow.env) + ") 2>&1");
    const ShellResult onImages =
        Shell(std::string("(") + flow.shell + input + twin.onImages(kKavutil, flow.args, flow.env) + ") 2>&1");
    EXPECT_EQ(onImages.code, onFolders.code);
    if (flow.done != nullptr) {
      EXPECT_NE(onFolders.out.find(flow.done), std::string::npos) << onFolders.out;
      EXPECT_NE(onImages.out.find(flow.done), std::string::npos) << onImages.out;
    }
    EXPECT_NE(twin.folderDisk("C"), before) << "the flow changes the installation\n" << onFolders.out;
    for (const char* disk : {"A", "B", "C"}) {
      EXPECT_EQ(FsckFaults(twin.image(disk)), "") << disk;
      EXPECT_EQ(twin.imageDisk(disk), twin.folderDisk(disk)) << disk << ":\n" << onImages.out;
    }
    EXPECT_EQ(ImageBytes(twin.image("A")), oldData) << "an old disk's image is never written";
    EXPECT_EQ(ImageBytes(twin.image("B")), oldProgram);
  }
}

TEST(ImageFlows, TheCheckShowsEachImageDrive) {
  KAV_SKIP_WITHOUT_FAT_TOOLS();
  const Twin twin;
  ASSERT_TRUE(twin.ok) << twin.error;
  const std::string before = ImageBytes(twin.image("C"));
  const ShellResult r = Shell(twin.onImages(kKavutil, "--check") + " 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("result: sound"), std::string::npos) << r.out;
  const struct {
    const char* line;
  } expected[] = {
      {"drive A:  ready"}, {"image FAT12, 1457664 bytes"}, {"label \"OLDDATA\""}, {"label \"OLDPROGRAM\""},
      {"image FAT16"},     {"label \"BOOT\""},              {"current, folder \\KAV20"},
  };
  for (const auto& e : expected) EXPECT_NE(r.out.find(e.line), std::string::npos) << e.line << "\n" << r.out;
  EXPECT_NE(r.out.find(twin.image("C") + ":/KAV20/KAVUSER.DAT"), std::string::npos) << r.out;
  EXPECT_EQ(ImageBytes(twin.image("C")), before) << "the check writes nothing";
}

TEST(ImageFlows, EveryPrefliteCheckAnswersOnAnImageAsOnAFolder) {
  KAV_SKIP_WITHOUT_FAT_TOOLS();
  ASSERT_TRUE(fs::exists(kPreflite)) << "build the preflite program first";
  // The user file dated 4 March 1991 on both, as mcopy -m carries the date into the image.
  const Twin twin([](const std::string& root) {
    Shell("touch -d '1991-03-04 10:00:00' " + Quote(root + "/C/KAV20/KAVUSER.DAT"));
  });
  ASSERT_TRUE(twin.ok) << twin.error;
  const char* checks[] = {
      "dv 'C:\\KAV20'",  "dv 'C:\\KAV20\\KAVUSER.DAT'", "dv 'C:\\NONE'",  "dv 'A:\\KA1MAST.DAT'", "dc Q:",
      "fv 'C:\\KAV20\\KAVUSER.DAT' 03/05/91", "fv 'C:\\KAV20\\KAVUSER.DAT' 03/03/91",
      "fv 'C:\\KAV20\\KAVUSER.DAT' 03/04/91", "fv 'C:\\KAV20\\NONE.DAT' 03/04/91", "fc 'C:\\KAV20' 03/04/91",
      "sv A: 100",
  };
  for (const char* check : checks) {
    const ShellResult f = Shell(twin.onFolders(kPreflite, check) + " 2>&1");
    const ShellResult i = Shell(twin.onImages(kPreflite, check) + " 2>&1");
    EXPECT_EQ(i.code, f.code) << check << "\nfolders: " << f.out << "\nimages: " << i.out;
    EXPECT_EQ(i.out, f.out) << check;
  }
  // Free space: the image's free clusters times its cluster size, as mtools counts them
  // ("   1 438 720 bytes free").
  const ShellResult mdir = Shell(kMtools + "mdir -i " + Quote(twin.image("A")) + " :: | grep 'bytes free'");
  std::string digits;
  for (char c : mdir.out)
    if (c >= '0' && c <= '9') digits += c;
  ASSERT_FALSE(digits.empty()) << mdir.out;
  const std::uint64_t free = std::stoull(digits);
  const struct {
    std::uint64_t size;
    int code;
  } sizes[] = {{free, 0}, {free + 1, 1}, {1, 0}};
  for (const auto& c : sizes) {
    const ShellResult r = Shell(twin.onImages(kPreflite, "sc A: " + std::to_string(c.size)) + " 2>&1");
    EXPECT_EQ(r.code, c.code) << c.size << " of " << free << " free\n" << r.out;
  }
  for (const char* disk : {"A", "B", "C"}) EXPECT_EQ(FsckFaults(twin.image(disk)), "") << disk;
}

TEST(ImageFlows, AReadOnlyImageIsAWriteProtectedDiskLeftAsItWas) {
  KAV_SKIP_WITHOUT_FAT_TOOLS();
  const Twin twin;
  ASSERT_TRUE(twin.ok) << twin.error;
  // Without a write permission bit, for root as well.
  ASSERT_EQ(chmod(twin.image("C").c_str(), 0444), 0);
  const std::string before = ImageBytes(twin.image("C"));
  const ShellResult r = Shell("printf 'C\\n\\nABORT\\n' | " + twin.onImages(kKavutil, "C") + " 2>&1");
  // (The host path is written the host's way: on Windows "Z:\\...\\C.img".)
  const std::size_t reason = r.out.find("write-protected - drive C: is ");
  ASSERT_NE(reason, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find_first_of("\r\n", reason) - 5, 5), "C.img") << r.out;
  EXPECT_EQ(ImageBytes(twin.image("C")), before);
  EXPECT_EQ(FsckFaults(twin.image("C")), "");
}

TEST(ImageFlows, ADamagedImageIsADriveWithoutADiskThatNamesTheFault) {
  KAV_SKIP_WITHOUT_FAT_TOOLS();
  const Twin twin;
  ASSERT_TRUE(twin.ok) << twin.error;
  // The boot sector of the hard disk's image wiped.
  {
    std::string bytes = ImageBytes(twin.image("C"));
    bytes.replace(0, 512, std::string(512, '\0'));
    WriteHostFile(twin.image("C"), bytes);
  }
  const std::string before = ImageBytes(twin.image("C"));
  const ShellResult r = Shell("printf '\\nABORT\\n' | " + twin.onImages(kKavutil, "C") + " 2>&1");
  EXPECT_NE(r.out.find("Insert Help Work Disk disk in Drive C"), std::string::npos) << r.out;
  // The bottom row names the image and the fault.
  EXPECT_NE(r.out.find("not ready: C.img: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kavutil: KAVDRIVES drive C: C.img: "), std::string::npos) << r.out;
  EXPECT_EQ(ImageBytes(twin.image("C")), before) << "a damaged image is never written";
}

TEST(ImageFlows, ASecondKavutilOnTheSameImageWaits) {
  KAV_SKIP_WITHOUT_FAT_TOOLS();
  KAV_SKIP_WITHOUT_TMUX();
  const Twin twin;
  ASSERT_TRUE(twin.ok) << twin.error;
  TmuxSession term(twin.dir.path);
  ASSERT_TRUE(term.start(twin.dir.path, twin.onImages(kKavutil, "C")));
  ASSERT_TRUE(term.waitFor("ENTER THE # TO CHANGE")) << term.pane();  // the colour editor holds the lock
  const ShellResult second = Shell("printf '\\nABORT\\n' | " + twin.onImages(kKavutil, "C") + " 2>&1");
  EXPECT_NE(second.out.find("is in use by another KAVUTIL"), std::string::npos) << second.out;
  term.keys("Escape");
  term.type("");
}

TEST(ImageFlows, AnEndingSignalDuringTheUpdateLeavesTheImageClean) {
  KAV_SKIP_WITHOUT_FAT_TOOLS();
  for (const char* signal : {"INT", "TERM"}) {
    for (const char* delay : {"0.01", "0.03", "0.08"}) {
      SCOPED_TRACE(std::string(signal) + " after " + delay + " s");
      const Twin twin;
      ASSERT_TRUE(twin.ok) << twin.error;
      const std::string run = "(printf '" + std::string(kUpdateAnswers) + "'; sleep 1) | " +
                              twin.onImages(kKavutil, "", {}, true) + " >/dev/null 2>&1 & pid=$!; sleep " + delay +
                              "; kill -" + signal + " $pid; wait";
      Shell(run);
      for (const char* disk : {"A", "B", "C"}) EXPECT_EQ(FsckFaults(twin.image(disk)), "") << disk;
    }
  }
}

TEST(ImageFlows, TheDemoWithItsOldDisksAsImagesUpdatesAsTheDemoInFolders) {
  KAV_SKIP_WITHOUT_FAT_TOOLS();
  ScratchDir dir("kav-demo-images");
  ASSERT_FALSE(dir.path.empty());
  std::unique_ptr<platform::HostFs> host = platform::MakeRealHostFs();
  std::string error;
  const std::string folders = dir.path + "/f", images = dir.path + "/i";
  ASSERT_TRUE(demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, folders, error)) << error;
  ASSERT_TRUE(demo::WriteDemo(std::string(KAV_SOURCE_DIR) + "/demo", *host, images, error, true)) << error;
  EXPECT_FALSE(fs::exists(images + "/A")) << "the old disks are images only";
  for (const char* disk : {"A", "B"}) {
    const std::string image = images + "/" + disk + ".img";
    EXPECT_EQ(fs::file_size(image), demo::kFloppyBytes);
    EXPECT_EQ(FsckFaults(image), "") << disk;
    EXPECT_EQ(ImageTree(image, dir.path + "/readback"), ReadTree(folders + "/" + disk)) << disk;
  }
  EXPECT_NE(Shell(kMtools + "mdir -i " + Quote(images + "/A.img") + " ::").out.find("OLD DATA"), std::string::npos);

  const std::string oldData = ImageBytes(images + "/A.img");
  const std::string input = std::string("printf '") + kUpdateAnswers + "' | ";
  const ShellResult onFolders = Shell(input + "(cd " + Quote(folders + "/C/KAV20") + " && " +
                                      ProgramLine(kKavutil, {{"KAVDRIVES", demo::DriveMap(folders)}}) + ") 2>&1");
  const ShellResult onImages = Shell(input + "(cd " + Quote(images + "/C/KAV20") + " && " +
                                     ProgramLine(kKavutil, {{"KAVDRIVES", demo::DriveMap(images, true)}}) + ") 2>&1");
  EXPECT_NE(onImages.out.find("Update Complete"), std::string::npos) << onImages.out;
  EXPECT_EQ(ReadTree(images + "/C"), ReadTree(folders + "/C")) << onImages.out;
  EXPECT_EQ(ImageBytes(images + "/A.img"), oldData);
}

// A hard disk image with an MBR of two FAT16 partitions, each made by mkfs.fat at its offset
// and given one file by mcopy: partition 1 holds ONE.DAT, partition 2 TWO.DAT.
bool MakePartitionedImage(const std::string& image) {
  std::string bytes(40u << 20, '\0');
  kav::testing::PutPartition(bytes, 0, 0x06, 2048, 30720);
  kav::testing::PutPartition(bytes, 1, 0x0E, 32768, 40960);
  kav::testing::PutBootSignature(bytes);
  WriteHostFile(image, bytes);
  const std::string dir = fs::path(image).parent_path().string();
  WriteHostFile(dir + "/ONE.DAT", "one");
  WriteHostFile(dir + "/TWO.DAT", "two");
  const std::string i = Quote(image);
  return Shell("mkfs.fat --offset=2048 -F 16 -n P1 " + i + " 15360 >/dev/null 2>&1 && mkfs.fat --offset=32768 -F 16 -n P2 " +
               i + " 20480 >/dev/null 2>&1 && cd " + Quote(dir) + " && " + kMtools + "mcopy -i " + i +
               "@@1M ONE.DAT :: && " + kMtools + "mcopy -i " + i + "@@16M TWO.DAT ::")
             .code == 0;
}

TEST(ImageFlows, PartitionsAndConsistencyFaultsAsTheCheckShowsThem) {
  KAV_SKIP_WITHOUT_FAT_TOOLS();
  const Twin twin;
  ASSERT_TRUE(twin.ok) << twin.error;
  const std::string disk = twin.dir.path + "/disk.img";
  ASSERT_TRUE(MakePartitionedImage(disk));
  // The first FAT partition is the drive; @2 chooses the second.
  const struct {
    const char* drive;
    const char* path;
    int code;
  } lookups[] = {{"", "D:\\ONE.DAT", 0}, {"", "D:\\TWO.DAT", 2}, {"@2", "D:\\TWO.DAT", 0}, {"@2", "D:\\ONE.DAT", 2}};
  for (const auto& l : lookups) {
    const ShellResult r = Shell(ProgramLine(kPreflite, {{"KAVDRIVES", "D=" + disk + l.drive}}, std::string("dc ") + Quote(l.path)));
    EXPECT_EQ(r.code, l.code) << l.drive << " " << l.path;
  }
  // The second copy of the old data disk's FAT made to differ from the first (one entry).
  {
    std::string bytes = ImageBytes(twin.image("A"));
    bytes[512 + 9 * 512 + 300] = '\xFF';
    WriteHostFile(twin.image("A"), bytes);
  }
  const ShellResult r =
      Shell(ProgramLine(kKavutil, {{"KAVDRIVES", twin.imageMap() + ";E=" + disk + "@2"}, {"KAVCWD", "C:\\KAV20"}},
                        "--check") + " 2>&1");
  EXPECT_EQ(r.code, 1) << "a consistency fault is a fault\n" << r.out;
  EXPECT_NE(r.out.find("drive A:  image fault: the FAT copies differ"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(disk + "@2  image FAT16, partition 2, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("label \"P2\""), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kav::testing
