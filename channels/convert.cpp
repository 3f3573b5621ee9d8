// Record conversions run after a format transfer: old layouts to the current one, split signed
// values, and range selections clamped to the open database.
#include <cmath>
#include <string>

#include "channels/fileheader.h"
#include "common/fields.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "common/numbers.h"
#include "common/numtext.h"
#include "common/status.h"

namespace kav {
namespace {

// e(k): keep entry base + k as a real.
float E(const Context& ctx, int k) { return KeepRealRel(ctx, k); }
void SetE(Context& ctx, int k, float v) { SetKeepReal(ctx, ctx.keep.base + k, v); }
float K(const Context& ctx, int n) { return KeepReal(ctx, n); }

// The three stages depend on their order: an old layout is moved into place, missing values get
// defaults, and negative values are split off last, because both earlier stages can leave a
// negative in entries 10 and 11.
void ReadCode1(Context& ctx) {
  if (NearlyZero(ctx, E(ctx, 6))) {  // the old layout
    // Each even entry takes the odd one after it. The odd entries get their fixed values only
    // after this loop, since they are its input.
    for (int i = 6; i <= 20; i += 2) SetE(ctx, i, E(ctx, i + 1));
    SetE(ctx, 2, E(ctx, 3));
    SetE(ctx, 3, 0);
    SetE(ctx, 7, 0);
    SetKeepText(ctx, ctx.keep.base + 9, "HR");
    SetE(ctx, 11, 0);
    SetE(ctx, 17, 0);
    SetE(ctx, 13, 1);
    SetE(ctx, 15, 0);
    SetE(ctx, 19, 3);
    SetE(ctx, 21, 1);
  }
  // Tested again because the move above can bring a zero from entry 7 into entry 6.
  if (NearlyZero(ctx, E(ctx, 6))) SetE(ctx, 6, 1);
  if (NearlyZero(ctx, E(ctx, 18))) {
    for (int m = 0; m <= 1; ++m) {
      if (NearlyZero(ctx, E(ctx, 12 + m))) SetE(ctx, 12 + m, 1);
      SetE(ctx, 18 + m, 3);
      SetE(ctx, 20 + m, 1);
      const float paired = E(ctx, 10 + m);
      // With entry 10 = 1 and entry 14 = 5, entry 10 becomes -5 and entry 14 becomes 0; the last
      // loop then turns this into entry 16 = 5 and entry 10 = 0.
      if (!NearlyZero(ctx, E(ctx, 14 + m)) && (paired == 0 || paired == 1)) {
        SetE(ctx, 10 + m, -E(ctx, 14 + m));
        SetE(ctx, 14 + m, 0);
      }
    }
  }
  for (int m = 0; m <= 1; ++m) {
    if (ClearlyLess(ctx, E(ctx, 10 + m), 0)) {
      SetE(ctx, 16 + m, -E(ctx, 10 + m));
      SetE(ctx, 10 + m, 0);
    } else {
      SetE(ctx, 16 + m, 0);
    }
    // Entry 65 is absolute, not counted from the base. When it is 0 the split value is dropped.
    if (K(ctx, 65) == 0) SetE(ctx, 16 + m, 0);
  }
}

void WriteCode1(Context& ctx, std::string& pack) {
  for (int m = 0; m <= 1; ++m) {
    const float split = E(ctx, 16 + m);
    // Undoes the split of ReadCode1 in the record only: entry 16 or 17 goes negated to byte 37 or
    // 41. A value near zero leaves the record's bytes as they are.
    if (!NearlyZero(ctx, split)) LayBytes(pack, 37 + 4 * m, FloatToMbf(-split));
  }
}

void ReadCode3(Context& ctx) {
  const float v = E(ctx, 0);
  // The sign must be taken before entry 0 is overwritten: -250 gives entry 4 = -1 and entry 0 =
  // 250.
  SetE(ctx, 4, v < 0 ? -1.0f : 0.0f);
  SetE(ctx, 0, std::fabs(v));
}

Status WriteCode3(Context& ctx, std::string& pack) {
  if (NearlyZero(ctx, E(ctx, 4))) return {};
  const float v = -E(ctx, 0);
  bool overflow = false;
  const std::int16_t stored = RoundToInt16(v, &overflow);
  if (overflow) return {StatusKind::BadData, 0, "Value" + NumText(v) + " does not fit the field at byte 1"};
  LayBytes(pack, 1, Int16Bytes(stored));
  return {};
}

// from, to and flag count from the keep base, while limitA and limitB are absolute entries. toAll
// is the upper value that is kept even above the limit.
struct ClampRow {
  int from, to, lowest, limitA, limitB, flag, toAll;
};

constexpr ClampRow kCode4[] = {
    {13, 14, 1, 129, 38, 1, 255},
    {15, 16, 1000, 145, 48, 2, 32767},
    {17, 18, 0, 112, 32, 3, 32767},
    {19, 20, 0, 114, 39, 4, 32767},
};

constexpr ClampRow kCode5[] = {
    {8, 9, 1, 129, 38, 1, 255},
    {10, 11, 1000, 145, 48, 2, 32767},
    {12, 13, 1, 112, 32, 3, 32767},
    {14, 15, 1, 114, 39, 35, 32767},
};

// Lowest and highest offsets from the base that a step uses; the base must bring them all into
// the keep table (code 3 uses the entry at the base itself, so it needs a base of at least 1).
bool Span(int code, bool writing, int& lowest, int& highest) {
  // The result is false where a code has no conversion in that direction, and the caller then
  // leaves everything unchanged. A table row using a higher entry needs a higher bound here, as
  // flag 35 does for code 5.
  switch (code) {
    case 1: lowest = writing ? 16 : 2; highest = writing ? 17 : 21; return true;
    case 3: lowest = 0; highest = 4; return true;
    case 4: lowest = 1; highest = 20; return !writing;
    case 5: lowest = 1; highest = 35; return !writing;
    default: return false;
  }
}

}  // namespace

void ClampRange(Context& ctx, int from, int to, int lowest, int limitA, int limitB, int flag,
                int toAll) {
  const double limit = RoundHalfAway(MinOf(K(ctx, limitA), K(ctx, limitB)));
  if (E(ctx, from) > limit) SetE(ctx, from, 0);
  if (!NearlyEqual(ctx, E(ctx, to), static_cast<float>(toAll)) && E(ctx, to) > limit) SetE(ctx, to, 0);
  // With limit 50, lowest 1 and toAll 255, the range 1 to 255 gives flag 0; 1 to 80 has its end
  // cleared to 0 and gives flag 1.
  const bool partial = E(ctx, from) > static_cast<float>(lowest) || E(ctx, to) < limit;
  SetE(ctx, flag, partial ? 1.0f : 0.0f);
}

Status ConvertedRecord(Context& ctx, std::string& pack, int code, bool writing) {
  int lowest = 0;
  int highest = 0;
  if (!Span(code, writing, lowest, highest)) return {};
  // Widened so that adding an offset to an extreme base cannot overflow before the range test.
  const long long base = ctx.keep.base;
  if (base + lowest < 1 || base + highest > KeepTable::kEntries) {
    return {StatusKind::BadData, 0,
            "Keep base offset" + NumText(static_cast<float>(base)) + " does not fit conversion code" +
                NumText(static_cast<float>(code))};
  }
  switch (code) {
    case 1:
      if (writing) {
        WriteCode1(ctx, pack);
      } else {
        ReadCode1(ctx);
      }
      break;
    case 3:
      if (writing) return WriteCode3(ctx, pack);
      ReadCode3(ctx);
      break;
    case 4:
      for (const ClampRow& r : kCode4) ClampRange(ctx, r.from, r.to, r.lowest, r.limitA, r.limitB, r.flag, r.toAll);
      break;
    case 5:
      for (const ClampRow& r : kCode5) ClampRange(ctx, r.from, r.to, r.lowest, r.limitA, r.limitB, r.flag, r.toAll);
      break;
    default:
      break;
  }
  return {};
}

}  // namespace kav
