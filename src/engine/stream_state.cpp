/*
 * Passes each audio block to map_channels and counts it on the audio thread, while other threads
 * read the counts without a lock.
 */
#include "engine/stream_state.h"

#include "engine/channel_map.h"

namespace brevanta {

void StreamState::process(const float* in, float* out, unsigned long frames, unsigned long status_flags) noexcept {
    if (status_flags != 0) {
        for (int bit = 0; bit < kFlagCount; ++bit) {
            if (status_flags & (1ul << bit)) per_flag_[bit].fetch_add(1, std::memory_order_relaxed);
        }
        // Publishes the flags above to whoever reads this count first.
        flagged_blocks_.fetch_add(1, std::memory_order_seq_cst);
    }
    map_channels(in, in_ch_, out, out_ch_, frames);
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

StreamState::Counts StreamState::counts() const noexcept {
    Counts c;
    // Read first: the acquire pairs with the increment in process(), so the per-flag counts loaded
    // below include those of each flagged block counted here.
    c.flagged_blocks = flagged_blocks_.load(std::memory_order_acquire);
    c.blocks = blocks_.load(std::memory_order_relaxed);
    for (int bit = 0; bit < kFlagCount; ++bit) c.per_flag[bit] = per_flag_[bit].load(std::memory_order_relaxed);
    return c;
}

}  // namespace brevanta
