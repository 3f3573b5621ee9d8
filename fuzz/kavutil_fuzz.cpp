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
// files, which exchanges and write protection then act on as on a floppy; letters after the
// word choose the image's FAT type, a partition table, long names, subfolders, a full or
// write-protected disk and one kind of damage, see ImageDrive; the word T types the answers
// on keys through the line editor, as on a terminal). Further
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
#include "fuzz/image_disk.h"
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
// With room, each folder is left with free entries enough for the long names put in later.
void CopyInto(platform::MemoryHostFs& host, const std::string& folder, platform::ImageHostFs& fat,
              const std::string& below, int depth, bool room) {
  std::vector<std::string> names;
  host.listDir(folder, names);
  for (const std::string& name : names) {
    const std::string from = folder + "/" + name, to = below.empty() ? name : below + "/" + name;
    platform::HostStat st;
    std::string bytes;
    if (host.stat(from, st) != platform::FsError::None) continue;
    if (st.isDir) {
      if (depth < 3 && fat.makeDir(platform::HostPath("D", to)) == platform::FsError::None)
        CopyInto(host, from, fat, to, depth + 1, room);
      continue;
    }
    if (!host.readFile(from, bytes)) continue;  // a link
    std::unique_ptr<platform::HostFile> f;
    if (fat.open(platform::HostPath("D", to), platform::HostOpen::TruncateRW, f) == platform::FsError::None)
      f->write(0, bytes.data(), bytes.size());
  }
  if (!room) return;
  const std::size_t pads = 3 * names.size() + 4;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < pads; ++i) {
      const std::string pad = (below.empty() ? "" : below + "/") + "PAD" + std::to_string(i);
      std::unique_ptr<platform::HostFile> f;
      if (pass == 0) {
        (void)fat.open(platform::HostPath("D", pad), platform::HostOpen::CreateRW, f);
      } else {
        (void)fat.remove(platform::HostPath("D", pad));
      }
    }
  }
}

// An image drive as the word J<d><options> asks for (A, B: a 360K floppy; C: a 1.44M one;
// letters: h a small FAT16 disk, w a small FAT32 one, p behind a partition table, s a
// subfolder tree holding copies of the files, l long names for every entry, f full but for a
// cluster, r write-protected, and one damage of RawFat's).
struct ImageDrive {
  char letter = 0;
  std::string options;
  std::string image;
  std::string bytes;  // of a write-protected image, as made
  bool has(char c) const { return options.find(c) != std::string::npos; }
};

// Makes the disk of a drive an image file beside its folder, holding the folder's files; the
// drive map then names the image.
void MakeImageDrive(platform::MemoryHostFs& host, ImageDrive& d, std::string& drives) {
  const std::string folder = std::string("/demo/") + d.letter;
  d.image = folder + ".img";
  if (d.has('w') || d.has('h')) {
    host.writeFile(d.image, fuzz::SmallFatDisk(d.has('w') ? 32 : 16));
  } else {
    std::unique_ptr<platform::HostFile> file;
    if (host.open(d.image, platform::HostOpen::TruncateRW, file) != platform::FsError::None) return;
    if (platform::FormatImage(*file, d.letter == 'C' ? 1474560 : 368640, "KAVDISK") != platform::FsError::None) return;
  }
  int fatType = 12;
  {
    std::unique_ptr<platform::ImageHostFs> fat;
    std::string fault;
    if (platform::OpenImage(host, d.image, 0, fat, fault) != platform::FsError::None) return;
    CopyInto(host, folder, *fat, "", 0, d.has('l'));
    if (d.has('s') && fat->makeDir(platform::HostPath("D", "SUBDIR")) == platform::FsError::None)
      CopyInto(host, folder, *fat, "SUBDIR", 2, d.has('l'));
    if (d.has('f')) {
      std::uint64_t freeBytes = 0, total = 0, unit = 0;
      (void)fat->space(platform::HostPath("D", ""), freeBytes, total);
      (void)fat->allocationUnit(platform::HostPath("D", ""), unit);
      std::unique_ptr<platform::HostFile> f;
      if (freeBytes > unit && fat->open(platform::HostPath("D", "FILLER.DAT"), platform::HostOpen::TruncateRW, f) ==
                                  platform::FsError::None) {
        const std::string filler(static_cast<std::size_t>(freeBytes - unit), '\x1A');
        (void)f->write(0, filler.data(), filler.size());
      }
    }
    fatType = fat->facts().fatType;
  }
  if (d.options.find_first_of("lbtcokxevyp") != std::string::npos) {
    std::string img;
    host.readFile(d.image, img);
    fuzz::RawFat raw(img);
    if (d.has('l')) raw.addLongNames();
    for (const char how : d.options)
      if (std::string_view("btcokxevy").find(how) != std::string_view::npos) {
        raw.damage(how);
        break;
      }
    if (d.has('p')) img = fuzz::BehindPartitionTable(img, fatType);
    host.writeFile(d.image, img);
  }
  if (d.has('r')) {
    host.readFile(d.image, d.bytes);
    host.setReadOnly(d.image, true);
  }
  const std::string plain = std::string(1, d.letter) + "=" + folder;
  const std::size_t at = drives.find(plain);
  if (at != std::string::npos && (at + plain.size() == drives.size() || drives[at + plain.size()] == ';'))
    drives.replace(at, plain.size(), std::string(1, d.letter) + "=" + d.image);
}

// The image drives the first line's words J<d><options> ask for, one a drive.
std::vector<ImageDrive> ImageDrives(const std::string& line) {
  std::vector<ImageDrive> out;
  std::size_t at = 2;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    const std::string w = line.substr(at, end - at);
    at = end;
    if (w.size() < 2 || w[0] != 'J' || w[1] < 'A' || w[1] > 'C') continue;
    bool seen = false;
    for (const ImageDrive& d : out) seen |= d.letter == w[1];
    if (!seen) out.push_back({w[1], w.substr(2, 8), {}, {}});
  }
  return out;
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
  std::vector<ImageDrive> images;
  {
    std::string drives = demo::DriveMap("/demo");
    const bool faultLine = !lines.empty() && fuzz::IsFaultLine(lines[0]);
    std::string currentDir;  // the working directory's, unless C: is an image
    if (faultLine) images = ImageDrives(lines[0]);
    for (ImageDrive& d : images) {
      MakeImageDrive(host, d, drives);
      if (d.letter == 'C') currentDir = "C:\\KAV20";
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
      if (faultLine && (" " + lines[0].substr(2) + " ").find(" T ") != std::string::npos) answers.typeKeys();
      fuzz::RunMainOn(host, dos, drives, answers, sys);
    }
    const std::vector<std::string>& writes = host.writes();
    for (std::size_t i = 0; i < writes.size(); ++i)
      KAV_FUZZ_CHECK(faults.own(i) || writes[i].rfind(kOutside + "/", 0) != 0);
  }
  // Image drives hold their image files open as long as the drives are there.
  KAV_FUZZ_CHECK(host.openFiles() == 0);
  KAV_FUZZ_CHECK(Outside(host) == outside);
  // A write-protected image is never written, not even a date.
  for (const ImageDrive& d : images) {
    if (!d.has('r') || d.bytes.empty()) continue;
    std::string after;
    host.readFile(d.image, after);
    KAV_FUZZ_CHECK(after == d.bytes);
  }
  return 0;
}
