// ParseTypespec and ValidateEntry on an arbitrary typespec and answer, under settings taken
// from the input (date order, money decimals, currency placement, division and item counts).
//
// Input: a settings byte, the typespec, the part separator, the answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_env.h"
#include "input/vfmtpkg.h"
#include "input/vfmtpkg_registers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kav;
  if (size < 1) return 0;
  const int s = data[0];
  const auto parts = fuzz::SplitParts(data + 1, size - 1, 2);

  fuzz::Program p;
  Context& ctx = p.ctx;
  ctx.validation.dateOrder = s & 1;
  ctx.validation.moneyDecimals = (s >> 1) & 3;
  ctx.validation.symbolAfter = (s >> 3) & 1;
  ctx.validation.symbolBlanks = (s >> 4) & 1;
  ctx.validation.divisionCount = 1 + ((s >> 5) & 3) * 33;
  ctx.validation.usableItemCount = 1 + ((s >> 7) & 1) * 998;
  ctx.validation.itemCount = ctx.validation.usableItemCount;
  if (s & 0x40) ctx.validation.dateSeparator = "-";

  fuzz::Run(ctx, [&] {
    ctx.record = parts[0];
    ParseTypespec(ctx);
    ctx.record = parts[1];
    ValidateEntry(ctx);
  });
  return 0;
}
