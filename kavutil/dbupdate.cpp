// The database update from release 1.5: the old master converted section by section into a new
// master, the cost records into a new costs file, the items, assemblies and budgets copied or
// created, an empty suggestions file, and the bids copied with extra disks when they do not fit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels/packpkg.h"
#include "common/abort.h"
#include "common/fields.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "common/numbers.h"
#include "common/pathnumbers.h"
#include "common/text.h"
#include "commpkg/commpkg.h"
#include "dialogues/dialogues.h"
#include "files/dosserv.h"
#include "files/filepkg.h"
#include "kavutil/companyinfo.h"
#include "kavutil/dbupdate.h"
#include "kavutil/oldrelease.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/sysvals.h"

namespace kav {

namespace {

constexpr int kOldChannel = 1;
constexpr int kOldRecordLength = 24;
constexpr int kCostRecordLength = 37;
constexpr double kDiskBytes = 360000;  // a data work disk
constexpr int kLive = 1;
// The old master's layout: records 3-18 one per division, the cost records up to 539, and the
// last section from record 590 on.
constexpr int kOldMaxDivisions = 16;
constexpr int kOldLastCostRecord = 539;
constexpr int kOldFirstCountStart = 590;

// Opens the old master on its channel; gives its name.
std::string OpenOldMaster(Context& ctx, const std::string& oldPath) {
  const std::string name = oldPath + "ka1mast.dat";
  const OpenResult opened = FilesOf(ctx).open(kOldChannel, name, kOldRecordLength, kMustExist);
  ApplyStatus(ctx, opened.status, /*goOn=*/false);
  return name;
}

// Old record n of the old master.
std::string ReadOld(Context& ctx, int n) {
  std::string record;
  HandleFileStatus(ctx, FilesOf(ctx).read(kOldChannel, n, record));
  return record;
}

void WriteTo(Context& ctx, int channel, int n, const std::string& bytes) {
  HandleFileStatus(ctx, FilesOf(ctx).write(channel, n, bytes));
}

// Records n, n + 1, ... of a channel gathered and written in blocks of about 64 KiB, as WriteTo
// would write them one by one. A record elsewhere (moveTo) starts a new run of records; runs
// that follow on from each other are one write.
class RecordBatch {
 public:
  RecordBatch(Context& ctx, int channel, int first)
      : ctx_(ctx), channel_(channel), next_(first), length_(FilesOf(ctx).recordLength(channel)) {}
  RecordBatch(const RecordBatch&) = delete;
  RecordBatch& operator=(const RecordBatch&) = delete;

  void add(const std::string& record) {
    if (length_ <= 0) {  // the channel is not open: the write reports it
      WriteTo(ctx_, channel_, next_++, record);
      return;
    }
    std::string r = record.substr(0, static_cast<std::size_t>(length_));
    r.resize(static_cast<std::size_t>(length_), ' ');
    bytes_ += r;
    ++count_;
    if (bytes_.size() >= kBatchBytes) flush();
  }
  // The next record added is record n.
  void moveTo(int n) {
    if (n == next_ + count_) return;
    flush();
    next_ = n;
  }
  void flush() {
    if (count_ == 0) return;
    HandleFileStatus(ctx_, FilesOf(ctx_).writeRecords(channel_, next_, bytes_));
    next_ += count_;
    bytes_.clear();
    count_ = 0;
  }

