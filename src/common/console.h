#pragma once

#include <string_view>

namespace brevanta {

// Where the mirror stands, as the status indicator shows it. The window picks the word and
// the colour for each value.
enum class MirrorStatus {
    initializing,  // the program has started; nothing has been mirrored yet
    mirroring,     // a mirror stream has started
    stopped,       // Stop ended a running mirror
    error,         // no mirror runs: a start failed (or was refused in place of a running
                   // mirror), a running mirror was lost, or it could not move to a new default
                   // speaker
};

// What kind of news a console line is. The window picks the colour for each value; the names
// are the tags' spellings as tag_name() gives them.
enum class ConsoleTag { info, success, warning, error };

constexpr std::string_view tag_name(ConsoleTag tag) {
    switch (tag) {
    case ConsoleTag::info: return "info";
    case ConsoleTag::success: return "success";
    case ConsoleTag::warning: return "warning";
    case ConsoleTag::error: return "error";
    }
    return "unknown";
}

// What the rest of the program needs from the window: a tagged log line and the status.
// The window implements it; tests record through a double.
class Console {
public:
    virtual ~Console() = default;
    virtual void log(std::string_view message, ConsoleTag tag = ConsoleTag::info) = 0;
    virtual void update_status(MirrorStatus status) = 0;
};

}  // namespace brevanta
