#include "common/filenames.h"

#include "common/filenumbers.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/text.h"
#include "platform/dosfs.h"

namespace kav {

namespace {

// MID$(s, p, n): up to n bytes of s from position p (1-based); empty outside s.
std::string_view Mid(std::string_view s, int p, int n) {
  if (p < 1 || n <= 0 || static_cast<std::size_t>(p) > s.size()) return {};
  return s.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n));
}

}  // namespace

std::string PathPrefix(const Context& ctx, std::string_view d) {
  std::string out(d);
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
  const int path = db ? (live == 1 ? db->livePath : db->starterPath) : row.path;
  return PathOfNumber(ctx, path);
}

std::string DatabaseFileName(const Context& ctx, int f, int live) {
  const std::string prefix = FileDirectory(ctx, f, live);
  const FileRow& row = FileOf(ctx, f);
  if (const DatabaseRow* db = DatabaseOf(ctx, row.database))
    return prefix + "KA" + (live != 0 ? "1" : "0") + db->code + ".DAT";
  std::string name(TrimTrailingSpaces(row.baseName));
  if (f == kReportFile) {
    // The report file: one more letter, by the database set and the report letter (0 or 1).
    const std::string letters = KeepInt(ctx, keep::kDatabaseSet) != 0 ? "BA" : "DC";
    name += std::string(Mid(letters, KeepInt(ctx, keep::kReportLetter) + 1, 1));
  }
  return prefix + name + ".DAT";
}

std::string CurrentFileName(const Context& ctx, int f) {
  return DatabaseFileName(ctx, f, KeepInt(ctx, keep::kDatabaseSet));
}

int DriveNumber(std::string_view s) {
  if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] == ':') return s[0] - 'A' + 1;
  return 0;
}

}  // namespace kav
