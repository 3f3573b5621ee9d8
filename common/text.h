#pragma once
// Text helpers on plain strings: the trimmers, one per set of blank characters, upper case,
// blank collapsing, template overlays and the yes test. They touch no shared value.
#include <string>
#include <string_view>

namespace kav {

// Trimmers, one per set of blank characters: the typed blanks (blank, NUL and tab, what answers
// are trimmed of), blanks and tabs (lines read at the update dialogues), and blanks alone.
bool IsBlankCharacter(char c);  // a typed blank
std::string_view TrimTypedBlanks(std::string_view s);
std::string_view TrimTrailingTypedBlanks(std::string_view s);
std::string_view TrimBlanksAndTabs(std::string_view s);
std::string_view TrimTrailingSpaces(std::string_view s);
std::string WithoutTypedBlanks(std::string_view s);  // every typed blank removed

// Whether s holds the character or the text.
inline bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }
inline bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Text shaping.
std::string UpperCaseAscii(std::string_view s);  // a-z to A-Z, other bytes as they are
bool IsYes(std::string_view s);
// Whether an answer is ABORT, in any case. Each question drops its own set of blanks first, or
// none: the prompts, the installation and the CONFIG.SYS fix trim their answers of the typed
// blanks, the update dialogues of blanks and tabs; the disk check and the installation lock take
// the line as typed.
bool IsAbort(std::string_view answer);

// Named by the design, called by no program: kept for the tests that document them.
std::string CollapseBlanks(std::string_view s);
std::string OverlayLeft(std::string_view templ, std::string_view s);
std::string OverlayRight(std::string_view templ, std::string_view s);
std::string OverlayCentre(std::string_view templ, std::string_view s);

}  // namespace kav
