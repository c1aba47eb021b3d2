// A running mirror whose stream ends or stalls by itself: how the mirror's owner reports and
// drops it, and what the loss watch tells whoever it reports to.
#include "engine/mirror_plan.h"
#include "engine/mirror_stream.h"
#include "engine/stream_loss.h"
#include "cable_mirror_fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brevanta {
namespace {

using namespace std::chrono_literals;
using Clock = LossJudge::Clock;

class MirrorLoss : public testing::CableMirrorTest {
protected:
    void SetUp() override {
        CableMirrorTest::SetUp();
        // The memory library delivers no blocks: a stall is found after 50 ms.
        mirror.set_watch_settings({5ms, 50ms, 50ms});
    }
    void TearDown() override { lib.release_blocked_stops(); }

    std::string quietly(void (MirrorController::*call)()) {
        ::testing::internal::CaptureStdout();
        (mirror.*call)();
        return ::testing::internal::GetCapturedStdout();
    }
};

// Whatever the library or the host said, the loss is reported once, on the owner's thread, with
// the same line on standard output and in the console, the status turns to error, and the
// stream is stopped and closed.
TEST_F(MirrorLoss, ReportedOnceAndDropped) {
    const struct {
        const char* name;
        std::function<void(StreamState&)> report;
        bool library_says_active;
        const char* line;
    } cases[] = {
        {"the library ended it", [](StreamState& c) { c.note_stream_finished(); }, false,
         "Mirror lost: the audio library ended the stream"},
        {"the device went away", [](StreamState& c) { c.note_host_error(0x88890004u); }, true,
         "Mirror lost: device removed"},
        {"no blocks, the library counts it stopped", [](StreamState&) {}, false, "Mirror lost: audio server gone"},
        {"no blocks, the library counts it running", [](StreamState&) {}, true, "Mirror lost: no audio for 1 s"},
    };
    int expected_findings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.clear();
        lib.set_streams_active(c.library_says_active);
        quietly(&MirrorController::startMirroring);
        ASSERT_TRUE(mirror.running());
        c.report(*lib.last_state());
        ASSERT_TRUE(local.wait_for_findings(++expected_findings, 10s)) << "the watch never found the stream lost";

        EXPECT_EQ(quietly(&MirrorController::check_mirror), std::string(c.line) + "\n");
        EXPECT_FALSE(mirror.running());
        EXPECT_EQ(console.lines(), (std::vector<Line>{{"Mirroringing CABLE In 16ch (16ch) to system", "success"},
                                                     {c.line, "error"}}));
        EXPECT_EQ(console.statuses(), (Statuses{MirrorStatus::mirroring, MirrorStatus::error}));
        // Once: the lost mirror is gone, a second look finds nothing to say.
        EXPECT_EQ(quietly(&MirrorController::check_mirror), "");
    }
    // Every dropped stream was stopped and closed before the next one opened.
    lib.set_streams_active(true);
    mirror.set_watch_settings({5ms, 10s, 10s});
    quietly(&MirrorController::startMirroring);
    Events expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (const char* e : {"open 2->0 2ch->2ch @48000", "start", "stop", "close"}) expected.push_back(e);
    }
    expected.insert(expected.end(), {"open 2->0 2ch->2ch @48000", "start"});
    EXPECT_EQ(lib.events(), expected);
    EXPECT_EQ(lib.open_streams(), 1);
    EXPECT_EQ(local.findings(), expected_findings);
}

