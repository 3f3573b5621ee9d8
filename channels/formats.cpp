// Record formats: definitions loaded from the stream file, and the field transfer between a
// record and the keep table.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channels/fileheader.h"
#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "common/fields.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "common/numtext.h"
#include "common/status.h"
#include "common/text.h"
#include "files/filepkg.h"
#include "input/keeppkg.h"

namespace kav {
namespace {

// Turns numbered format definitions into rows and field entries, then uses them to move values
// between byte positions of a record and the keep table. A read or write first goes through open,
// which has load parse the definition once and then opens the format's file. transfer walks the
// row's fields and hands each element to ReadElement or WriteElement, with KindOf deciding its
// byte layout. All loaded formats share one field list, so a row holds just an index range into
// it, and one pack buffer serves both directions. The optional conversion step follows the
// transfer either way.
enum class Kind { None, BlankText, Byte, Integer, NulText, Real, CountedText };

struct FieldKind {
  Kind kind = Kind::None;
  int width = 0;  // bytes per element
};

// A positive code is itself the width of a blank-padded text: 20 is 20 bytes. Codes without a
// usable width come back as Kind::None, which transfer skips.
FieldKind KindOf(int t) {
  if (t > 0) return {Kind::BlankText, t};
  switch (t) {
    case -1: return {Kind::Byte, 1};
    case -2: return {Kind::Integer, 2};
    case -3: return {Kind::NulText, 3};
    case -4: return {Kind::Real, 4};
    case -5: return {Kind::BlankText, 5};
    case -6: return {Kind::NulText, 6};
    case -7: return {Kind::CountedText, 7};
    default: break;
  }
  // This test must come before the -100 one, which such codes also pass: -1012 is counted text of
  // 12 bytes, but would otherwise become NUL text of 912.
  if (t <= -1000) return t == -1000 ? FieldKind{} : FieldKind{Kind::CountedText, -t - 1000};
  if (t <= -100) return t == -100 ? FieldKind{} : FieldKind{Kind::NulText, -t - 100};
  return {};  // 0 and -8 to -99
}

std::string FormatNo(int n) { return NumText(static_cast<float>(n)); }

// A format, value or record number the transfer cannot use: the program ends on it whatever the
// error-return switch.
Status Unfit(std::string text) { return {StatusKind::BadData, 0, std::move(text)}; }

// A failure of the stream reader while a definition is read: the definition cannot be used.
Status Unreadable(Status s) {
  // BadData makes ApplyChannelStatus end the program even with the error-return switch on; the
  // number and text of the failure stay.
  s.kind = StatusKind::BadData;
  return s;
}

// Bytes of the pack buffer from position pos (1-based), at most n, cut at its end.
std::string Take(const std::string& pack, long long pos, long long n) {
  // Rejecting pos below 1 also keeps pos - 1 from wrapping in the unsigned conversion below.
  if (pos < 1 || n <= 0 || pos > static_cast<long long>(pack.size())) return {};
  const auto start = static_cast<std::size_t>(pos - 1);
  // From a 10-byte pack, position 8 with n = 5 gives the last 3 bytes.
  return pack.substr(start, static_cast<std::size_t>(std::min<long long>(n, static_cast<long long>(pack.size() - start))));
}

Status ValueDoesNotFit(int n, float v, long long pos) {
  return Unfit("Value" + NumText(v) + " does not fit the field at byte" + NumText(static_cast<float>(pos)) +
               " of File Format #" + FormatNo(n));
}

// Numbers reach the keep table as reals whatever their size in the record: byte and integer fields
// are converted, a real field's four bytes are copied as they are. Blank-padded text loses its
// trailing blanks, while NUL text keeps its padding.
void ReadElement(const std::string& pack, FieldKind k, long long pos, std::string& entry) {
  // The position is cut to the int range because a high repeat count can push it past that.
  const int p = static_cast<int>(std::min<long long>(pos, 0x7fffffff));
  switch (k.kind) {
    case Kind::BlankText: entry = std::string(TrimTrailingTypedBlanks(Take(pack, pos, k.width))); break;
    case Kind::NulText: entry = Take(pack, pos, k.width); break;
    case Kind::CountedText: entry = Take(pack, pos + 1, ByteAt(pack, p)); break;
    case Kind::Byte: entry = FloatToMbf(static_cast<float>(ByteAt(pack, p))); break;
    case Kind::Integer: entry = FloatToMbf(static_cast<float>(IntAt(pack, p))); break;
    case Kind::Real: entry = Take(pack, pos, 4); break;
    case Kind::None: break;
  }
}

Status WriteElement(std::string& pack, int n, FieldKind k, long long pos, const std::string& entry) {
  const auto width = static_cast<std::size_t>(k.width);
  switch (k.kind) {
    case Kind::BlankText:
      // Filling the whole width first pads a short entry; a long one is cut to the width. "AB" in
      // a 5-byte field becomes AB and three blanks.
      LayBytes(pack, pos, std::string(width, ' '));
      LayBytes(pack, pos, std::string_view(entry).substr(0, width));
      break;
    case Kind::NulText:
      LayBytes(pack, pos, std::string(width, '\0'));
      LayBytes(pack, pos, std::string_view(entry).substr(0, width));
      break;
    // The width includes the count byte, so a 7-byte field holds at most 6 characters. KindOf
    // gives counted text a width of at least 1, so width - 1 cannot wrap.
    case Kind::CountedText: {
      LayBytes(pack, pos, std::string(width, '\0'));
      // The count is one byte, so a text longer than 255 bytes is cut there.
      const std::size_t count = std::min({width - 1, entry.size(), std::size_t{255}});
      std::string bytes(1, static_cast<char>(count));
      bytes += entry.substr(0, count);
      LayBytes(pack, pos, bytes);
      break;
    }
    case Kind::Byte: {
      const float v = MbfToFloat(entry);
      const double r = RoundHalfAway(v);
      // The range is tested after rounding: 255.4 is stored as 255, but 255.5 becomes 256 and is
      // refused.
      if (!(r >= 0 && r <= 255)) return ValueDoesNotFit(n, v, pos);
      LayBytes(pack, pos, ByteText(static_cast<int>(r)));
      break;
    }
    case Kind::Integer: {
      const float v = MbfToFloat(entry);
      bool overflow = false;
      const std::int16_t r = RoundToInt16(v, &overflow);
      if (overflow) return ValueDoesNotFit(n, v, pos);
      LayBytes(pack, pos, Int16Bytes(r));
      break;
    }
    case Kind::Real: LayBytes(pack, pos, FloatToMbf(MbfToFloat(entry))); break;
    case Kind::None: break;
  }
  return {};
}

}  // namespace

Formats& FormatsOf(Context& ctx) { return BoundObject(ctx.formats, "the record formats"); }

// Rows and count must be cleared together: a row that kept its range would point at entries later
// loaded for other formats. Old entries may stay, since no row refers to them.
void Formats::reset() {
  state_.formats = {};
  state_.fieldCount = 0;
}

// The row is returned as a copy, so one fetched before load does not show what load fills in.
Result<FormatRow> Formats::definition(int n) {
  if (n < 1 || n > kFormatCount) return {Unfit("File Format #" + FormatNo(n) + " out of range")};
  return {{}, state_.formats[static_cast<std::size_t>(n)]};
}

Status Formats::load(int n) {
  const Result<FormatRow> known = definition(n);
  // Returns the range failure for a bad number, or Ok for a format already loaded.
  if (!known.ok() || known.value.firstField != 0) return known.status;
  Streams& in = StreamsOf(ctx_);
  if (Status s = in.select(ctx_.formatStreamBase + n); !s.ok()) return Unreadable(s);
  Status failed;
  // Each read after a failure gives nothing: the first failure is the outcome.
  const auto text = [&] {
    if (!failed.ok()) return std::string();
    Result<std::string> r = in.text();
    if (!r.ok() && failed.ok()) failed = Unreadable(r.status);
    return r.value;
  };
  const auto number = [&] {
    if (!failed.ok()) return 0.0f;
    const Result<float> r = in.number();
    if (!r.ok() && failed.ok()) failed = Unreadable(r.status);
    return r.value;
  };
  const auto integer = [&] { return static_cast<int>(RoundToInt16(number())); };

  // After a stream failure text() gives nothing and so mismatches too; the stream's own failure is
  // then returned instead of the header message.
  if (text() != "FILE FORMAT" || !failed.ok()) {
    return failed.ok() ? Unfit("File Format #" + FormatNo(n) + " header is not FILE FORMAT") : failed;
  }
  if (const float found = number(); !failed.ok() || found != static_cast<float>(n)) {
    return failed.ok() ? Unfit("File Stream #" + FormatNo(n) + " contains format #" + NumText(found)) : failed;
  }
  FormatRow loaded;
  loaded.file = integer();
  loaded.termA = integer();
  loaded.termB = integer();
  loaded.conversion = integer();
  if (!failed.ok()) return failed;

  // The definition joins the field list only when it has been read whole.
  std::vector<FieldEntry> fields;
  std::string tag = text();
  while (failed.ok() && tag == "V") {
    // Counts stored and pending entries together: with 248 stored and 2 pending, another field is
    // refused.
    if (state_.fieldCount + static_cast<int>(fields.size()) >= kFieldListSize) {
      return Unfit("Field list full loading File Format #" + FormatNo(n));
    }
    FieldEntry e;
    e.position = integer();
    e.type = integer();
    e.repeat = integer();
    if (e.repeat == 0) e.repeat = 1;
    e.keepIndex = integer();
    if (!failed.ok()) return failed;
    // Only fields that move data need a valid position; transfer skips the others.
    if (KindOf(e.type).kind != Kind::None && e.position < 1) {
      return Unfit("Bad field position" + NumText(static_cast<float>(e.position)) + " in File Format #" +
                   FormatNo(n));
    }
    fields.push_back(e);
    tag = text();
  }
  if (!failed.ok()) return failed;
  if (tag != "END") return Unfit("Bad File Format #" + FormatNo(n) + " termination:" + tag);
  // Counting from 1 leaves 0 free to mean not loaded. With 12 entries stored, three new fields
  // give the range 13 to 15; a format without fields gets 13 to 12, which counts as loaded but
  // moves nothing.
  loaded.firstField = state_.fieldCount + 1;
  for (const FieldEntry& e : fields) state_.fields[static_cast<std::size_t>(++state_.fieldCount)] = e;
  loaded.lastField = state_.fieldCount;
  state_.formats[static_cast<std::size_t>(n)] = loaded;
  return {};
}

Status Formats::open(int n) {
  if (Status s = load(n); !s.ok()) return s;
  const int f = state_.formats[static_cast<std::size_t>(n)].file;
  Channels& channels = ChannelsOf(ctx_);
  // For a channel already open this step leaves its mode and the ctx.io values alone.
  return channels.isOpen(f) ? Status{} : channels.open(f, kMustExist);
}

// With termA -12, entry 12 holding 40, termB 3 and recordIndex 2, the record is 40 - 3 + 2 = 39.
Result<int> Formats::recordNumber(int n, const FormatRow& row, int recordIndex) {
  // A term is itself when 0 or more, the real of absolute keep entry -term otherwise.
  const Result<float> a = KeepReference(ctx_.keep, static_cast<float>(row.termA));
  if (!a.ok()) return {a.status};
  const Result<float> b = KeepReference(ctx_.keep, static_cast<float>(row.termB));
  if (!b.ok()) return {b.status};
  const float v = a.value - b.value + static_cast<float>(recordIndex);
  const double r = RoundHalfAway(v);
  if (!(r >= 1 && r <= 32767)) {
    return {Unfit("Record #" + NumText(v) + " out of range in File Format #" + FormatNo(n))};
  }
  return {{}, static_cast<int>(r)};
}

// Moves every field of format n between the pack buffer and the keep table.
Status Formats::transfer(int n, const FormatRow& row, bool writing) {
  for (int i = row.firstField; i <= row.lastField; ++i) {
    const FieldEntry& field = state_.fields[static_cast<std::size_t>(i)];
    const FieldKind k = KindOf(field.type);
    if (k.kind == Kind::None) continue;
    for (int j = 0; j < field.repeat; ++j) {
      // With base 100, keepIndex 4 puts the third element (j = 2) in entry 106; keepIndex -4
      // ignores the base and gives entry 6.
      const long long entryNo = field.keepIndex >= 0
                                    ? static_cast<long long>(field.keepIndex) + ctx_.keep.base + j
                                    : -static_cast<long long>(field.keepIndex) + j;
      // Checked element by element, so a failure here leaves the elements before it already moved.
      if (entryNo < 1 || entryNo > KeepTable::kEntries) {
        return Unfit("Keep entry" + NumText(static_cast<float>(entryNo)) + " out of range in File Format #" +
                     FormatNo(n));
      }
      std::string& entry = ctx_.keep.entries[static_cast<std::size_t>(entryNo)];
      // Elements lie back to back: position 10 and width 2 put the third at byte 14.
      const long long pos = static_cast<long long>(field.position) + static_cast<long long>(j) * k.width;
      if (!writing) {
        ReadElement(state_.pack, k, pos, entry);
      } else if (Status s = WriteElement(state_.pack, n, k, pos, entry); !s.ok()) {
        return s;
      }
    }
  }
  return {};
}

Status Formats::read(int n, int recordIndex) {
  if (Status s = open(n); !s.ok()) return s;
  // Taken after open, because load fills the row.
  const FormatRow row = state_.formats[static_cast<std::size_t>(n)];
  const Result<int> record = recordNumber(n, row, recordIndex);
  if (!record.ok()) return record.status;
  // A failed read leaves the keep table as it was.
  if (Status s = FilesOf(ctx_).read(row.file, record.value, state_.pack); !s.ok()) return s;
  if (Status s = transfer(n, row, false); !s.ok()) return s;
  return row.conversion > 0 ? ConvertedRecord(ctx_, state_.pack, row.conversion, false) : Status{};
}

Status Formats::write(int n, int recordIndex) {
  if (Status s = open(n); !s.ok()) return s;
  const FormatRow row = state_.formats[static_cast<std::size_t>(n)];
  // Starting from NUL bytes clears the previous record out of the gaps between fields.
  state_.pack.assign(kPackBufferSize, '\0');
  if (Status s = transfer(n, row, true); !s.ok()) return s;
  if (row.conversion > 0) {
    if (Status s = ConvertedRecord(ctx_, state_.pack, row.conversion, true); !s.ok()) return s;
  }
  // The number is worked out last, but still before the file write, so a failure in any step so
  // far writes no record.
  const Result<int> record = recordNumber(n, row, recordIndex);
  if (!record.ok()) return record.status;
  return FilesOf(ctx_).write(row.file, record.value, state_.pack);
}

}  // namespace kav
