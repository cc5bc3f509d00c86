// Windows-only helpers shared by the Windows files of the platform layer, the
// WinHTTP client and the Windows tests. No Windows header is needed here.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace konsol {

// UTF-8 to UTF-16 and back, for every call that takes or gives a text.
// Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's message for a last-error code (an error even for code 0).
error windowsError(unsigned long code);

}  // namespace konsol
