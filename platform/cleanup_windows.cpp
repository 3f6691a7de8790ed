// Console clean-up on Windows. The handler marks each temporary for
// deletion (it was opened with FILE_SHARE_DELETE, so that works while it is
// open; it vanishes when the process ends and closes it) and returns FALSE,
// so the default handler then ends the process as the event would have
// ended it.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/cleanup_windows.h"
#include "platform/process.h"

namespace tint {

namespace {

std::vector<const std::wstring*>& temporaries() {
  static std::vector<const std::wstring*> list;
  return list;
}

BOOL WINAPI removeTemporaries(DWORD /*event*/) {
  const std::lock_guard<std::mutex> guard(temporariesLock());
  for (const std::wstring* path : temporaries()) DeleteFileW(path->c_str());
  return FALSE;
}

}  // namespace

void removeTemporariesOnEnd() noexcept {
  static const bool installed = [] {
    // A process started with Ctrl-C ignored gets no CTRL_C_EVENT at all, so
    // that choice of the caller stays as it is.
    SetConsoleCtrlHandler(removeTemporaries, TRUE);
    return true;
  }();
  (void)installed;
}

std::mutex& temporariesLock() {
  static std::mutex lock;
  return lock;
}

void rememberTemporary(const std::wstring* path) { temporaries().push_back(path); }

void forgetTemporaryLocked(const std::wstring* path) {
  auto& list = temporaries();
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

void forgetTemporary(const std::wstring* path) {
  const std::lock_guard<std::mutex> guard(temporariesLock());
  forgetTemporaryLocked(path);
}

}  // namespace tint
