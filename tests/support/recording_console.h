#pragma once

#include "common/console.h"

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace brevanta {

// How a status shows in test messages.
void PrintTo(MirrorStatus status, std::ostream* os);

namespace testing {

// Console double: keeps every log line and status change, from any thread.
class RecordingConsole : public Console {
public:
    struct Line {
        std::string message;
        std::string tag;  // the tag's name, tag_name(tag)
        bool operator==(const Line&) const = default;
    };

    void log(std::string_view message, ConsoleTag tag = ConsoleTag::info) override;
    void update_status(MirrorStatus status) override;

    std::vector<Line> lines() const;
    std::vector<MirrorStatus> statuses() const;
    int count(std::string_view message) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::vector<MirrorStatus> statuses_;
};

}  // namespace testing
}  // namespace brevanta
