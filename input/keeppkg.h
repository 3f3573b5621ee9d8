#pragma once
// The keep table's start-up values, init blocks read from an InitBlockSource (the stream reader
// gives one over a stream, LoadInitBlock), and keep references.
// Shared values: they write the keep table (ctx.keep, from its base for relative entries);
// ResolveKeepReference reads and writes the value register.
// Ending: ReadInitBlock ends the program on a block that is not an init block or names a keep
// entry out of range (and the source's own failures end it, as the stream reader's adapters do).
#include <string>

#include "common/context.h"

namespace kav {

void InitKeepTable(Context& ctx);
// Where an init block's values come from, in order: its head text, then first entry, count and
// item, up to the item "END". The stream reader offers one over the selected stream
// (LoadInitBlock, channels/strmpkg.h).
class InitBlockSource {
 public:
  virtual ~InitBlockSource() = default;
  virtual std::string text() = 0;
  virtual float number() = 0;
};
// Stores the entries of the init block read from in; stream names the block in messages.
void ReadInitBlock(Context& ctx, InitBlockSource& in, int stream);
// A negative value register -k becomes KeepReal(k); 0 or more is left alone.
void ResolveKeepReference(Context& ctx);

}  // namespace kav
