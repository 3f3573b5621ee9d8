// The file layer: record files on channels 1-30 with a block buffer per channel.
#include "files/filepkg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/abort.h"
#include "common/filenumbers.h"
#include "common/numtext.h"
#include "files/dosserv.h"
#include "platform/dosfs.h"
#include "platform/fs_error.h"
#include "platform/hostfs.h"

namespace kav {

namespace {

using platform::FsError;
using platform::HostOpen;

constexpr std::size_t kBlock = 64 * 1024;      // bytes buffered per channel
constexpr int kMaxRecordLength = 32767;

}  // namespace

struct FileLayerState {
  struct Channel {
    std::unique_ptr<platform::HostFile> file;
    std::string name;      // the name it was opened by, for messages
    std::string hostPath;  // tells channels on the same file apart from the rest
    bool shared = false;   // another open channel holds the same file
    bool readOnly = false;
    int recordLength = kDefaultRecordLength;
    std::string area;  // the record area

    // The read block: bytes [blockStart, blockStart + blockValid) of the file.
    std::vector<char> block;
    bool loaded = false;
    std::uint64_t blockStart = 0;
    std::size_t blockValid = 0;
  };

  std::array<Channel, kLastFileNumber + 1> channels;
  std::vector<char> copyBuffer;  // one for every copy of the run

