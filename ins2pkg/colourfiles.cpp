// Colour files and the built-in colour sets.
#include "ins2pkg/colourfiles.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/mbf.h"
#include "common/numtext.h"
#include "common/text.h"
#include "platform/dosfs.h"
#include "settings/settings.h"

namespace kav {
namespace {

constexpr std::array<int, kBuiltInColourCount> kMonochrome{
    7, 15, 7, 7, 7, 7, 7, 240, 112, 7, 15, 112, 135, 112, 7, 135, 15, 112,
    7, 7, 7, 135, 7, 15, 7, 15, 7, 15, 112, 135, 7, 7, 112, 15, 112, 7};
constexpr std::array<int, kBuiltInColourCount> kColour{
    1, 10, 3, 4, 5, 14, 7, 199, 112, 23, 22, 112, 151, 71, 23, 225, 15, 96,
    40, 6, 7, 132, 2, 10, 6, 15, 14, 15, 96, 135, 7, 7, 112, 13, 112, 7};

// The largest colour value a file may hold: the user file keeps each entry in one byte (a
// negative value as its absolute value), so anything beyond would be stored as another colour.
constexpr int kLargestColour = 255;

using ColourTable = std::array<int, kColourCount + 1>;

// Reads the items of a colour file the way sequential input reads them: the header as one
// text item (up to a comma or a line end), then numbers separated by blanks, commas or line
// ends. A Ctrl-Z ends the file, as it does a DOS text file.
class ColourFileReader {
 public:
  explicit ColourFileReader(std::string_view bytes) : text_(bytes.substr(0, bytes.find('\x1a'))) {}

  bool readHeader() {
    skip(" \t\r\n");
    if (pos_ >= text_.size()) return false;
    while (pos_ < text_.size() && !Contains(",\r\n", text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
    return true;
  }

  // The next number, rounded to an integer; nullopt at the end of the file or when the item
  // is not a number of the colour range.
  std::optional<int> readColour() {
    skip(kSeparators);
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !Contains(kSeparators, text_[pos_])) ++pos_;
    return ColourOf(text_.substr(start, pos_ - start));
  }

 private:
  static constexpr const char* kSeparators = " \t\r\n,";

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  void skip(std::string_view set) {
    while (pos_ < text_.size() && Contains(set, text_[pos_])) ++pos_;
  }

  // A sign, digits and at most one point; anything else is not a colour value.
  static std::optional<int> ColourOf(std::string_view item) {
    std::size_t i = 0;
    if (i < item.size() && (item[i] == '-' || item[i] == '+')) ++i;
    bool digits = false;
    bool point = false;
    for (std::size_t j = i; j < item.size(); ++j) {
      if (IsDigit(item[j])) {
        digits = true;
      } else if (item[j] == '.' && !point) {
        point = true;
      } else {
        return std::nullopt;
      }
    }
    if (!digits || item.size() - i > 12) return std::nullopt;
    const double v = RoundHalfAway(std::strtod(std::string(item).c_str(), nullptr));
    if (v < -kLargestColour || v > kLargestColour) return std::nullopt;
    return static_cast<int>(v);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

void LoadBuiltInSet(Context& ctx, std::span<const int, kBuiltInColourCount> set) {
  ColourTable& table = Settings(ctx).colours;
  for (int i = 0; i < kBuiltInColourCount; ++i) {
    table[static_cast<std::size_t>(i + 1)] = set[static_cast<std::size_t>(i)];
  }
}

}  // namespace

std::span<const int, kBuiltInColourCount> MonochromeSet() { return kMonochrome; }

std::string NormaliseColourFileName(std::string_view name) {
  std::string out = UpperCaseAscii(TrimTypedBlanks(name));
  if (out.find('.') == std::string::npos) out += ".COL";
  return out;
}

bool LoadColourFile(Context& ctx, std::string& name) {
  name = NormaliseColourFileName(name);
  // The header and the colours, each on a line of its own, fit well within this; a longer file
  // is read only that far (its start is all the reader takes).
  constexpr std::size_t kMostRead = 64 * 1024;
  std::string bytes;
  if (ctx.dos->readText(name, bytes, kMostRead) != platform::FsError::None) return false;
  ColourFileReader reader(bytes);
  if (!reader.readHeader()) return false;
  // Read into a copy: a file that breaks off part way changes nothing.
  ColourTable read = Settings(ctx).colours;
  for (int i = 1; i <= kColourCount; ++i) {
    const std::optional<int> v = reader.readColour();
    if (!v) return false;
    read[static_cast<std::size_t>(i)] = *v;
  }
  Settings(ctx).colours = read;
  return true;
}

bool SaveColourFile(Context& ctx, std::string& name) {
  name = NormaliseColourFileName(name);
  const ColourTable& table = Settings(ctx).colours;
  std::string bytes = std::string(kColourFileHeader) + "\r\n";
  for (int i = 1; i <= kColourCount; ++i) {
    bytes += NumItem(static_cast<float>(table[static_cast<std::size_t>(i)])) + "\r\n";
  }
  // Written whole or not at all, so that a full or protected disk keeps the old file.
  return ctx.dos->writeFileAtomically(name, bytes) == platform::FsError::None;
}

void LoadMonochromeColours(Context& ctx, const std::string& prefix) {
  std::string name = prefix + kMonochromeFileName;
  if (!LoadColourFile(ctx, name)) LoadBuiltInSet(ctx, kMonochrome);
}

void LoadColourColours(Context& ctx, const std::string& prefix) {
  std::string name = prefix + kColourFileName;
  if (!LoadColourFile(ctx, name)) LoadBuiltInSet(ctx, kColour);
}

}  // namespace kav
