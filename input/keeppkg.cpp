// The keep table's start-up values, init blocks and keep references.
#include "input/keeppkg.h"

#include <cstdlib>
#include <string>

#include "common/abort.h"
#include "common/keepentries.h"
#include "common/keeptable.h"
#include "common/mbf.h"
#include "common/numtext.h"
#include "input/gutlpkg.h"

namespace kav {

namespace {

// The number at the start of a text, read as BASIC's VAL reads it; 0 without one.
double LeadingNumber(std::string_view text) {
  return std::strtod(LeadingNumberText(text, NumberRules::BasicVal).c_str(), nullptr);
}

// The end of a message about init block stream `stream`.
std::string InStreamSuffix(int stream) {
  return " in EV Init Stream" + NumText(static_cast<float>(stream));
}

// Ends the program when entry number n lies outside the keep table.
void CheckEntry(Context& ctx, double n, int stream) {
  if (n >= 1 && n <= KeepTable::kEntries) return;
  AbortWith(ctx, "Keep entry" + NumText(static_cast<float>(n)) + " out of range" + InStreamSuffix(stream));
}

}  // namespace

void InitKeepTable(Context& ctx) {
  *ctx.keep.at(keep::kTrue) = FloatToMbf(-1.0f);
  *ctx.keep.at(keep::kFalse) = FloatToMbf(0.0f);
}

void ReadInitBlock(Context& ctx, InitBlockSource& in, int stream) {
  const std::string head = in.text();
  if (head != "EV INIT BLOCK") {
    AbortWith(ctx, "Bad EV Init Stream " + std::to_string(stream) + "= " + head);
  }
  for (;;) {
    const double first = RoundHalfAway(in.number());
    const double count = RoundHalfAway(in.number());
    const std::string item = in.text();
    if (item == "END") return;

    const double start = first >= 0 ? first + ctx.keep.base : -first;
    const char kind = item.empty() ? '\0' : item[0];
    const std::string content = item.empty() ? std::string() : item.substr(1);
    std::string stored;
    switch (kind) {
      case '#':
        stored = FloatToMbf(static_cast<float>(LeadingNumber(content)));
        break;
      case '$':
        stored = content;
        break;
      case 'B':
        CodeSequenceBytes(content, ctx.num, stored);  // a refused content gives an empty entry
        break;
      case '@': {
        const double from = RoundHalfAway(LeadingNumber(content));
        if (count > 0) {
          CheckEntry(ctx, from, stream);
          stored = *ctx.keep.at(static_cast<int>(from));
        }
        break;
      }
      default:
        AbortWith(ctx, "Bad Keep Init Type: " + std::string(item.substr(0, 1)));
    }
    if (count <= 0) continue;
    CheckEntry(ctx, start, stream);
    CheckEntry(ctx, start + count - 1, stream);
    const int last = static_cast<int>(start + count - 1);
    for (int e = static_cast<int>(start); e <= last; ++e) *ctx.keep.at(e) = stored;
  }
}

void ResolveKeepReference(Context& ctx) {
  if (!(ctx.value < 0)) return;
  const double k = RoundHalfAway(-static_cast<double>(ctx.value));
  if (k < 1 || k > KeepTable::kEntries) {
    AbortWith(ctx, "Keep entry" + NumText(static_cast<float>(k)) + " out of range");
  }
  ctx.value = KeepReal(ctx, static_cast<int>(k));
}

}  // namespace kav
