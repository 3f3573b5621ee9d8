#pragma once
// File channels and record formats: the Channels and Formats objects own their tables and offer
// their operations as members, which return a Status. The routines the design names over them
// (OpenFileChannel, CloseChannels, LoadRecordFormat, ReadFormattedRecord, ...), with the
// error-return switch, are in channels/packpkg_registers.h.
// Shared values: opening a channel sets ctx.io (file number, name, record length, mode, found
// flag), which the header check and a new file's first contents read; closing one sets its file
// number. The formats move fields between the records of their files (through the pack buffer)
// and the keep table (from ctx.keep.base). Neither touches the error code and message.
// Own state: the Channels and Formats objects bound into the context.
// Ending: no member ends the program; ApplyChannelStatus, which applies a status as the design's
// routines do, is the one function here that does. The file layer's failures (a file not there,
// a host failure, ...) and a file number without a name are ones the error-return switch lets
// the caller go on from; a bad header, record format, value or record number is of kind BadData
// and ends the program whatever the switch.
//
// Channels: every record file is known by its file number (1-30) and opened on the channel with
// the same number. Opening a found file runs its header check, opening a new or replaced one
// writes its initial contents, and closing runs the before-close step that writes changed
// header counters back.
//
// Record formats: numbered descriptions (streams of the stream file) that move record fields
// between a record of the format's file and the keep table, with an optional conversion step.
#include <array>
#include <string>

#include "common/context.h"
#include "common/filenumbers.h"
#include "common/status.h"

namespace kav {

// ---- Channels ----

struct ChannelState {
  // By file number, 1-30: the channel flags (open through the channels) and the name each open
  // channel was opened under.
  std::array<bool, kLastFileNumber + 1> open{};
  std::array<std::string, kLastFileNumber + 1> names{};
};

// The channels' object: owns the channel flags, built for the context it serves and bound into it.
class Channels : public BoundModule<Channels, &Context::channels> {
 public:
  explicit Channels(Context& ctx) : BoundModule(ctx), ctx_(ctx) {}

  // Opens file number f (1-30) with open mode `mode` unless it is already open through the
  // channels. live: non-zero = the working database files (KA1...), 0 = the starter files
  // (KA0...). A number without a file name is BadRequest with the error number 0; a file that
  // fails its header check or its first contents is closed again.
  [[nodiscard]] Status open(int f, int mode, bool preExtend, int live);
  // open with pre-extension on and the live set chosen by the database set (keep::kDatabaseSet).
  [[nodiscard]] Status open(int f, int mode);
  // Closes file number f (1-30) when it is open through the channels, after writing its changed
  // header counters back; a failure leaves it open. Another number is no error.
  [[nodiscard]] Status close(int f);
  // Closes every open file number from 1 to 30 in ascending order, up to the first failure.
  [[nodiscard]] Status closeAll();
  // Is file number f open through the channels?
  [[nodiscard]] bool isOpen(int f) const;
  // Marks every channel closed (the files stay as the file layer has them).
  void reset();

 private:
  Context& ctx_;
  ChannelState state_;
};

// The channels bound into the context (a logic error when none are).
Channels& ChannelsOf(Context& ctx);

// Puts a status of the channels or formats into the error code and message and ends the program
// on a failure, unless the error-return switch is on and the failure is one it lets the caller
// go on from. An Ok status leaves both as they are. Returns whether the status is Ok.
bool ApplyChannelStatus(Context& ctx, const Status& status);

// Marks all channels closed and empties the field list of the record formats.
void InitChannels(Context& ctx);

// ---- Record formats ----

constexpr int kFormatCount = 100;      // format numbers 1-100
constexpr int kFieldListSize = 250;    // field entries of all loaded formats together
constexpr int kPackBufferSize = 255;   // bytes of a record being written

struct FormatRow {
  int firstField = 0;  // 0 = not loaded
  int lastField = 0;
  int file = 0;
  int termA = 0;
  int termB = 0;
  int conversion = 0;
};

struct FieldEntry {
  int position = 0;   // 1-based byte position of element 0
  int type = 0;       // field kind and width
  int repeat = 1;     // elements
  int keepIndex = 0;  // >= 0 relative to the keep base offset, -k = absolute entry k
};

struct FormatState {
  std::array<FormatRow, kFormatCount + 1> formats{};
  std::array<FieldEntry, kFieldListSize + 1> fields{};
  int fieldCount = 0;
  std::string pack;  // the record being taken apart or built
};

// The record formats' object: owns the format table, the field list and the pack buffer, built
// for the context it serves (whose stream reader holds the definitions and whose channels open
// the formats' files) and bound into it. Every failure of load is BadData (the stream reader's
// number and text kept), and so are a value, keep entry or record number out of range.
class Formats : public BoundModule<Formats, &Context::formats> {
 public:
  explicit Formats(Context& ctx) : BoundModule(ctx), ctx_(ctx) {}

  // Loads format n (1-100) from stream (format stream base + n) unless it is loaded already; a
  // definition that is not read whole leaves the table as it was.
  [[nodiscard]] Status load(int n);
  // Loads format n and opens its file (must exist) unless open already.
  [[nodiscard]] Status open(int n);
  // Reads record (A - B + recordIndex) of format n's file into the keep table, counted from the
  // keep base offset ctx.keep.base, then runs the conversion step of the format. A failed read
  // leaves the keep table as it was.
  [[nodiscard]] Status read(int n, int recordIndex);
  // Builds the record from the keep table (255 NUL bytes, fields, conversion step) and writes it.
  [[nodiscard]] Status write(int n, int recordIndex);
  // The pack buffer of the last transfer.
  std::string& pack() { return state_.pack; }
  // The format table and field list as loaded.
  const FormatState& table() const { return state_; }
  // Unloads every format and empties the field list.
  void reset();

 private:
  [[nodiscard]] Result<FormatRow> definition(int n);
  [[nodiscard]] Result<int> recordNumber(int n, const FormatRow& row, int recordIndex);
  [[nodiscard]] Status transfer(int n, const FormatRow& row, bool writing);

  Context& ctx_;
  FormatState state_;
};

// The record formats bound into the context (a logic error when none are).
Formats& FormatsOf(Context& ctx);

}  // namespace kav
