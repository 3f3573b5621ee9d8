/*
 * Converts between values and the fixed byte layout of records: 16-bit integers with the low byte
 * first, 4-byte MBF reals and padded text. Positions count from 1, except in Int16At, whose index
 * starts at 0. IntAt and RealAt go through ByteAt, which gives 0 outside the string, so a record
 * that is too short reads as zeros.
 */
#include "common/fields.h"

#include "common/text.h"

namespace kav {

std::string NulBytes(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), '\0'); }

std::string ByteText(int v) { return std::string(1, static_cast<char>(static_cast<unsigned char>(v))); }

std::string Int16Bytes(long long v) {
  // Keeps the low 16 bits without a range check: -300 becomes the bytes D4 FE.
  const auto u = static_cast<std::uint16_t>(v);
  std::string out(2, '\0');
  out[0] = static_cast<char>(u & 0xFFu);
  out[1] = static_cast<char>(u >> 8);
  return out;
}

std::string FixedText(std::string_view s, int n) {
  if (n <= 0) return {};
  const auto w = static_cast<std::size_t>(n);
  std::string out(s.substr(0, w));
  out.resize(w, '\0');
  return out;
}

// Never lengthens s; bytes falling outside are dropped. With p = 0, "AB" loses the "A" and puts
// "B" in the first byte.
void LayBytes(std::string& s, long long p, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const long long at = p - 1 + static_cast<long long>(i);
    if (at >= static_cast<long long>(s.size())) return;
    if (at >= 0) s[static_cast<std::size_t>(at)] = bytes[i];
  }
}

int ByteAt(std::string_view s, int p) {
  if (p < 1 || static_cast<std::size_t>(p) > s.size()) return 0;
  return static_cast<unsigned char>(s[static_cast<std::size_t>(p - 1)]);
}

std::int16_t IntAt(std::string_view s, int p) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(ByteAt(s, p) | (ByteAt(s, p + 1) << 8)));
}

std::int16_t Int16At(std::string_view s, std::size_t index0) {
  const auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned lo = byte(index0);
  // The comparison fails only when index0 + 1 wraps round to 0, which would otherwise read the
  // first byte.
  const unsigned hi = index0 + 1 > index0 ? byte(index0 + 1) : 0u;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

float RealAt(std::string_view s, int p) {
  std::string four(4, '\0');
  for (int i = 0; i < 4; ++i) four[static_cast<std::size_t>(i)] = static_cast<char>(ByteAt(s, p + i));
  return MbfToFloat(four);
}

std::string TextAt(std::string_view s, int p, int n) {
  if (p < 1 || n <= 0 || static_cast<std::size_t>(p) > s.size()) return {};
  std::string_view t = s.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n));
  // The cut at the first zero byte comes before the trimming, so blanks in front of the padding go
  // too.
  t = t.substr(0, t.find('\0'));
  return std::string(TrimTrailingSpaces(t));
}

int RecordByte(const Context& ctx, int p) { return ByteAt(ctx.record, p); }
// Byte 133 gives 5; a position past the record gives -128.
int RecordOffsetByte(const Context& ctx, int p) { return RecordByte(ctx, p) - 128; }

std::int16_t RecordInt(const Context& ctx, int p) { return IntAt(ctx.record, p); }

float RecordReal(const Context& ctx, int p) { return RealAt(ctx.record, p); }

std::string RecordText(const Context& ctx, int p, int n) { return TextAt(ctx.record, p, n); }

}  // namespace kav
