#pragma once

#include "engine/stream_state.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace brevanta {

// Why a running mirror is taken for lost.
struct LostStream {
    enum class Cause {
        host_error,  // the host reported an error that ended the stream (host_error holds its code)
        finished,    // the audio library ended the stream without being asked
        stalled,     // no block came for `silent_for`
        gone,        // a watch of the host saw `gone` go away while blocks still came
    };
    Cause cause = Cause::stalled;
    uint32_t host_error = 0;
    std::chrono::milliseconds silent_for{0};
    StreamState::Gone gone = StreamState::Gone::none;

    bool operator==(const LostStream&) const = default;
};

// Decides, from successive readings of a stream's health, whether the stream is lost. A stream
// is lost when the library or the host says it ended, when a watch of the host saw one of its
// devices (or the server) go away, or when no block at all came for a
// stretch far longer than any period a stream runs with: a late block, or a run of blocks with
// status flags, is a healthy stream under load. The first block gets longer, since some hosts
// take a while to deliver it.
class LossJudge {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::milliseconds stall{1000};        // no block for this long after one came
        std::chrono::milliseconds first_block{2000};  // no block at all for this long after the start
    };

    LossJudge(Limits limits, Clock::time_point started)
        : limits_(limits), last_progress_(started), last_reading_(started) {}

    // One reading, taken at `now`; readings come in time order.
    std::optional<LostStream> judge(const StreamState::Health& health, Clock::time_point now);
    // When the next reading is due after one taken at `now`, readings being `tick` apart: sooner
    // when the stream may be lost before then (the limit runs out since its last block), so that
    // a stall is found as soon as it is one.
    Clock::time_point next_reading(const StreamState::Health& health, Clock::time_point now,
                                   std::chrono::milliseconds tick) const;

private:
    std::chrono::milliseconds limit(const StreamState::Health& health) const {
        return health.blocks == 0 ? limits_.first_block : limits_.stall;
    }

    Limits limits_;
    uint32_t last_blocks_ = 0;
    // When the last block came, as far as the readings tell (the start before the first).
    Clock::time_point last_progress_;
    Clock::time_point last_reading_;
    // How long a block took to come in the last stretch between two readings that brought any:
    // the stream's pace (none before a stretch has).
    Clock::duration pace_{0};
};

// The names of a mirror's two devices as the audio library lists them, for the reason of a loss.
struct MirrorDeviceNames {
    std::string capture;
    std::string speaker;
};

// The reason shown after "Mirror lost: ": short and plain. `library_says_inactive` is the audio
// library's own view of the stream when the loss was found (PortAudio's JACK layer marks its
// streams inactive when the server shuts down, and tells nothing else). A device that went away
// is named by `names`.
std::string describe_loss(const LostStream& lost, bool library_says_inactive, const MirrorDeviceNames& names = {});

// Whether it is the speaker that went away (the cable may still be there).
inline bool speaker_went(const LostStream& lost) {
    return lost.cause == LostStream::Cause::gone && lost.gone == StreamState::Gone::speaker;
}

}  // namespace brevanta
