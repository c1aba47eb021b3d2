#pragma once

#include "common/console.h"

#include <mutex>
#include <string>
#include <vector>

namespace brevanta::testing {

// Console double: keeps every log line and status change, from any thread.
class RecordingConsole : public Console {
public:
    struct Line {
        std::string message;
        std::string tag;
        bool operator==(const Line&) const = default;
    };
    struct Status {
        std::string status;
        std::string color;
        bool operator==(const Status&) const = default;
    };

    void log(std::string_view message, std::string_view tag = "info") override;
    void update_status(std::string_view status, std::string_view color) override;

    std::vector<Line> lines() const;
    std::vector<Status> statuses() const;
    int count(std::string_view message) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::vector<Status> statuses_;
};

// Installs a RecordingConsole as the process-wide console for the lifetime of the object.
class ScopedConsole {
public:
    ScopedConsole() : previous_(gui) { gui = &console; }
    ~ScopedConsole() { gui = previous_; }
    RecordingConsole console;

private:
    Console* previous_;
};

}  // namespace brevanta::testing
