#pragma once
// The typespec language and field validation: ParseTypespec turns the typespec in the record
// buffer into the shared field description; ValidateEntry checks the answer in the record
// buffer against it, leaving the stored value in the record buffer, or an error code and message.
#include "common/context.h"

namespace kav {

void InitTypespecTables(Context& ctx);
void InitTypespecLimits(Context& ctx);
void ParseTypespec(Context& ctx);
void PrepareFieldType(Context& ctx);
void ValidateEntry(Context& ctx);

}  // namespace kav
