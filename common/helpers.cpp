/*
 * Gathers the stateless helpers: tolerant comparisons, rounding to a step, record-buffer readers,
 * text trimming and overlays, keep-table access, and file naming. The context supplies the
 * tolerances and tables, and only the keep setters, or a caller writing through KeepRef, change
 * it. Numeric keep entries are held as 4-byte MBF text, so each read decodes them and integer
 * reads round afterwards. File names build on both: the file row picks a database or a plain path,
 * the path becomes a prefix, and the report file's last letter comes from the keep table.
 */
#include "common/helpers.h"

#include <cmath>

#include "common/keepentries.h"
#include "common/mbf.h"
#include "platform/dosfs.h"

namespace kav {

namespace {

float Sign(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }

// MID$(s, p, n): up to n bytes of s from position p (1-based); empty outside s.
std::string_view Mid(std::string_view s, int p, int n) {
  if (p < 1 || n <= 0 || static_cast<std::size_t>(p) > s.size()) return {};
  return s.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n));
}

// An entry that is out of range comes back as an empty string, which MbfToFloat zero-fills, so
// numeric reads of it give 0 rather than failing.
std::string KeepBytes(const Context& ctx, int n) {
  const std::string* e = ctx.keep.at(n);
  return e ? *e : std::string();
}

}  // namespace

// Comparisons.

bool NearlyEqual(const Context& ctx, float a, float b) {
  return std::fabs(a - b) < ctx.num.compareTolerance;
}
// A gap exactly as wide as the tolerance is neither nearly equal nor clearly less or greater.
bool ClearlyLess(const Context& ctx, float a, float b) { return a + ctx.num.compareTolerance < b; }
bool ClearlyGreater(const Context& ctx, float a, float b) { return b + ctx.num.compareTolerance < a; }
bool NearlyZero(const Context& ctx, float a) { return std::fabs(a) < ctx.num.compareTolerance; }
// Because floor rounds towards minus infinity, 0.5 counts as zero but -0.5 becomes -1 and counts
// as non-zero.
bool IsNonZero(float x) { return std::floor(x) != 0.0f; }
bool IsZero(float x) { return std::floor(x) == 0.0f; }

// Arithmetic.

float PositivePart(float x) { return x >= 0 ? x : 0.0f; }
// a - PositivePart(a - b) and a + PositivePart(b - a) are the smaller and the larger value; they
// are taken directly, since in single precision a - (a - b) need not give b back.
float MinOf(float a, float b) { return b < a ? b : a; }
float MaxOf(float a, float b) { return b > a ? b : a; }

// Turns a signed factor into a multiplier: 4 stays 4, -4 gives 0.25, and 0 means no factor, so it
// gives 1.
float FactorValue(float x) {
  if (x > 0) return x;
  if (x < 0) return 1.0f / std::fabs(x);  // a negative factor divides
  return 1.0f;
}

// A zero step has no multiples; the value is returned unchanged.
float RoundUpToStep(const Context& ctx, float x, float step) {
  if (step == 0) return x;
  const float tol = ctx.num.roundTolerance;
  const float t = std::fabs(x) / step;
  const float near = std::floor(t + tol);
  // A quotient within the tolerance of a whole number keeps that number, so float noise does not
  // add a step. With a small tolerance, 7.2 by 0.5 is 14.4 steps, goes to 15 and gives 7.5. The
  // work is done on the magnitude, so -7.2 gives -7.5, away from zero.
  const float n = (t - near < tol) ? near : std::floor(t + 1.0f);
  return Sign(x) * n * step;
}

float RoundDownToStep(const Context& ctx, float x, float step) {
  if (step == 0) return x;
  // The tolerance lifts a quotient lying just under a whole number before floor cuts it. Negative
  // values move towards zero: -7.2 by 0.5 gives -7.
  return Sign(x) * std::floor(std::fabs(x) / step + ctx.num.roundTolerance) * step;
}

float RoundToStep(const Context& ctx, float x, float step) {
  if (step == 0) return x;
  // Adding 0.5 before floor rounds to the nearest multiple, halves away from zero: 7.3 by 0.5 is
  // 14.6 steps, becomes 15 and gives 7.5.
  return Sign(x) * std::floor(std::fabs(x) / step + ctx.num.roundTolerance + 0.5f) * step;
}

