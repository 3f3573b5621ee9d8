// The typespec routines on the shared values: each clears the error code and message, then
// leaves the refusal there.
#include "input/vfmtpkg_registers.h"

#include "common/mbf.h"
#include "input/refusals.h"
#include "input/vfmtpkg.h"

namespace kav {

void ParseTypespec(Context& ctx) {
  ctx.errorCode = 0;
  ctx.errorMessage.clear();
  refusal::ShowRefusal(ctx, TypespecsOf(ctx).read(ctx.record, ctx.field));
}

void PrepareFieldType(Context& ctx) { TypespecsOf(ctx).complete(ctx.field, ctx.num.defaultDigits); }

void ValidateEntry(Context& ctx) {
  ctx.errorCode = 0;
  ctx.errorMessage.clear();
  PrepareFieldType(ctx);
  const CheckedAnswer a = TypespecsOf(ctx).check(ctx.record, ctx.field, ctx.validation, ctx.num);
  if (a.value) ctx.value = *a.value;
  ctx.record = a.stored;
  // A number type refused by its check (not by the width) leaves the value register's 4-byte
  // real in the record buffer, whatever the check got to.
  if (a.storesNumber && !a.status.ok() && a.status.number != refusal::kTooLong) ctx.record = FloatToMbf(ctx.value);
  refusal::ShowRefusal(ctx, a.status);
}

}  // namespace kav
