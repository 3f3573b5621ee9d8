#pragma once
// The file layer: fixed-length record files on channels 1-30, driven by the shared values in
// ctx.io (file number, file name, record length, open mode, record number, found flag,
// error-return switch), reporting through ctx.errorCode / ctx.errorMessage.
#include <cstdint>

#include "common/context.h"

namespace kav {

void InitFileLayer(Context& ctx);
void OpenFile(Context& ctx);
void CloseFile(Context& ctx);
void CloseFiles(Context& ctx);
void ReadRecord(Context& ctx);
void WriteRecord(Context& ctx);
void FileExists(Context& ctx);
void CopyFile(Context& ctx, int source, int target, const std::string& sourceName,
              const std::string& targetName);
void DeleteFile(Context& ctx);

// Length in bytes of the file open on a channel (0 when closed).
std::uint64_t ChannelLength(Context& ctx, int channel);
bool ChannelOpen(Context& ctx, int channel);

}  // namespace kav
