// The settings groups of the user file and the site file.
#include "settings/settings.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels/packpkg.h"
#include "common/abort.h"
#include "common/fields.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "common/numbers.h"
#include "common/numtext.h"
#include "files/filepkg.h"

namespace kav {
namespace {

// Backslash, character, two-character code; twelve times.
constexpr char kSuffix[] =
    "\\\x5A@i\\\x78^1\\\x79^2\\\x7A^3\\\x7B^4\\\x7C^5\\\x7D^6\\\x7E^7\\\x7F^8\\\x80^9\\\x81^0\\\x83^=";
static_assert(sizeof kSuffix - 1 == 48);

// One field of a user record: where it lies, how it is coded and where its value lives (a member,
// a shared value or a keep-table entry). The fields of a record follow each other without gaps; a
// gap is a Fill field. Each group's table drives both its read and its write.
struct UserField {
  enum Kind {
    Byte,       // one byte, written as its low eight bits
    KeepByte,   // one byte, kept as a real in a keep entry (text), written as its rounded value
    Magnitude,  // one byte, written as the low eight bits of the value's magnitude
    Int,        // 16-bit integer
    Real,       // 4-byte real
    Text,       // read with TextAt, written NUL-padded
    Raw,        // read as it stands, written NUL-padded
    Tail,       // read as it stands, written as it stands up to its width (the record's end)
    Fill,       // not read; written as width copies of fill
  };
  Kind kind;
  int at;
  int width = 1;
  int* number = nullptr;
  float* real = nullptr;
  std::string* text = nullptr;
  char fill = '\0';
};

UserField ByteField(int at, int& v) { return {UserField::Byte, at, 1, &v}; }
UserField KeepByteField(int at, KeepTable& keep, int entry) {
  return {UserField::KeepByte, at, 1, nullptr, nullptr, keep.at(entry)};
}
UserField IntField(int at, int& v) { return {UserField::Int, at, 2, &v}; }
UserField RealField(int at, float& v) { return {UserField::Real, at, 4, nullptr, &v}; }
UserField TextField(int at, int width, std::string& v) {
  return {UserField::Text, at, width, nullptr, nullptr, &v};
}
UserField RawField(int at, int width, std::string& v) {
  return {UserField::Raw, at, width, nullptr, nullptr, &v};
}
UserField FillField(int at, int width, char fill = '\0') {
  return {UserField::Fill, at, width, nullptr, nullptr, nullptr, fill};
}

using UserFields = std::vector<UserField>;
using PathTable = std::array<std::string, kPathCount + 1>;

// Takes the fields from the record as read.
void TakeFields(const std::string& record, const UserFields& fields) {
  for (const UserField& f : fields) {
    switch (f.kind) {
      case UserField::Byte:
      case UserField::Magnitude: *f.number = ByteAt(record, f.at); break;
      case UserField::KeepByte: *f.text = FloatToMbf(static_cast<float>(ByteAt(record, f.at))); break;
      case UserField::Int: *f.number = IntAt(record, f.at); break;
      case UserField::Real: *f.real = RealAt(record, f.at); break;
      case UserField::Text: *f.text = TextAt(record, f.at, f.width); break;
      case UserField::Raw:
      case UserField::Tail: {
        const auto start = static_cast<std::size_t>(f.at - 1);
        *f.text = start < record.size() ? record.substr(start, static_cast<std::size_t>(f.width))
                                        : std::string();
        break;
      }
      case UserField::Fill: break;
    }
  }
}

// The bytes of the record from the fields (the file layer fills them up with blanks).
std::string RecordBytes(const UserFields& fields) {
  std::string bytes;
  for (const UserField& f : fields) {
    switch (f.kind) {
      case UserField::Byte: bytes += ByteText(*f.number); break;
      case UserField::KeepByte: bytes += ByteText(RoundToInt16(MbfToFloat(*f.text))); break;
      case UserField::Magnitude: bytes += ByteText(std::abs(*f.number)); break;
      case UserField::Int: bytes += Int16Bytes(*f.number); break;
      case UserField::Real: bytes += FloatToMbf(*f.real); break;
      case UserField::Text:
      case UserField::Raw: bytes += FixedText(*f.text, f.width); break;
      case UserField::Tail: bytes += f.text->substr(0, static_cast<std::size_t>(f.width)); break;
      case UserField::Fill: bytes += std::string(static_cast<std::size_t>(f.width), f.fill); break;
    }
  }
  return bytes;
}

// Record 1 (group 1).
UserFields Record1(SettingsState& st, KeepTable& keep) {
  return {RawField(1, 14, st.header),
          FillField(15, 54),
          ByteField(69, st.record1A),
          KeepByteField(70, keep, keep::kUserRecord1Byte70),
          KeepByteField(71, keep, keep::kDatabaseSet),
          FillField(72, 2),
          IntField(74, st.record1B),
          RealField(76, st.record1C),
          RealField(80, st.record1D)};
}

// Record 3 (group 3).
UserFields Record3(SettingsState& st) {
  std::array<std::string, 6>& t = st.record3Text;
  return {ByteField(1, st.record3A), FillField(2, 1, ' '),    ByteField(3, st.record3B),
          TextField(4, 30, t[0]),    FillField(34, 1),        TextField(35, 30, t[1]),
          TextField(65, 1, t[2]),    TextField(66, 30, t[3]), TextField(96, 1, t[4]),
          TextField(97, 8, t[5])};
}

// Record 4 (group 4): texts, reals, the currency and date settings and the values A-K.
UserFields Record4(SettingsState& st, ValidationSettings& v, KeepTable& keep) {
  std::array<int, 11>& value = st.record4Value;
  UserFields f = {TextField(1, 30, st.record4TextA), TextField(31, 30, st.record4TextB)};
  for (int i = 0; i < 4; ++i) {
    f.push_back(RealField(61 + 4 * i, st.record4Real[static_cast<std::size_t>(i)]));
  }
  f.insert(f.end(), {TextField(77, 1, v.currencySymbol), ByteField(78, v.moneyDecimals),
                     ByteField(79, v.symbolAfter), ByteField(80, v.symbolBlanks),
                     ByteField(81, v.dateOrder), TextField(82, 1, v.dateSeparator)});
  for (int i = 0; i < 5; ++i) f.push_back(ByteField(83 + i, value[static_cast<std::size_t>(i)]));
  f.insert(f.end(), {RawField(88, 1, st.record4F), ByteField(89, value[6]),
                     KeepByteField(90, keep, keep::kUserRecord4Byte90)});
  for (int i = 0; i < 4; ++i) {
    f.push_back(ByteField(91 + i, value[static_cast<std::size_t>(7 + i)]));
  }
  return f;
}

// Record 5 (group 5): the colour table and the record's tail.
UserFields Record5(SettingsState& st) {
  UserFields f;
  for (int i = 1; i <= kColourCount; ++i) {
    f.push_back({UserField::Magnitude, i, 1, &st.colours[static_cast<std::size_t>(i)]});
  }
  f.push_back(
      {UserField::Tail, kColourCount + 1, kColourTailLength, nullptr, nullptr, &st.colourTail});
  return f;
}

// Records 9-11 (group 8): 32 reals each of the value table.
UserFields ValueRecord(SettingsState& st, int k) {
  UserFields f;
  for (int j = 0; j < 32; ++j) {
    f.push_back(RealField(1 + 4 * j, st.values[static_cast<std::size_t>(32 * k + j + 1)]));
  }
  return f;
}

// Records 13-18 (group 9): three paths of 42 characters each.
UserFields PathRecord(PathTable& paths, int k) {
  UserFields f;
  for (int j = 0; j < 3; ++j) {
    f.push_back(TextField(1 + 42 * j, 42, paths[static_cast<std::size_t>(3 * k + j + 1)]));
  }
  return f;
}

// Records 6-8 (group 6): the code text.
constexpr int kFirstCodeRecord = 6;
constexpr int kCodeRecords = 3;

// The interface paths (15-18) default to path 1.
void DefaultInterfacePaths(PathTable& paths) {
  for (int n = 15; n <= kPathCount; ++n) {
    if (paths[static_cast<std::size_t>(n)].empty()) paths[static_cast<std::size_t>(n)] = paths[1];
  }
}

// The records of a user-file group that field tables describe, in file order with their record
// numbers; none for the other groups (6, the code text; 10 and 11 of the site file).
std::vector<std::pair<int, UserFields>> GroupRecords(Context& ctx, SettingsState& st, int group) {
  std::vector<std::pair<int, UserFields>> records;
  switch (group) {
    case kGroupRecord1: records.emplace_back(1, Record1(st, ctx.keep)); break;
    case kGroupRecord3: records.emplace_back(3, Record3(st)); break;
    case kGroupRecord4: records.emplace_back(4, Record4(st, ctx.validation, ctx.keep)); break;
    case kGroupColours: records.emplace_back(5, Record5(st)); break;
    case kGroupValues:
      for (int k = 0; k < 3; ++k) records.emplace_back(9 + k, ValueRecord(st, k));
      break;
    case kGroupPaths:
      for (int k = 0; k < 6; ++k) records.emplace_back(13 + k, PathRecord(ctx.paths, k));
      break;
    default: break;
  }
  return records;
}

// The site file's groups, moved through a record format with keep base 0: format 10 on record 1,
// format 11 on template x.
struct SiteRecord {
  int format;
  int index;
};
std::optional<SiteRecord> SiteRecordOf(int group, int x) {
  if (group == kGroupSite) return SiteRecord{kSiteFormat, 1};
  if (group == kGroupSiteTemplate) return SiteRecord{kSiteTemplateFormat, x};
  return std::nullopt;
}

// The keep entries derived from a template just read; a template with 0 divisions is reported
// and the rest still derived.
Status DeriveTemplateEntries(Context& ctx) {
  Status fault;
  const int d = KeepInt(ctx, keep::kTemplateMaxDivisions);
  const int e = KeepInt(ctx, keep::kTemplateMaxItems);
  // The rounded value is tested, so that a fraction below one half cannot divide by zero.
  if (d == 0) {
    fault = {StatusKind::BadData, settingserror::kBadTemplate, "0 maximum divisions - bad template"};
  } else {
    const float fd = static_cast<float>(d);
    SetKeepReal(ctx, keep::kTemplateLastItemCode,
                fd * 1000.0f + 899.0f + static_cast<float>(e) / (fd * 10.0f));
  }
  const int k47 = KeepInt(ctx, keep::kTemplateChoice47);
  if (k47 < 1 || k47 > 2) SetKeepReal(ctx, keep::kTemplateChoice47, 2);
  SetKeepReal(ctx, keep::kTemplateLastDivision, static_cast<float>(d) * 10.0f + 9.0f);
  const auto options =
      static_cast<std::int16_t>(KeepInt(ctx, keep::Option(32)) | KeepInt(ctx, keep::Option(33)) |
                                KeepInt(ctx, keep::Option(34)));
  SetKeepReal(ctx, keep::kAnyOfOptions32To34, static_cast<float>(options));
  return fault;
}

}  // namespace

std::string_view CodeSuffix() { return {kSuffix, sizeof kSuffix - 1}; }

SettingsTables& SettingsOf(Context& ctx) { return BoundObject(ctx.settingsTables, "the settings"); }
SettingsState& Settings(Context& ctx) { return SettingsOf(ctx).values(); }

Status SettingsTables::read(int group, int x) {
  const std::vector<std::pair<int, UserFields>> records = GroupRecords(ctx_, state_, group);
  // Every record first, so that a failed read leaves the group's values as they were.
  std::vector<std::string> bytes(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (Status s = FilesOf(ctx_).read(kUserFile, records[i].first, bytes[i]); !s.ok()) return s;
  }
  for (std::size_t i = 0; i < records.size(); ++i) TakeFields(bytes[i], records[i].second);
  switch (group) {
    case kGroupCodeText: return readCodeText();
    case kGroupPaths: DefaultInterfacePaths(ctx_.paths); break;
    default: break;  // groups 2 and 7, and any other number, hold nothing
  }
  if (const std::optional<SiteRecord> site = SiteRecordOf(group, x)) {
    ctx_.keep.base = 0;
    if (Status s = FormatsOf(ctx_).read(site->format, site->index); !s.ok()) return s;
    if (group == kGroupSiteTemplate) return DeriveTemplateEntries(ctx_);
  }
  return {};
}

Status SettingsTables::write(int group, int x) {
  for (const auto& [record, fields] : GroupRecords(ctx_, state_, group)) {
    if (Status s = FilesOf(ctx_).write(kUserFile, record, RecordBytes(fields)); !s.ok()) return s;
  }
  if (group == kGroupCodeText) return writeCodeText();
  if (const std::optional<SiteRecord> site = SiteRecordOf(group, x)) {
    ctx_.keep.base = 0;
    return FormatsOf(ctx_).write(site->format, site->index);
  }
  return {};
}

// The code text is the three records joined, with the code suffix after it once read.
Status SettingsTables::readCodeText() {
  std::string text;
  for (int k = 0; k < kCodeRecords; ++k) {
    std::string record;
    if (Status s = FilesOf(ctx_).read(kUserFile, kFirstCodeRecord + k, record); !s.ok()) return s;
    text += record.substr(0, 128);
  }
  state_.codeText = text + std::string(CodeSuffix());
  return {};
}

Status SettingsTables::writeCodeText() {
  const std::string text = state_.codeText.substr(0, kCodeTextLength);
  for (int k = 0; k < kCodeRecords; ++k) {
    const auto at = static_cast<std::size_t>(128 * k);
    const std::string record = at < text.size() ? text.substr(at, 128) : std::string();
    if (Status s = FilesOf(ctx_).write(kUserFile, kFirstCodeRecord + k, record); !s.ok()) return s;
  }
  return {};
}

Result<std::string> SettingsTables::damageNote() {
  // A host that cannot give the length of the open file fails as a read of it would.
  const Result<std::uint64_t> length = FilesOf(ctx_).length(kUserFile);
  if (!length.ok()) return {length.status};
  const std::string fault = UserFileLengthFault(length.value);
  return {{}, fault.empty() ? fault : "KAVUSER.DAT is damaged: " + fault + "; its values may be wrong"};
}

bool HandleSettingsStatus(Context& ctx, const Status& status) {
  if (status.kind == StatusKind::BadData && status.number == settingserror::kBadTemplate) {
    PutStatus(ctx, status);
    return false;
  }
  return ApplyChannelStatus(ctx, status);
}

void CloseSettingsFiles(Context& ctx) {
  ApplyChannelStatus(ctx, ChannelsOf(ctx).close(kUserFile));
  ApplyChannelStatus(ctx, ChannelsOf(ctx).close(kSiteFile));
}

std::string UserFileLengthFault(std::uint64_t length) {
  if (length == kUserFileLength) return {};
  return GroupedDigits(length) + " bytes, expected " + GroupedDigits(kUserFileLength);
}

std::string SiteFileLengthFault(std::uint64_t length) {
  if (length >= kSiteRecordLength && length % kSiteRecordLength == 0) return {};
  return GroupedDigits(length) + " bytes, expected whole records of " + GroupedDigits(kSiteRecordLength);
}

std::string UserFileDamageNote(Context& ctx) {
  const Result<std::string> note = SettingsOf(ctx).damageNote();
  return HandleFileStatus(ctx, note.status) ? note.value : std::string();
}

}  // namespace kav
