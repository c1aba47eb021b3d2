#ifdef _WIN32

#include "audio/wake_signal.h"

#include <windows.h>  // WaitOnAddress, WakeByAddressAll (synchapi.h)

namespace brevanta {

// The standard library's wait on an atomic falls back to a mutex and a condition variable here,
// whose notify the audio thread must not call; WaitOnAddress (Windows 8 and later) is the
// system's futex.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void WakeSignal::sleep_while_unchanged(uint32_t seen) noexcept {
    WaitOnAddress(reinterpret_cast<volatile void*>(&value_), &seen, sizeof seen, INFINITE);
}

void WakeSignal::wake_sleeper() noexcept { WakeByAddressAll(reinterpret_cast<void*>(&value_)); }

}  // namespace brevanta

#endif
