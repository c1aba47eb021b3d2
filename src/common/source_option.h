#pragma once

#include "common/console.h"

#include <optional>
#include <string>
#include <vector>

namespace brevanta {

// One entry of the source selector: "{name} ({channels}ch)" and the playback end's device index
// in the library that listed it (indexes are a library's own: a choice names the label).
struct SourceOption {
    std::string label;
    int index = -1;
    bool operator==(const SourceOption&) const = default;
};

// The selector's entries as one library lists them, and why the listing stopped short (none
// when it did not): the entries gathered until then, none when the checks could not be asked.
struct SourceListing {
    std::vector<SourceOption> options;
    std::optional<std::string> failure;
    bool operator==(const SourceListing&) const = default;
};

// The console line of a listing that failed ("Error listing audio output devices: ..."); none
// for one that did not.
void say_listing_failure(const SourceListing& listing, Console& console);

}  // namespace brevanta
