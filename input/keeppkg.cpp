// The keep table's start-up values, init blocks and keep references.
#include "input/keeppkg.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "common/abort.h"
#include "common/keepentries.h"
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

// A bad block: its message, no error code of its own.
Status BadBlock(std::string text) { return {StatusKind::BadData, 0, std::move(text)}; }

// Entry number n as the block names it, or the fault when it lies outside the keep table.
Status CheckEntry(double n, int stream) {
  if (n >= 1 && n <= KeepTable::kEntries) return {};
  return BadBlock("Keep entry" + NumText(static_cast<float>(n)) + " out of range" + InStreamSuffix(stream));
}

}  // namespace

void InitKeepTable(Context& ctx) {
  *ctx.keep.at(keep::kTrue) = FloatToMbf(-1.0f);
  *ctx.keep.at(keep::kFalse) = FloatToMbf(0.0f);
}

Status ReadInitBlock(KeepTable& keep, const NumberSettings& num, InitBlockSource& in, int stream) {
  const Result<std::string> head = in.text();
  if (!head.ok()) return head.status;
  if (head.value != "EV INIT BLOCK") return BadBlock("Bad EV Init Stream " + std::to_string(stream) + "= " + head.value);
  for (;;) {
    const Result<float> firstRead = in.number();
    if (!firstRead.ok()) return firstRead.status;
    const Result<float> countRead = in.number();
    if (!countRead.ok()) return countRead.status;
    const Result<std::string> itemRead = in.text();
    if (!itemRead.ok()) return itemRead.status;
    const std::string& item = itemRead.value;
    if (item == "END") return {};

    const double first = RoundHalfAway(firstRead.value);
    const double count = RoundHalfAway(countRead.value);
    const double start = first >= 0 ? first + keep.base : -first;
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
        CodeSequenceBytes(content, num, stored);  // a refused content gives an empty entry
        break;
      case '@': {
        const double from = RoundHalfAway(LeadingNumber(content));
        if (count > 0) {
          if (Status s = CheckEntry(from, stream); !s.ok()) return s;
          stored = *keep.at(static_cast<int>(from));
        }
        break;
      }
      default:
        return BadBlock("Bad Keep Init Type: " + std::string(item.substr(0, 1)));
    }
    if (count <= 0) continue;
    if (Status s = CheckEntry(start, stream); !s.ok()) return s;
    if (Status s = CheckEntry(start + count - 1, stream); !s.ok()) return s;
    const int last = static_cast<int>(start + count - 1);
    for (int e = static_cast<int>(start); e <= last; ++e) *keep.at(e) = stored;
  }
}

Result<float> KeepReference(const KeepTable& keep, float value) {
  if (!(value < 0)) return {{}, value};
  const double k = RoundHalfAway(-static_cast<double>(value));
  if (k < 1 || k > KeepTable::kEntries) {
    return {{StatusKind::BadData, 0, "Keep entry" + NumText(static_cast<float>(k)) + " out of range"}};
  }
  return {{}, MbfToFloat(*keep.at(static_cast<int>(k)))};
}

void ResolveKeepReference(Context& ctx) {
  const Result<float> resolved = KeepReference(ctx.keep, ctx.value);
  if (!resolved.ok()) AbortWith(ctx, resolved.status.text);
  ctx.value = resolved.value;
}

}  // namespace kav