  // The replacements held (FileLayer::holdReplacements): each target's host path, the name it
  // was opened by, and its work file.
  struct Held {
    std::string hostPath;
    std::string name;
    std::unique_ptr<platform::DosWorkFile> work;
  };
  bool holding = false;
  std::vector<Held> held;
};

FileLayer::FileLayer(Context& ctx) : BoundModuleWithState(ctx), dos_(ctx.dos) {}
FileLayer::~FileLayer() = default;

namespace {

FileLayerState::Channel& ChannelOf(FileLayerState& st, int c) {
  return st.channels[static_cast<std::size_t>(c)];
}

bool ValidChannel(int c) { return c >= 1 && c <= kLastFileNumber; }

// A failure of the host, or a request the layer cannot carry out, as a status.
Status HostFailureStatus(FsError e, const char* action, const std::string& name) {
  return {StatusKind::HostFailure, platform::FsErrorNumber(e),
          std::string("Cannot ") + action + " " + name + ": " + std::string(platform::FsErrorText(e))};
}

Status CheckChannel(int c, const std::string& name) {
  if (ValidChannel(c)) return {};
  return {StatusKind::BadRequest, fileerror::kBadFileNumber,
          "Bad file number" + NumText(static_cast<float>(c)) + " for " + name};
}

void InvalidatePeers(FileLayerState& st, int c) {
  FileLayerState::Channel& me = ChannelOf(st, c);
  if (!me.shared) return;
  for (int d = 1; d <= kLastFileNumber; ++d) {
    FileLayerState::Channel& other = ChannelOf(st, d);
    if (d != c && other.file && other.hostPath == me.hostPath) other.loaded = false;
  }
}

void UpdateSharing(FileLayerState& st) {
  for (int c = 1; c <= kLastFileNumber; ++c) {
    FileLayerState::Channel& ch = st.channels[static_cast<std::size_t>(c)];
    ch.shared = false;
    if (!ch.file) continue;
    for (int d = 1; d <= kLastFileNumber; ++d) {
      const FileLayerState::Channel& other = st.channels[static_cast<std::size_t>(d)];
      if (d != c && other.file && other.hostPath == ch.hostPath) ch.shared = true;
    }
  }
}

// Makes the block holding file offset `at` the channel's read block.
Status LoadBlock(FileLayerState::Channel& ch, std::uint64_t at) {
  const std::uint64_t start = at / kBlock * kBlock;
  if (ch.loaded && ch.blockStart == start) return {};
  ch.block.resize(kBlock);
  ch.loaded = false;
  std::size_t got = 0;
  const FsError e = ch.file->read(start, ch.block.data(), kBlock, got);
  if (e != FsError::None) return HostFailureStatus(e, "read", ch.name);
  ch.blockStart = start;
  ch.blockValid = got;
  ch.loaded = true;
  return {};
}

// Reads n bytes at offset into out; within receives how many lay within the file (the rest are
// NUL).
Status BufferedRead(FileLayerState::Channel& ch, std::uint64_t offset, std::size_t n, char* out,
                    long long& within) {
  std::memset(out, 0, n);
  std::size_t done = 0;
  within = 0;
  while (done < n) {
    const std::uint64_t at = offset + done;
    if (Status s = LoadBlock(ch, at); !s.ok()) return s;
    const auto inBlock = static_cast<std::size_t>(at - ch.blockStart);
    const std::size_t piece = std::min(n - done, kBlock - inBlock);
    if (inBlock < ch.blockValid) {
      const std::size_t have = std::min(piece, ch.blockValid - inBlock);
      std::memcpy(out + done, ch.block.data() + inBlock, have);
      within += static_cast<long long>(have);
    }
    if (ch.blockValid < kBlock && inBlock + piece >= ch.blockValid) break;  // end of the file
    done += piece;
  }
  return {};
}

// Writes n bytes at offset to the file at once (so the file is current for anyone who looks at
// it by name), and into the read block where it covers them.
Status WriteThrough(FileLayerState::Channel& ch, std::uint64_t offset, const char* data, std::size_t n) {
  const FsError e = ch.file->write(offset, data, n);
  if (ch.loaded) {
    const std::uint64_t blockEnd = ch.blockStart + kBlock;
    const std::uint64_t validEnd = ch.blockStart + ch.blockValid;
    if (e != FsError::None) {
      ch.loaded = false;  // what reached the file is not known
    } else if (offset < blockEnd && offset + n > ch.blockStart) {
      if (offset > validEnd) {
        ch.loaded = false;  // the file grew with a gap inside the block
      } else {
        const std::uint64_t from = std::max(offset, ch.blockStart);
        const std::uint64_t to = std::min<std::uint64_t>(offset + n, blockEnd);
        std::memcpy(ch.block.data() + (from - ch.blockStart), data + (from - offset),
                    static_cast<std::size_t>(to - from));
        ch.blockValid = std::max(ch.blockValid, static_cast<std::size_t>(to - ch.blockStart));
      }
    } else if (offset >= blockEnd && ch.blockValid < kBlock) {
      ch.loaded = false;  // the file grew past the end the block knew
    }
  }
  if (e != FsError::None) return HostFailureStatus(e, "write", ch.name);
  return {};
}

// Closes a channel. Closing a closed channel is no error.
void CloseChannel(FileLayerState& st, int c) {
  FileLayerState::Channel& ch = ChannelOf(st, c);
  if (!ch.file) return;
  ch.file.reset();
  ch.block.clear();
  ch.block.shrink_to_fit();
  ch.loaded = false;
  ch.area.clear();
  ch.hostPath.clear();
  ch.readOnly = false;
  UpdateSharing(st);
}

void Attach(FileLayerState& st, platform::DosFileSystem& dos, int c, std::unique_ptr<platform::HostFile> file,
            const std::string& name, int recordLength, bool readOnly) {
  FileLayerState::Channel& ch = ChannelOf(st, c);
  ch.file = std::move(file);
  ch.name = name;
  ch.hostPath = dos.resolve(name).hostPath;
  ch.readOnly = readOnly;
  ch.recordLength = recordLength;
  ch.area.assign(static_cast<std::size_t>(recordLength), '\0');
  ch.loaded = false;
  UpdateSharing(st);
}

// A held work file opened on a channel: the channel's file is a view of it, which leaves it
// open when the channel closes.
class HeldView : public platform::HostFile {
 public:
  explicit HeldView(platform::HostFile& file) : file_(file) {}
  FsError read(std::uint64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    return file_.read(offset, buf, n, got);
  }
  FsError write(std::uint64_t offset, const void* buf, std::size_t n) override { return file_.write(offset, buf, n); }
  FsError size(std::uint64_t& out) override { return file_.size(out); }
  FsError truncate(std::uint64_t length) override { return file_.truncate(length); }
  FsError sync() override { return file_.sync(); }

