#pragma once

#include <string>

namespace brevanta {

// One entry of the source selector: "{name} ({channels}ch)" and the playback end's device index.
struct SourceOption {
    std::string label;
    int index = -1;
    bool operator==(const SourceOption&) const = default;
};

}  // namespace brevanta
