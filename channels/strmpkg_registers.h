#pragma once
// The stream reader's routines as the design names them, one-line adapters over the Streams
// members (channels/strmpkg.h). Each puts its status into the error code and message and ends
// the program on a failure; StreamText and StreamNumber return the value, ReadStreamText and
// ReadStreamNumber leave it in the record buffer or the value register. LoadInitBlock reads
// ctx.initBlockStreamBase and the keep base and writes the keep table; its values pass through
// the record buffer and the value register.
#include <string>

#include "common/context.h"

namespace kav {

// Opens the stream file name of the file number's folder (FileDirectory); the error code and
// message are cleared when it opens.
void OpenStreamFile(Context& ctx, int file, const std::string& name);
// Leaves the error code and message as they were when the stream is there.
void SelectStream(Context& ctx, int stream);
// Clear the error code and message when a value is read.
std::string StreamText(Context& ctx);
float StreamNumber(Context& ctx);
void ReadStreamText(Context& ctx);
void ReadStreamNumber(Context& ctx);
// Reads init block `block` (stream initBlockStreamBase + block) into the keep table, applying the
// status of ReadInitBlock (input/keeppkg.h): a bad block ends the program. Program code reads a
// block through Streams::readInitBlock and applies the status itself.
void LoadInitBlock(Context& ctx, int block);

}  // namespace kav