 private:
  platform::HostFile& file_;
};

// The held replacement of the file at the host path, or null.
FileLayerState::Held* HeldFor(FileLayerState& st, const std::string& hostPath) {
  for (FileLayerState::Held& h : st.held)
    if (h.hostPath == hostPath) return &h;
  return nullptr;
}

Status NotFound(const std::string& name) {
  return {StatusKind::NotFound, fileerror::kNotFound, "File " + name + " not found"};
}


Status Exists(const std::string& name) {
  return {StatusKind::Exists, fileerror::kExists, "File " + name + " already exists"};
}

enum class ProbeResult { Failed, Missing, Open };

// The probe: opens the name on channel c for random access; found tells whether the file was
// there and not empty. In must-exist mode nothing is created, and an empty file found counts as
// missing but stays as it is (it may be the user's); other modes create a missing file empty.
// Returns Open when the channel is open afterwards, Failed with the host's failure in failure.
ProbeResult Probe(FileLayerState& st, platform::DosFileSystem& dos, int c, const std::string& name,
                  int recordLength, int mode, bool& found, Status& failure) {
  found = false;
  std::unique_ptr<platform::HostFile> file;
  bool readOnly = false;
  if (mode == kMustExist) {
    FsError e = dos.open(name, HostOpen::ReadWrite, file);
    if (e == FsError::AccessDenied) {
      // A write-protected file can still be read; a write to it fails then.
      e = dos.open(name, HostOpen::Read, file);
      readOnly = true;
    }
    if (e == FsError::NotFound || e == FsError::PathNotFound) return ProbeResult::Missing;
    if (e != FsError::None) {
      failure = HostFailureStatus(e, "open", name);
      return ProbeResult::Failed;
    }
  } else {
    const FsError e = dos.open(name, HostOpen::CreateRW, file);
    if (e != FsError::None) {
      failure = HostFailureStatus(e, "open", name);
      return ProbeResult::Failed;
    }
  }
  std::uint64_t size = 0;
  const FsError e = file->size(size);
  if (e != FsError::None) {
    failure = HostFailureStatus(e, "open", name);
    return ProbeResult::Failed;
  }
  found = size != 0;
  if (mode == kMustExist && !found) return ProbeResult::Missing;
  Attach(st, dos, c, std::move(file), name, recordLength, readOnly);
  return ProbeResult::Open;
}

Status CheckRecordLength(int recordLength, const std::string& name) {
  if (recordLength >= 1 && recordLength <= kMaxRecordLength) return {};
  return {StatusKind::BadRequest, fileerror::kBadRecordLength,
          "Cannot open " + name + ": bad record length" + NumText(static_cast<float>(recordLength))};
}

// An open while replacements are held: a held work file of the name is opened (emptied in
// replace mode), and a replace-mode open of another name makes its work file. Nothing (the
// open goes on as usual) for another mode on a name not held.
std::optional<OpenResult> OpenHeld(FileLayerState& st, platform::DosFileSystem& dos, int c, const std::string& name,
                                   int recordLength, int mode) {
  const platform::DosResolved to = dos.resolve(name);
  OpenResult r;
  FileLayerState::Held* held = to.error == FsError::None ? HeldFor(st, to.hostPath) : nullptr;
  if (held == nullptr && mode != kReplace) return std::nullopt;
  if (held == nullptr) {
    if (to.exists && !to.isDir) {
      platform::HostStat look;
      // A read-only file is not replaced, as its open for writing would fail.
      if (const FsError e = dos.host().stat(to.at, look); e != FsError::None || look.readOnly) {
        r.status = HostFailureStatus(e == FsError::None ? FsError::AccessDenied : e, "open", name);
        return r;
      }
    }
    auto work = std::make_unique<platform::DosWorkFile>();
    if (const FsError e = dos.createWorkFile(to, *work); e != FsError::None) {
      r.status = HostFailureStatus(e, "open", name);
      return r;
    }
    r.found = to.exists && to.size != 0;
    held = &st.held.emplace_back(FileLayerState::Held{to.hostPath, name, std::move(work)});
  } else {
    std::uint64_t size = 0;
    FsError e = held->work->file().size(size);
    r.found = e == FsError::None && size != 0;
    if (e == FsError::None && mode == kReplace) e = held->work->file().truncate(0);
    if (e == FsError::None && mode == kMustBeNew && r.found) {
      r.status = Exists(name);
      return r;
    }
    if (e == FsError::None && mode == kMustExist && !r.found) {
      r.status = NotFound(name);
      return r;
    }
    if (e != FsError::None) {
      r.status = HostFailureStatus(e, "open", name);
      return r;
    }
  }
  Attach(st, dos, c, std::make_unique<HeldView>(held->work->file()), name, recordLength, false);
  return r;
}

}  // namespace

void FileLayer::holdReplacements() { state().holding = true; }

Status FileLayer::commitReplacements() {
  FileLayerState& st = state();
  st.holding = false;
  std::vector<FileLayerState::Held> held = std::move(st.held);
  st.held.clear();
  for (FileLayerState::Held& h : held) {
    // A channel still open on the work file is closed first: the file is complete now.
    for (int c = 1; c <= kLastFileNumber; ++c)
      if (ChannelOf(st, c).file != nullptr && ChannelOf(st, c).hostPath == h.hostPath) CloseChannel(st, c);
    if (const FsError e = h.work->commit(); e != FsError::None) return HostFailureStatus(e, "write", h.name);
  }
  return {};
}

OpenResult FileLayer::open(int channel, const std::string& name, int recordLength, int mode) {
  FileLayerState& st = state();
  OpenResult r;
  const int c = channel;
  if (r.status = CheckChannel(c, name); !r.status.ok()) return r;
  CloseChannel(st, c);
  if (r.status = CheckRecordLength(recordLength, name); !r.status.ok()) return r;
  mode &= 3;
  if (st.holding) {
    if (std::optional<OpenResult> held = OpenHeld(st, dos(), c, name, recordLength, mode)) return *held;
  }
  const ProbeResult probe = Probe(st, dos(), c, name, recordLength, mode, r.found, r.status);
  if (probe == ProbeResult::Failed) return r;
  if (probe == ProbeResult::Missing) {
    r.status = NotFound(name);
    return r;
  }
  if (mode == kMustBeNew && r.found) {
    CloseChannel(st, c);
    r.status = Exists(name);
    return r;
  }
  if (mode == kReplace && r.found) {
    CloseChannel(st, c);
    FsError e = dos().remove(name);
    if (e != FsError::None && e != FsError::NotFound) {
      r.status = HostFailureStatus(e, "delete", name);
      return r;
    }
    std::unique_ptr<platform::HostFile> file;
    e = dos().open(name, HostOpen::CreateRW, file);
    if (e != FsError::None) {
      r.status = HostFailureStatus(e, "open", name);
      return r;
    }
    Attach(st, dos(), c, std::move(file), name, recordLength, false);
  }
  return r;
}

namespace {

Status CheckRecordNumber(long long record, const std::string& name) {
  if (record >= 1) return {};
  return {StatusKind::BadRequest, fileerror::kBadRecordNumber,
          "Bad record number" + NumText(static_cast<float>(record)) + " in file " + name};
}

// The open channel c for reading or writing records from `record` on; ch is null on a failure.
Status RecordChannel(FileLayerState& st, int c, long long record, bool writing, FileLayerState::Channel*& ch) {
  ch = nullptr;
  const char* action = writing ? "write" : "read";
  if (Status s = CheckChannel(c, "a record"); !s.ok()) return s;
  FileLayerState::Channel& open = ChannelOf(st, c);
  if (!open.file) {
    return {StatusKind::BadRequest, fileerror::kBadFileNumber,
            std::string("Cannot ") + action + " a record: file number" + NumText(static_cast<float>(c)) +
                " is not open"};
  }
  if (Status s = CheckRecordNumber(record, open.name); !s.ok()) return s;
  if (writing && open.readOnly) return HostFailureStatus(FsError::AccessDenied, "write", open.name);
  ch = &open;
  return {};
}

// Writes n bytes (whole records) at the offset of record `record` and tells the other channels
// on the file that their blocks are stale.
Status WriteRecords(FileLayerState& st, int c, FileLayerState::Channel& ch, long long record, const char* data,
                    std::size_t n) {
  const auto length = static_cast<std::uint64_t>(ch.recordLength);
  const std::uint64_t offset = static_cast<std::uint64_t>(record - 1) * length;
  Status s = WriteThrough(ch, offset, data, n);
  if (s.ok()) InvalidatePeers(st, c);
  return s;
}

}  // namespace

FileLayer& FilesOf(Context& ctx) { return BoundObject(ctx.fileLayer, "the file layer"); }

Result<std::uint64_t> FileLayer::length(int channel) {
  if (!isOpen(channel)) return {};
  FileLayerState::Channel& ch = ChannelOf(state(), channel);
  std::uint64_t size = 0;
  if (const FsError e = ch.file->size(size); e != FsError::None) return {HostFailureStatus(e, "read", ch.name)};
  return {{}, size};
}

void InitFileLayer(Context& ctx) {
  ctx.io.defaultRecordLength = kDefaultRecordLength;
  FilesOf(ctx);
}

void FileLayer::close(int channel) {
  if (ValidChannel(channel)) CloseChannel(state(), channel);
}

void FileLayer::closeAll() {
  for (int c = 1; c <= kLastFileNumber; ++c) CloseChannel(state(), c);
}

Status FileLayer::read(int channel, long long record, std::string& out) {
  FileLayerState::Channel* ch = nullptr;
  if (Status s = RecordChannel(state(), channel, record, false, ch); !s.ok()) return s;
  const auto length = static_cast<std::uint64_t>(ch->recordLength);
  const std::uint64_t offset = static_cast<std::uint64_t>(record - 1) * length;
  long long within = 0;
  if (Status s = BufferedRead(*ch, offset, ch->area.size(), ch->area.data(), within); !s.ok()) return s;
  out = ch->area;
  return {};
}

Status FileLayer::write(int channel, long long record, std::string_view bytes) {
  FileLayerState::Channel* ch = nullptr;
  if (Status s = RecordChannel(state(), channel, record, true, ch); !s.ok()) return s;
  std::string& area = ch->area;
  const std::size_t n = std::min(area.size(), bytes.size());
  std::memcpy(area.data(), bytes.data(), n);
  std::fill(area.begin() + static_cast<std::ptrdiff_t>(n), area.end(), ' ');
  return WriteRecords(state(), channel, *ch, record, area.data(), area.size());
}

bool HandleFileStatus(Context& ctx, const Status& status) {
  if (!status.ok()) ApplyStatus(ctx, status, ctx.io.errorReturn);
  return status.ok();
}

Status FileLayer::writeRecords(int channel, long long first, std::string_view bytes) {
  FileLayerState::Channel* ch = nullptr;
  if (Status s = RecordChannel(state(), channel, first, true, ch); !s.ok()) return s;
  const auto length = static_cast<std::size_t>(ch->recordLength);
  if (bytes.size() < length) return {};
  const std::size_t n = bytes.size() / length * length;
  ch->area.assign(bytes.substr(n - length, length));
  return WriteRecords(state(), channel, *ch, first, bytes.data(), n);
}

int FileLayer::recordLength(int channel) { return isOpen(channel) ? ChannelOf(state(), channel).recordLength : 0; }

OpenResult FileLayer::find(int channel, const std::string& name, int recordLength) {
  close(channel);
  const OpenResult r = open(channel, name, recordLength, kMustExist);
  close(channel);
  return r;
}

namespace {

// The source of a copy opened for reading (unless the caller has it open) and its length. A
// missing one is not found.
Status OpenCopySource(platform::DosFileSystem& fs, const std::string& sourceName,
                      std::unique_ptr<platform::HostFile>& from, std::uint64_t& length) {
  if (from != nullptr) return {};
  FsError e = fs.open(sourceName, HostOpen::Read, from);
  if (e == FsError::NotFound || e == FsError::PathNotFound) return NotFound(sourceName);
  if (e != FsError::None) return HostFailureStatus(e, "open", sourceName);
  if (e = from->size(length); e != FsError::None) return HostFailureStatus(e, "read", sourceName);
  return {};
}

}  // namespace

Status FileLayer::copy(int source, int target, const std::string& sourceName, const std::string& targetName,
                       std::unique_ptr<platform::HostFile> opened, std::uint64_t openedLength) {
  platform::DosFileSystem& fs = dos();
  if (Status s = CheckChannel(source, sourceName); !s.ok()) return s;
  if (Status s = CheckChannel(target, targetName); !s.ok()) return s;
  CloseChannel(state(), source);
  CloseChannel(state(), target);

  // The source is only read: as the caller opened it, as a copy made ahead read it, or opened
  // here. A missing or empty one is not found.
  std::unique_ptr<platform::HostFile> from = std::move(opened);
  std::unique_ptr<platform::HostFile> made;  // the copy made ahead
  std::uint64_t length = openedLength;
  const bool ahead = from == nullptr && fs.takeAhead(sourceName, targetName, made, length);
  if (!ahead) {
    if (Status s = OpenCopySource(fs, sourceName, from, length); !s.ok()) return s;
  }
  if (length == 0) return NotFound(sourceName);
  // Copying a file onto itself would empty it before the first record is read: the file
  // already is its own copy.
  // The target is looked at only where the folder's memory cannot tell that it is missing: a
  // fresh copy is named by a link, which refuses a name taken meanwhile and replaces it then.
  const platform::DosResolved to = fs.resolveNew(targetName);
  if (to.error == FsError::None && to.exists && to.hostPath == fs.resolve(sourceName).hostPath) return {};

  // The copy is made as a work file and takes the target's name only when it is whole. A copy
  // made ahead is only named here; one made in a folder that is no longer where the name leads,
  // or that cannot be named (the room the copies made ahead hold may be what the disk lacks),
  // is made again here alone, those made ahead dropped.
  platform::DosWorkFile work;
  if (ahead && fs.adoptWorkFile(to, made, work)) {
    if (work.commit() == FsError::None) return {};
    work.discard();
    fs.dropAhead();
  }
  if (ahead) {
    if (Status s = OpenCopySource(fs, sourceName, from, length); !s.ok()) return s;
    if (length == 0) return NotFound(sourceName);
  }
  FsError e = fs.createWorkFile(to, work);
  if (e != FsError::None) return HostFailureStatus(e, "create", targetName);
  bool readFailed = false;
  e = platform::CopyRecords(*from, work.file(), length, kDefaultRecordLength, state().copyBuffer, readFailed);
  from.reset();
  if (e == FsError::None) e = work.commit();
  if (e == FsError::None) return {};
  work.discard();
  return HostFailureStatus(e, readFailed ? "read" : "write", readFailed ? sourceName : targetName);
}

void FileLayer::copyAhead(std::vector<std::pair<std::string, std::string>> copies) {
  dos().copyAhead(std::move(copies), kDefaultRecordLength);
}

std::optional<std::uint64_t> FileLayer::aheadLength(const std::string& sourceName, const std::string& targetName) {
  return dos().aheadLength(sourceName, targetName);
}

void FileLayer::dropAhead() { dos().dropAhead(); }

Status FileLayer::makeDurable() {
  const FsError e = dos().syncWritten();
  if (e == FsError::None) return {};
  return HostFailureStatus(e, "write", "the files written");
}

OpenResult FileLayer::remove(int channel, const std::string& name, int mode) {
  FileLayerState& st = state();
  OpenResult r;
  if (r.status = CheckChannel(channel, name); !r.status.ok()) return r;
  const ProbeResult probe = Probe(st, dos(), channel, name, kDefaultRecordLength, mode & 3, r.found, r.status);
  if (probe == ProbeResult::Failed) return r;
  if (probe == ProbeResult::Missing) {
    r.status = NotFound(name);
    return r;
  }
  CloseChannel(st, channel);
  const FsError e = dos().remove(name);
  if (e != FsError::None && e != FsError::NotFound) r.status = HostFailureStatus(e, "delete", name);
  return r;
}

Result<std::string> FileLayer::openFresh(int channel, const std::string& name) {
  Result<std::string> r{{}, name};
  if (!ValidChannel(channel)) {
    r.status = HostFailureStatus(FsError::BadName, "open", name);
    return r;
  }
  CloseChannel(state(), channel);
  std::unique_ptr<platform::HostFile> file;
  const FsError e = CreateFreshFile(dos(), name, file, r.value);
  if (e != FsError::None) {
    r.status = HostFailureStatus(e, "open", r.value);
    return r;
  }
  Attach(state(), dos(), channel, std::move(file), r.value, kDefaultRecordLength, false);
  return r;
}

bool FileLayer::isOpen(int channel) { return ValidChannel(channel) && ChannelOf(state(), channel).file != nullptr; }

ChannelRead FileLayer::readWithin(int channel, long long record, std::string& out) {
  FileLayerState::Channel* ch = nullptr;
  if (Status s = RecordChannel(state(), channel, record, false, ch); !s.ok()) return {s};
  out.assign(static_cast<std::size_t>(ch->recordLength), '\0');
  const auto length = static_cast<std::uint64_t>(ch->recordLength);
  long long within = 0;
  const Status s =
      BufferedRead(*ch, static_cast<std::uint64_t>(record - 1) * length, out.size(), out.data(), within);
  return {s, s.ok() ? static_cast<int>(within) : 0};
}

}  // namespace kav
