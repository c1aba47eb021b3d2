#pragma once

#include <optional>
#include <string>
#include <utility>

namespace brevanta {

// What a choice resolved a label into, as the window says it: the playback end the label named,
// the cable's recording end and the speaker (name and device index each), the channels each way
// and the rate.
struct MirrorDescription {
    int source_index = -1;
    std::string capture_name;
    int capture_index = -1;
    std::string speaker_name;
    int speaker_index = -1;
    int input_channels = 0;
    int output_channels = 0;
    double sample_rate = 0;
    bool operator==(const MirrorDescription&) const = default;
};

// How a choice of one label ended: its mirror opened and runs; no playback device has that
// label; the label's device resolves into no mirror (no recording end, no default speaker, the
// default speaker is the source itself); or the library failed (its own text in `failure`).
enum class ChoiceResult {
    opened,
    not_offered,
    no_recording_end,
    no_default_speaker,
    speaker_is_source,
    failed,
};

// The outcome of a choice: `mirror` is there whenever the label resolved into one (opened, and
// failed when the failure came as it opened); `failure` only with failed.
struct MirrorChoice {
    ChoiceResult result = ChoiceResult::failed;
    std::optional<MirrorDescription> mirror;
    std::string failure;
    bool operator==(const MirrorChoice&) const = default;

    // The mirror described could not be opened: the library's text.
    void failed_to_open(std::string text) {
        result = ChoiceResult::failed;
        failure = std::move(text);
    }
};

}  // namespace brevanta
