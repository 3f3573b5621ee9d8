#pragma once
// Readers and writers of the keep table (ctx.keep): reals, 16-bit values and texts by absolute
// entry or relative to the keep base, and the option switches. Entries out of range read as
// empty and are not written.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/context.h"

namespace kav {

float KeepReal(const Context& ctx, int n);
float KeepRealRel(const Context& ctx, int j);
std::int16_t KeepInt(const Context& ctx, int n);
// Stores a real into absolute entry n (ignored when out of range; returns false then).
bool SetKeepReal(Context& ctx, int n, float v);
bool SetKeepText(Context& ctx, int n, std::string_view bytes);

// Named by the design, called by no program: kept for the tests that document them.
bool OptionOn(const Context& ctx, float x);  // option x is on (option 0 always is)
std::int16_t KeepIntRel(const Context& ctx, int j);
std::string* KeepRef(Context& ctx, int j);  // entry j + base; nullptr when out of range

}  // namespace kav
