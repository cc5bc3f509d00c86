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

// The Startup batch file's bytes for exePath, as cmd reads them in the code
// page: the text in that code page when every character of it has a form of
// its own there; else the same text around the path's short 8.3 form, when
// that is pure ASCII; else an error that says why and what to do.
result<std::string> startupBatchBytes(const std::string& exePath, unsigned codePage);

}  // namespace konsol
