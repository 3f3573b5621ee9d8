#pragma once
// The stream file's byte layout and token encoding, shared by the stream reader and the tool
// that writes and dumps stream files. Functions of bytes only: no context, no host.
//
// A stream file is a file of 128-byte records: record 1 holds N (the number of streams, 2-byte
// little-endian signed), records 2 to D the directory (42 entries of 3 bytes per record: start
// record, 2 bytes, and start byte 1-128), the later records the streams' tokens. Every token
// starts with its tag byte:
//   0        empty text / the number 0
//   1-128    a text of that many bytes, which follow
//   129-225  the number tag - 177 (-48 to 48)
//   226-251  the one-letter text "A" to "Z" (code tag - 161)
//   252      the text "[" alone; as a number, one byte b follows: b - 128
//   253      a 2-byte little-endian signed integer follows
//   254      a 4-byte real follows
//   255      end of stream
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kav::streamcodec {

constexpr int kRecordLength = 128;
constexpr int kEntriesPerRecord = 42;
constexpr int kEntryBytes = 3;
constexpr int kMaxDirectoryRecords = 10;
constexpr int kMaxStreams = kEntriesPerRecord * kMaxDirectoryRecords;  // 420

constexpr int kLongestText = 128;
constexpr int kSmallZeroTag = 177;
constexpr int kSmallMin = -48;
constexpr int kSmallMax = 48;
constexpr int kLetterBase = 161;  // tag - 161 = character code, tags 226-251
constexpr int kByteTag = 252;
constexpr int kWordTag = 253;
constexpr int kRealTag = 254;
constexpr int kEndTag = 255;

// ---- Tokens ----

bool IsTextTag(int tag);    // 0, 1-128, 226-252
bool IsNumberTag(int tag);  // 0, 129-225, 252-254
// Bytes after the tag when the token is read as a text or as a number (tag of that kind).
int PayloadLength(int tag, bool asText);
std::string DecodeText(int tag, std::string_view payload);
float DecodeNumber(int tag, std::string_view payload);

// Canonical encodings: a text as an empty tag, a letter tag, "[" as tag 252 or a counted
// text; a number as a small tag, a 2-byte integer (whole numbers up to 32767 in size) or a real.
// Texts longer than 128 bytes cannot be encoded (nullopt).
std::optional<std::string> EncodeText(std::string_view s);
std::string EncodeNumber(float v);
// The explicit forms.
std::optional<std::string> EncodeCountedText(std::string_view s);  // tag = length, 1-128
std::optional<std::string> EncodeSmall(int v);                     // -48 to 48
std::optional<std::string> EncodeByteNumber(int v);                // tag 252, -128 to 127
std::string EncodeWord(std::int16_t v);                            // tag 253
std::optional<std::string> EncodeReal(float v);                    // tag 254; nullopt when too large

// ---- Directory ----

// Number of directory records for N streams (0 when N <= 0).
int DirectoryRecords(int n);
// Record (from 1) and 0-based byte offset of stream s's directory entry.
int EntryRecord(int s);
int EntryOffset(int s);

struct StreamStart {
  long long record = 0;  // from 1
  int byte = 1;          // 1-128
};

// Where stream s starts, by the directory bytes loaded from records 2 onwards (128 bytes per
// record, at most 10 records used): nullopt when s is outside 1..N, beyond the loaded
// directory, or its entry is empty or damaged (record below 1, byte outside 1-128).
std::optional<StreamStart> FindStream(int n, std::string_view directory, int s);

// ---- Whole files ----

// Builds a stream file from token bytes per stream. Each stream gets an end tag after its
// tokens. N is the highest stream number unless set; the directory covers N and every stream
// given (so a stream above N can be given to test the reader's check of N).
class StreamFileBuilder {
 public:
  void set(int stream, std::string tokens) { streams_[stream] = std::move(tokens); }
  void setCount(int n) { count_ = n; }
  // False with an error text when a stream number is outside 1-420, N is outside 0-420 or the
  // file would need more records than a directory entry can number.
  bool build(std::string& out, std::string& error) const;

 private:
  std::map<int, std::string> streams_;
  std::optional<int> count_;
};

// N and the directory bytes of a whole stream file, as the reader loads them.
struct StreamFileHead {
  int n = 0;
  std::string directory;
};
StreamFileHead ReadHead(std::string_view file);

}  // namespace kav::streamcodec
