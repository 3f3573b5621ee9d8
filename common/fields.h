#pragma once
// The coding of fixed-layout fields in records, headers and streams: single bytes, 16-bit
// integers (two's complement, low byte first), 4-byte reals (Microsoft Binary Format,
// common/mbf.h) and texts padded with NUL bytes. The readers take positions counted from 1,
// except Int16At (an offset from 0); bytes past the end of the string read as 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/mbf.h"

namespace kav {

// Writing.
std::string NulBytes(int n);                       // n NUL bytes: gaps and padding
std::string ByteText(int v);                       // the low 8 bits of v as one byte
std::string Int16Bytes(long long v);               // the low 16 bits of v, low byte first
std::string FixedText(std::string_view s, int n);  // s cut or padded with NULs to n bytes
// Lays bytes over s from position p; s never changes its length (bytes past its end are dropped).
void LayBytes(std::string& s, long long p, std::string_view bytes);

// Reading.
int ByteAt(std::string_view s, int p);
std::int16_t IntAt(std::string_view s, int p);
std::int16_t Int16At(std::string_view s, std::size_t index0);
float RealAt(std::string_view s, int p);
// Up to n bytes from p, cut at the first NUL, trailing blanks removed.
std::string TextAt(std::string_view s, int p, int n);

// The same readers on the record buffer (ctx.record). Named by the design, called by no program
// (the programs read their records as strings with the readers above): kept for the test that
// documents them.
int RecordByte(const Context& ctx, int p);
int RecordOffsetByte(const Context& ctx, int p);
std::int16_t RecordInt(const Context& ctx, int p);
float RecordReal(const Context& ctx, int p);
std::string RecordText(const Context& ctx, int p, int n);

}  // namespace kav
