// Record formats: definitions loaded from the stream file, and the field transfer between a
// record and the keep table.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "channels/filespec.h"
#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "channels/strmpkg_registers.h"
#include "common/abort.h"
#include "common/fields.h"
#include "common/mbf.h"
#include "common/numtext.h"
#include "common/text.h"
#include "files/filepkg.h"
#include "input/keeppkg.h"

namespace kav {
namespace {

enum class Kind { None, BlankText, Byte, Integer, NulText, Real, CountedText };

struct FieldKind {
  Kind kind = Kind::None;
  int width = 0;  // bytes per element
};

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
  if (t <= -1000) return t == -1000 ? FieldKind{} : FieldKind{Kind::CountedText, -t - 1000};
  if (t <= -100) return t == -100 ? FieldKind{} : FieldKind{Kind::NulText, -t - 100};
  return {};  // 0 and -8 to -99
}

std::string FormatNo(int n) { return NumText(static_cast<float>(n)); }

FormatRow& Row(Context& ctx, int n) {
  if (n < 1 || n > kFormatCount) AbortWith(ctx, "File Format #" + FormatNo(n) + " out of range");
  return FormatStateOf(ctx).formats[static_cast<std::size_t>(n)];
}

int ReadInteger(Context& ctx) { return RoundToInt16(StreamNumber(ctx)); }

// Bytes of the pack buffer from position pos (1-based), at most n, cut at its end.
std::string Take(const std::string& pack, long long pos, long long n) {
  if (pos < 1 || n <= 0 || pos > static_cast<long long>(pack.size())) return {};
  const auto start = static_cast<std::size_t>(pos - 1);
  return pack.substr(start, static_cast<std::size_t>(std::min<long long>(n, static_cast<long long>(pack.size() - start))));
}

[[noreturn]] void ValueDoesNotFit(Context& ctx, int n, float v, long long pos) {
  AbortWith(ctx, "Value" + NumText(v) + " does not fit the field at byte" +
                     NumText(static_cast<float>(pos)) + " of File Format #" + FormatNo(n));
}

void ReadElement(Context& ctx, FieldKind k, long long pos, std::string& entry) {
  const std::string& pack = FormatStateOf(ctx).pack;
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

void WriteElement(Context& ctx, int n, FieldKind k, long long pos, const std::string& entry) {
  std::string& pack = FormatStateOf(ctx).pack;
  const auto width = static_cast<std::size_t>(k.width);
  switch (k.kind) {
    case Kind::BlankText:
      LayBytes(pack, pos, std::string(width, ' '));
      LayBytes(pack, pos, std::string_view(entry).substr(0, width));
      break;
    case Kind::NulText:
      LayBytes(pack, pos, std::string(width, '\0'));
      LayBytes(pack, pos, std::string_view(entry).substr(0, width));
      break;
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
      if (!(r >= 0 && r <= 255)) ValueDoesNotFit(ctx, n, v, pos);
      LayBytes(pack, pos, ByteText(static_cast<int>(r)));
      break;
    }
    case Kind::Integer: {
      const float v = MbfToFloat(entry);
      bool overflow = false;
      const std::int16_t r = RoundToInt16(v, &overflow);
      if (overflow) ValueDoesNotFit(ctx, n, v, pos);
      LayBytes(pack, pos, Int16Bytes(r));
      break;
    }
    case Kind::Real: LayBytes(pack, pos, FloatToMbf(MbfToFloat(entry))); break;
    case Kind::None: break;
  }
}

// Moves every field of format n between the pack buffer and the keep table.
void TransferFields(Context& ctx, int n, bool writing) {
  FormatState& st = FormatStateOf(ctx);
  const FormatRow& row = st.formats[static_cast<std::size_t>(n)];
  for (int i = row.firstField; i <= row.lastField; ++i) {
    const FieldEntry& field = st.fields[static_cast<std::size_t>(i)];
    const FieldKind k = KindOf(field.type);
    if (k.kind == Kind::None) continue;
    for (int j = 0; j < field.repeat; ++j) {
      const long long entryNo = field.keepIndex >= 0
                                    ? static_cast<long long>(field.keepIndex) + ctx.keep.base + j
                                    : -static_cast<long long>(field.keepIndex) + j;
      if (entryNo < 1 || entryNo > KeepTable::kEntries) {
        AbortWith(ctx, "Keep entry" + NumText(static_cast<float>(entryNo)) +
                           " out of range in File Format #" + FormatNo(n));
      }
      std::string& entry = ctx.keep.entries[static_cast<std::size_t>(entryNo)];
      const long long pos = static_cast<long long>(field.position) + static_cast<long long>(j) * k.width;
      if (writing) {
        WriteElement(ctx, n, k, pos, entry);
      } else {
        ReadElement(ctx, k, pos, entry);
      }
    }
  }
}

// A record term: itself when 0 or more, the real of absolute keep entry -x otherwise.
float TermValue(Context& ctx, int x) {
  ctx.value = static_cast<float>(x);
  ResolveKeepReference(ctx);
  return ctx.value;
}

int RecordNumber(Context& ctx, int n, int recordIndex) {
  const FormatRow& row = FormatStateOf(ctx).formats[static_cast<std::size_t>(n)];
  const float v = TermValue(ctx, row.termA) - TermValue(ctx, row.termB) + static_cast<float>(recordIndex);
  const double r = RoundHalfAway(v);
  if (!(r >= 1 && r <= 32767)) {
    AbortWith(ctx, "Record #" + NumText(v) + " out of range in File Format #" + FormatNo(n));
  }
  return static_cast<int>(r);
}

}  // namespace

