// File channels: files opened by number, with the header check on a found file, the initial
// contents of a new one, and the before-close step on closing.
#include "channels/packpkg.h"

#include "channels/filespec.h"
#include "common/abort.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/numtext.h"
#include "files/filecrt.h"
#include "files/filepkg.h"

namespace kav {
namespace {

bool HasName(const Context& ctx, int f) {
  if (f < 1 || f > kLastFileNumber) return false;
  return ctx.files[static_cast<std::size_t>(f)].baseName.find_first_not_of(' ') != std::string::npos;
}

ChannelState& State(Context& ctx) {
  return BoundObject(ctx.channels, "the channels").state;
}

}  // namespace

void InitChannels(Context& ctx) {
  State(ctx).open.fill(false);
  // The field list starts empty; a format loaded before refers to it, so it is unloaded too.
  FormatState& formats = FormatStateOf(ctx);
  formats.formats = {};
  formats.fieldCount = 0;
}

bool ChannelFlag(Context& ctx, int f) {
  if (f < 1 || f > kLastFileNumber) return false;
  return State(ctx).open[static_cast<std::size_t>(f)];
}

void OpenFileChannel(Context& ctx, int f, int mode, bool preExtend, int live) {
  ctx.errorCode = 0;
  if (!HasName(ctx, f)) {
    ctx.errorMessage = "No filename for chan #" + NumText(static_cast<float>(f));
    if (ctx.io.errorReturn) return;
    AbortProgram(ctx);
  }
  ctx.io.openMode = mode;
  ctx.io.fileNumber = f;
  ctx.io.fileName = DatabaseFileName(ctx, f, live != 0 ? 1 : 0);
  ctx.io.recordLength = ctx.files[static_cast<std::size_t>(f)].recordLength;

  ChannelState& channels = State(ctx);
  if (channels.open[static_cast<std::size_t>(f)]) return;

  const bool replace = (mode & 3) == kReplace;
  // A replaced file is deleted by the open: refuse absurd sizing values while it still exists.
  if (replace) CheckNewFileValues(ctx, f);

  // The shared values stay set: the header check and the messages read them.
  const OpenResult opened = FilesOf(ctx).open(f, ctx.io.fileName, ctx.io.recordLength, mode);
  ctx.io.fileFound = opened.found;
  ApplyStatus(ctx, opened.status, ctx.io.errorReturn);
  if (!opened.status.ok()) return;  // reported, with the error-return switch on
  channels.open[static_cast<std::size_t>(f)] = true;
  channels.names[static_cast<std::size_t>(f)] = ctx.io.fileName;

  if (!replace && opened.found) {
    CheckHeader(ctx, f, ctx.io.fileName);
  } else {
    CreateDatabaseFile(ctx, f, preExtend);
  }
}

void OpenChannel(Context& ctx, int f, int mode) {
  OpenFileChannel(ctx, f, mode, true, KeepInt(ctx, keep::kDatabaseSet));
}

void CloseChannels(Context& ctx, int f) {
  if (f < 0 || f > kLastFileNumber) return;
  const int first = f == 0 ? 1 : f;
  const int last = f == 0 ? kLastFileNumber : f;
  ChannelState& channels = State(ctx);
  for (int k = first; k <= last; ++k) {
    if (!channels.open[static_cast<std::size_t>(k)]) continue;
    ctx.io.fileNumber = k;
    // This close's own outcome decides: an error code left from an earlier failure that was
    // dealt with (a bad template the settings load reported and went on from) does not stop
    // it, and a close that succeeds leaves that code as it was.
    const float earlier = ctx.errorCode;
    ctx.errorCode = 0;
    WriteBackCounters(ctx, k, channels.names[static_cast<std::size_t>(k)]);
    FilesOf(ctx).close(k);
    if (ctx.errorCode == 0) {
      ctx.errorCode = earlier;
      channels.open[static_cast<std::size_t>(k)] = false;
    } else if (!ctx.io.errorReturn) {
      AbortProgram(ctx);
    }
  }
}

}  // namespace kav
