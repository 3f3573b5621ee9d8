/*
 * Decodes keep-table entries from their stored MBF bytes and encodes them back. The integer and
 * option readers go through KeepReal, so a missing entry reads as 0 everywhere, while the setters
 * report it as false.
 */
#include "common/keeptable.h"

#include "common/fields.h"
#include "common/keepentries.h"
#include "common/mbf.h"
#include "common/numbers.h"

namespace kav {

namespace {

std::string KeepBytes(const Context& ctx, int n) {
  const std::string* e = ctx.keep.at(n);
  return e ? *e : std::string();
}

}  // namespace

float KeepReal(const Context& ctx, int n) { return MbfToFloat(KeepBytes(ctx, n)); }
float KeepRealRel(const Context& ctx, int j) { return KeepReal(ctx, j + ctx.keep.base); }
std::int16_t KeepInt(const Context& ctx, int n) { return RoundToInt16(KeepReal(ctx, n)); }
std::int16_t KeepIntRel(const Context& ctx, int j) { return KeepInt(ctx, j + ctx.keep.base); }
// The pointer gives direct write access to the stored bytes, so callers must check it for null.
std::string* KeepRef(Context& ctx, int j) { return ctx.keep.at(j + ctx.keep.base); }

// Option n lives in absolute entry 50 + n, whatever the keep base is.
bool OptionOn(const Context& ctx, float x) {
  return x == 0 || IsNonZero(static_cast<float>(
                       KeepInt(ctx, RoundToInt16(x + static_cast<float>(keep::kOptionBase)))));
}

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

}  // namespace kav
