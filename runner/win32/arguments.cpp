/*
 * Converts text between the UTF-16 of the Windows API and the UTF-8 used by the rest of the
 * program, and builds the argument list from the process command line with the first of these
 * conversions.
 */
#include "arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

namespace dm::win32 {

std::string Utf8FromUtf16(const wchar_t* text) {
  if (!text) return {};
  // With length -1 the count includes the terminator: "Hi" gives 3, empty text 1 and a failure 0.
  const int withNul = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (withNul <= 1) return {};
  std::string utf8(std::size_t(withNul), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), withNul, nullptr, nullptr) !=
      withNul)
    return {};
  utf8.resize(std::size_t(withNul - 1));
  return utf8;
}

std::wstring Utf16FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  // The explicit length means no terminator is counted or written.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring utf16(std::size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), utf16.data(), length);
  return utf16;
}

std::vector<std::string> GetCommandLineArguments() {
  struct LocalFreeDeleter {
    void operator()(LPWSTR* list) const { LocalFree(list); }
  };
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreeDeleter> list(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!list) return {};
  std::vector<std::string> arguments;
  // An argument that cannot be converted becomes "" and keeps its place.
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromUtf16(list.get()[i]));
  return arguments;
}

}  // namespace dm::win32