FormatState& FormatStateOf(Context& ctx) {
  return BoundObject(ctx.formats, "the record formats").state;
}

std::string& PackBuffer(Context& ctx) { return FormatStateOf(ctx).pack; }

void LoadRecordFormat(Context& ctx, int n) {
  FormatRow& row = Row(ctx, n);
  if (row.firstField != 0) return;
  SelectStream(ctx, ctx.formatStreamBase + n);

  if (StreamText(ctx) != "FILE FORMAT") {
    AbortWith(ctx, "File Format #" + FormatNo(n) + " header is not FILE FORMAT");
  }
  if (const float number = StreamNumber(ctx); number != static_cast<float>(n)) {
    AbortWith(ctx, "File Stream #" + FormatNo(n) + " contains format #" + NumText(number));
  }
  FormatRow loaded;
  loaded.file = ReadInteger(ctx);
  loaded.termA = ReadInteger(ctx);
  loaded.termB = ReadInteger(ctx);
  loaded.conversion = ReadInteger(ctx);

  // The definition joins the field list only when it has been read whole.
  FormatState& st = FormatStateOf(ctx);
  std::vector<FieldEntry> fields;
  std::string tag = StreamText(ctx);
  while (tag == "V") {
    if (st.fieldCount + static_cast<int>(fields.size()) >= kFieldListSize) {
      AbortWith(ctx, "Field list full loading File Format #" + FormatNo(n));
    }
    FieldEntry e;
    e.position = ReadInteger(ctx);
    e.type = ReadInteger(ctx);
    e.repeat = ReadInteger(ctx);
    if (e.repeat == 0) e.repeat = 1;
    e.keepIndex = ReadInteger(ctx);
    if (KindOf(e.type).kind != Kind::None && e.position < 1) {
      AbortWith(ctx, "Bad field position" + NumText(static_cast<float>(e.position)) +
                         " in File Format #" + FormatNo(n));
    }
    fields.push_back(e);
    tag = StreamText(ctx);
  }
  if (tag != "END") AbortWith(ctx, "Bad File Format #" + FormatNo(n) + " termination:" + tag);
  loaded.firstField = st.fieldCount + 1;
  for (const FieldEntry& e : fields) st.fields[static_cast<std::size_t>(++st.fieldCount)] = e;
  loaded.lastField = st.fieldCount;
  row = loaded;
}

void OpenFormatChannel(Context& ctx, int n) {
  LoadRecordFormat(ctx, n);
  const int f = Row(ctx, n).file;
  if (!ChannelFlag(ctx, f)) OpenChannel(ctx, f, kMustExist);
}

void ReadFormattedRecord(Context& ctx, int n, int recordIndex) {
  OpenFormatChannel(ctx, n);
  const FormatRow row = Row(ctx, n);
  if (!ChannelFlag(ctx, row.file)) return;  // the open failed under the error-return switch
  const int record = RecordNumber(ctx, n, recordIndex);
  // A failed read under the error-return switch leaves the keep table as it was.
  if (!HandleFileStatus(ctx, FilesOf(ctx).read(row.file, record, PackBuffer(ctx)))) return;
  TransferFields(ctx, n, false);
  if (row.conversion > 0) ConvertRecord(ctx, row.conversion, false);
}

void WriteFormattedRecord(Context& ctx, int n, int recordIndex) {
  OpenFormatChannel(ctx, n);
  const FormatRow row = Row(ctx, n);
  if (!ChannelFlag(ctx, row.file)) return;
  PackBuffer(ctx).assign(kPackBufferSize, '\0');
  TransferFields(ctx, n, true);
  if (row.conversion > 0) ConvertRecord(ctx, row.conversion, true);
  const int record = RecordNumber(ctx, n, recordIndex);
  HandleFileStatus(ctx, FilesOf(ctx).write(row.file, record, PackBuffer(ctx)));
}

}  // namespace kav
