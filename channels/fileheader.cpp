// Header checks on opening and counter write-back on closing.
#include "channels/fileheader.h"

#include <cmath>
#include <string>
#include <utility>

#include "common/fields.h"
#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "common/numbers.h"
#include "common/numtext.h"
#include "common/text.h"
#include "files/filepkg.h"

namespace kav {
namespace {

// The file whose header is checked or written: its file number (and channel) and the name its
// messages give.
struct HeaderFile {
  int number;
  // A reference, not a copy: the name passed in must outlive this object, which the two entry
  // functions build for the length of one call.
  const std::string& name;
};

// A header that cannot be used: the program ends on it whatever the error-return switch.
Status Unfit(std::string text) { return {StatusKind::BadData, 0, std::move(text)}; }

// Record r of the file.
Result<std::string> HeaderRecord(Context& ctx, const HeaderFile& file, int r) {
  // On a failed read the status carries the file layer's result, so callers test ok() before they
  // use the value.
  Result<std::string> record;
  record.status = FilesOf(ctx).read(file.number, r, record.value);
  return record;
}

// Bytes p..p+n-1 of s without leading and trailing blanks, NULs and tabs.
std::string TrimmedId(std::string_view s, int p, int n) {
  // Positions count from 1. A start beyond the record gives an empty text, so a record that is too
  // short fails the ID comparison instead of throwing in substr.
  if (p < 1 || static_cast<std::size_t>(p) > s.size()) return {};
  return std::string(TrimTypedBlanks(s.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n))));
}

void LoadInt(Context& ctx, const std::string& rec, int p, int entry) {
  SetKeepReal(ctx, entry, static_cast<float>(IntAt(rec, p)));
}

// One row per file whose header has the version at byte 1 and the ID in bytes 3 to 14. When
// countAt is 0 the two keep entries are not used.
struct CommonHeader {
  int file;
  const char* id;
  int version;
  int countAt;     // int loaded from these bytes, 0 = none
  int current;     // keep entry of the current value
  int loadedCopy;  // keep entry of the loaded copy, 0 = none
};

// Versions are held times ten, so 30 stands for 3.0. A row that loads a counter needs a matching
// row in kWriteBacks, or changes to that counter are not saved by WriteBackCounters.
constexpr CommonHeader kCommonHeaders[] = {
    {kBudgetsFile, "KA1MBUD", 20, 0, 0, 0},
    {kVendorsFile, "KA1VEND", 30, 15, keep::kVendorCounter, keep::kVendorCounterLoaded},
    {kReportFile, "KA1REP", 20, 0, 0, 0},
    {kHelpFile, "KAVHELP", 20, 15, keep::kHelpCounter, keep::kHelpCounterLoaded},
    {kSuggestionsFile, "KA1MSUG", 20, 0, 0, 0},
    {kCostsFile, "KA1COST", 20, 15, keep::kCostCounter, keep::kCostCounterLoaded},
    {kPrintFile, "KAUPRINT", 20, 15, keep::kPrintCounter, keep::kPrintCounterLoaded},
    {kUserFile, "KAVUSER", 20, 0, 0, 0},
    {kFormsFile, "KAVFORM", 20, 15, keep::kFormCounter, keep::kFormCounterLoaded},
    {kParametersFile, "KAVPARAM", 20, 15, keep::kParameterCounter, keep::kParameterCounterLoaded},
};

