// The temporaries that a console event removes, once the program has asked
// for that (removeTemporariesOnEnd(), process.h).
//
// Windows runs a control handler on a thread of its own, so the list is
// guarded by a lock, which the output also holds wherever the handler must
// wait: while a temporary is made and remembered, while it becomes the
// target, while a target is part old, part new.
#pragma once

#include <mutex>
#include <string>

namespace tint {

std::mutex& temporariesLock();

// Remembers the temporary at `path` (which must stay where it is until it
// is forgotten). Call with temporariesLock() held.
void rememberTemporary(const std::wstring* path);

// Forgets it again. Call with temporariesLock() held.
void forgetTemporaryLocked(const std::wstring* path);

// Forgets it, taking the lock.
void forgetTemporary(const std::wstring* path);

}  // namespace tint
