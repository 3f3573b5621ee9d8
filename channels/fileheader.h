#pragma once
// File headers and record conversions: the header check run on every found file opened through
// a channel, the before-close step that writes changed header counters back, and the conversion
// steps of the record formats (the old record layouts).
// Shared values: the header checks load keep entries and, for the master, the division, item and
// usable item counts of ctx.validation; the conversions work on the keep table (from
// ctx.keep.base) and a record given. None touches the error code and message.
// Ending: none of these ends the program. A wrong header, a counter or a converted value that
// does not fit is a Status of kind BadData (ended on whatever the error-return switch); a failed
// read or write is the file layer's status. The register routines of
// channels/fileheader_registers.h and ConvertRecord (channels/packpkg_registers.h) apply them.
#include <string>

#include "common/context.h"
#include "common/status.h"

namespace kav {

// Checks the header of file number f, open on its channel, and loads its values into the keep
// table; name is the file's name in the messages.
[[nodiscard]] Status CheckHeader(Context& ctx, int f, const std::string& name);
// For file number f, still open on its channel: writes a header counter that differs from its
// loaded copy back into the header record (name as for CheckHeader).
[[nodiscard]] Status WriteBackCounters(Context& ctx, int f, const std::string& name);

// Record conversions of the record formats (keep entries counted from ctx.keep.base).

// Codes 1, 3, 4, 5 act on a read, codes 1 and 3 on a write (changing the record `pack`).
[[nodiscard]] Status ConvertedRecord(Context& ctx, std::string& pack, int code, bool writing);
// Clears a from/to range selection that exceeds the smaller of absolute keep entries limitA and
// limitB, and sets the flag entry to 1 when the range selects less than everything.
void ClampRange(Context& ctx, int from, int to, int lowest, int limitA, int limitB, int flag,
                int toAll);

}  // namespace kav
