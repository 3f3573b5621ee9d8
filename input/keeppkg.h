#pragma once
// The keep table's start-up values, init blocks read from an InitBlockSource, and keep
// references.
// Shared values: InitKeepTable writes entries 1 and 2; ReadInitBlock writes the keep table it is
// given (from its base for relative entries) and nothing else; ResolveKeepReference reads and
// writes the value register.
// Ending: ReadInitBlock never ends the program: a block that is not an init block, an item of an
// unknown kind, a keep entry out of range and the source's own failures are its status. The
// stream reader gives a source over a stream (Streams::readInitBlock, channels/strmpkg.h), and
// LoadInitBlock (channels/strmpkg_registers.h) applies the status. KeepReference never ends the
// program; ResolveKeepReference, its adapter on the value register, ends it on an entry out of
// range.
#include <string>

#include "common/context.h"
#include "common/status.h"

namespace kav {

void InitKeepTable(Context& ctx);
// Where an init block's values come from, in order: its head text, then first entry, count and
// item, up to the item "END". A failed read is the status of the value.
class InitBlockSource {
 public:
  virtual ~InitBlockSource() = default;
  virtual Result<std::string> text() = 0;
  virtual Result<float> number() = 0;
};
// Stores the entries of the init block read from in into keep; stream names the block in
// messages. A bad block is a BadData status with the message the end shows and the number 0 (the
// design gives these faults no error code of their own); the entries stored before it stay, a
// run that does not fit the table stores nothing. A refused code sequence ("B") stores an empty
// entry under the number settings num.
[[nodiscard]] Status ReadInitBlock(KeepTable& keep, const NumberSettings& num, InitBlockSource& in, int stream);
// The value a number read from a file stands for: a negative value -k is the real of absolute
// keep entry k (k rounded to a whole number), 0 or more is itself. An entry out of range is a
// BadData status "Keep entry k out of range" with the number 0.
[[nodiscard]] Result<float> KeepReference(const KeepTable& keep, float value);
// KeepReference on the value register, ending the program on its fault. Named by the design,
// called by no program: kept for the tests that document it.
void ResolveKeepReference(Context& ctx);

}  // namespace kav
