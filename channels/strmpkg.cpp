// The stream reader: one stream file open, one stream selected, values read strictly forward.
#include "channels/strmpkg.h"

#include <algorithm>
#include <string>
#include <utility>

#include "channels/packpkg.h"
#include "channels/streamcodec.h"
#include "common/fields.h"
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

Streams::Streams(Context& ctx) : BoundModuleWithState(ctx), files_(ctx) {}
Streams::~Streams() = default;

Streams& StreamsOf(Context& ctx) { return BoundObject(ctx.streams, "the stream reader"); }

namespace {

Status Fault(int code, std::string text) { return {StatusKind::BadData, code, std::move(text)}; }

Status NotOpen(std::string text) { return {StatusKind::BadRequest, streamerror::kNotOpen, std::move(text)}; }

}  // namespace

bool Streams::fileOpen() { return state().open && FilesOf(files_).isOpen(state().file); }

std::string Streams::positionSuffix() {
  return " at" + NumText(static_cast<float>(state().tokens)) + " in b-stream #" +
         NumText(static_cast<float>(state().selected));
}

Status Streams::endOfStream() { return Fault(streamerror::kEndOfStream, "End of stream" + positionSuffix()); }

// Reads a record of the stream file as the current record. A host failure is returned whatever
// the file layer's error-return switch: a stream is never partly used.
Status Streams::load(long long record) {
  StreamState& st = state();
  if (!FilesOf(files_).isOpen(st.file)) return NotOpen("Bin Stream file not open");
  const ChannelRead read = FilesOf(files_).readWithin(st.file, record, st.current);
  if (!read.status.ok()) return read.status;
  st.record = record;
  st.within = read.within;
  return {};
}

// Reads n bytes (1-128) of the selected stream, going on into the next record when they cross
// the end of the current one; the end of the stream when they run past the end of the file.
Status Streams::readBytes(int n, std::string& out) {
  StreamState& st = state();
  out.clear();
  while (n > 0) {
    if (st.position > codec::kRecordLength) {
      if (Status s = load(st.record + 1); !s.ok()) return s;
      st.position = 1;
    }
    const int take = std::min(n, codec::kRecordLength + 1 - st.position);
    if (st.position - 1 + take > st.within) return endOfStream();
    out.append(st.current, static_cast<std::size_t>(st.position - 1), static_cast<std::size_t>(take));
    st.position += take;
    n -= take;
  }
  return {};
}

// Whether a value can be read: the file open and a stream selected.
Status Streams::readable() {
  if (!fileOpen()) return NotOpen("Bin Stream file not open");
  if (state().selected == 0) return {StatusKind::BadRequest, streamerror::kNotSelected, "Stream not selected"};
  return {};
}

// The first step of both reads: the tag of the next value, counted as a value read.
Status Streams::nextTag() {
  StreamState& st = state();
  ++st.tokens;
  std::string tag;
  if (Status s = readBytes(1, tag); !s.ok()) return s;
  st.tag = static_cast<unsigned char>(tag[0]);
  if (st.tag == codec::kEndTag) return endOfStream();
  return {};
}

void Streams::reset() { state() = StreamState{}; }

Status Streams::open(int file, const std::string& fullName) {
  StreamState& st = state();
  st = StreamState{};
  st.file = file;
  st.open = true;
  if (Status opened = FilesOf(files_).open(file, fullName, codec::kRecordLength, kMustExist).status; !opened.ok()) {
    st.open = false;
    return opened;
  }
  if (Status s = load(1); !s.ok()) return s;
  st.streamCount = IntAt(st.current, 1);
  const int records = std::min(codec::DirectoryRecords(st.streamCount), codec::kMaxDirectoryRecords);
  for (int r = 0; r < records; ++r) {
    if (Status s = load(2 + r); !s.ok()) return s;
    st.directory += st.current;
  }
  st.record = 0;
  st.current.clear();
  st.within = 0;
  return {};
}

Status Streams::select(int stream) {
  StreamState& st = state();
  if (!fileOpen()) return NotOpen("Stream file not open attempting to set stream #" + NumText(static_cast<float>(stream)));
  const auto start = codec::FindStream(st.streamCount, st.directory, stream);
  const std::string missing = "Bin Stream" + NumText(static_cast<float>(stream)) + " missing";
  if (!start) return Fault(streamerror::kNoSuchStream, missing);
  if (Status s = load(start->record); !s.ok()) return s;
  if (st.within <= 0) return Fault(streamerror::kNoSuchStream, missing);  // the entry points past the end of the file
  st.position = start->byte;
  st.tokens = 0;
  st.selected = stream;
  return {};
}

// The next value as the bytes of its payload: a text or a number, as asked.
Status Streams::next(bool asText, std::string& bytes) {
  if (Status s = readable(); !s.ok()) {
    if (asText) s.text += positionSuffix();  // a text read that finds no file or no stream names its place too
    return s;
  }
  if (Status s = nextTag(); !s.ok()) return s;
  const int tag = state().tag;
  if (asText && !codec::IsTextTag(tag)) return Fault(streamerror::kTextMissing, "String missing" + positionSuffix());
  if (!asText && !codec::IsNumberTag(tag)) return Fault(streamerror::kNumberMissing, "# missing" + positionSuffix());
  bytes.clear();
  const int length = codec::PayloadLength(tag, asText);
  return length > 0 ? readBytes(length, bytes) : Status{};
}

Result<std::string> Streams::text() {
  std::string bytes;
  if (Status s = next(true, bytes); !s.ok()) return {s};
  return {{}, codec::DecodeText(state().tag, bytes)};
}

Result<float> Streams::number() {
  std::string bytes;
  if (Status s = next(false, bytes); !s.ok()) return {s};
  return {{}, codec::DecodeNumber(state().tag, bytes)};
}

namespace {

// The selected stream as the source of an init block.
class StreamSource : public InitBlockSource {
 public:
  explicit StreamSource(Streams& streams) : streams_(streams) {}
  Result<std::string> text() override { return streams_.text(); }
  Result<float> number() override { return streams_.number(); }

 private:
  Streams& streams_;
};

}  // namespace

Status Streams::readInitBlock(int stream, KeepTable& keep, const NumberSettings& num) {
  if (Status s = select(stream); !s.ok()) return s;
  StreamSource in(*this);
  return ReadInitBlock(keep, num, in, stream);
}

void InitStreams(Context& ctx) { StreamsOf(ctx).reset(); }

void InitChannelLayers(Context& ctx) {
  InitNumberSettings(ctx);
  InitFileLayer(ctx);
  InitChannels(ctx);
  InitKeepTable(ctx);
  InitStreams(ctx);
}

}  // namespace kav
