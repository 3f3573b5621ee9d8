#pragma once
// The file layer's routines as the design names them (see below).
#include <cstdint>
#include <string>

#include "common/context.h"

namespace kav {

// Adapters over the FileLayer members (files/filepkg.h), driven by the shared values in ctx.io
// (file number, file name, record length, open mode, record number, found flag, error-return
// switch) and reporting through ctx.errorCode / ctx.errorMessage. A failure ends the
// program unless the error-return switch is on, except in FileExists, which never ends it.
// CopyFile and ChannelLength are called by the tests; the others are named by the design and
// called by no program (its code calls the members): kept for the tests that document them.

// FileLayer::length, a host failure through HandleFileStatus (0 when it returns).
std::uint64_t ChannelLength(Context& ctx, int channel);
// FileLayer::open on ctx.io (file number, name, record length, open mode); sets the found flag,
// the error code and message.
void OpenFile(Context& ctx);
// FileLayer::close on the file number.
void CloseFile(Context& ctx);
// CloseFile; with file number 0 every channel, and the file number becomes 1.
void CloseFiles(Context& ctx);
// FileLayer::read of the file number's record number into the record buffer, FileLayer::write of
// the record buffer; a failure through HandleFileStatus.
void ReadRecord(Context& ctx);
void WriteRecord(Context& ctx);
// FileLayer::find on the file number and name with the default record length: sets the found
// flag, the error code and message, and never ends the program.
void FileExists(Context& ctx);
// FileLayer::copy with its status put into the error code and message; a failure ends the program
// unless the error-return switch is on.
void CopyFile(Context& ctx, int source, int target, const std::string& sourceName, const std::string& targetName);
// CloseFiles, then FileLayer::remove on the file number, name and open mode (record length 128):
// sets the found flag, the error code and message.
void DeleteFile(Context& ctx);

}  // namespace kav
