// The stream file's token encoding and directory layout.
#include "channels/streamcodec.h"

#include <cmath>

#include "common/fields.h"
#include "common/mbf.h"

namespace kav::streamcodec {

namespace {

// A byte missing from a short string counts as 0, and the unsigned cast keeps codes from 128 up
// positive.
int ByteOf(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

}  // namespace

// Tags 0 and 252 pass both this test and IsNumberTag, so their meaning depends on whether the
// reader asks for a text or a number.
bool IsTextTag(int tag) {
  return tag == 0 || (tag >= 1 && tag <= kLongestText) || (tag >= 226 && tag <= kByteTag);
}

bool IsNumberTag(int tag) {
  return tag == 0 || (tag >= 129 && tag <= 225) || (tag >= kByteTag && tag <= kRealTag);
}

// Tag 252 is why asText matters: as a text it stands alone, as a number it has one byte after it.
int PayloadLength(int tag, bool asText) {
  if (asText) return tag >= 1 && tag <= kLongestText ? tag : 0;
  switch (tag) {
    case kByteTag: return 1;
    case kWordTag: return 2;
    case kRealTag: return 4;
    default: return 0;
  }
}

std::string DecodeText(int tag, std::string_view payload) {
  if (tag >= 1 && tag <= kLongestText) return std::string(payload.substr(0, static_cast<std::size_t>(tag)));
  if (tag >= 226 && tag <= 251) return ByteText(tag - kLetterBase);
  if (tag == kByteTag) return "[";
  return {};
}

float DecodeNumber(int tag, std::string_view payload) {
  if (tag >= 129 && tag <= 225) return static_cast<float>(tag - kSmallZeroTag);
  if (tag == kByteTag) return static_cast<float>(ByteOf(payload, 0) - 128);
  if (tag == kWordTag) return static_cast<float>(Int16At(payload, 0));
  if (tag == kRealTag) return MbfToFloat(payload.substr(0, 4));
  return 0;
}

std::optional<std::string> EncodeText(std::string_view s) {
  if (s.empty()) return ByteText(0);
  if (s.size() == 1 && s[0] >= 'A' && s[0] <= 'Z') return ByteText(s[0] + kLetterBase);
  if (s == "[") return ByteText(kByteTag);
  return EncodeCountedText(s);
}

// An empty text is refused because its length would give tag 0, which has no payload; a length of
// 129 would already be the tag of the number -48.
std::optional<std::string> EncodeCountedText(std::string_view s) {
  if (s.empty() || s.size() > static_cast<std::size_t>(kLongestText)) return std::nullopt;
  return ByteText(static_cast<int>(s.size())) + std::string(s);
}

std::optional<std::string> EncodeSmall(int v) {
  if (v < kSmallMin || v > kSmallMax) return std::nullopt;
  return ByteText(v + kSmallZeroTag);
}

// 100 becomes the bytes 252 and 228, which DecodeNumber turns back with 228 - 128. EncodeNumber
// does not pick this form; it writes 100 as a 3-byte word.
std::optional<std::string> EncodeByteNumber(int v) {
  if (v < -128 || v > 127) return std::nullopt;
  return ByteText(kByteTag) + ByteText(v + 128);
}

std::string EncodeWord(std::int16_t v) { return ByteText(kWordTag) + Int16Bytes(v); }

std::optional<std::string> EncodeReal(float v) {
  bool ok = true;
  std::string bytes = FloatToMbf(v, &ok);
  if (!ok) return std::nullopt;
  return ByteText(kRealTag) + bytes;
}

// The range tests come before the casts, which would be undefined for a float out of range, and
// they ensure that EncodeSmall returns a value to dereference. 48 gives the single tag 225, 49 a
// word, and 1.5 or 40000 a real.
std::string EncodeNumber(float v) {
  if (std::isfinite(v) && v == std::floor(v)) {
    if (v >= kSmallMin && v <= kSmallMax) return *EncodeSmall(static_cast<int>(v));
    if (v >= -32768.0f && v <= 32767.0f) return EncodeWord(static_cast<std::int16_t>(v));
  }
  return ByteText(kRealTag) + FloatToMbf(v);
}

// 42 streams need 1 record and 43 need 2. Zero is tested apart because -1 / 42 is 0, which would
// give 1 record.
int DirectoryRecords(int n) { return n <= 0 ? 0 : (n - 1) / kEntriesPerRecord + 1; }
// Stream 42 sits in record 2 at offset 123 and stream 43 in record 3 at offset 0, so an entry
// never spans two records.
int EntryRecord(int s) { return 2 + (s - 1) / kEntriesPerRecord; }
int EntryOffset(int s) { return ((s - 1) % kEntriesPerRecord) * kEntryBytes; }

std::optional<StreamStart> FindStream(int n, std::string_view directory, int s) {
  if (s < 1 || s > n || s > kMaxStreams) return std::nullopt;
  // The directory string begins with record 2, hence the subtraction: stream 43 is found at byte
  // 128.
  const auto at = static_cast<std::size_t>((EntryRecord(s) - 2) * kRecordLength + EntryOffset(s));
  if (at + kEntryBytes > directory.size()) return std::nullopt;
  const int record = Int16At(directory, at);
  const int byte = ByteOf(directory, at + 2);
  if (record < 1 || byte < 1 || byte > kRecordLength) return std::nullopt;
  return StreamStart{record, byte};
}

bool StreamFileBuilder::build(std::string& out, std::string& error) const {
  int highest = streams_.empty() ? 0 : streams_.rbegin()->first;
  const int n = count_.value_or(highest);
  if (n < 0 || n > kMaxStreams) {
    error = "the number of streams must be 0 to " + std::to_string(kMaxStreams);
    return false;
  }
  // The map is sorted, so checking its first and last number covers those between.
  if (!streams_.empty() && (streams_.begin()->first < 1 || highest > kMaxStreams)) {
    error = "stream numbers must be 1 to " + std::to_string(kMaxStreams);
    return false;
  }
  const int dirRecords = DirectoryRecords(n > highest ? n : highest);
  std::string head = Int16Bytes(static_cast<std::int16_t>(n));
  head.resize(kRecordLength, '\0');
  std::string dir(static_cast<std::size_t>(dirRecords * kRecordLength), '\0');
  std::string data;
  for (const auto& [s, tokens] : streams_) {
    // Streams are packed without alignment. With one directory record and 300 data bytes so far,
    // the next starts in record 5 at byte 45.
    const long long record = 2 + dirRecords + static_cast<long long>(data.size() / kRecordLength);
    if (record > 32767) {
      error = "the streams do not fit into a stream file (stream " + std::to_string(s) + ")";
      return false;
    }
    const int byte = static_cast<int>(data.size() % kRecordLength) + 1;
    const auto at = static_cast<std::size_t>((EntryRecord(s) - 2) * kRecordLength + EntryOffset(s));
    dir.replace(at, kEntryBytes, Int16Bytes(static_cast<std::int16_t>(record)) + ByteText(byte));
    data += tokens;
    data += ByteText(kEndTag);
  }
  // The last record is filled with end tags.
  data.resize((data.size() + kRecordLength - 1) / kRecordLength * kRecordLength, static_cast<char>(kEndTag));
  out = head + dir + data;
  return true;
}

StreamFileHead ReadHead(std::string_view file) {
  StreamFileHead head;
  head.n = Int16At(file, 0);
  // N is returned uncapped while the directory stops at 10 records. Bytes the file lacks become
  // zeros, and FindStream reports an entry of zeros as not found.
  const int records = DirectoryRecords(head.n) < kMaxDirectoryRecords ? DirectoryRecords(head.n)
                                                                       : kMaxDirectoryRecords;
  const std::size_t from = kRecordLength;
  const auto want = static_cast<std::size_t>(records * kRecordLength);
  if (from < file.size()) head.directory = std::string(file.substr(from, want));
  head.directory.resize(want, '\0');
  return head;
}

}  // namespace kav::streamcodec
