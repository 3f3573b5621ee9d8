#pragma once
// The typespec routines as the design names them, one-line adapters over the Typespecs members
// (input/vfmtpkg.h) on the shared values: ParseTypespec reads the typespec in the record buffer
// into the shared field description; PrepareFieldType completes it; ValidateEntry checks the
// answer in the record buffer against it, leaving the stored value in the record buffer (and the
// number in the value register). A refusal sets the error code and message; none ends the
// program.
#include "common/context.h"

namespace kav {

void ParseTypespec(Context& ctx);
void PrepareFieldType(Context& ctx);
void ValidateEntry(Context& ctx);

}  // namespace kav
