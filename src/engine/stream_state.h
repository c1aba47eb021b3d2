#pragma once

#include <atomic>
#include <cstdint>

namespace brevanta {

// The state a stream's audio callback shares with the watches, built before the stream opens and
// outliving it: the library's callback hands it every block (process()), and the loss watch, the
// status-flag lines and the host's watches read it or tell it what they saw. process() runs on the audio library's thread for every block: it allocates nothing, takes no
// lock, does no I/O and calls nothing of the audio library. Status flags leave it through atomic
// counters that the mirror's watch reads on its tick (StatusFlagReporter).
class StreamState {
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

    StreamState(int in_channels, int out_channels) noexcept : in_ch_(in_channels), out_ch_(out_channels) {}

    void process(const float* in, float* out, unsigned long frames, unsigned long status_flags) noexcept;

    Counts counts() const noexcept;
    // Blocks that came with any flag so far; counted after the block's flags (read it, then
    // counts(), to see them all).
    uint32_t flagged_blocks() const noexcept { return flagged_blocks_.load(std::memory_order_seq_cst); }
    int in_channels() const noexcept { return in_ch_; }
    int out_channels() const noexcept { return out_ch_; }

    // What the audio library says of the stream outside its blocks. Both may be called on any
    // thread, the audio thread included: each is one atomic store.
    // The library ended the stream (its stream-finished notice).
    void note_stream_finished() noexcept { finished_.store(true, std::memory_order_release); }
    // The host reported an error that ended the stream's processing; `code` is the host's own
    // (an HRESULT on Windows), 0 when it gave none. The first report is kept.
    void note_host_error(uint32_t code) noexcept {
        uint32_t none = 0;
        host_error_.compare_exchange_strong(none, code == 0 ? kUnknownHostError : code, std::memory_order_acq_rel);
    }
    // Stands for a host error reported without a code.
    static constexpr uint32_t kUnknownHostError = 0xFFFFFFFFu;

    // What a watch of the audio host saw go away under the stream: one of its two devices, or
    // the audio server itself.
    enum class Gone : uint8_t { none, capture, speaker, server };
    // From the watch's thread: one atomic exchange. The first report is kept.
    void note_gone(Gone what) noexcept {
        uint8_t none = 0;
        gone_.compare_exchange_strong(none, static_cast<uint8_t>(what), std::memory_order_acq_rel);
    }

    // What a watcher reads: the blocks so far, the library's notices and the host watch's.
    struct Health {
        uint32_t blocks = 0;
        bool finished = false;
        uint32_t host_error = 0;  // 0: none reported
        Gone gone = Gone::none;
    };
    Health health() const noexcept {
        return {blocks_.load(std::memory_order_relaxed), finished_.load(std::memory_order_acquire),
                host_error_.load(std::memory_order_acquire), static_cast<Gone>(gone_.load(std::memory_order_acquire))};
    }

private:
    const int in_ch_;
    const int out_ch_;
    std::atomic<uint32_t> blocks_{0};
    std::atomic<uint32_t> flagged_blocks_{0};
    std::atomic<uint32_t> per_flag_[kFlagCount] = {};
    std::atomic<bool> finished_{false};
    std::atomic<uint32_t> host_error_{0};
    std::atomic<uint8_t> gone_{0};
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);

}  // namespace brevanta
