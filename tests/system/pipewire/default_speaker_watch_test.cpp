// The engine's watch of the desktop's default speaker (watch_default_speaker), in this process,
// on the private PipeWire session through pw-jack, whose JACK library makes this process a client
// of the session as it makes the engine one. Judged at the session's "default" metadata: its
// "default.audio.sink" is named by hand (pw-metadata, spelt otherwise than the session manager
// spells it), and the notices the watch gives are counted. One watch for the whole process, as in
// the engine; the case that starts the session manager again comes last and leaves a whole fresh
// session behind (a session manager started again may not link the nodes that were there before).
#include "engine/default_speaker_watch.h"
#include "engine/jack_library.h"
#include "engine/pipewire_session.h"
#include "system/pipewire/pipewire_test_steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace brevanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Clock;
using testing::scratch_folder;
using testing::session_verb;
using testing::Undo;

// The watch's notices, counted as they come from its thread.
class Notices {
public:
    void tell() {
        {
            std::lock_guard hold(lock_);
            ++told_;
        }
        arrived_.notify_all();
    }
    int told() {
        std::lock_guard hold(lock_);
        return told_;
    }
    // Waits up to `within` for `count` notices in all; how many have come then.
    int wait_for(int count, std::chrono::milliseconds within) {
        std::unique_lock hold(lock_);
        arrived_.wait_for(hold, within, [&] { return told_ >= count; });
        return told_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    int told_ = 0;
};

struct Watched {
    Notices notices;
    std::string failure;  // watch_default_speaker's answer
};

// The process's one watch, started by the first case that asks (the session's default is
// Speaker B then: the sink a mirror started now would play to).
Watched& watch() {
    static Watched* const watched = [] {
        auto* w = new Watched;
        w->failure = watch_default_speaker([w] { w->notices.tell(); });
        return w;
    }();
    return *watched;
}

// Names `node` the session's default sink in the metadata itself; whether pw-metadata could.
bool name_default(const std::string& node) {
    const std::string command = "pw-metadata -n default 0 default.audio.sink '{ \"name\": \"" + node +
                                "\" }' Spa:String:JSON </dev/null >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The watch notices a move 600 ms after the last change: a notice that has not come 2 s after
// it is none, and one that comes comes well within 5 s.
constexpr auto kNoneWithin = 2000ms;
constexpr auto kOneWithin = 5000ms;

class DefaultSpeakerWatchOnPipeWire : public ::testing::Test {
protected:
    void SetUp() override {
        // Else the watch watches nothing, and every "no notice" below would prove nothing.
        ASSERT_TRUE(jack_library_is_pipewire()) << "not run through pw-jack";
        ASSERT_TRUE(pipewire_session_may_run()) << "no PipeWire session in XDG_RUNTIME_DIR";
        ASSERT_EQ(watch().failure, "");
    }
    Notices& notices = watch().notices;
};

// Speaker A named the default and Speaker B again at once, within the watch's wait: the mirror
// plays to Speaker B still, no move. Then a move that stays, and back: one notice each (back to
// Speaker B is a move away from Speaker A, where the mirror plays once told).
TEST_F(DefaultSpeakerWatchOnPipeWire, DefaultBackWithinTheWaitIsNoMoveOneThatStaysIs) {
    const int before = notices.told();
    Undo put_back{[] { name_default("bv_speaker_b"); }};
    const auto away = Clock::now();
    ASSERT_TRUE(name_default("bv_speaker_a"));
    ASSERT_TRUE(name_default("bv_speaker_b"));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - away);
    ASSERT_LT(took, 400ms) << "the default was back only " << took.count() << " ms after it moved, not within the wait";
    EXPECT_EQ(notices.wait_for(before + 1, kNoneWithin), before) << "a default back within the wait was told as a move";

    ASSERT_TRUE(name_default("bv_speaker_a"));
    const auto moved = Clock::now();
    ASSERT_EQ(notices.wait_for(before + 1, kOneWithin), before + 1) << "a move to Speaker A was not told";
    std::printf("[ measured ] a move told %lld ms after the default moved\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - moved).count()));
    put_back.undo = nullptr;
    ASSERT_TRUE(name_default("bv_speaker_b"));
    EXPECT_EQ(notices.wait_for(before + 2, kOneWithin), before + 2) << "the move back to Speaker B was not told";
}

// The session manager starts again: its "default" metadata comes back under another id, naming
// Speaker B, where the mirror plays (no move). The default then changes twice: two notices.
TEST_F(DefaultSpeakerWatchOnPipeWire, FollowsTheDefaultOnceTheSessionManagerStartedAgain) {
    const fs::path folder = scratch_folder("bv-pw-watch");
    ASSERT_FALSE(folder.empty());
    const fs::path log = folder / "session.log";
    // Whatever fails, the next test finds a whole session that links.
    Undo fresh_session{[&] { session_verb("start", log); }};
    const int before = notices.told();
    ASSERT_EQ(session_verb("manager-restart", log), 0) << "the session manager did not come back; log: " << log;
    EXPECT_EQ(notices.wait_for(before + 1, kNoneWithin), before) << "the metadata's return was told as a move";

    ASSERT_TRUE(name_default("bv_speaker_a"));
    ASSERT_EQ(notices.wait_for(before + 1, kOneWithin), before + 1)
        << "the move to Speaker A after the session manager's restart was not told";
    ASSERT_TRUE(name_default("bv_speaker_b"));
    EXPECT_EQ(notices.wait_for(before + 2, kOneWithin), before + 2)
        << "the move back to Speaker B after the session manager's restart was not told";
    fresh_session.undo = nullptr;
    EXPECT_EQ(session_verb("start", log), 0) << "the session did not start again; log: " << log;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace brevanta
