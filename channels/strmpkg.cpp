// The stream reader: one stream file open, one stream selected, values read strictly forward.
#include "channels/strmpkg.h"

#include <algorithm>
#include <string>

#include "channels/packpkg.h"
#include "channels/streamcodec.h"
#include "common/abort.h"
#include "common/fields.h"
#include "common/filenames.h"
#include "common/numtext.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"
#include "input/keeppkg.h"

namespace kav {

namespace codec = streamcodec;

struct StreamState {
  int file = 0;
  bool open = false;
  int streamCount = 0;    // N, as the first record gives it
  std::string directory;  // the directory records, loaded at open

  int selected = 0;         // 0 = none
  long long record = 0;     // the current record
  std::string current;      // its bytes
  int within = 0;           // how many of them lie within the file
  int position = 1;         // next byte to read, 1-129
  int tokens = 0;           // values read since the stream was selected, the failing one included

  int tag = 0;              // of the last value read
};

Streams::Streams(Context& ctx) : BoundModuleWithState(ctx) {}
Streams::~Streams() = default;

namespace {

StreamState& State(Context& ctx) {
  return BoundObject(ctx.streams, "the stream reader").state();
}

bool FileOpen(Context& ctx) {
  StreamState& st = State(ctx);
  return st.open && ChannelOpen(ctx, st.file);
}

std::string PositionSuffix(Context& ctx) {
  const StreamState& st = State(ctx);
  return " at" + NumText(static_cast<float>(st.tokens)) + " in b-stream #" +
         NumText(static_cast<float>(st.selected));
}

[[noreturn]] void Fail(Context& ctx, int code, const std::string& message) {
  ctx.errorCode = static_cast<float>(code);
  AbortWith(ctx, message);
}

// Reads a record of the stream file as the current record. A host failure that the file layer
// returned (error-return switch on) still ends the program: a stream is never partly used.
void LoadRecord(Context& ctx, long long record) {
  StreamState& st = State(ctx);
  if (!ChannelOpen(ctx, st.file)) Fail(ctx, streamerror::kNotOpen, "Bin Stream file not open");
  const int within = ReadChannelRecord(ctx, st.file, record, st.current);
  if (within < 0) AbortProgram(ctx);
  st.record = record;
  st.within = within;
}

// Reads n bytes (1-128) of the selected stream, going on into the next record when they cross
// the end of the current one. False when the stream runs past the end of the file.
bool ReadBytes(Context& ctx, int n, std::string& out) {
  StreamState& st = State(ctx);
  out.clear();
  while (n > 0) {
    if (st.position > codec::kRecordLength) {
      LoadRecord(ctx, st.record + 1);
      st.position = 1;
    }
    const int take = std::min(n, codec::kRecordLength + 1 - st.position);
    if (st.position - 1 + take > st.within) return false;
    out.append(st.current, static_cast<std::size_t>(st.position - 1), static_cast<std::size_t>(take));
    st.position += take;
    n -= take;
  }
  return true;
}

[[noreturn]] void EndOfStream(Context& ctx) { Fail(ctx, streamerror::kEndOfStream, "End of stream" + PositionSuffix(ctx)); }

// The first step of both reads: the tag of the next value. Returns false with the error code
// and message set when the file is not open or no stream is selected; ends the program at the
// end of the stream.
bool NextToken(Context& ctx) {
  StreamState& st = State(ctx);
  if (!FileOpen(ctx)) {
    ctx.errorCode = streamerror::kNotOpen;
    ctx.errorMessage = "Bin Stream file not open";
    return false;
  }
  ctx.errorCode = 0;
  ctx.errorMessage.clear();
  if (st.selected == 0) {
    ctx.errorCode = streamerror::kNotSelected;
    ctx.errorMessage = "Stream not selected";
    return false;
  }
  ++st.tokens;
  std::string tag;
  if (!ReadBytes(ctx, 1, tag)) EndOfStream(ctx);
  st.tag = static_cast<unsigned char>(tag[0]);
  if (st.tag == codec::kEndTag) EndOfStream(ctx);
  return true;
}

}  // namespace

void InitStreams(Context& ctx) {
  StreamState& st = State(ctx);
  st = StreamState{};
}

void InitChannelLayers(Context& ctx) {
  InitNumberSettings(ctx);
  InitFileLayer(ctx);
  InitChannels(ctx);
  InitKeepTable(ctx);
  InitStreams(ctx);
}

void OpenStreamFile(Context& ctx, int file, const std::string& name) {
  StreamState& st = State(ctx);
  const std::string fullName = FileDirectory(ctx, file, 1) + name;
  st = StreamState{};
  st.file = file;
  st.open = true;

  // A stream file that cannot be opened always ends the program, whatever the error-return switch.
  const Status opened = OpenRecordFile(ctx, file, fullName, codec::kRecordLength, kMustExist).status;
  ApplyStatus(ctx, opened, true);
  if (!opened.ok()) {
    st.open = false;
    AbortProgram(ctx);
  }

  LoadRecord(ctx, 1);
  st.streamCount = IntAt(st.current, 1);
  const int records = std::min(codec::DirectoryRecords(st.streamCount), codec::kMaxDirectoryRecords);
  for (int r = 0; r < records; ++r) {
    LoadRecord(ctx, 2 + r);
    st.directory += st.current;
  }
  st.record = 0;
  st.current.clear();
  st.within = 0;
}

void SelectStream(Context& ctx, int stream) {
  StreamState& st = State(ctx);
  if (!FileOpen(ctx)) {
    Fail(ctx, streamerror::kNotOpen, "Stream file not open attempting to set stream #" + NumText(static_cast<float>(stream)));
  }
  const auto start = codec::FindStream(st.streamCount, st.directory, stream);
  const std::string missing = "Bin Stream" + NumText(static_cast<float>(stream)) + " missing";
  if (!start) Fail(ctx, streamerror::kNoSuchStream, missing);
  LoadRecord(ctx, start->record);
  if (st.within <= 0) Fail(ctx, streamerror::kNoSuchStream, missing);  // the entry points past the end of the file
  st.position = start->byte;
  st.tokens = 0;
  st.selected = stream;
}

std::string StreamText(Context& ctx) {
  StreamState& st = State(ctx);
  if (!NextToken(ctx)) AbortWith(ctx, ctx.errorMessage + PositionSuffix(ctx));
  if (!codec::IsTextTag(st.tag)) Fail(ctx, streamerror::kTextMissing, "String missing" + PositionSuffix(ctx));
  std::string payload;
  const int length = codec::PayloadLength(st.tag, true);
  if (length > 0 && !ReadBytes(ctx, length, payload)) EndOfStream(ctx);
  return codec::DecodeText(st.tag, payload);
}

float StreamNumber(Context& ctx) {
  StreamState& st = State(ctx);
  if (!NextToken(ctx)) AbortProgram(ctx);
  if (!codec::IsNumberTag(st.tag)) Fail(ctx, streamerror::kNumberMissing, "# missing" + PositionSuffix(ctx));
  std::string payload;
  const int length = codec::PayloadLength(st.tag, false);
  if (length > 0 && !ReadBytes(ctx, length, payload)) EndOfStream(ctx);
  return codec::DecodeNumber(st.tag, payload);
}

void ReadStreamText(Context& ctx) { ctx.record = StreamText(ctx); }
void ReadStreamNumber(Context& ctx) { ctx.value = StreamNumber(ctx); }

namespace {

// The selected stream as the source of an init block.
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

void LoadInitBlock(Context& ctx, int block) {
  const int stream = ctx.initBlockStreamBase + block;
  SelectStream(ctx, stream);
  SelectedStream in(ctx);
  ReadInitBlock(ctx, in, stream);
}

}  // namespace kav
