#pragma once
// Numbers as BASIC prints them (STR$ of a single-precision value).
#include <string>

namespace kav {

// STR$ of a single: leading blank for >= 0 ("-" for negative), at most 7 significant digits,
// no "0" before the point, E notation for large and small values. Exact ties at the 7th digit
// round half away from zero.
std::string BasicStr(float v);

// A number joined into a message: BasicStr (one leading blank when >= 0, "-" when negative).
inline std::string NumText(float v) { return BasicStr(v); }

// A number printed as an item of its own: BasicStr plus one trailing blank.
inline std::string NumItem(float v) { return BasicStr(v) + " "; }

}  // namespace kav