// Maps an unsigned 16-bit value to the signed one with the same bits, so 40000 gives -25536;
// WordFromSigned reverses it.
std::int16_t SignedFromWord(float x) { return RoundToInt16(x > 32767.0f ? x - 65536.0f : x); }
float WordFromSigned(std::int16_t v) { return v < 0 ? static_cast<float>(v) + 65536.0f : static_cast<float>(v); }

// Field readers.

int RecordByte(const Context& ctx, int p) { return ByteAt(ctx.record, p); }
// The byte is stored with 128 added, so 130 reads as 2. A position past the end of the record
// reads as byte 0 and therefore gives -128.
int RecordOffsetByte(const Context& ctx, int p) { return RecordByte(ctx, p) - 128; }

std::int16_t RecordInt(const Context& ctx, int p) { return IntAt(ctx.record, p); }

float RecordReal(const Context& ctx, int p) { return RealAt(ctx.record, p); }

std::string RecordText(const Context& ctx, int p, int n) { return TextAt(ctx.record, p, n); }

// Trimmers.

bool IsBlankCharacter(char c) { return c == ' ' || c == '\0' || c == '\t'; }

// NUL counts as blank here, unlike in TrimBlanksAndTabs. Like the other trimmers it returns a view
// into s, so the caller's text must outlive the result.
std::string_view TrimTypedBlanks(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsBlankCharacter(s[b])) ++b;
  return TrimTrailingTypedBlanks(s.substr(b));
}

std::string_view TrimTrailingTypedBlanks(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsBlankCharacter(s[e - 1])) --e;
  return s.substr(0, e);
}

