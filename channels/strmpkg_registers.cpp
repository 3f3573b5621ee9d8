// The stream reader's register routines: each applies the status of its Streams member.
#include "channels/strmpkg_registers.h"

#include <string>
#include <utility>

#include "channels/strmpkg.h"
#include "common/abort.h"
#include "common/filenames.h"
#include "input/keeppkg.h"

namespace kav {

namespace {

// The value of a read, its status applied.
template <class T>
T Applied(Context& ctx, Result<T> read) {
  ApplyStatus(ctx, read.status, false);
  return std::move(read.value);
}

// The selected stream as the source of an init block, each value read passing through the record
// buffer or the value register, with the error code and message cleared, as the design reads
// them.
class SelectedStream : public InitBlockSource {
 public:
  explicit SelectedStream(Context& ctx) : ctx_(ctx) {}
  Result<std::string> text() override { return Passed(StreamsOf(ctx_).text(), ctx_.record); }
  Result<float> number() override { return Passed(StreamsOf(ctx_).number(), ctx_.value); }

 private:
  template <class T>
  Result<T> Passed(Result<T> read, T& reg) {
    if (read.ok()) {
      PutStatus(ctx_, read.status);
      reg = read.value;
    }
    return read;
  }
  Context& ctx_;
};

}  // namespace

void OpenStreamFile(Context& ctx, int file, const std::string& name) {
  ApplyStatus(ctx, StreamsOf(ctx).open(file, FileDirectory(ctx, file, 1) + name), false);
}

void SelectStream(Context& ctx, int stream) {
  if (Status s = StreamsOf(ctx).select(stream); !s.ok()) ApplyStatus(ctx, s, false);
}

std::string StreamText(Context& ctx) { return Applied(ctx, StreamsOf(ctx).text()); }
float StreamNumber(Context& ctx) { return Applied(ctx, StreamsOf(ctx).number()); }
void ReadStreamText(Context& ctx) { ctx.record = StreamText(ctx); }
void ReadStreamNumber(Context& ctx) { ctx.value = StreamNumber(ctx); }

void LoadInitBlock(Context& ctx, int block) {
  const int stream = ctx.initBlockStreamBase + block;
  SelectStream(ctx, stream);
  SelectedStream in(ctx);
  ApplyStatus(ctx, ReadInitBlock(ctx.keep, ctx.num, in, stream), false);
}

}  // namespace kav