 private:
  static constexpr std::size_t kBatchBytes = 64 * 1024;
  Context& ctx_;
  int channel_;
  int next_;  // the record number of the first record gathered
  int length_;
  std::string bytes_;
  int count_ = 0;
};

// Old records base .. base + count - 1 unchanged into the section that starts at keep entry.
void CopySection(Context& ctx, RecordBatch& out, int base, int count, int entry) {
  out.moveTo(KeepInt(ctx, entry));
  for (int i = 1; i <= count; ++i) out.add(ReadOld(ctx, base + i - 1));
}

void BlankSection(Context& ctx, RecordBatch& out, int from, int to, int entry) {
  out.moveTo(KeepInt(ctx, entry) + from - 1);
  for (int i = from; i <= to; ++i) out.add(NulBytes(kOldRecordLength));
}

// A record of the fourth section: the name, 8 blanks, the whole number at 21 and the number in
// hundredths at 23 as reals.
std::string ConvertedFourthRecord(const std::string& old) {
  const float whole = static_cast<float>(IntAt(old, 21));
  const float hundredths = static_cast<float>(IntAt(old, 23)) / 100.0f;
  std::string out = old.substr(0, 8);
  out.resize(8, '\0');
  return out + std::string(8, ' ') + FloatToMbf(whole) + FloatToMbf(hundredths);
}

std::string NamedItem(const std::string& name) {
  std::string padded = name;
  padded.resize(8, ' ');
  return padded + NulBytes(9) + std::string(1, '\1') + NulBytes(6);
}

// The old master's header words as loaded into the keep table (kMasterCounter, kDivisions,
// kAssemblies, kItemRecords) must describe the file that the section copies read: 1 to 16
// divisions (records 3-18 hold one each), a first count that is not negative, counts the new
// master's header check accepts, and every record read there. Anything else is a damaged file;
// the update ends naming it before anything is made on the new disk, as the copies would
// otherwise read NUL records past its end or build a master that is refused.
void RefuseDamagedOldMaster(Context& ctx, const std::string& name, std::uint64_t length) {
  const long long divisions = KeepInt(ctx, keep::kDivisions);
  const long long first = KeepInt(ctx, keep::kMasterCounter);
  const int fourth = KeepInt(ctx, keep::kItemRecords);
  bool good = divisions >= 1 && divisions <= kOldMaxDivisions && first >= 0;
  if (good) {
    const double items = std::floor(static_cast<double>(fourth) / static_cast<double>(10 * divisions));
    const double code = 1000.0 * static_cast<double>(divisions) + items + 899.0;
    const long long lastRecord = std::max<long long>(kOldLastCostRecord, kOldFirstCountStart - 1 + first);
    good = code >= -32768 && code <= 32767 &&
           length >= static_cast<std::uint64_t>(lastRecord) * static_cast<std::uint64_t>(kOldRecordLength);
  }
  if (!good) AbortWith(ctx, name + " is a damaged Database Master File");
}

// The sections in the order of the old program; sections that follow on from each other in the
// new master are written together.
void CopyMasterSections(Context& ctx) {
  const int divisions = KeepInt(ctx, keep::kDivisions);
  RecordBatch out(ctx, kMasterFile, KeepInt(ctx, keep::kSectionA));
  CopySection(ctx, out, 3, divisions, keep::kSectionA);
  CopySection(ctx, out, 19, 10 * divisions, keep::kSectionB);
  CopySection(ctx, out, 190, 99, keep::kSectionC);
  BlankSection(ctx, out, 100, 250, keep::kSectionC);

  out.moveTo(KeepInt(ctx, keep::kSectionD));
  for (int i = 1; i <= 9; ++i) out.add(ConvertedFourthRecord(ReadOld(ctx, 180 + i - 1)));
  BlankSection(ctx, out, 10, 25, keep::kSectionD);

  const int items = KeepInt(ctx, keep::kSectionE);
  out.moveTo(items);
  out.add(NamedItem("Bond"));
  out.add(NamedItem("Profit"));
  BlankSection(ctx, out, 3, 10, keep::kSectionE);
  out.add(NamedItem("Tax"));
  out.add(NamedItem("Burden"));

  CopySection(ctx, out, kOldFirstCountStart, KeepInt(ctx, keep::kMasterCounter), keep::kMasterLastRecord);
  out.flush();
}

// The cost records of the old master (records 290-539) into the new costs file: the old factor
// kept as it was in records 252-501, and as a percentage in records 2-251.
void ConvertCosts(Context& ctx) {
  SetKeepReal(ctx, keep::kCostCounter, 250);
  SetKeepReal(ctx, keep::kCostHeaderWord17, 250);
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kCostsFile, kReplace, true, kLive));
  const std::string today = PackedDateOf(ctx.system->today());
  // Records 2-251 and then 252-501, one run of records.
  RecordBatch out(ctx, kCostsFile, 2);
  std::vector<std::string> kept;
  kept.reserve(250);
  for (int i = 1; i <= 250; ++i) {
    const std::string old = ReadOld(ctx, 289 + i);
    const std::string head = old.substr(0, 20) + NulBytes(10);
    std::string factor = old.substr(20, 4);
    factor.resize(4, '\0');
    kept.push_back(head + factor + today);  // record i + 251

    const float x = RealAt(old, 21) * 100.0f - 100.0f;
    std::string record;
    if (x == -100.0f) {
      record = head + FloatToMbf(0) + today;  // the old factor was 0
    } else if (x > 999.99f || x < -99.999f) {
      record = NulBytes(kCostRecordLength);
    } else {
      record = head + FloatToMbf(x) + today;
    }
    out.add(record);  // record i + 1
  }
  for (const std::string& record : kept) out.add(record);
  out.flush();
}

