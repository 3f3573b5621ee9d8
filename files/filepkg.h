#pragma once
// The file layer: fixed-length record files on channels 1-30. The FileLayer object owns the
// channels and offers the typed operations as members (open, read, write, length, close, copy,
// ...), reached through FilesOf(ctx): they take the channel, name, record number and bytes,
// return a Status (or a result with one), touch no shared value and never end the program.
// HandleFileStatus is what ends it: it applies a status as the design's routines do, the error
// code and message set, and the end of the program unless the error-return switch is on. The
// routines the design names (OpenFile, ReadRecord, WriteRecord, CloseFile, FileExists, CopyFile,
// ...), driven by the shared values in ctx.io, are adapters in files/filepkg_registers.h.
//
// Record reads go through a read block per channel, so reading records in order costs one host
// read per block rather than one per record. A written record goes to the file at once (so the
// file is current for anyone who reads it by name, another channel included) and into the
// block. Copies move large blocks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context.h"
#include "common/status.h"
#include "platform/hostfs.h"

namespace kav {

// The error codes of the file layer's own reports and of the BASIC errors it raises itself; a
// host failure carries the BASIC number of platform::FsErrorNumber.
namespace fileerror {
constexpr int kNotFound = 19;          // "File ... not found"
constexpr int kExists = 20;            // "File ... already exists"
constexpr int kBadRecordLength = 5;    // BASIC: Illegal function call
constexpr int kBadFileNumber = 52;     // BASIC: Bad file name or number
constexpr int kBadRecordNumber = 63;   // BASIC: Bad record number
}  // namespace fileerror

// An open's outcome, and whether a file of the name was there and not empty.
struct OpenResult {
  Status status;
  bool found = false;
};

// A record read's outcome, and how many of the record's bytes lay within the file.
struct ChannelRead {
  Status status;
  int within = 0;
};

// The file layer's object: the channels with their open files, record areas and read blocks, and
// the copy buffer. Built for the context it serves and bound into it; its end closes the files
// still open, as the program's end does.
class FileLayer : public BoundModuleWithState<FileLayer, &Context::fileLayer, FileLayerState> {
 public:
  // Works on the DOS file system of the context it serves (ctx.dos, looked up at each call: the
  // context's host stand-ins may be set, or a disk's file system swapped, after the layer is
  // built) and on its own state; it reads and sets no other value of the context.
  explicit FileLayer(Context& ctx);
  ~FileLayer();

  // Opens name on the channel with the record length in the mode (kMustExist, kOpenOrCreate,
  // kReplace, kMustBeNew); found tells whether a file of the name was there and not empty.
  [[nodiscard]] OpenResult open(int channel, const std::string& name, int recordLength, int mode);
  // Opens a file that did not exist on a channel (record length 128), as CreateFreshFile of the
  // DOS services makes it: an existing file of the name is left alone and another free name is
  // used, which is the value. A host failure is the status, its number the host's (a channel
  // outside 1-30 is a bad name).
  [[nodiscard]] Result<std::string> openFresh(int channel, const std::string& name);
  // Reads record `record` (from 1) of the file open on the channel into out: the channel's
  // record length in bytes, NUL bytes past the end of the file. out stays as it was on a failure.
  [[nodiscard]] Status read(int channel, long long record, std::string& out);
  // The same read, telling how many of the record's bytes lay within the file; out is filled up
  // to the record length before the read.
  [[nodiscard]] ChannelRead readWithin(int channel, long long record, std::string& out);
  // Writes bytes as record `record` (from 1) of the channel, cut or filled up with blanks to the
  // channel's record length.
  [[nodiscard]] Status write(int channel, long long record, std::string_view bytes);
  // Writes records first, first + 1, ... from bytes (whole records of the channel's record
  // length; a shorter rest is left out) with one host write, as write would write them one by
  // one: the record area then holds the last of them.
  [[nodiscard]] Status writeRecords(int channel, long long first, std::string_view bytes);
  // Whether name is a file that is there and not empty, tried on the channel (closed before and
  // after) in must-exist mode with the record length; status tells why it was not found.
  [[nodiscard]] OpenResult find(int channel, const std::string& name, int recordLength = kDefaultRecordLength);
  // Deletes name after trying it on the channel in the mode as open does (record length 128): a
  // missing file is not found, in must-exist mode an empty one too; found as for the open.
  [[nodiscard]] OpenResult remove(int channel, const std::string& name, int mode);
  // Closes the channel; a closed one, or a number outside 1-30, is no error.
  void close(int channel);
  // Closes every channel.
  void closeAll();
  // Whether a file is open on the channel, and its record length (0 when closed).
  bool isOpen(int channel);
  int recordLength(int channel);
  // Length in bytes of the file open on the channel (0 when closed); a host failure is the status.
  [[nodiscard]] Result<std::uint64_t> length(int channel);

  // Copies sourceName to targetName, the channels source and target closed first: whole records
  // of the default record length, the last one filled up with NUL bytes, the copy appearing
  // under the target's name only when it is whole (an earlier file there stays until then). A
  // missing or empty source is not found; a source that is the target itself is its own copy.
  // opened: the source, when the caller has it open for reading already (it is closed here), and
  // its length as the caller found it. Never ends the program.
  [[nodiscard]] Status copy(int source, int target, const std::string& sourceName, const std::string& targetName,
                            std::unique_ptr<platform::HostFile> opened = nullptr, std::uint64_t openedLength = 0);
  // Copies made ahead: the copies (source and target names) that copy() is about to be asked
  // for, in order. Where the host can, they are made meanwhile by its own workers, each by the
  // rule above, and copy() only gives the one asked for its name; each source is then read a
  // moment before its turn. Elsewhere nothing changes. The results are those of the copies made
  // one by one: a copy that was not made ahead, or failed, is made (or fails) in its turn alone,
  // the copies made ahead after it dropped. Earlier copies made ahead and not taken are dropped.
  void copyAhead(std::vector<std::pair<std::string, std::string>> copies);
  // The length of the source of a copy made ahead (waiting for it); nothing when it was not.
  [[nodiscard]] std::optional<std::uint64_t> aheadLength(const std::string& sourceName, const std::string& targetName);
  // Drops the copies made ahead and not taken (before the user may change a disk).
  void dropAhead();
  // Makes what was written through the layer since the last call last through a power cut.
  // Called before the program says that an update or a copy is complete. Never ends the program.
  [[nodiscard]] Status makeDurable();

  // Replacements that keep the earlier files. From holdReplacements on, a file opened in replace
  // mode is written as a work file while the earlier file stays under its name, and every later
  // open of that name (on any channel, in any mode) opens the work file; closing its channel
  // keeps it. commitReplacements gives each its name, the earlier file going in the same step,
  // so that at every moment each name holds the earlier file or the whole new one; what is not
  // committed when the layer ends is removed. A failure leaves the names not yet committed as
  // they were. Neither ends the program.
  void holdReplacements();
  [[nodiscard]] Status commitReplacements();

 private:
  using BoundModuleWithState::state;
  platform::DosFileSystem& dos() { return *dos_; }
  platform::DosFileSystem* const& dos_;  // the context's slot
};

// A failure of the members handled as the register routines handle it: the error code and
// message set, and the end of the program unless the error-return switch is on. An Ok status
// leaves both as they are. Returns whether the status is Ok.
bool HandleFileStatus(Context& ctx, const Status& status);

// The file layer bound into the context (a logic error when none is).
FileLayer& FilesOf(Context& ctx);

// Sets the default record length back to 128.
void InitFileLayer(Context& ctx);

}  // namespace kav
