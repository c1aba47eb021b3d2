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

}  // namespace brevanta
