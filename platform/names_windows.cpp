/*
 * Turns a name's bytes into wide characters, and those into UTF-8. Each conversion asks the system
 * twice, first for the length and then to fill a string of that size.
 */
#include <windows.h>

#include "platform/names.h"
#include "platform/names_windows.h"

namespace tint {

std::wstring fromFileApiBytes(const std::string& name) {
  if (name.empty()) return std::wstring();
  const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  // Given an explicit size, the call counts no terminating zero.
  const int length = MultiByteToWideChar(codePage, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  return wide;
}

std::string fileNameInUtf8(const std::string& name) {
  const std::wstring wide = fromFileApiBytes(name);
  // Reached by an empty name as well as an unreadable one.
  if (wide.empty()) return name;
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return name;
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace tint
