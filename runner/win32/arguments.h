#pragma once

// The command line as the application sees it: the arguments after the program path, UTF-8.

#include <string>
#include <vector>

namespace dm::win32 {

// UTF-16 to UTF-8; text that is not valid UTF-16 (a lone surrogate) or is empty gives "".
std::string Utf8FromUtf16(const wchar_t* text);
std::wstring Utf16FromUtf8(const std::string& text);

// The process's command line split the Windows way, without the program path.
std::vector<std::string> GetCommandLineArguments();

}  // namespace dm::win32
