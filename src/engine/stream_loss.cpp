#include "engine/stream_loss.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace brevanta {

std::optional<LostStream> LossJudge::judge(const StreamState::Health& health, Clock::time_point now) {
    if (health.host_error != 0) return LostStream{LostStream::Cause::host_error, health.host_error, {}};
    if (health.finished) return LostStream{LostStream::Cause::finished, 0, {}};
    if (health.gone != StreamState::Gone::none) return LostStream{LostStream::Cause::gone, 0, {}, health.gone};
    const Clock::time_point before = std::exchange(last_reading_, now);
    if (health.blocks != last_blocks_) {
        const uint32_t came = health.blocks - last_blocks_;  // wraps around with the counter
        last_blocks_ = health.blocks;
        // Blocks come at the stream's steady pace. Fewer than that pace brings in this stretch:
        // the stream stopped inside it, about when the last of them came, and the silence counts
        // from then, not from this reading (a reading a second after the last one would otherwise
        // find a stall up to a second late).
        last_progress_ = now;
        if (pace_.count() > 0) last_progress_ = std::min(now, before + came * pace_);
        pace_ = (now - before) / came;
        return std::nullopt;
    }
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_progress_);
    if (silent < limit(health)) return std::nullopt;
    return LostStream{LostStream::Cause::stalled, 0, silent};
}

LossJudge::Clock::time_point LossJudge::next_reading(const StreamState::Health& health, Clock::time_point now,
                                                     std::chrono::milliseconds tick) const {
    return std::clamp(last_progress_ + limit(health), now, now + tick);
}

namespace {

// Windows audio's codes for the ends a user meets (audioclient.h), in plain words.
std::string describe_host_error(uint32_t code) {
    switch (code) {
    case 0x88890004u: return "device removed";                     // AUDCLNT_E_DEVICE_INVALIDATED
    case 0x88890010u: return "audio service stopped";              // AUDCLNT_E_SERVICE_NOT_RUNNING
    case 0x88890026u: return "device reset by the system";         // AUDCLNT_E_RESOURCES_INVALIDATED
    case 0x8889000Au: return "device taken by another program";    // AUDCLNT_E_DEVICE_IN_USE
    case 0x88890017u: return "device taken for exclusive use";     // AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED
    case StreamState::kUnknownHostError: return "host error";
    default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "host error 0x%08X", static_cast<unsigned>(code));
    return text;
}

// "'CABLE Out 16ch' went away": the device by the name the user chose it under.
std::string describe_gone(StreamState::Gone gone, const MirrorDeviceNames& names) {
    const auto went = [](const std::string& name, const char* unnamed) {
        return (name.empty() ? std::string(unnamed) : "'" + name + "'") + " went away";
    };
    switch (gone) {
    case StreamState::Gone::capture: return went(names.capture, "the recording end");
    case StreamState::Gone::speaker: return went(names.speaker, "the speaker");
    case StreamState::Gone::server:
    case StreamState::Gone::none: break;
    }
    return "audio server gone";
}

}  // namespace

std::string describe_loss(const LostStream& lost, bool library_says_inactive, const MirrorDeviceNames& names) {
    switch (lost.cause) {
    case LostStream::Cause::host_error:
        return describe_host_error(lost.host_error);
    case LostStream::Cause::finished:
        return "the audio library ended the stream";
    case LostStream::Cause::gone:
        return describe_gone(lost.gone, names);
    case LostStream::Cause::stalled:
        break;
    }
    if (library_says_inactive) return "audio server gone";
    // Whole seconds, rounded, at least 1.
    const long long seconds = std::max<long long>(1, (lost.silent_for.count() + 500) / 1000);
    return "no audio for " + std::to_string(seconds) + " s";
}

}  // namespace brevanta
