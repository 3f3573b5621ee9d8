// The channels' and record formats' register routines: each applies the status of its member.
#include "channels/packpkg_registers.h"

#include "channels/filespec.h"
#include "common/abort.h"
#include "common/keepentries.h"
#include "common/keeptable.h"

namespace kav {

void OpenFileChannel(Context& ctx, int f, int mode, bool preExtend, int live) {
  ctx.errorCode = 0;
  if (!ChannelFlag(ctx, f)) ctx.errorMessage.clear();
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(f, mode, preExtend, live));
}

void OpenChannel(Context& ctx, int f, int mode) {
  OpenFileChannel(ctx, f, mode, true, KeepInt(ctx, keep::kDatabaseSet));
}

void CloseChannels(Context& ctx, int f) {
  if (f < 0 || f > kLastFileNumber) return;
  for (int k = f == 0 ? 1 : f; k <= (f == 0 ? kLastFileNumber : f); ++k) {
    ApplyChannelStatus(ctx, ChannelsOf(ctx).close(k));
  }
}

bool ChannelFlag(Context& ctx, int f) { return ChannelsOf(ctx).isOpen(f); }

void LoadRecordFormat(Context& ctx, int n) {
  const bool loading = n >= 1 && n <= kFormatCount && FormatStateOf(ctx).formats[static_cast<std::size_t>(n)].firstField == 0;
  if (ApplyChannelStatus(ctx, FormatsOf(ctx).load(n)) && loading) ApplyStatus(ctx, {}, false);
}

void OpenFormatChannel(Context& ctx, int n) {
  LoadRecordFormat(ctx, n);
  const int f = FormatStateOf(ctx).formats[static_cast<std::size_t>(n)].file;
  if (!ChannelFlag(ctx, f)) OpenChannel(ctx, f, kMustExist);
}

void ReadFormattedRecord(Context& ctx, int n, int recordIndex) {
  OpenFormatChannel(ctx, n);
  if (ChannelFlag(ctx, FormatStateOf(ctx).formats[static_cast<std::size_t>(n)].file)) {
    ApplyChannelStatus(ctx, FormatsOf(ctx).read(n, recordIndex));
  }
}

void WriteFormattedRecord(Context& ctx, int n, int recordIndex) {
  OpenFormatChannel(ctx, n);
  if (ChannelFlag(ctx, FormatStateOf(ctx).formats[static_cast<std::size_t>(n)].file)) {
    ApplyChannelStatus(ctx, FormatsOf(ctx).write(n, recordIndex));
  }
}

std::string& PackBuffer(Context& ctx) { return FormatsOf(ctx).pack(); }
const FormatState& FormatStateOf(Context& ctx) { return FormatsOf(ctx).table(); }

void ConvertRecord(Context& ctx, int code, bool writing) {
  ApplyChannelStatus(ctx, ConvertedRecord(ctx, PackBuffer(ctx), code, writing));
}

}  // namespace kav
