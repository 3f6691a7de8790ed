#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace tint {

namespace {

HANDLE console() {
  // A console, not any character device: NUL is one too.
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(error, &mode) != 0 ? error : nullptr;
}

}  // namespace

bool standardErrorIsTerminal() noexcept { return console() != nullptr; }

void writeTextLine(std::initializer_list<std::string_view> parts) noexcept {
  // On a console, the characters themselves: UTF-8 bytes would show as the
  // console's code page reads them (932 on a Japanese system).
  if (const HANDLE error = console()) {
    wchar_t line[4096];
    int used = 0;
    bool whole = true;
    for (const std::string_view part : parts) {
      if (part.empty()) continue;
      const int room = static_cast<int>(sizeof line / sizeof line[0]) - 2 - used;
      const int got = MultiByteToWideChar(CP_UTF8, 0, part.data(), static_cast<int>(part.size()), line + used, room);
      if (got <= 0) {
        whole = false;  // longer than the room here, or no UTF-8: the bytes then
        break;
      }
      used += got;
    }
    if (whole) {
      line[used++] = L'\r';
      line[used++] = L'\n';
      std::fflush(stderr);
      DWORD written = 0;
      WriteConsoleW(error, line, static_cast<DWORD>(used), &written, nullptr);
      return;
    }
  }
  for (const std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace tint
