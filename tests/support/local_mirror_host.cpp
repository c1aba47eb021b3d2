/*
 * Resolves a label into a plan, opens the mirror stream it describes and later passes that stream
 * on to be closed. mirror_ alone says whether a mirror runs: open fills it, while stop and drop
 * move it out and keep the pending close in closing_, which settled looks at. What the watch finds
 * is counted in a block shared with its callback, under that block's own mutex.
 */
#include "support/local_mirror_host.h"

#include "common/stdout_lines.h"
#include "engine/mirror_choice.h"
#include "engine/source_list.h"

#include <thread>

namespace brevanta {

LocalMirrorHost::~LocalMirrorHost() {
    if (mirror_) (void)stop(std::chrono::milliseconds(3000));
}

SourceListing LocalMirrorHost::list_sources() { return brevanta::list_sources(library_); }

MirrorChoice LocalMirrorHost::open(const std::string& label, const WatchSettings& watch) {
    // A failing query escapes, as the engine answers it with the library's text.
    ResolvedChoice resolved = resolve_choice(library_, label);
    // Only the choice is moved out; the plan stays in resolved and is used by reference below.
    MirrorChoice choice = std::move(resolved.choice);
    if (!resolved.plan) return choice;
    if (!resolved.plan->unopenable.empty()) {
        choice.failed_to_open(resolved.plan->unopenable);
        return choice;
    }
    // The watch keeps its finding for lost(); it is only counted here.
    OnMirrorLost count = [findings = findings_](const LostStream&, AudioStream&) {
        {
            std::lock_guard lock(findings->mutex);
            ++findings->count;
        }
        findings->found.notify_all();
    };
    // If opening throws, mirror_ is not assigned and the choice carries the error's text instead.
    const MirrorPlan& plan = *resolved.plan;
    try {
        mirror_ = open_mirror(library_, plan.input, plan.output, plan.sample_rate, MirrorWatch::Settings::from(watch),
                              std::move(count));
    } catch (const std::exception& e) {
        choice.failed_to_open(e.what());
    }
    return choice;
}

int LocalMirrorHost::findings() {
    std::lock_guard lock(findings_->mutex);
    return findings_->count;
}

bool LocalMirrorHost::wait_for_findings(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(findings_->mutex);
    return findings_->found.wait_for(lock, timeout, [&] { return findings_->count >= count; });
}

std::string LocalMirrorHost::stop(std::chrono::milliseconds timeout) {
    if (!mirror_) return {};
    // Moving mirror_ out makes running() false at once, even when the wait below ends before the
    // close does.
    closing_ = begin_close(std::move(mirror_));
    return await_close(closing_, timeout);
}

bool LocalMirrorHost::settled(std::chrono::milliseconds timeout) {
    // A shared future that holds nothing may not be waited on, so a host that never closed a
    // stream counts as settled.
    return !closing_.valid() || closing_.wait_for(timeout) == std::future_status::ready;
}

std::optional<MirrorLoss> LocalMirrorHost::lost() {
    if (!mirror_) return std::nullopt;
    const std::optional<LostStream> lost = mirror_->watch->lost();
    if (!lost) return std::nullopt;
    return MirrorLoss{describe_loss(*lost, !mirror_->stream->active()), speaker_went(*lost)};
}

void LocalMirrorHost::drop(std::chrono::milliseconds timeout) {
    if (!mirror_) return;
    // Its stop is reported on standard output by a waiter of its own, so that nobody waits here
    // for a library that may hang.
    closing_ = begin_close(std::move(mirror_));
    // The thread takes its own copy of the future and nothing of the host, so it may run on after
    // the host is destroyed.
    std::thread([closing = closing_, timeout] {
        if (const std::string failure = await_close(closing, timeout); !failure.empty()) {
            print_line("Error stopping mirror: " + failure);
        }
    }).detach();
}

}  // namespace brevanta