// Both ID and version must pass before a keep entry is changed, so a refused file leaves the table
// as it was.
Status CheckCommonHeader(Context& ctx, const HeaderFile& file, const CommonHeader& h) {
  const Result<std::string> read = HeaderRecord(ctx, file, 1);
  if (!read.ok()) return read.status;
  const std::string& rec = read.value;
  const std::string id = TrimmedId(rec, 3, 12);
  if (id != h.id) {
    std::string msg = "Bad ID code in file " + file.name + ":";
    // The ID is shown as character codes because its bytes may be unprintable: "AB" is listed as
    // 65 and 66. Through unsigned char, bytes above 127 do not come out negative.
    for (unsigned char c : id) msg += NumText(static_cast<float>(c));
    return Unfit(msg);
  }
  const int version = IntAt(rec, 1);
  if (version != h.version) {
    return Unfit(file.name + " is version" + NumText(static_cast<float>(version) / 10.0f) +
                       ", not" + NumText(static_cast<float>(h.version) / 10.0f));
  }
  // The same bytes go into two entries. The program may change the current one, and
  // WriteBackCounters later compares it with the loaded copy.
  if (h.countAt > 0) {
    LoadInt(ctx, rec, h.countAt, h.current);
    LoadInt(ctx, rec, h.countAt, h.loadedCopy);
  }
  if (h.file == kCostsFile) {
    LoadInt(ctx, rec, 17, keep::kCostHeaderWord17);
    LoadInt(ctx, rec, 19, keep::kCostHeaderWord19);
  } else if (h.file == kReportFile) {
    LoadInt(ctx, rec, 15, keep::kReportFirstKind);
    LoadInt(ctx, rec, 17, keep::kReportSecondKind);
    LoadInt(ctx, rec, 19, keep::kReportHeaderWord19);
    LoadInt(ctx, rec, 21, keep::kReportHeaderWord21);
  }
  return {};
}

Status DamagedMaster(const HeaderFile& file) { return Unfit(file.name + " is a damaged Database Master File"); }

// Reads records 1 to 3 in turn. Record 1 proves version and ID, record 2 gives the counts and the
// values derived from them, and record 3 is loaded last. A refusal after record 2 leaves the
// entries loaded so far in the keep table.
Status CheckMasterHeader(Context& ctx, const HeaderFile& file) {
  const Result<std::string> read1 = HeaderRecord(ctx, file, 1);
  if (!read1.ok()) return read1.status;
  const std::string& rec1 = read1.value;
  const int v = IntAt(rec1, 1);
  // An older version is caught before the ID test, so its user is told to update and not that the
  // file is of the wrong kind.
  if (v < 21) return Unfit("You must run the KAVUTIL program to update your Database");
  if (v > 21) {
    return Unfit(file.name + " is V" + BareNumber(static_cast<float>(v) / 10.0f) +
                       ", not 2.1");
  }
  // The span starts at byte 2, which is also the second byte of the version integer; trimming
  // removes it when it is a NUL.
  if (TrimmedId(rec1, 2, 12) != "KA1MAST") {
    return Unfit(file.name + " is not a Database Master File");
  }

  const Result<std::string> read2 = HeaderRecord(ctx, file, 2);
  if (!read2.ok()) return read2.status;
  const std::string& rec2 = read2.value;
  LoadInt(ctx, rec2, 3, keep::kMasterCounter);
  LoadInt(ctx, rec2, 3, keep::kMasterCounterLoaded);
  LoadInt(ctx, rec2, 5, keep::kDivisions);
  LoadInt(ctx, rec2, 7, keep::kAssemblies);
  LoadInt(ctx, rec2, 9, keep::kItemRecords);
  LoadInt(ctx, rec2, 11, keep::kSectionERecords);
  LoadInt(ctx, rec2, 20, keep::kSectionDRecords);

  // Division count and item counts. The last item code and the last division derived from them
  // are 16-bit values of the programs that read them, so a master whose counts do not give them
  // is refused as damaged.
  const int divisions = KeepInt(ctx, keep::kDivisions);
  // This must precede the item count, which divides by the number of divisions: 5000 item records
  // in 10 divisions give 5000 / 100 = 50.
  if (divisions < 1) return DamagedMaster(file);
  const double items =
      std::floor(KeepReal(ctx, keep::kItemRecords) / (10.0f * static_cast<float>(divisions)));
  // Written as a negated range so that a NaN is refused too, and placed before the cast, which is
  // undefined for a value outside int.
  if (!(items >= -32768.0 && items <= 32767.0)) return DamagedMaster(file);
  const int itemCount = static_cast<int>(items);

  const float maxDivisions = KeepReal(ctx, keep::kTemplateMaxDivisions);
  // Tested on the rounded value, so a fraction such as 0.3 is refused along with 0 before it
  // becomes a divisor.
  if (RoundHalfAway(maxDivisions) == 0) return Unfit("0 maximum divisions - bad template");
  const double templateItems =
      std::floor(KeepReal(ctx, keep::kTemplateMaxItems) / (10.0f * maxDivisions));
  int usable = itemCount;
  // The smaller of the two counts wins: 50 items in the master and 30 in the template give 30. The
  // lower bound keeps the cast within range.
  if (templateItems < usable) usable = templateItems < -32768.0 ? -32768 : static_cast<int>(templateItems);

  // 10 divisions of 50 items give 10000 + 50 + 899 = 10949. With 32 divisions the result is 32949,
  // above 32767, and the master is refused.
  const int code145 = 1000 * divisions + itemCount + 899;
  if (code145 < -32768 || code145 > 32767) return DamagedMaster(file);

  // The validation counts and derived entries are set only once the tests on the counts have
  // passed, so they change together or not at all.
  ctx.validation.divisionCount = divisions;
  ctx.validation.itemCount = itemCount;
  ctx.validation.usableItemCount = usable;
  SetKeepReal(ctx, keep::kLastItemCode, static_cast<float>(code145));
  SetKeepReal(ctx, keep::kLastDivision, static_cast<float>(10 * divisions + 9));
  SetKeepReal(ctx, keep::kUsableAssemblies,
              MinOf(KeepReal(ctx, keep::kAssemblies), KeepReal(ctx, keep::kTemplateMaxAssemblies)));

  const Result<std::string> read3 = HeaderRecord(ctx, file, 3);
  if (!read3.ok()) return read3.status;
  // Bytes 1, 3 and so on up to 13 fill seven consecutive keep entries from kSectionA, so those
  // entry numbers must stay adjacent.
  for (int i = 0; i < 7; ++i) LoadInt(ctx, read3.value, 1 + 2 * i, keep::kSectionA + i);
  LoadInt(ctx, read3.value, 15, keep::kMasterLastRecord);
  return {};
}

