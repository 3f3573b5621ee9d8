// File channels: files opened by number, with the header check on a found file, the initial
// contents of a new one, and the before-close step on closing.
#include "channels/packpkg.h"

#include "channels/fileheader.h"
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

std::size_t Slot(int f) { return static_cast<std::size_t>(f); }

}  // namespace

Channels& ChannelsOf(Context& ctx) { return BoundObject(ctx.channels, "the channels"); }

bool ApplyChannelStatus(Context& ctx, const Status& status) {
  if (status.ok()) return true;
  ApplyStatus(ctx, status, ctx.io.errorReturn && status.kind != StatusKind::BadData);
  return false;
}

void InitChannels(Context& ctx) {
  ChannelsOf(ctx).reset();
  // The field list starts empty; a format loaded before refers to it, so it is unloaded too.
  FormatsOf(ctx).reset();
}

void Channels::reset() { state_.open.fill(false); }

bool Channels::isOpen(int f) const {
  if (f < 1 || f > kLastFileNumber) return false;
  return state_.open[Slot(f)];
}

Status Channels::open(int f, int mode, bool preExtend, int live) {
  if (!HasName(ctx_, f)) {
    return {StatusKind::BadRequest, 0, "No filename for chan #" + NumText(static_cast<float>(f))};
  }
  ctx_.io.openMode = mode;
  ctx_.io.fileNumber = f;
  ctx_.io.fileName = DatabaseFileName(ctx_, f, live != 0 ? 1 : 0);
  ctx_.io.recordLength = ctx_.files[Slot(f)].recordLength;
  if (state_.open[Slot(f)]) return {};

  const bool replace = (mode & 3) == kReplace;
  // A replaced file is deleted by the open: refuse absurd sizing values while it still exists.
  if (replace) {
    if (Status s = CheckNewFileValues(ctx_, f); !s.ok()) return s;
  }

  // The shared values stay set: the header check and the messages read them.
  const OpenResult opened = FilesOf(ctx_).open(f, ctx_.io.fileName, ctx_.io.recordLength, mode);
  ctx_.io.fileFound = opened.found;
  if (!opened.status.ok()) return opened.status;
  state_.open[Slot(f)] = true;
  state_.names[Slot(f)] = ctx_.io.fileName;

  const Status ready = !replace && opened.found ? CheckHeader(ctx_, f, ctx_.io.fileName)
                                                : CreateDatabaseFile(ctx_, f, preExtend);
  if (!ready.ok()) {
    // A file that failed its check or its first contents is not left open.
    FilesOf(ctx_).close(f);
    state_.open[Slot(f)] = false;
  }
  return ready;
}

Status Channels::open(int f, int mode) { return open(f, mode, true, KeepInt(ctx_, keep::kDatabaseSet)); }

Status Channels::close(int f) {
  if (!isOpen(f)) return {};
  ctx_.io.fileNumber = f;
  if (Status s = WriteBackCounters(ctx_, f, state_.names[Slot(f)]); !s.ok()) return s;
  FilesOf(ctx_).close(f);
  state_.open[Slot(f)] = false;
  return {};
}

Status Channels::closeAll() {
  for (int f = 1; f <= kLastFileNumber; ++f) {
    if (Status s = close(f); !s.ok()) return s;
  }
  return {};
}

}  // namespace kav
