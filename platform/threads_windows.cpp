#include "platform/threads.h"

namespace tint {

// Signals reach no thread here: a console event is handled on a thread the
// system starts for it.
std::thread startThread(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace tint
