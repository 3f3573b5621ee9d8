// Header checks on opening and counter write-back on closing.
#include "channels/filespec.h"

#include <cmath>
#include <string>

#include "common/abort.h"
#include "common/helpers.h"
#include "common/mbf.h"
#include "common/numtext.h"
#include "files/filepkg.h"
#include "input/gutlpkg.h"

namespace kav {
namespace {

// Record r of the current file.
std::string HeaderRecord(Context& ctx, int r) {
  // Works through shared state: the record number and ctx.record are both overwritten. The caller
  // gets its own copy, which it needs because TrimmedId uses ctx.record again.
  ctx.io.recordNumber = r;
  ReadRecord(ctx);
  return ctx.record;
}

// Bytes p..p+n-1 of s without leading and trailing blanks, NULs and tabs.
std::string TrimmedId(Context& ctx, const std::string& s, int p, int n) {
  // ctx.record serves as the work area for TrimBlanks, so the record last read is gone from it
  // afterwards. A start past the end gives an empty text.
  ctx.record = p - 1 < static_cast<int>(s.size()) ? s.substr(static_cast<std::size_t>(p - 1),
                                                              static_cast<std::size_t>(n))
                                                   : std::string();
  TrimBlanks(ctx);
  return ctx.record;
}

// A number joined into a message without its leading blank.
std::string BareNumber(float v) {
  std::string s = BasicStr(v);
  // Only a blank is removed, so " 2.1" becomes "2.1" while a minus sign would stay.
  if (!s.empty() && s[0] == ' ') s.erase(0, 1);
  return s;
}

void LoadInt(Context& ctx, const std::string& rec, int p, int entry) {
  SetKeepReal(ctx, entry, static_cast<float>(IntAt(rec, p)));
}

// Describes a header with the version at byte 1 and the ID from byte 3. The columns current and
// loadedCopy are absolute keep entries and count only when countAt is above 0.
struct CommonHeader {
  int file;
  const char* id;
  int version;
  int countAt;     // int loaded from these bytes, 0 = none
  int current;     // keep entry of the current value
  int loadedCopy;  // keep entry of the loaded copy, 0 = none
};

// The keep entries in the rows with a counter must agree with those in kWriteBacks: file 7 uses
// 132 and 9 in both tables.
constexpr CommonHeader kCommonHeaders[] = {
    {6, "KA1MBUD", 20, 0, 0, 0},     {7, "KA1VEND", 30, 15, 132, 9},
    {8, "KA1REP", 20, 0, 0, 0},      {10, "KAVHELP", 20, 15, 136, 138},
    {12, "KA1MSUG", 20, 0, 0, 0},    {15, "KA1COST", 20, 15, 115, 5},
    {17, "KAUPRINT", 20, 15, 135, 6}, {20, "KAVUSER", 20, 0, 0, 0},
    {24, "KAVFORM", 20, 15, 130, 7}, {25, "KAVPARAM", 20, 15, 131, 8},
};

// The checks rely on AbortWith not returning: there is no return after a failed test, and the
// loads below assume that ID and version have matched.
void CheckCommonHeader(Context& ctx, const CommonHeader& h) {
  const std::string rec = HeaderRecord(ctx, 1);
  const std::string id = TrimmedId(ctx, rec, 3, 12);
  if (id != h.id) {
    std::string msg = "Bad ID code in file " + ctx.io.fileName + ":";
    // Lists the code of each character found, so an unreadable ID still shows in the message; an
    // empty ID lists nothing after the colon.
    for (unsigned char c : id) msg += NumText(static_cast<float>(c));
    AbortWith(ctx, msg);
  }
  const int version = IntAt(rec, 1);
  if (version != h.version) {
    AbortWith(ctx, ctx.io.fileName + " is version" + NumText(static_cast<float>(version) / 10.0f) +
                       ", not" + NumText(static_cast<float>(h.version) / 10.0f));
  }
  // Both entries start equal, which is how SaveHeaderCounters can later tell whether the counter
  // was changed.
  if (h.countAt > 0) {
    LoadInt(ctx, rec, h.countAt, h.current);
    LoadInt(ctx, rec, h.countAt, h.loadedCopy);
  }
  if (h.file == 15) {
    LoadInt(ctx, rec, 17, 141);
    LoadInt(ctx, rec, 19, 140);
  } else if (h.file == 8) {
    LoadInt(ctx, rec, 15, 125);
    LoadInt(ctx, rec, 17, 126);
    LoadInt(ctx, rec, 19, 127);
    LoadInt(ctx, rec, 21, 128);
  }
}

// Marked noreturn so that the compiler knows the code after a failed count test is not reached.
[[noreturn]] void DamagedMaster(Context& ctx) {
  AbortWith(ctx, ctx.io.fileName + " is a damaged Database Master File");
}

// Takes the header in three reads, each replacing ctx.record; the local copies keep the fields
// usable after TrimmedId and the next read.
void CheckMasterHeader(Context& ctx) {
  const std::string rec1 = HeaderRecord(ctx, 1);
  const int v = IntAt(rec1, 1);
  // The version is judged before the ID, so an older master gets the advice to update and a newer
  // one gets its number shown.
  if (v < 21) AbortWith(ctx, "You must run the KAVUTIL program to update your Database");
  if (v > 21) {
    AbortWith(ctx, ctx.io.fileName + " is V" + BareNumber(static_cast<float>(v) / 10.0f) +
                       ", not 2.1");
  }
  if (TrimmedId(ctx, rec1, 2, 12) != "KA1MAST") {
    AbortWith(ctx, ctx.io.fileName + " is not a Database Master File");
  }

  const std::string rec2 = HeaderRecord(ctx, 2);
  LoadInt(ctx, rec2, 3, 110);
  LoadInt(ctx, rec2, 3, 3);
  LoadInt(ctx, rec2, 5, 111);
  LoadInt(ctx, rec2, 7, 112);
  LoadInt(ctx, rec2, 9, 113);
  LoadInt(ctx, rec2, 11, 129);
  LoadInt(ctx, rec2, 20, 114);

  // Division count and item counts. Keep 145 and 146 are 16-bit values of the programs that
  // read them, so a master whose counts do not give them is refused as damaged.
  const int divisions = KeepInt(ctx, 111);
  // Guards the division in the next step, where 0 divisions would give no usable item count.
  if (divisions < 1) DamagedMaster(ctx);
  const double items = std::floor(KeepReal(ctx, 113) / (10.0f * static_cast<float>(divisions)));
  // The cast to int below needs a value in range, and the negated form also turns away a NaN. 1200
  // item records in 4 divisions give 1200 / 40 = 30.
  if (!(items >= -32768.0 && items <= 32767.0)) DamagedMaster(ctx);
  const int itemCount = static_cast<int>(items);

  const float maxDivisions = KeepReal(ctx, 31);
  // Keep 31 divides in the next line, so a value that rounds to 0 ends the program here.
  if (RoundHalfAway(maxDivisions) == 0) AbortWith(ctx, "0 maximum divisions - bad template");
  const double templateItems = std::floor(KeepReal(ctx, 33) / (10.0f * maxDivisions));
  int usable = itemCount;
  // The template can only lower the count: with 30 items, a template value of 45 changes nothing
  // and one of 20 gives 20.
  if (templateItems < usable) usable = templateItems < -32768.0 ? -32768 : static_cast<int>(templateItems);

  // 4 divisions of 30 items give 4000 + 30 + 899 = 4929. Computed in int, so a result too large
  // for 16 bits is seen by the test and not wrapped.
  const int code145 = 1000 * divisions + itemCount + 899;
  if (code145 < -32768 || code145 > 32767) DamagedMaster(ctx);

  // Reached only when the count tests have passed. For 4 divisions, keep 146 becomes 49.
  ctx.settings.divisionCount = divisions;
  ctx.settings.itemCount = itemCount;
  ctx.settings.usableItemCount = usable;
  SetKeepReal(ctx, 145, static_cast<float>(code145));
  SetKeepReal(ctx, 146, static_cast<float>(10 * divisions + 9));
  SetKeepReal(ctx, 142, MinOf(KeepReal(ctx, 112), KeepReal(ctx, 32)));

  const std::string rec3 = HeaderRecord(ctx, 3);
  // Bytes 1 to 14 fill keep 116 to 122, two bytes for each entry.
  for (int i = 0; i < 7; ++i) LoadInt(ctx, rec3, 1 + 2 * i, 116 + i);
  LoadInt(ctx, rec3, 15, 144);
}

void CheckBidHeader(Context& ctx) {
  const std::string rec = HeaderRecord(ctx, 1);
  // One byte in hundredths, unlike the two-byte versions in tenths of the other headers.
  const int version = ByteAt(rec, 7);
  if (version != 120) {
    AbortWith(ctx, ctx.io.fileName + " is version" +
                       NumText(static_cast<float>(version) / 100.0f) + ", not 1.2");
  }
  LoadInt(ctx, rec, 1, 134);
  LoadInt(ctx, rec, 1, 4);
}

// Site file and system templates: identification and version at their own places.
void CheckPlacedHeader(Context& ctx, const char* id, int idAt, int versionAt) {
  const std::string rec = HeaderRecord(ctx, 1);
  if (TrimmedId(ctx, rec, idAt, 12) != id) AbortWith(ctx, "Bad ID code in file " + ctx.io.fileName);
  if (IntAt(rec, versionAt) != 20) {
    AbortWith(ctx, ctx.io.fileName + " is not version" + NumText(20.0f / 10.0f));
  }
  // File 23 stores its count less 10: 15 in the record is 25 in keep 137 and 139, and the
  // write-back subtracts the 10 again.
  if (ctx.io.fileNumber == 23) {
    const float count = static_cast<float>(IntAt(rec, 37)) + 10.0f;
    SetKeepReal(ctx, 137, count);
    SetKeepReal(ctx, 139, count);
  }
}

struct WriteBack {
  int file;
  int current;
  int loadedCopy;
  int record;
  int at;
  int minus;
};

// Each row names the same entries and byte position that the header check loads from. Master file
// 2 keeps its counter in record 2, the others in record 1.
constexpr WriteBack kWriteBacks[] = {
    {2, 110, 3, 2, 3, 0},    {4, 134, 4, 1, 1, 0},    {7, 132, 9, 1, 15, 0},
    {15, 115, 5, 1, 15, 0},  {17, 135, 6, 1, 15, 0},  {24, 130, 7, 1, 15, 0},
    {25, 131, 8, 1, 15, 0},  {10, 136, 138, 1, 15, 0}, {23, 137, 139, 1, 37, 10},
};

}  // namespace

// The four files with layouts of their own are handled first and the rest by table. A file number
// in neither place is left unchecked.
void CheckFileHeader(Context& ctx) {
  const int f = ctx.io.fileNumber;
  switch (f) {
    case 2: CheckMasterHeader(ctx); return;
    case 4: CheckBidHeader(ctx); return;
    case 21: CheckPlacedHeader(ctx, "KAVSITE", 9, 6); return;
    case 23: CheckPlacedHeader(ctx, "KAVSYS", 25, 23); return;
    default: break;
  }
  for (const CommonHeader& h : kCommonHeaders) {
    if (h.file == f) {
      CheckCommonHeader(ctx, h);
      return;
    }
  }
}

void SaveHeaderCounters(Context& ctx) {
  const int f = ctx.io.fileNumber;
  for (const WriteBack& w : kWriteBacks) {
    if (w.file != f) continue;
    const float current = KeepReal(ctx, w.current);
    // Equal entries mean nothing has changed, so the record is neither read nor written.
    if (current == KeepReal(ctx, w.loadedCopy)) return;
    bool overflow = false;
    const std::int16_t stored =
        RoundToInt16(static_cast<double>(current) - w.minus, &overflow);
    // Tested before the record is read, so a counter that does not fit leaves the file untouched.
    if (overflow) {
      AbortWith(ctx, "Header counter" + NumText(current) + " of " + ctx.io.fileName +
                         " does not fit");
    }
    // Read again so that only the counter's two bytes change. This needs the file to be open and
    // ctx.io.fileNumber to be still its number.
    std::string rec = HeaderRecord(ctx, w.record);
    if (rec.size() < static_cast<std::size_t>(w.at + 1)) rec.resize(static_cast<std::size_t>(w.at + 1), ' ');
    rec.replace(static_cast<std::size_t>(w.at - 1), 2, Int16Bytes(stored));
    // The changed copy must go back into ctx.record, because HeaderRecord left the old bytes
    // there.
    ctx.record = rec;
    ctx.io.recordNumber = w.record;
    WriteRecord(ctx);
    // Brings the loaded copy of file 15 level with what was written, so a repeated call finds no
    // difference.
    if (f == 15) SetKeepReal(ctx, 5, current);
    return;
  }
}

}  // namespace kav
