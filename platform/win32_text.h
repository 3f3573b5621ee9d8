#pragma once
// Text of the Win32 API for the Windows host files: the UTF-16 of Windows and the UTF-8 that the
// rest of the program keeps host names and values in.
#include <string>
#include <string_view>

namespace kav::platform {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace kav::platform
