#pragma once
// Binary streams of the stream file (the init file): open, select a stream, read its values,
// and load the init blocks it holds.
// Shared values: StreamText and StreamNumber return the value; ReadStreamText and
// ReadStreamNumber leave it in the record buffer or the value register. A failure sets the error
// code and message and ends the program. LoadInitBlock reads
// ctx.initBlockStreamBase and the keep base and writes the keep table.
// Own state: the Streams object bound into the context.
#include <memory>
#include <string>

#include "common/context.h"

namespace kav {

// The error codes of the stream reader's failures.
namespace streamerror {
constexpr int kEndOfStream = 1;    // "End of stream ..."
constexpr int kNumberMissing = 2;  // "# missing ..."
constexpr int kNotOpen = 3;        // "Bin Stream file not open", "Stream file not open ..."
constexpr int kNotSelected = 4;    // "Stream not selected"
constexpr int kTextMissing = 5;    // "String missing ..."
constexpr int kNoSuchStream = 6;   // "Bin Stream n missing"
}  // namespace streamerror

// The stream reader's object: owns the open stream file's directory and the reading position,
// built for the context it serves and bound into it.
class Streams : public BoundModuleWithState<Streams, &Context::streams, StreamState> {
 public:
  explicit Streams(Context& ctx);
  ~Streams();
};

void InitStreams(Context& ctx);
// The start of everything up to the stream reader once the file tables are loaded, in the
// program's order: number settings, file layer, channels, keep table, stream reader.
void InitChannelLayers(Context& ctx);
void OpenStreamFile(Context& ctx, int file, const std::string& name);
void SelectStream(Context& ctx, int stream);
// The next value of the selected stream, a text or a number; the shared registers are left
// alone. A failure sets the error code and message and ends the program.
std::string StreamText(Context& ctx);
float StreamNumber(Context& ctx);
// The same with the value in the record buffer or the value register.
void ReadStreamText(Context& ctx);
void ReadStreamNumber(Context& ctx);

// Reads init block `block` (stream initBlockStreamBase + block) into the keep table; the values
// pass through the record buffer and the value register as the stream routines leave them.
void LoadInitBlock(Context& ctx, int block);

}  // namespace kav
