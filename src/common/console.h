#pragma once

#include <string>
#include <string_view>

namespace brevanta {

// What the rest of the program needs from the window: a coloured log line and the status word.
// The window implements it; tests record through a double. Calls may come from any thread;
// an implementation carries them out on its own thread in call order.
class Console {
public:
    virtual ~Console() = default;
    virtual void log(std::string_view message, std::string_view tag = "info") = 0;
    virtual void update_status(std::string_view status, std::string_view color) = 0;
};

// The one window of the run (or a test double). Set once by the entry point before anything logs.
extern Console* gui;

// Status words and their colours.
namespace status {
inline constexpr std::string_view kMonitoring = "MONITORING";
inline constexpr std::string_view kInitializing = "INITIALIZING";
inline constexpr std::string_view kMirroring = "MIRRORING";
inline constexpr std::string_view kError = "ERROR";
inline constexpr std::string_view kStopped = "STOPPED";
}  // namespace status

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

}  // namespace brevanta
