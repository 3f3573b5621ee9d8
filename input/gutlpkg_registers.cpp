// The number, text and code-sequence routines on the shared working values.
#include "input/gutlpkg_registers.h"

#include <optional>
#include <string>
#include <utility>

#include "common/mbf.h"
#include "common/numtext.h"
#include "common/text.h"
#include "input/gutlpkg.h"
#include "input/refusals.h"

namespace kav {

void TrimBlanks(Context& ctx) { ctx.record = std::string(TrimTypedBlanks(ctx.record)); }

// Cutting the buffer to the trimmed length is enough, since trimming the end leaves the start in
// place.
void TrimTrailingBlanks(Context& ctx) { ctx.record.resize(TrimTrailingTypedBlanks(ctx.record).size()); }

void RemoveBlanks(Context& ctx) { ctx.record = WithoutTypedBlanks(ctx.record); }

void UpperCaseText(Context& ctx) { ctx.record = UpperCaseAscii(ctx.record); }

void FixDigitLookalikes(Context& ctx, std::string& text) { text = WithDigitLookalikesFixed(std::move(text), ctx.num); }

void ReportIllegalEntry(Context& ctx) { refusal::ShowRefusal(ctx, IllegalEntry()); }

// The record gets the cleaned text even when the entry is refused, and the value register then
// gets 0. An accepted entry sets the error code to 0 but leaves the old error message.
void ParseNumberEntry(Context& ctx, float decimals) {
  NumberEntry entry = ReadNumberEntry(ctx.record, decimals, ctx.num);
  ctx.record = std::move(entry.text);
  ctx.value = entry.value;
  refusal::ShowRefusal(ctx, entry.status);
}

// Moves the scan position past each number, so repeated calls walk through the record; the caller
// steps over separators itself. On a refusal the value and the position stay as they were.
void ReadNumberAt(Context& ctx) {
  const std::optional<ScannedNumber> n = NumberAt(ctx.record, ctx.num.scanPosition, ctx.num);
  if (!n) {
    ReportIllegalEntry(ctx);
    return;
  }
  ctx.value = n->value;
  ctx.num.scanPosition = n->next;
  ctx.errorCode = 0;
}

void FormatNumber(Context& ctx, float width, float decimals) {
  ctx.record = NumberText(ctx.value, width, decimals);
}

void JustifyText(Context& ctx, float width) {
  // The added blank keeps front() valid when fill is empty and makes a blank the default. The next
  // line stores the one character used back into the settings.
  const char fill = (ctx.num.fill + " ").front();
  ctx.num.fill = std::string(1, fill);
  ctx.record = JustifiedText(ctx.record, RoundToCount(width), fill);
}

void CheckAllowedCharacters(Context& ctx, const std::string& allowed) {
  // An accepted text leaves the error code as it was.
  if (const Status s = AllowedCharactersCheck(ctx.record, allowed); !s.ok()) refusal::ShowRefusal(ctx, s);
}

void ParseCodeSequence(Context& ctx) {
  // The bytes go to a string of their own because CodeSequenceBytes clears its output first, which
  // would wipe the record it is still to read.
  std::string bytes;
  const Status s = CodeSequenceBytes(ctx.record, ctx.num, bytes);
  ctx.record = std::move(bytes);  // empty when refused
  refusal::ShowRefusal(ctx, s);
}

void CodeSequenceToText(Context& ctx) {
  ctx.record = CodeSequenceText(ctx.record);
  ctx.errorCode = 0;
}

}  // namespace kav
