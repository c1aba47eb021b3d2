#ifndef _WIN32

#include "audio/wake_signal.h"

namespace brevanta {

// libstdc++ waits on a 32-bit atomic with the futex itself: the wake is one system call and
// takes no lock.
void WakeSignal::sleep_while_unchanged(uint32_t seen) noexcept { value_.wait(seen, std::memory_order_acquire); }

void WakeSignal::wake_sleeper() noexcept { value_.notify_all(); }

}  // namespace brevanta

#endif
