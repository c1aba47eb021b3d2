#pragma once

#include "audio/wake_signal.h"

#include <atomic>
#include <cstdint>

namespace brevanta {

// Per-stream state for the audio thread, built before the stream opens and outliving it.
// process() runs on the audio library's thread for every block: it allocates nothing, takes no
// lock, does no I/O and calls nothing of the audio library. Status flags leave it through atomic
// counters that another thread reads (StatusFlagReporter); a block with flags also raises
// flag_signal(), whose wake of that thread, when it sleeps on it, is the one system call the
// callback can make (see WakeSignal).
class MirrorCallback {
public:
    // Status flag bits as the audio library reports them.
    enum Flag : unsigned long {
        kInputUnderflow = 0x1,
        kInputOverflow = 0x2,
        kOutputUnderflow = 0x4,
        kOutputOverflow = 0x8,
        kPrimingOutput = 0x10,
    };
    static constexpr int kFlagCount = 5;

    struct Counts {
        uint32_t blocks = 0;             // blocks processed
        uint32_t flagged_blocks = 0;     // blocks that came with any status flag
        uint32_t per_flag[kFlagCount] = {};  // in the order of Flag
    };

    MirrorCallback(int in_channels, int out_channels) noexcept : in_ch_(in_channels), out_ch_(out_channels) {}

    void process(const float* in, float* out, unsigned long frames, unsigned long status_flags) noexcept;

    Counts counts() const noexcept;
    // Blocks that came with any flag so far; counted after the block's flags (read it, then
    // counts(), to see them all).
    uint32_t flagged_blocks() const noexcept { return flagged_blocks_.load(std::memory_order_seq_cst); }
    // Raised after each flagged block is counted.
    WakeSignal& flag_signal() const noexcept { return flag_signal_; }
    int in_channels() const noexcept { return in_ch_; }
    int out_channels() const noexcept { return out_ch_; }

private:
    const int in_ch_;
    const int out_ch_;
    std::atomic<uint32_t> blocks_{0};
    std::atomic<uint32_t> flagged_blocks_{0};
    std::atomic<uint32_t> per_flag_[kFlagCount] = {};
    mutable WakeSignal flag_signal_;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);

}  // namespace brevanta
