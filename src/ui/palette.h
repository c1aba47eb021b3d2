#pragma once

#include "common/console.h"

#include <string_view>

namespace brevanta {

// Every colour of the window.
namespace colors {
inline constexpr std::string_view kBase = "#1e1e2e";
inline constexpr std::string_view kMantle = "#181825";
inline constexpr std::string_view kCrust = "#11111b";
inline constexpr std::string_view kText = "#cdd6f4";
inline constexpr std::string_view kMuted = "#6c7086";
inline constexpr std::string_view kSky = "#89dceb";
inline constexpr std::string_view kBorder = "#45475a";
inline constexpr std::string_view kCursor = "#f5e0dc";
inline constexpr std::string_view kGreen = "#a6e3a1";
inline constexpr std::string_view kYellow = "#f9e2af";
inline constexpr std::string_view kRed = "#f38ba8";
inline constexpr std::string_view kWarning = "#FF0000";
}  // namespace colors

// What the status indicator shows: "● " followed by a word, in a colour.
struct StatusLook {
    std::string_view word;
    std::string_view color;
};

// The status label's text when it is created, before anything sets a status.
inline constexpr StatusLook kFirstStatusLook{"MONITORING", colors::kGreen};

constexpr StatusLook status_look(MirrorStatus status) {
    switch (status) {
    case MirrorStatus::initializing: return {"INITIALIZING", colors::kSky};
    case MirrorStatus::mirroring: return {"MIRRORING", colors::kGreen};
    case MirrorStatus::stopped: return {"STOPPED", colors::kYellow};
    case MirrorStatus::error: return {"ERROR", colors::kRed};
    }
    return {"ERROR", colors::kRed};
}

// The colour of a console line's message; its time shows in kMuted.
constexpr std::string_view tag_color(ConsoleTag tag) {
    switch (tag) {
    case ConsoleTag::info: return colors::kSky;
    case ConsoleTag::success: return colors::kGreen;
    case ConsoleTag::warning: return colors::kWarning;
    case ConsoleTag::error: return colors::kRed;
    }
    return colors::kText;  // a value without a colour of its own shows in the normal text colour
}

}  // namespace brevanta
