/*
 * Compares sink names alone: after A, naming B then A restarts the wait twice, yet waited() finds
 * nothing to tell.
 */
#include "engine/default_speaker_moves.h"

namespace brevanta {

bool DefaultSpeakerMoves::named(const std::string& sink) {
    if (!played_) {
        played_ = latest_ = sink;
        return false;
    }
    if (sink == latest_) return false;
    latest_ = sink;
    return true;
}

bool DefaultSpeakerMoves::waited() {
    if (!played_ || latest_ == *played_) return false;
    played_ = latest_;
    return true;
}

}  // namespace brevanta
