#pragma once
// File channels and record formats.
// Shared values: OpenFileChannel and CloseChannels set ctx.io (file number, name, record length,
// mode) and the error code and message, and obey the error-return switch; the formats move
// fields between the records of their files (through the pack buffer) and the keep table (from
// ctx.keep.base).
// Own state: the Channels and Formats objects bound into the context.
// Ending: the channels end the program on a failure unless the error-return switch is on (then
// they report it in the error code and message and return); a bad record format, or a value or
// record number out of its range, ends the program whatever the switch.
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

namespace kav {

// ---- Channels ----

struct ChannelState {
  // By file number, 1-30: the channel flags (open through OpenFileChannel) and the name each
  // open channel was opened under.
  std::array<bool, kLastFileNumber + 1> open{};
  std::array<std::string, kLastFileNumber + 1> names{};
};

// The channels' object: owns the channel flags, built for the context it serves and bound into it.
class Channels : public BoundModule<Channels, &Context::channels> {
 public:
  explicit Channels(Context& ctx) : BoundModule(ctx) {}
  ChannelState state;
};

// Marks all channels closed and empties the field list of the record formats.
void InitChannels(Context& ctx);
// Opens file number f (1-30) with open mode `mode` unless it is already open through this layer.
// live: non-zero = the working database files (KA1...), 0 = the starter files (KA0...).
// Result: the channel flag, ctx.errorCode and ctx.errorMessage (with the error-return switch on).
void OpenFileChannel(Context& ctx, int f, int mode, bool preExtend, int live);
// OpenFileChannel with pre-extension on and the live set chosen by the database set
// (keep::kDatabaseSet).
void OpenChannel(Context& ctx, int f, int mode);
// Closes file number f, or with f = 0 every open file number from 1 to 30 in ascending order.
void CloseChannels(Context& ctx, int f);
// Is file number f open through this layer?
bool ChannelFlag(Context& ctx, int f);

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
// for the context it serves and bound into it.
class Formats : public BoundModule<Formats, &Context::formats> {
 public:
  explicit Formats(Context& ctx) : BoundModule(ctx) {}
  FormatState state;
};

// The record formats' state of the context.
FormatState& FormatStateOf(Context& ctx);

// Loads format n from stream (format stream base + n) unless it is loaded already.
void LoadRecordFormat(Context& ctx, int n);
// Loads format n and opens its file through OpenChannel(file, must exist) unless open already.
void OpenFormatChannel(Context& ctx, int n);
// Reads record (A - B + recordIndex) of format n's file into the keep table, counted from the
// keep base offset ctx.keep.base, then runs the conversion step of the format.
void ReadFormattedRecord(Context& ctx, int n, int recordIndex);
// Builds the record from the keep table (255 NUL bytes, fields, conversion step) and writes it.
void WriteFormattedRecord(Context& ctx, int n, int recordIndex);
// The pack buffer of the last transfer.
std::string& PackBuffer(Context& ctx);

}  // namespace kav
