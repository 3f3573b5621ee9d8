#pragma once
// The channels' and record formats' routines as the design names them, adapters over the
// Channels and Formats members (channels/packpkg.h). Each applies its status with
// ApplyChannelStatus: a failure of the file layer, or a file number without a name, ends the
// program unless the error-return switch is on (then it is left in the error code and message and
// the routine returns); a bad format, header, value or record number ends it whatever the switch.
// ChannelFlag, PackBuffer and FormatStateOf only look, and never end it. The program's code calls
// the members; these are kept for the tests that document them.
#include <string>

#include "channels/packpkg.h"
#include "common/context.h"

namespace kav {

// Channels::open; the error code is cleared first, and the error message too when the channel
// was not open yet.
void OpenFileChannel(Context& ctx, int f, int mode, bool preExtend, int live);
// OpenFileChannel with pre-extension on and the live set chosen by the database set
// (keep::kDatabaseSet).
void OpenChannel(Context& ctx, int f, int mode);
// Closes file number f, or with f = 0 every open file number from 1 to 30 in ascending order.
// A close that succeeds leaves the error code and message as they were.
void CloseChannels(Context& ctx, int f);
// Channels::isOpen.
bool ChannelFlag(Context& ctx, int f);

// Formats::load; a format loaded now clears the error code and message, as its reads do.
void LoadRecordFormat(Context& ctx, int n);
// LoadRecordFormat, then OpenChannel(file, must exist) unless the format's file is open.
void OpenFormatChannel(Context& ctx, int n);
// OpenFormatChannel, then Formats::read and Formats::write.
void ReadFormattedRecord(Context& ctx, int n, int recordIndex);
void WriteFormattedRecord(Context& ctx, int n, int recordIndex);
// Formats::pack and Formats::table.
std::string& PackBuffer(Context& ctx);
const FormatState& FormatStateOf(Context& ctx);
// ConvertedRecord (channels/fileheader.h) on the pack buffer.
void ConvertRecord(Context& ctx, int code, bool writing);

}  // namespace kav