bool SameFolder(platform::DosFileSystem& dos, const std::string& a, const std::string& b) {
  if (UpperCaseAscii(a) == UpperCaseAscii(b)) return true;
  // Two spellings of one folder (C: and C:\KAV20\ when C:\KAV20 is current): the new master
  // would replace the old one before it is read.
  const platform::DosResolved ra = dos.resolve(a);
  const platform::DosResolved rb = dos.resolve(b);
  return ra.error == platform::FsError::None && rb.error == platform::FsError::None && ra.exists &&
         rb.exists && ra.hostPath == rb.hostPath;
}

double FreeBytes(Context& ctx, const std::string& path) {
  double freeBytes = 0;
  double usedBytes = 0;
  FreeDiskSpace(ctx, DriveNumber(path), freeBytes, usedBytes);
  return freeBytes;
}

// What a bid of `size` bytes takes on the bids disk, for the free-room estimate: its copy in
// whole allocation units of that disk, at least 1024 bytes each. With units of 1024 bytes this is
// RoundUpToStep to 1024, as a bid always counted; larger units count the copy's real length
// (whole 128-byte records), so the estimate is never short of what the disk gives away.
double BidRoomNeeded(Context& ctx, std::uint64_t size, std::uint64_t unit) {
  if (unit <= 1024) return RoundUpToStep(ctx, static_cast<float>(size), 1024);
  const std::uint64_t copied = (size + 127) / 128 * 128;
  return static_cast<double>((copied + unit - 1) / unit * unit);
}

void CopyBids(Context& ctx, const std::string& oldPath) {
  platform::Console& con = *ctx.console;
  Banner(ctx, "Bids being copied -- Please wait a few minutes");
  const std::vector<std::string> names = AllMatchingFiles(*ctx.dos, oldPath + "ka1j*.dat");
  const std::string bids = PathOfNumber(ctx, kBidsPath);
  double room = FreeBytes(ctx, bids);
  std::uint64_t unit = AllocationUnit(*ctx.dos, bids);
  // The bids from `first` on are copied ahead where the host can (once the room is measured);
  // what is left of that when the copies end goes with them.
  FileLayer& files = FilesOf(ctx);
  auto copyAhead = [&](std::size_t first) {
    std::vector<std::pair<std::string, std::string>> copies;
    copies.reserve(names.size() - first);
    for (std::size_t i = first; i < names.size(); ++i) copies.emplace_back(oldPath + names[i], bids + names[i]);
    files.copyAhead(std::move(copies));
  };
  struct DropAhead {
    FileLayer& files;
    ~DropAhead() { files.dropAhead(); }
  } const dropAtEnd{files};
  copyAhead(0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // The bid is opened to be looked at, and the copy reads what was looked at; one that
    // cannot be opened is left to the copy to open and report. A bid copied ahead was.
    std::unique_ptr<platform::HostFile> bid;
    std::uint64_t size = 0;
    bool empty = false;
    if (const std::optional<std::uint64_t> made = files.aheadLength(oldPath + name, bids + name)) {
      size = *made;
      empty = size == 0;
    } else if (ctx.dos->open(oldPath + name, platform::HostOpen::Read, bid) == platform::FsError::None &&
               bid->size(size) == platform::FsError::None) {
      empty = size == 0;
    } else {
      bid.reset();
      const OldFileInfo info = LookAtOldFile(*ctx.dos, oldPath + name);
      size = info.size;
      empty = info.kind == OldFileInfo::Empty;
    }
    // An empty file holds no bid; the copy's must-exist open would end the program with it.
    if (empty) continue;
    double needed = BidRoomNeeded(ctx, size, unit);
    room -= needed;
    // The bid that no longer fits goes onto the extra disk, and counts there.
    const bool prompted = room <= 0;
    while (room <= 0) {
      // The copies made ahead on this disk go, and what is on it is made to last, before the
      // user is asked to change it.
      files.dropAhead();
      HandleFileStatus(ctx, files.makeDurable());
      con.printLine("There is not room for all of your release 1.5 database on your release");
      con.printLine("2.0 Data Work disk.");
      bid.reset();  // the disks may be changed now: the copy opens the bid again
      DiskPrompt(ctx, bids, "EXTRA BIDS", "", kDiskBytes, false);
      unit = AllocationUnit(*ctx.dos, bids);
      needed = BidRoomNeeded(ctx, size, unit);
      room = FreeBytes(ctx, bids) - needed;
    }
    if (prompted) copyAhead(i);
    ApplyStatus(ctx, files.copy(1, 2, oldPath + name, bids + name, std::move(bid), size), ctx.io.errorReturn);
  }
}

}  // namespace

