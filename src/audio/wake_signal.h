#pragma once

#include <atomic>
#include <cstdint>

namespace brevanta {

// Lets one thread sleep, with no timer, until another has news for it, where the other may be
// the audio thread: raise() is one atomic read while nobody sleeps on the signal, and wakes the
// sleeper (one system call, no lock) only when it armed the signal first. So a burst of raises
// costs at most one wake-up per arming.
//
// The sleeper's loop:   seen = arm(); if (nothing new yet) wait(seen); else disarm();   then the news.
// The news must be published before raise() with a sequentially consistent write, and read
// after arm() with a sequentially consistent read; then a raise() either finds the signal armed
// or its news is seen before the sleeper waits.
class WakeSignal {
public:
    // The next raise() wakes a wait() on the returned value.
    uint32_t arm() noexcept {
        const uint32_t seen = value_.load(std::memory_order_seq_cst);
        armed_.store(true, std::memory_order_seq_cst);
        return seen;
    }

    // Backs out of arm() when the news was there already, so raise() stays a read.
    void disarm() noexcept { armed_.store(false, std::memory_order_relaxed); }

    // Sleeps until a raise() after arm() returned `seen`; returns at once if one came already.
    void wait(uint32_t seen) noexcept {
        while (value_.load(std::memory_order_acquire) == seen) sleep_while_unchanged(seen);
    }

    // From any thread. Wakes the sleeper if it is armed; otherwise it only reads one flag.
    void raise() noexcept {
        if (!armed_.load(std::memory_order_seq_cst) || !armed_.exchange(false, std::memory_order_seq_cst)) return;
        value_.fetch_add(1, std::memory_order_seq_cst);
        wake_sleeper();
    }

private:
    // The platform's wait on an address: the kernel's futex here, WaitOnAddress on Windows.
    void sleep_while_unchanged(uint32_t seen) noexcept;
    void wake_sleeper() noexcept;

    std::atomic<uint32_t> value_{0};
    std::atomic<bool> armed_{false};
};

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace brevanta
