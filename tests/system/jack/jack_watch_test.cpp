// The engine's watch of the JACK server (engine/jack_watch.h) on the suite's private server,
// with the rig's cables as a mirror's devices: it tells the stream state which device went
// away when that device's client ends, and nothing for other clients.
#include "engine/jack_watch.h"
#include "support/jack_rig_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace brevanta {
namespace {

using testing::RigProcess;
using Gone = StreamState::Gone;
using Clock = std::chrono::steady_clock;

// What the stream state was told within `timeout` (none if nothing).
Gone wait_for_gone(const StreamState& state, std::chrono::milliseconds timeout) {
    for (const auto end = Clock::now() + timeout; Clock::now() < end; usleep(5'000)) {
        if (const Gone gone = state.health().gone; gone != Gone::none) return gone;
    }
    return state.health().gone;
}

// The 16-channel cable's out end is the recording end, the mono cable's in end the speaker;
// `bystander` ends first (a client the watch must let go), then `ending` (SIGKILL or SIGTERM).
TEST(JackWatch, TellsWhichDeviceWentAway) {
    const struct {
        const char* what;
        int ending;      // 0: the 16-channel cable, 1: the mono cable
        int signal;
        Gone told;
    } cases[] = {
        {"the recording end's client is killed", 0, SIGKILL, Gone::capture},
        {"the recording end's client closes", 0, SIGTERM, Gone::capture},
        {"the speaker's client is killed", 1, SIGKILL, Gone::speaker},
        {"the speaker's client closes", 1, SIGTERM, Gone::speaker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<RigProcess>> cables;
        cables.push_back(std::make_unique<RigProcess>(
            std::vector<std::string>{"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch"}));
        cables.push_back(std::make_unique<RigProcess>(std::vector<std::string>{
            "cable", "--in", "Line Input 2", "--out", "Line Output 2", "--channels", "1"}));
        for (const auto& cable : cables) ASSERT_TRUE(cable->wait_ready()) << "a test cable did not start";
        auto bystander = std::make_unique<RigProcess>(
            std::vector<std::string>{"tone", "--to", "CABLE In 16ch", "--noise", "3", "--amp", "0.5"});
        ASSERT_TRUE(bystander->wait_ready()) << "the tone did not start";

        StreamState state(2, 1);
        MirrorDevices devices;
        devices.host_api = "JACK Audio Connection Kit";
        devices.names = {"CABLE Out 16ch", "Line Input 2"};
        devices.capture_channels = 2;
        devices.speaker_channels = 1;
        JackWatch watch(devices, state);
        ASSERT_EQ(watch.failure(), "");

        bystander.reset();  // its client and ports go: the watch looks and finds its own ports there
        ASSERT_EQ(::kill(cables[c.ending]->pid(), c.signal), 0);
        const auto sent = Clock::now();
        EXPECT_EQ(wait_for_gone(state, std::chrono::seconds(2)), c.told);
        std::printf("[ measured ] %s: told after %lld ms\n", c.what,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
    }
}

}  // namespace
}  // namespace brevanta
