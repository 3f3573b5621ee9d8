// The whole of KAVUTIL on the demo installation with an arbitrary command line and arbitrary
// typed answers, as main runs it (host switches and --check included): every menu function, editor, update and dialogue meets hostile input, then
// the end of input. The program must end (never ask again and again after the end of input)
// and close every file it opened. The drives hold symbolic links within the answers' reach:
// probe and work file names and a folder that lead out of the drives, and a folder linked
// inside one; nothing outside the drives may change. The answers are typed through the
// plain-text back end as a script gives them, and the input chooses host faults (host_faults.h).
//
// Input: optionally a line "!!FAULTS", then the command tail, then the answers, each on a line
// of its own; an answer line "!!FAULTS" changes the host when the next answer is read (the
// words JA, JB and JC of the first line make the disk of that drive a FAT image holding its
// files, which exchanges and write protection then act on as on a floppy). Further
// parts after "@@" lines are files put onto the demo's drives first: the first line the DOS
// name (relative to C:\KAV20, or with a drive and folder), the rest the bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "fuzz/demo_files.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/host_faults.h"
#include "platform/hostfs_image.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "tools/kavdemo/demogen.h"

using namespace kav;

namespace {

const std::string kOutside = "/outside";
const std::string kSecret = "outside, never to be touched";

void PutLinks(platform::MemoryHostFs& host) {
  host.writeFile(kOutside + "/SECRET", kSecret);
  host.writeFile(kOutside + "/KAV20/KAVUSER.DAT", kSecret);
  for (const std::string dir : {"/demo/A", "/demo/B", "/demo/C", "/demo/C/KAV20"}) {
    for (const char* name : {"$$$TEST.TMP", "TDUMMY", "TEMPFIG.TMP", "$$1.TMP", "MONO.COL"})
      host.makeSymlink(dir + "/" + name, kOutside + "/SECRET");
    host.makeSymlink(dir + "/EXT", "../../../outside");
  }
  host.makeSymlink("/demo/C/LINKED", "KAV20");
}

// The input's files, each where its DOS name leads on the demo's drives (never outside them).
void PutFiles(platform::MemoryHostFs& host, const std::vector<std::string>& parts) {
  platform::DosFileSystem dos(host, demo::DriveMap("/demo"));
  for (std::size_t p = 1; p < parts.size(); ++p) {
    const std::size_t nl = parts[p].find('\n');
    if (parts[p].empty() || nl == 0) continue;
    const platform::DosResolved r = dos.resolve(parts[p].substr(0, nl));
    if (r.error != platform::FsError::None || r.isDir || r.hostPath.rfind("/demo/", 0) != 0) continue;
    host.writeFile(r.hostPath, nl == std::string::npos ? std::string() : parts[p].substr(nl + 1));
  }
}

// Copies the files and folders below a host folder into a folder of an image (links left out).
void CopyInto(platform::MemoryHostFs& host, const std::string& folder, platform::ImageHostFs& fat,
              const std::string& below, int depth) {
  std::vector<std::string> names;
  host.listDir(folder, names);
  for (const std::string& name : names) {
    const std::string from = folder + "/" + name, to = below.empty() ? name : below + "/" + name;
    platform::HostStat st;
    std::string bytes;
    if (host.stat(from, st) != platform::FsError::None) continue;
    if (st.isDir) {
      if (depth < 3 && fat.makeDir(platform::HostPath("D", to)) == platform::FsError::None)
        CopyInto(host, from, fat, to, depth + 1);
      continue;
    }
    if (!host.readFile(from, bytes)) continue;  // a link
    std::unique_ptr<platform::HostFile> f;
    if (fat.open(platform::HostPath("D", to), platform::HostOpen::TruncateRW, f) == platform::FsError::None)
      f->write(0, bytes.data(), bytes.size());
  }
}

// Makes the disk of a drive (A, B: a 360K floppy; C: a 1.44M one) an image file beside its
// folder, holding the folder's files; the drive map then names the image.
void MakeImageDrive(platform::MemoryHostFs& host, char letter, std::string& drives) {
  const std::string folder = std::string("/demo/") + letter, image = folder + ".img";
  {
    std::unique_ptr<platform::HostFile> file;
    if (host.open(image, platform::HostOpen::TruncateRW, file) != platform::FsError::None) return;
    const std::uint64_t bytes = letter == 'C' ? 1474560 : 368640;
    if (platform::FormatImage(*file, bytes, "KAVDISK") != platform::FsError::None) return;
  }
  {
    std::unique_ptr<platform::ImageHostFs> fat;
    std::string fault;
    if (platform::OpenImage(host, image, 0, fat, fault) != platform::FsError::None) return;
    CopyInto(host, folder, *fat, "", 0);
  }
  const std::string plain = std::string(1, letter) + "=" + folder;
  const std::size_t at = drives.find(plain);
  if (at != std::string::npos && (at + plain.size() == drives.size() || drives[at + plain.size()] == ';'))
    drives.replace(at, plain.size(), std::string(1, letter) + "=" + image);
}

// Everything outside the drives, as it is now.
std::map<std::string, std::string> Outside(platform::MemoryHostFs& host) {
  std::map<std::string, std::string> out;
  for (const std::string& path : {kOutside + "/SECRET", kOutside + "/KAV20/KAVUSER.DAT"}) {
    platform::HostStat st;
    host.stat(path, st);
    host.readFile(path, out[path]);
    out[path] += "@" + std::to_string(st.version);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 6);
  std::vector<std::string> lines = fuzz::SplitLines(parts[0], 400);

  platform::MemoryHostFs host;
  fuzz::PutDemo(host);
  PutLinks(host);
  PutFiles(host, parts);
  const std::map<std::string, std::string> outside = Outside(host);
  host.setMaxOpenFiles(24);
  {
    std::string drives = demo::DriveMap("/demo");
    const bool faultLine = !lines.empty() && fuzz::IsFaultLine(lines[0]);
    std::string currentDir;  // the working directory's, unless C: is an image
    for (const char letter : {'A', 'B', 'C'}) {
      if (faultLine && (" " + lines[0].substr(2) + " ").find(std::string(" J") + letter + " ") != std::string::npos) {
        MakeImageDrive(host, letter, drives);
        if (letter == 'C') currentDir = "C:\\KAV20";
      }
    }
    platform::DosFileSystem dos(host, drives, currentDir);
    fuzz::HostFaults faults(host, dos);
    std::size_t at = 0;
    if (faultLine) faults.apply(lines[at++]);
    platform::FakeSystemValues sys;
    sys.tail = at < lines.size() ? lines[at++] : std::string();
    sys.env["COMSPEC"] = "C:\\COMMAND.COM";
    {
      fuzz::ScriptedAnswers answers(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end()),
                                    &faults);
      fuzz::RunMainOn(host, dos, drives, answers, sys);
    }
    const std::vector<std::string>& writes = host.writes();
    for (std::size_t i = 0; i < writes.size(); ++i)
      KAV_FUZZ_CHECK(faults.own(i) || writes[i].rfind(kOutside + "/", 0) != 0);
  }
  // Image drives hold their image files open as long as the drives are there.
  KAV_FUZZ_CHECK(host.openFiles() == 0);
  KAV_FUZZ_CHECK(Outside(host) == outside);
  return 0;
}
