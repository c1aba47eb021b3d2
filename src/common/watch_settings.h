#pragma once

#include <chrono>

namespace brevanta {

// How the engine watches a running mirror for its loss, as the window asks for it in an open
// request: how often it looks, how long a stream may go without a block once one came, and how
// long before the first block.
struct WatchSettings {
    std::chrono::milliseconds tick{1000};  // a stall is found within tick + stall of the last block
    std::chrono::milliseconds stall{1000};
    std::chrono::milliseconds first_block{2000};
    bool operator==(const WatchSettings&) const = default;
};

// While a mirror runs, its engine shows on every tick of the watch that it still answers by
// pushing a deadline that the window holds this far ahead (EngineProcess, EngineEndpoint): a tick
// half a second late and the window takes the engine for hung. Nothing is sent for it, so
// nothing of the window's wakes while the engine keeps up.
inline std::chrono::milliseconds answer_deadline(std::chrono::milliseconds tick) {
    return tick + std::chrono::milliseconds(500);
}

}  // namespace brevanta
