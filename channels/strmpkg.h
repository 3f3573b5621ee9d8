#pragma once
// Binary streams of the stream file (the init file): open, select a stream, read its values.
#include <string>

#include "common/context.h"

namespace kav {

void InitStreams(Context& ctx);
void OpenStreamFile(Context& ctx, int file, const std::string& name);
void SelectStream(Context& ctx, int stream);
void ReadStreamText(Context& ctx);    // result in ctx.record
void ReadStreamNumber(Context& ctx);  // result in ctx.value

}  // namespace kav
