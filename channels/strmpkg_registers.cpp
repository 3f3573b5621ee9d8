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

// The selected stream as the source of an init block, its values through the record buffer and
// the value register.
class SelectedStream : public InitBlockSource {
 public:
  explicit SelectedStream(Context& ctx) : ctx_(ctx) {}
  std::string text() override {
    ReadStreamText(ctx_);
    return ctx_.record;
  }
  float number() override {
    ReadStreamNumber(ctx_);
    return ctx_.value;
  }

 private:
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
  ReadInitBlock(ctx, in, stream);
}

}  // namespace kav