Status CheckBidHeader(Context& ctx, const HeaderFile& file) {
  const Result<std::string> read = HeaderRecord(ctx, file, 1);
  if (!read.ok()) return read.status;
  const std::string& rec = read.value;
  // Here the version is a single byte in hundredths, 120 for 1.2, and the counter takes the first
  // bytes of the record. No ID is compared.
  const int version = ByteAt(rec, 7);
  if (version != 120) {
    return Unfit(file.name + " is version" +
                       NumText(static_cast<float>(version) / 100.0f) + ", not 1.2");
  }
  LoadInt(ctx, rec, 1, keep::kBidCounter);
  LoadInt(ctx, rec, 1, keep::kBidCounterLoaded);
  return {};
}

// Site file and system templates: identification and version at their own places.
Status CheckPlacedHeader(Context& ctx, const HeaderFile& file, const char* id, int idAt, int versionAt) {
  const Result<std::string> read = HeaderRecord(ctx, file, 1);
  if (!read.ok()) return read.status;
  const std::string& rec = read.value;
  if (TrimmedId(rec, idAt, 12) != id) return Unfit("Bad ID code in file " + file.name);
  if (IntAt(rec, versionAt) != 20) {
    return Unfit(file.name + " is not version" + NumText(20.0f / 10.0f));
  }
  if (file.number == kTemplatesFile) {
    // The stored count is 10 less than the one in use: 25 in the file becomes 35 in both entries.
    // The `minus` of 10 in kWriteBacks takes it off again, so the two must change together.
    const float count = static_cast<float>(IntAt(rec, 37)) + 10.0f;
    SetKeepReal(ctx, keep::kTemplateCounter, count);
    SetKeepReal(ctx, keep::kTemplateCounterLoaded, count);
  }
  return {};
}

