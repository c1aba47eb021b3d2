/*
 * Turns the stream state's running counts into text by subtracting the last reported snapshot from
 * the current one. Timed and final reports share one path that moves the snapshot on.
 */
#include "engine/status_flag_reporter.h"

#include "common/stdout_lines.h"

#include <utility>

namespace brevanta {

namespace {
// Indexed by flag bit, so the order must match per_flag.
constexpr const char* kFlagNames[StreamState::kFlagCount] = {
    "input underflow", "input overflow", "output underflow", "output overflow", "priming output"};
}

std::string describe_new_flags(const StreamState::Counts& before, const StreamState::Counts& now) {
    std::string line;
    for (int bit = 0; bit < StreamState::kFlagCount; ++bit) {
        // With 3 before and 5 now, the line gains "(2 blocks)".
        const uint32_t added = now.per_flag[bit] - before.per_flag[bit];
        if (added == 0) continue;
        line += line.empty() ? "Stream status: " : ", ";
        line += kFlagNames[bit];
        line += " (" + std::to_string(added) + (added == 1 ? " block)" : " blocks)");
    }
    return line;
}

StatusFlagReporter::StatusFlagReporter(const StreamState& state, std::chrono::milliseconds interval,
                                       LineWriter write)
    : state_(state), interval_(interval), write_(std::move(write)) {}

StatusFlagReporter::~StatusFlagReporter() { report_rest(); }

void StatusFlagReporter::report(Clock::time_point now) {
    // wrote_ lets the first line out at once, as written_at_ holds no real time yet.
    if (wrote_ && now - written_at_ < interval_) return;
    if (state_.flagged_blocks() == last_.flagged_blocks) return;
    if (write_new()) written_at_ = now;
}

void StatusFlagReporter::report_rest() {
    if (write_new()) written_at_ = Clock::now();
}

bool StatusFlagReporter::write_new() {
    const StreamState::Counts now = state_.counts();
    const std::string line = describe_new_flags(last_, now);
    // The reading behind this line becomes the baseline, so blocks counted during the write fall
    // to a later line.
    last_ = now;
    if (line.empty()) return false;
    wrote_ = true;
    if (write_) write_(line);
    else print_line(line);
    return true;
}

}  // namespace brevanta