// The watch hands whoever it tells the finding it keeps and the stream it watches, from the
// first call on: the engine names the reason from both without waiting to learn its mirror.
TEST_F(MirrorLoss, TellsTheFindingItKeepsWithTheMirrorsStream) {
    // Whether the library still counts the stream as running, and the reason the engine gives.
    const struct {
        bool library_says_active;
        const char* reason;
    } cases[] = {{false, "audio server gone"}, {true, "no audio for 1 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        lib.set_streams_active(c.library_says_active);
        struct Told {
            LostStream lost;
            const AudioStream* stream;
            std::string reason;
        };
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<Told> told;
        MirrorPlan plan;
        plan.input = {cable_out, 2, false, 0.01};
        plan.output = {speaker, 2, false, 0.01};
        plan.sample_rate = 48000;
        std::unique_ptr<RunningMirror> running =
            open_mirror(lib, plan.input, plan.output, plan.sample_rate, {5ms, {50ms, 50ms}}, [&](const LostStream& lost, AudioStream& stream) {
                const std::string reason = describe_loss(lost, !stream.active());
                std::lock_guard hold(lock);
                told.push_back({lost, &stream, reason});
                arrived.notify_all();
            });
        {
            std::unique_lock hold(lock);
            ASSERT_TRUE(arrived.wait_for(hold, 5s, [&] { return !told.empty(); }))
                << "the watch never found the stream lost";
        }
        const std::optional<LostStream> kept = running->watch->lost();
        ASSERT_TRUE(kept);
        EXPECT_EQ(told[0].lost, *kept);
        EXPECT_EQ(told[0].stream, running->stream.get());
        EXPECT_EQ(told[0].reason, c.reason);
        EXPECT_EQ(await_close(begin_close(std::move(running)), 3s), "");
        EXPECT_EQ(told.size(), 1u) << "told more than once";
    }
}

// A check that comes after the lost mirror was already replaced (the user chose again in
// between) leaves the new mirror alone; so does one after a stream the user stopped.
TEST_F(MirrorLoss, LateCheckLeavesTheNextMirrorAlone) {
    quietly(&MirrorController::startMirroring);
    lib.last_state()->note_stream_finished();
    ASSERT_TRUE(local.wait_for_findings(1, 10s));
    mirror.set_watch_settings({5ms, 10s, 10s});
    quietly(&MirrorController::startMirroring);  // the choice came first
    console.clear();
    EXPECT_EQ(quietly(&MirrorController::check_mirror), "");
    EXPECT_TRUE(mirror.running());
    EXPECT_TRUE(console.lines().empty());

    // A stop makes the library end the stream, which is no loss.
    StreamState* stopped = lib.last_state();
    quietly(&MirrorController::stopMirroring);
    stopped->note_stream_finished();
    EXPECT_EQ(quietly(&MirrorController::check_mirror), "");
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(local.findings(), 1);
}

// A stop that was abandoned may still be inside the audio library: the next start waits for it,
// bounded, and refuses rather than open a stream beside it; once it returned, starting works.
TEST_F(MirrorLoss, StartWaitsForAnAbandonedStopAndOtherwiseRefuses) {
    mirror.set_watch_settings({5ms, 10s, 10s});
    mirror.set_stop_timeout(100ms);
    lib.block_stop = true;
    quietly(&MirrorController::startMirroring);
    EXPECT_NE(quietly(&MirrorController::stopMirroring).find("timed out"), std::string::npos);
    console.clear();

    const std::string refused =
        "Could not start mirror: the audio library has not returned from stopping the previous stream within 100 ms";
    EXPECT_EQ(quietly(&MirrorController::startMirroring), refused + "\n");
    EXPECT_EQ(console.lines(), (std::vector<Line>{{refused, "error"}}));
    EXPECT_EQ(console.statuses(), Statuses{MirrorStatus::error});
    EXPECT_FALSE(mirror.running());
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start"}));

    lib.block_stop = false;
    lib.release_blocked_stops();
    quietly(&MirrorController::startMirroring);
    EXPECT_TRUE(mirror.running());
    EXPECT_EQ(lib.events(), (Events{"open 2->0 2ch->2ch @48000", "start", "stop", "close",
                                    "open 2->0 2ch->2ch @48000", "start"}));
}

// The drop does not wait for the library: a lost stream whose stop hangs is abandoned after the
// stop timeout, said on standard output only, and the next start waits for it as above.
TEST_F(MirrorLoss, DropOfAStreamWhoseStopHangsDoesNotBlock) {
    mirror.set_stop_timeout(100ms);
    lib.block_stop = true;
    quietly(&MirrorController::startMirroring);
    lib.last_state()->note_stream_finished();
    ASSERT_TRUE(local.wait_for_findings(1, 10s));
    const auto t0 = Clock::now();
    EXPECT_EQ(quietly(&MirrorController::check_mirror), "Mirror lost: the audio library ended the stream\n");
    EXPECT_LT(Clock::now() - t0, 100ms) << "the drop waited for the library";
    EXPECT_FALSE(mirror.running());
    mirror.set_watch_settings({5ms, 10s, 10s});
    EXPECT_NE(quietly(&MirrorController::startMirroring).find("Could not start mirror: "), std::string::npos);
    EXPECT_EQ(lib.open_streams(), 1);  // the lost one, still stopping
}

}  // namespace
}  // namespace brevanta
