#pragma once
// A count in digits with a comma between groups of three (2,304): how both programs print a
// number of bytes, of memory, free space or a file's length.
#include <cstdint>
#include <string>

namespace kav::platform {

inline std::string GroupedDigits(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace kav::platform
