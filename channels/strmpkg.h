#pragma once
// Binary streams of the stream file (the init file): open, select a stream, read its values,
// and load the init blocks it holds.
#include <string>

#include "common/context.h"

namespace kav {

void InitStreams(Context& ctx);
void OpenStreamFile(Context& ctx, int file, const std::string& name);
void SelectStream(Context& ctx, int stream);
void ReadStreamText(Context& ctx);    // result in ctx.record
void ReadStreamNumber(Context& ctx);  // result in ctx.value

// Reads init block `block` (stream initBlockStreamBase + block) into the keep table; the values
// pass through the record buffer and the value register as the stream routines leave them.
void LoadInitBlock(Context& ctx, int block);

}  // namespace kav