// A header counter that the before-close step writes back: the file, the keep entries of its
// current value and loaded copy, and where it lies (record, byte), stored less `minus`.
struct WriteBack {
  int file;
  int current;
  int loadedCopy;
  int record;
  int at;
  int minus;
};

constexpr WriteBack kWriteBacks[] = {
    {kMasterFile, keep::kMasterCounter, keep::kMasterCounterLoaded, 2, 3, 0},
    {kBidsFile, keep::kBidCounter, keep::kBidCounterLoaded, 1, 1, 0},
    {kVendorsFile, keep::kVendorCounter, keep::kVendorCounterLoaded, 1, 15, 0},
    {kCostsFile, keep::kCostCounter, keep::kCostCounterLoaded, 1, 15, 0},
    {kPrintFile, keep::kPrintCounter, keep::kPrintCounterLoaded, 1, 15, 0},
    {kFormsFile, keep::kFormCounter, keep::kFormCounterLoaded, 1, 15, 0},
    {kParametersFile, keep::kParameterCounter, keep::kParameterCounterLoaded, 1, 15, 0},
    {kHelpFile, keep::kHelpCounter, keep::kHelpCounterLoaded, 1, 15, 0},
    {kTemplatesFile, keep::kTemplateCounter, keep::kTemplateCounterLoaded, 1, 37, 10},
};

}  // namespace

Status CheckHeader(Context& ctx, int f, const std::string& name) {
  const HeaderFile file{f, name};
  switch (f) {
    case kMasterFile: return CheckMasterHeader(ctx, file);
    case kBidsFile: return CheckBidHeader(ctx, file);
    case kSiteFile: return CheckPlacedHeader(ctx, file, "KAVSITE", 9, 6);
    case kTemplatesFile: return CheckPlacedHeader(ctx, file, "KAVSYS", 25, 23);
    default: break;
  }
  // A file number found neither above nor in this table passes without its header being read.
  for (const CommonHeader& h : kCommonHeaders) {
    if (h.file == f) return CheckCommonHeader(ctx, file, h);
  }
  return {};
}

Status WriteBackCounters(Context& ctx, int f, const std::string& name) {
  const HeaderFile file{f, name};
  for (const WriteBack& w : kWriteBacks) {
    if (w.file != f) continue;
    const float current = KeepReal(ctx, w.current);
    // An exact comparison is enough, since both entries were loaded from the same integer and
    // differ only after a change. An unchanged counter costs no file access.
    if (current == KeepReal(ctx, w.loadedCopy)) return {};
    bool overflow = false;
    const std::int16_t stored =
        RoundToInt16(static_cast<double>(current) - w.minus, &overflow);
    if (overflow) {
      return Unfit("Header counter" + NumText(current) + " of " + name + " does not fit");
    }
    // The record is read afresh and only two bytes are replaced, so the rest of the header goes
    // back as it stands in the file.
    Result<std::string> rec = HeaderRecord(ctx, file, w.record);
    if (!rec.ok()) return rec.status;
    // Pads a short record up to the counter's second byte, for example to 16 bytes for a counter
    // at 15, since replace throws when its start lies beyond the end.
    if (rec.value.size() < static_cast<std::size_t>(w.at + 1)) rec.value.resize(static_cast<std::size_t>(w.at + 1), ' ');
    rec.value.replace(static_cast<std::size_t>(w.at - 1), 2, Int16Bytes(stored));
    if (Status s = FilesOf(ctx).write(f, w.record, rec.value); !s.ok()) return s;
    // Done only after a successful write, so a failed one leaves the difference in place. For the
    // costs file a second call with no new change then returns early.
    if (f == kCostsFile) SetKeepReal(ctx, keep::kCostCounterLoaded, current);
    return {};
  }
  return {};
}

}  // namespace kav
