#pragma once
// Code page 437, the character set of the screen model: the glyph each byte shows.
#include <string>

namespace kav::platform {

// Appends the glyph of the byte as UTF-8 (control bytes as their symbols, 127 as a house).
void AppendGlyph(std::string& out, unsigned char ch);

}  // namespace kav::platform
