// The channels' and record formats' register routines: each applies the status of its member.
#include "channels/packpkg_registers.h"

#include "channels/fileheader.h"
#include "common/abort.h"
#include "common/keepentries.h"
#include "common/keeptable.h"

namespace kav {
namespace {

// Format n's row; n is in range once LoadRecordFormat has returned.
const FormatRow& Row(Context& ctx, int n) { return FormatStateOf(ctx).formats[static_cast<std::size_t>(n)]; }

}  // namespace

void OpenFileChannel(Context& ctx, int f, int mode, bool preExtend, int live) {
  ctx.errorCode = 0;
  // Must be asked before the open, which sets the flag.
  if (!ChannelFlag(ctx, f)) ctx.errorMessage.clear();
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(f, mode, preExtend, live));
}

void OpenChannel(Context& ctx, int f, int mode) {
  OpenFileChannel(ctx, f, mode, true, KeepInt(ctx, keep::kDatabaseSet));
}

void CloseChannels(Context& ctx, int f) {
  if (f < 0 || f > kLastFileNumber) return;
  // One loop serves both cases: f = 7 runs from 7 to 7, f = 0 from 1 to 30. Unlike closeAll, it
  // goes on to the next file after a failure that the error-return switch lets pass.
  for (int k = f == 0 ? 1 : f; k <= (f == 0 ? kLastFileNumber : f); ++k) {
    ApplyChannelStatus(ctx, ChannelsOf(ctx).close(k));
  }
}

bool ChannelFlag(Context& ctx, int f) { return ChannelsOf(ctx).isOpen(f); }

void LoadRecordFormat(Context& ctx, int n) {
  // Noted before load, which sets firstField; the range test comes first because Row indexes the
  // table with n.
  const bool loading = n >= 1 && n <= kFormatCount && Row(ctx, n).firstField == 0;
  if (ApplyChannelStatus(ctx, FormatsOf(ctx).load(n)) && loading) ApplyStatus(ctx, {}, false);
}

void OpenFormatChannel(Context& ctx, int n) {
  LoadRecordFormat(ctx, n);
  // Row is usable here because every load failure is BadData and has already ended the program.
  if (!ChannelFlag(ctx, Row(ctx, n).file)) OpenChannel(ctx, Row(ctx, n).file, kMustExist);
}

void ReadFormattedRecord(Context& ctx, int n, int recordIndex) {
  OpenFormatChannel(ctx, n);
  // With the error-return switch on, a failed open returns to here. Skipping the read keeps that
  // failure in the error code instead of trying the open again.
  if (ChannelFlag(ctx, Row(ctx, n).file)) ApplyChannelStatus(ctx, FormatsOf(ctx).read(n, recordIndex));
}

void WriteFormattedRecord(Context& ctx, int n, int recordIndex) {
  OpenFormatChannel(ctx, n);
  if (ChannelFlag(ctx, Row(ctx, n).file)) ApplyChannelStatus(ctx, FormatsOf(ctx).write(n, recordIndex));
}

std::string& PackBuffer(Context& ctx) { return FormatsOf(ctx).pack(); }
const FormatState& FormatStateOf(Context& ctx) { return FormatsOf(ctx).table(); }

void ConvertRecord(Context& ctx, int code, bool writing) {
  ApplyChannelStatus(ctx, ConvertedRecord(ctx, PackBuffer(ctx), code, writing));
}

}  // namespace kav
