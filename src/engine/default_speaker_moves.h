#pragma once

#include <optional>
#include <string>

namespace brevanta {

// What a watch of the default speaker makes of the sinks a server names as its default, one
// after another, and of the ends of the wait it keeps before it tells (the watch owns the wait's
// clock; this owns the decision). The first sink named is the default the audio library saw as it
// started: the one the mirror plays to. Every other sink named (re)starts the wait, so that a
// default that moves several times is told once. At the wait's end a move is told only when the
// sink named last is another than the one the mirror plays to; once told, the told one is where
// it plays. A default that moves and comes back within the wait is no move, and neither is a sink
// named again by a fresh source of the values (a session manager started again) when it is the
// one the mirror plays to. Touched by one thread at a time.
class DefaultSpeakerMoves {
public:
    // `sink` is named the default; whether the wait is to start again from now.
    bool named(const std::string& sink);
    // The wait has ended; whether to tell of a move.
    bool waited();

private:
    std::optional<std::string> played_;  // the sink the mirror plays to
    std::string latest_;                 // the sink named last
};

}  // namespace brevanta
