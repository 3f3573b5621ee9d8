// The file layer's register routines: each runs its member on ctx.io and applies the status.
#include "files/filepkg_registers.h"

#include "common/abort.h"
#include "common/filenumbers.h"
#include "files/filepkg.h"

namespace kav {

void OpenFile(Context& ctx) {
  const OpenResult r = FilesOf(ctx).open(ctx.io.fileNumber, ctx.io.fileName, ctx.io.recordLength, ctx.io.openMode);
  // The found flag is stored before the status is applied, because a failure can end the program
  // there and the flag would otherwise be lost.
  ctx.io.fileFound = r.found;
  ApplyStatus(ctx, r.status, ctx.io.errorReturn);
}

void CloseFile(Context& ctx) { FilesOf(ctx).close(ctx.io.fileNumber); }

void CloseFiles(Context& ctx) {
  if (ctx.io.fileNumber != 0) {
    FilesOf(ctx).close(ctx.io.fileNumber);
    return;
  }
  // File number 0 closes every channel and leaves 1 behind, so a caller going on with ctx.io has a
  // valid channel.
  FilesOf(ctx).closeAll();
  ctx.io.fileNumber = 1;
}

void ReadRecord(Context& ctx) {
  HandleFileStatus(ctx, FilesOf(ctx).read(ctx.io.fileNumber, ctx.io.recordNumber, ctx.record));
}

void WriteRecord(Context& ctx) {
  HandleFileStatus(ctx, FilesOf(ctx).write(ctx.io.fileNumber, ctx.io.recordNumber, ctx.record));
}

void FileExists(Context& ctx) {
  const OpenResult r = FilesOf(ctx).find(ctx.io.fileNumber, ctx.io.fileName, ctx.io.defaultRecordLength);
  ctx.io.fileFound = r.found;
  // The status is only recorded here, not applied, so a missing file cannot end the program even
  // with the error-return switch off.
  PutStatus(ctx, r.status);
}

void CopyFile(Context& ctx, int source, int target, const std::string& sourceName, const std::string& targetName) {
  ApplyStatus(ctx, FilesOf(ctx).copy(source, target, sourceName, targetName), ctx.io.errorReturn);
}

void DeleteFile(Context& ctx) {
  // Closing comes first because it may change the file number: 0 becomes 1, so the removal below
  // then tries the name on channel 1.
  CloseFiles(ctx);
  ctx.io.recordLength = kDefaultRecordLength;
  const OpenResult r = FilesOf(ctx).remove(ctx.io.fileNumber, ctx.io.fileName, ctx.io.openMode);
  // The found flag is set when the probe ran, on a channel of the layer.
  if (ctx.io.fileNumber >= 1 && ctx.io.fileNumber <= kLastFileNumber) ctx.io.fileFound = r.found;
  ApplyStatus(ctx, r.status, ctx.io.errorReturn);
}

std::uint64_t ChannelLength(Context& ctx, int channel) {
  const Result<std::uint64_t> length = FilesOf(ctx).length(channel);
  HandleFileStatus(ctx, length.status);
  // Reached after a failure only when the error-return switch is on.
  return length.value;
}

}  // namespace kav
