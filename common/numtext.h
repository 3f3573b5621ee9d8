#pragma once
// Numbers as text, in one place: as BASIC prints them (STR$ of a single-precision value), joined
// into messages, and written out in plain digits for fields of a given width and decimals. They
// touch no shared value.
#include <cstdint>
#include <string>

#include "platform/digits.h"

namespace kav {

// STR$ of a single: leading blank for >= 0 ("-" for negative), at most 7 significant digits,
// no "0" before the point, E notation for large and small values. Exact ties at the 7th digit
// round half away from zero.
std::string BasicStr(float v);

// A number joined into a message: BasicStr (one leading blank when >= 0, "-" when negative).
inline std::string NumText(float v) { return BasicStr(v); }

// A number printed as an item of its own: BasicStr plus one trailing blank.
inline std::string NumItem(float v) { return BasicStr(v) + " "; }

// BasicStr without its leading blank.
std::string BareNumber(float v);

// A whole number joined into a message: one leading blank, or "-" when negative (NaN is 0; the
// value is held within +-1e18).
std::string WholeText(double n);

// The 7-significant-digit text of a real written out in plain digits (no exponent form, "0"
// before a leading point), with "-" in front of a negative value and no leading blank.
std::string PlainNumberText(float v);

// The text FormatNumber gives for a value, width and decimals (decimals < 0: that many
// significant digits); "*" x width when the whole part does not fit.
std::string NumberText(float value, float width, float decimals);

// A count in digits with a comma between groups of three (2,304), as the messages about file
// lengths give it.
using platform::GroupedDigits;

}  // namespace kav
