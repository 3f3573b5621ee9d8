/*
 * Trims, reshapes and tests strings byte by byte, with no locale and no shared state. The trimmers
 * that cut only the ends return views into the caller's text, so a result is valid only as long as
 * that text; the functions that return a string build a new one. IsBlankCharacter alone defines
 * the typed blanks, and the abort test goes through UpperCaseAscii, so a change to either reaches
 * the functions built on it.
 */
#include "common/text.h"

namespace kav {

// Trimmers.

bool IsBlankCharacter(char c) { return c == ' ' || c == '\0' || c == '\t'; }

std::string_view TrimTypedBlanks(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsBlankCharacter(s[b])) ++b;
  return TrimTrailingTypedBlanks(s.substr(b));
}

std::string_view TrimTrailingTypedBlanks(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsBlankCharacter(s[e - 1])) --e;
  return s.substr(0, e);
}

std::string_view TrimBlanksAndTabs(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // A character was found from the front, so the search from the back finds one too and needs no
  // check.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string WithoutTypedBlanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!IsBlankCharacter(c)) out += c;
  }
  return out;
}

std::string_view TrimTrailingSpaces(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

// Text shaping.

std::string CollapseBlanks(std::string_view s) {
  // The last character written decides, so a leading or trailing run leaves one blank; tabs are
  // not collapsed.
  std::string out;
  for (char c : s)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

std::string UpperCaseAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string OverlayLeft(std::string_view templ, std::string_view s) {
  std::string out(s);
  if (s.size() < templ.size()) out += templ.substr(s.size());
  return out;
}

std::string OverlayRight(std::string_view templ, std::string_view s) {
  std::string out;
  if (s.size() < templ.size()) out = templ.substr(0, templ.size() - s.size());
  return out + std::string(s);
}

std::string OverlayCentre(std::string_view templ, std::string_view s) {
  // For a template of nine and a text of two, d is 7: three characters are kept on the left and
  // four on the right.
  const long d = static_cast<long>(templ.size()) - static_cast<long>(s.size());
  if (d <= 0) return std::string(s);
  const auto left = static_cast<std::size_t>(d / 2);
  const auto right = static_cast<std::size_t>(d - d / 2);  // the odd character goes right
  return std::string(templ.substr(0, left)) + std::string(s) +
         std::string(templ.substr(templ.size() - right));
}

bool IsYes(std::string_view s) { return s.empty() || s == "Y" || s == "YE" || s == "YES"; }

bool IsAbort(std::string_view answer) { return UpperCaseAscii(answer) == "ABORT"; }

}  // namespace kav
