#pragma once
// Colour files (.COL) and the built-in monochrome and colour sets.
//
// A colour file is a text file of 61 lines, each ended by CR LF: the header line
// "KAVENDRIAL COLORS V3.0", then colour table entries 1-60, one a line, each written as a blank
// (a minus sign for a negative value), the digits and a blank. When read, the first item is
// taken as the header and not checked; then 60 numbers are read in free form (separated by
// blanks, commas or line ends).
//
// Everything here works on the colour table of the user file, Settings(ctx).colours (entries
// 1-60); the editor keeps its own copy of the values it shows.
// None of them ends the program: a colour file that cannot be read or written gives false.
#include <span>
#include <string>
#include <string_view>

#include "common/context.h"

namespace kav {

inline constexpr const char* kColourFileHeader = "KAVENDRIAL COLORS V3.0";
inline constexpr const char* kMonochromeFileName = "MONO.COL";
inline constexpr const char* kColourFileName = "COLOR.COL";
constexpr int kBuiltInColourCount = 36;  // the built-in sets give entries 1-36

// Entries 1-36 of the built-in monochrome set, in order.
// Named by the design, called by no program: kept for the test that documents it.
std::span<const int, kBuiltInColourCount> MonochromeSet();

// Upper case, leading and trailing blanks removed, and ".COL" appended when the name holds no ".".
std::string NormaliseColourFileName(std::string_view name);

// Normalises the name (the caller gets it back normalised) and reads the colour file into
// colour table entries 1-60. Returns false when the file is missing or unreadable, or holds
// fewer than 60 usable numbers; the colour table is then left as it was.
bool LoadColourFile(Context& ctx, std::string& name);

// Normalises the name and writes colour table entries 1-60 as a colour file, replacing any
// file of that name. Returns false when the file cannot be written (an old file then stays).
bool SaveColourFile(Context& ctx, std::string& name);

// Loads prefix + "MONO.COL" or prefix + "COLOR.COL" (prefix: a drive or directory prefix such
// as "C:\KAV20\", or empty for the current directory); when that fails, colour table entries
// 1-36 are set from the built-in set and entries 37-60 stay as they were.
void LoadMonochromeColours(Context& ctx, const std::string& prefix);
void LoadColourColours(Context& ctx, const std::string& prefix);

}  // namespace kav