void UpdateDatabaseOnly(Context& ctx) {
  ctx.console->printLine("Updating old database");
  ctx.console->printLine("");
  LoadSystemSettings(ctx, 0, kInitFile, "kavinit.dat");
  ctx.console->clear();
  UpdateDatabase(ctx);
}

void UpdateDatabase(Context& ctx) {
  platform::Console& con = *ctx.console;
  ctx.alwaysAsk = true;
  const std::string newPath = PathOfNumber(ctx, kFullDatabasePath);
  DiskPrompt(ctx, newPath, "New DATA WORK", "", kDiskBytes, false);

  std::string oldPath;
  for (;;) {
    oldPath = AskPath(ctx, "Drive letter or path to be used for Old Data Disk", "", "", 0);
    if (SameFolder(*ctx.dos, PathOfNumber(ctx, kFullDatabasePath), oldPath)) {
      Banner(ctx, "Old and new databases must be in different paths");
      continue;
    }
    // An empty master is no master.
    if (LookAtOldFile(*ctx.dos, oldPath + "ka1mast.dat").kind == OldFileInfo::Empty ||
        DiskPrompt(ctx, oldPath, "Old Data", "ka1mast.dat", 0, true)) {
      con.printLine("That's not an Old Data Disk.");
      continue;
    }
    break;
  }
  Banner(ctx, "Update in progress -- please wait a few minutes");

  // The old master's header: four words, each stored less k times the header offset.
  const std::string oldMaster = OpenOldMaster(ctx, oldPath);
  const std::string header = ReadOld(ctx, 1);
  for (int k = 1; k <= 4; ++k) {
    SetKeepReal(ctx, keep::kMasterCounter - 1 + k,
                static_cast<float>(IntAt(header, 1 + 2 * k) + k * kOldMasterHeaderOffset));
  }
  SetKeepReal(ctx, keep::kSectionDRecords, 250);
  SetKeepReal(ctx, keep::kSectionERecords, 25);
  const Result<std::uint64_t> length = FilesOf(ctx).length(kOldChannel);
  HandleFileStatus(ctx, length.status);
  RefuseDamagedOldMaster(ctx, oldMaster, length.value);
  FilesOf(ctx).close(kOldChannel);

  // The files the update makes anew keep the earlier ones under their names until the new
  // ones are whole.
  FileLayer& files = FilesOf(ctx);
  files.holdReplacements();
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kMasterFile, kReplace, true, kLive));
  ApplyChannelStatus(ctx, ChannelsOf(ctx).close(kMasterFile));
  SetKeepReal(ctx, keep::kTemplateMaxDivisions, 1);
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kMasterFile, kMustExist, true, kLive));
  OpenOldMaster(ctx, oldPath);

  CopyMasterSections(ctx);
  ConvertCosts(ctx);

  ApplyChannelStatus(ctx, ChannelsOf(ctx).closeAll());
  FilesOf(ctx).closeAll();

  CopyFileGroup(ctx, 1, 2, oldPath, PathOfNumber(ctx, kItemsPath), "ka1item.dat", "Items");
  struct Optional {
    const char* name;
    int file;
    const char* title;
  };
  for (const Optional& o : {Optional{"ka1masm.dat", kAssembliesFile, "Assemblies"},
                          Optional{"ka1mbud.dat", kBudgetsFile, "Budgets"}}) {
    const std::string name = oldPath + o.name;
    OldFileInfo info = LookAtOldFile(*ctx.dos, name);
    bool present = info.kind == OldFileInfo::Present;
    if (info.kind == OldFileInfo::Unknown) present = FilesOf(ctx).find(kOldChannel, name).found;
    if (present) {
      CopyFileGroup(ctx, 1, o.file, oldPath, PathOfNumber(ctx, kFullDatabasePath), o.name, o.title);
    } else {
      ApplyChannelStatus(ctx, ChannelsOf(ctx).open(o.file, kReplace, true, kLive));
      ApplyChannelStatus(ctx, ChannelsOf(ctx).close(o.file));
    }
  }
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kSuggestionsFile, kReplace, true, kLive));
  ApplyChannelStatus(ctx, ChannelsOf(ctx).close(kSuggestionsFile));
  HandleFileStatus(ctx, files.commitReplacements());

  CopyBids(ctx, oldPath);
  HandleFileStatus(ctx, FilesOf(ctx).makeDurable());
  Banner(ctx, "Update Complete");
}

}  // namespace kav