std::string_view TrimBlanksAndTabs(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // The second search cannot fail, since a non-blank character was already found.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string_view TrimTrailingSpaces(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

// Text shaping.

std::string CollapseBlanks(std::string_view s) {
  // Only a blank following a blank is dropped, so a leading run still leaves one: two blanks, "a",
  // two blanks, "b" becomes " a b".
  std::string out;
  for (char c : s)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

std::string UpperCaseAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Lays s over the start of the template: "xy" on "ABCDE" gives "xyCDE". An s longer than the
// template comes back whole, not cut; the other two overlays do the same.
std::string OverlayLeft(std::string_view templ, std::string_view s) {
  std::string out(s);
  if (s.size() < templ.size()) out += templ.substr(s.size());
  return out;
}

std::string OverlayRight(std::string_view templ, std::string_view s) {
  std::string out;
  if (s.size() < templ.size()) out = templ.substr(0, templ.size() - s.size());
  return out + std::string(s);
}

std::string OverlayCentre(std::string_view templ, std::string_view s) {
  // The sizes are made signed first, so that a longer s gives a negative difference instead of a
  // huge unsigned one. "xy" on "ABCDE" leaves 3, split 1 and 2, giving "AxyDE".
  const long d = static_cast<long>(templ.size()) - static_cast<long>(s.size());
  if (d <= 0) return std::string(s);
  const auto left = static_cast<std::size_t>(d / 2);
  const auto right = static_cast<std::size_t>(d - d / 2);  // the odd character goes right
  return std::string(templ.substr(0, left)) + std::string(s) +
         std::string(templ.substr(templ.size() - right));
}

// An empty answer counts as yes. The test is case-sensitive, so lower-case input has to be
// upper-cased beforehand.
bool IsYes(std::string_view s) { return s.empty() || s == "Y" || s == "YE" || s == "YES"; }

// Keep table.

float KeepReal(const Context& ctx, int n) { return MbfToFloat(KeepBytes(ctx, n)); }
float KeepRealRel(const Context& ctx, int j) { return KeepReal(ctx, j + ctx.keep.base); }
std::int16_t KeepInt(const Context& ctx, int n) { return RoundToInt16(KeepReal(ctx, n)); }
std::int16_t KeepIntRel(const Context& ctx, int j) { return KeepInt(ctx, j + ctx.keep.base); }
std::string* KeepRef(Context& ctx, int j) { return ctx.keep.at(j + ctx.keep.base); }

// Option 32 is looked up in absolute entry 82. The entry is rounded to an integer before the test,
// so a stored 0.4 is off and 0.5 is on.
bool OptionOn(const Context& ctx, float x) {
  return x == 0 || IsNonZero(static_cast<float>(
                       KeepInt(ctx, RoundToInt16(x + static_cast<float>(keep::kOptionBase)))));
}

// A value too large for MBF is stored as the largest one of its sign, and the result is still
// true; false means only that the entry does not exist.
bool SetKeepReal(Context& ctx, int n, float v) {
  std::string* e = ctx.keep.at(n);
  if (!e) return false;
  *e = FloatToMbf(v);
  return true;
}

bool SetKeepText(Context& ctx, int n, std::string_view bytes) {
  std::string* e = ctx.keep.at(n);
  if (!e) return false;
  *e = std::string(bytes);
  return true;
}

// Drives, paths and file names.

std::string PathPrefix(const Context& ctx, std::string_view d) {
  std::string out(d);
  // Filling in a drive letter here also guarantees that out[0] and out.back() below have a
  // character to read. "C" then becomes "C:", and "C:\X" becomes "C:\X\".
  if (out.empty()) out = std::string(1, ctx.dos ? ctx.dos->currentDrive() : 'C');
  const char c = out[0];
  if (out.size() == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return out + ":";
  if (out.back() != ':' && out.back() != '\\') out += '\\';
  return out;
}

// Numbers outside the path table read as the current drive, like path 0.
std::string PathOfNumber(const Context& ctx, int n) {
  if (n < 1 || n >= static_cast<int>(ctx.paths.size())) return PathPrefix(ctx, "");
  return PathPrefix(ctx, ctx.paths[static_cast<std::size_t>(n)]);
}

namespace {

// The file table row of f; numbers outside the table read as an empty row.
const FileRow& FileOf(const Context& ctx, int f) {
  // Static, because the function returns a reference that must stay valid after the call.
  static const FileRow kNone{};
  if (f < 1 || f >= static_cast<int>(ctx.files.size())) return kNone;
  return ctx.files[static_cast<std::size_t>(f)];
}

const DatabaseRow* DatabaseOf(const Context& ctx, int k) {
  if (k < 1 || k >= static_cast<int>(ctx.databases.size())) return nullptr;
  return &ctx.databases[static_cast<std::size_t>(k)];
}

}  // namespace

std::string FileDirectory(const Context& ctx, int f, int live) {
  const FileRow& row = FileOf(ctx, f);
  const DatabaseRow* db = DatabaseOf(ctx, row.database);
  // A valid database row overrides the path in the file's own row.
  const int path = db ? (live == 1 ? db->livePath : db->starterPath) : row.path;
  return PathOfNumber(ctx, path);
}

std::string DatabaseFileName(const Context& ctx, int f, int live) {
  const std::string prefix = FileDirectory(ctx, f, live);
  const FileRow& row = FileOf(ctx, f);
  if (const DatabaseRow* db = DatabaseOf(ctx, row.database))
    return prefix + "KA" + (live != 0 ? "1" : "0") + db->code + ".DAT";
  std::string name(TrimTrailingSpaces(row.baseName));
  if (f == 8) {
    // The report file: one more letter by database set and keep entry 90 (0 or 1).
    const std::string letters = KeepInt(ctx, keep::kDatabaseSet) != 0 ? "BA" : "DC";
    // A report letter outside 0 and 1 makes Mid return nothing, so the name gets no extra letter.
    name += std::string(Mid(letters, KeepInt(ctx, keep::kReportLetter) + 1, 1));
  }
  return prefix + name + ".DAT";
}

std::string CurrentFileName(const Context& ctx, int f) {
  return DatabaseFileName(ctx, f, KeepInt(ctx, keep::kDatabaseSet));
}

// "C:\X" gives 3; a lower-case letter or a missing colon gives 0, meaning no drive.
int DriveNumber(std::string_view s) {
  if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] == ':') return s[0] - 'A' + 1;
  return 0;
}

}  // namespace kav
