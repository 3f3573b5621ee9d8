// Numbers as the programs read and write them: any real as text (as BASIC prints it, in plain
// digits, for a field width and decimals, as a whole number), and any typed text read as a
// number entry, a number at a position, a code sequence, a fitted text and a check of allowed
// characters.
//
// Input: a settings byte (bit 0 lookalike letters read as digits, bit 1 grouping commas), a
// 4-byte IEEE real, a 16-bit width, a signed byte of decimals, a byte of start position, then
// the text; the text after a first NUL is the set of allowed characters.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/mbf.h"
#include "common/numtext.h"
#include "fuzz/fuzz_check.h"
#include "input/gutlpkg.h"

namespace {

using namespace kav;

// A printed number read back: within what 7 significant digits hold.
void ReadsBack(const std::string& text, float v) {
  if (!std::isfinite(v) || text.empty()) return;
  char* end = nullptr;
  const double back = std::strtod(text.c_str(), &end);
  KAV_FUZZ_CHECK(end != text.c_str());
  const double exact = static_cast<double>(v);
  if (!(std::fabs(back - exact) <= 1e-6 * std::fabs(exact) + 1e-38))
    std::fprintf(stderr, "%.9g printed as \"%s\"\n", exact, text.c_str());
  KAV_FUZZ_CHECK(std::fabs(back - exact) <= 1e-6 * std::fabs(exact) + 1e-38);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  NumberSettings num;
  num.lookalikes = (data[0] & 1) != 0;
  num.grouping = (data[0] & 2) != 0;
  float v = 0;
  std::memcpy(&v, data + 1, 4);
  const int width = static_cast<std::int16_t>(data[5] | (data[6] << 8));
  const int decimals = static_cast<std::int8_t>(data[7]);
  const int position = data[8];
  const std::string_view rest(reinterpret_cast<const char*>(data + 9), size - 9);
  const std::size_t nul = rest.find('\0');
  const std::string_view text = rest.substr(0, nul);
  const std::string_view allowed = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

  // Numbers as text.
  const std::string basic = BasicStr(v);
  KAV_FUZZ_CHECK(!basic.empty() && basic.size() <= 16);
  ReadsBack(basic, v);
  KAV_FUZZ_CHECK(BareNumber(v) == (basic[0] == ' ' ? basic.substr(1) : basic));
  const std::string plain = PlainNumberText(v);
  ReadsBack(plain, StorableReal(v));  // plain digits are of the value as a 4-byte real holds it
  const std::string whole = WholeText(static_cast<double>(v) * 1000.0);
  KAV_FUZZ_CHECK(!whole.empty() && whole.size() <= 21);
  const std::string field = NumberText(v, static_cast<float>(width % 100), static_cast<float>(decimals % 12));
  KAV_FUZZ_CHECK(field.size() <= 400);

  // Typed text as numbers.
  const NumberEntry entry = ReadNumberEntry(text, static_cast<float>(decimals), num);
  KAV_FUZZ_CHECK(entry.status.ok() || entry.value == 0);
  if (const auto at = NumberAt(text, position, num)) {
    KAV_FUZZ_CHECK(at->next > position && at->next <= static_cast<int>(text.size()) + 1);
    KAV_FUZZ_CHECK(at->value >= 0 || std::isnan(at->value));
  }
  std::string bytes;
  if (CodeSequenceBytes(text, num, bytes).ok()) {
    // The codes written out read back as the same bytes.
    std::string again;
    const std::string codes = CodeSequenceText(bytes);
    KAV_FUZZ_CHECK(CodeSequenceBytes(codes, num, again).ok());
    KAV_FUZZ_CHECK(again == bytes);
  } else {
    KAV_FUZZ_CHECK(bytes.empty());
  }
  const int fit = width % 300;
  const std::string fitted = JustifiedText(text, fit, '*');
  KAV_FUZZ_CHECK(fit == 0 ? fitted == text : fitted.size() == static_cast<std::size_t>(std::abs(fit)));
  const std::string refused = RefusedCharacters(text, allowed);
  KAV_FUZZ_CHECK(AllowedCharactersCheck(text, allowed).ok() == refused.empty());
  WithDigitLookalikesFixed(std::string(text), num);
  return 0;
}
