#include "engine/status_flag_reporter.h"

#include "common/stdout_lines.h"

#include <utility>

namespace brevanta {

namespace {
constexpr const char* kFlagNames[MirrorCallback::kFlagCount] = {
    "input underflow", "input overflow", "output underflow", "output overflow", "priming output"};
}

std::string describe_new_flags(const MirrorCallback::Counts& before, const MirrorCallback::Counts& now) {
    std::string line;
    for (int bit = 0; bit < MirrorCallback::kFlagCount; ++bit) {
        const uint32_t added = now.per_flag[bit] - before.per_flag[bit];
        if (added == 0) continue;
        line += line.empty() ? "Stream status: " : ", ";
        line += kFlagNames[bit];
        line += " (" + std::to_string(added) + (added == 1 ? " block)" : " blocks)");
    }
    return line;
}

StatusFlagReporter::StatusFlagReporter(const MirrorCallback& callback, std::chrono::milliseconds interval,
                                       LineWriter write)
    : callback_(callback), interval_(interval), write_(std::move(write)) {}

StatusFlagReporter::~StatusFlagReporter() { report_rest(); }

void StatusFlagReporter::report(Clock::time_point now) {
    if (wrote_ && now - written_at_ < interval_) return;
    if (callback_.flagged_blocks() == last_.flagged_blocks) return;
    if (write_new()) written_at_ = now;
}

void StatusFlagReporter::report_rest() {
    if (write_new()) written_at_ = Clock::now();
}

bool StatusFlagReporter::write_new() {
    const MirrorCallback::Counts now = callback_.counts();
    const std::string line = describe_new_flags(last_, now);
    last_ = now;
    if (line.empty()) return false;
    wrote_ = true;
    if (write_) write_(line);
    else print_line(line);
    return true;
}

}  // namespace brevanta
